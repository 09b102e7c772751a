#pragma once

#include "anim/data/JointTransform.h"
#include "core/Array.h"

struct Rig;

// The local (to the parent) and world (to the model) transforms of every joint of one rig, with
// per-joint stale flags; stale transforms are brought up to date lazily and only as far as asked.
// Even a read may write (the lazy updates), so one pose has one user at a time.
class Pose final
{
public:
    enum Flag : u8
    {
        kLocalStale = 0x01,
        kWorldStale = 0x02,
        kOnChain = 0x40,
        kInSubtree = 0x80,
    };

    explicit Pose(const Rig* rig);
    ~Pose() { Release(); }
    Pose(const Pose&) = delete;
    Pose& operator=(const Pose&) = delete;

    void Init(const Rig* rig);
    void Release();
    void Assign(const Pose& src);
    void CopyFrom(const Pose& src, s32 count);

    const JointTransform& UpdateWorldTransform(u32 j);
    void UpdateWorldTransforms(s32 count = -1);
    const JointTransform& UpdateLocalTransform(u32 j);
    void PrepareSubtreeEdit(u32 j);
    void GetBindModelTransform(JointTransform& out, u32 j) const;

    // The two editing sequences: the descendants keep their locals and follow the joint.
    void SetLocalTransform(u32 j, const JointTransform& local);
    void SetWorldTransform(u32 j, const JointTransform& world);

    const Rig* GetRig() const { return m_rig; }
    const s16* GetParents() const { return m_parents; }
    const JointTransform* GetBindPose() const { return m_bind; }
    s32 GetJointCount() const { return m_jointCount; }
    // The joint count rounded up to a multiple of 4: the kernels' room.
    u32 GetPaddedCount() const { return (u32(m_jointCount) + 3) & ~3u; }
    JointTransform* Locals() { return m_local; }
    const JointTransform* Locals() const { return m_local; }
    JointTransform* Worlds() { return m_world; }
    u8* Flags() { return m_flags; }
    const u8* Flags() const { return m_flags; }
    u8* Hidden() { return m_hidden; }
    u32 GetFirstStale() const { return m_firstStale; }
    u32 GetFirstLocalStale() const { return m_firstLocalStale; }
    void SetFirstStale(u32 j) { m_firstStale = j; }
    void SetFirstLocalStale(u32 j) { m_firstLocalStale = j; }
    u32 hiddenJointsPresent = 0;

private:
    const Rig* m_rig = nullptr;
    const s16* m_parents = nullptr;
    const JointTransform* m_bind = nullptr;
    s32 m_jointCount = -1;
    u8* m_block = nullptr;
    u32 m_blockSize = 0;
    u32 m_firstStale = 0;
    u32 m_firstLocalStale = 0;
    JointTransform* m_local = nullptr;
    JointTransform* m_world = nullptr;
    u8* m_flags = nullptr;
    u8* m_hidden = nullptr;
};
