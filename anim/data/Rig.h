#pragma once

#include "anim/data/JointTransform.h"
#include "core/Array.h"
#include "core/Matrix.h"

class AnimStreamReader;
class AnimStreamWriter;
class Name;

// The "garv" block: set-up data of the secondary simulation, kept as stored.
struct RigSimulationBlock
{
    struct Record
    {
        u32 words[8];
    };
    float value = 0.0f;
    Array<Record> records{MemoryTag::Container};
};

// A collision capsule of the rig in its joint's frame: the ragdoll shapes that secondary-motion
// simulations may collide with.
struct RigCollisionCapsule
{
    u8 joint = 0;
    vec3 p0;
    vec3 p1;
    float radius = 0.0f;
};

// The skeleton that animations, poses and skinned meshes refer to. A loaded rig points into its data
// block, which it owns; a rig built in memory owns each array. Joint indices are bytes: at most 255
// joints, 255 meaning none. Joint 0 is the only root and every parent precedes its children.
struct Rig
{
    struct JointEntry
    {
        u16 nameOffset;
        u16 extra; // carried as stored
        u32 nameHash;
    };

    static constexpr u8 kNoJoint = 255;
    static constexpr u32 kMaxLevels = 8;
    static constexpr u32 kChunkTag = 0x20726967;      // "gir " in a little-endian file
    static constexpr u32 kSimulationTag = 0x76726167; // "garv"

    u64 headerWord = 4;
    u8* dataBlock = nullptr;
    char* names = nullptr;
    u32 namesSize = 0;
    u32 jointCount = 0;
    JointEntry* joints = nullptr;
    s16* parents = nullptr;
    u32 tableACount = 0;
    u32* tableA = nullptr;
    u32 tableBCount = 0;
    u64* tableB = nullptr; // two 16-bit fields and a 32-bit field per entry
    u32 levelCount = 0;
    u8 levelJointCounts[kMaxLevels] = {};
    mat4* inverseBind = nullptr;
    RigSimulationBlock* simulation = nullptr;
    JointTransform* bindPose = nullptr;
    vec4 boundsMin;
    vec4 boundsMax;
    // The records of the simulation block of a loaded rig (those naming a joint of the rig); a rig
    // built in memory writes its own as that block when it has no other.
    Array<RigCollisionCapsule> collisionCapsules{MemoryTag::AnimRuntime};
    // Numbers every rig of the process (from 1), so that what is cached per rig is never taken for
    // a rig made later at the address of a freed one.
    const u32 serial = NextSerial();

    Rig() = default;
    static u32 NextSerial();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
    ~Rig() { Destroy(); }

    // Reads the header stream and takes over `block` (16-byte aligned, tag "Anim Runtime") on success.
    // Every count, offset and parent is checked; a bad rig logs a line naming `what` and leaves this
    // rig empty and the block the caller's.
    [[nodiscard]] bool Read(AnimStreamReader& header, u8* block, u32 blockSize, const char* what);
    // The header stream and the data block, the block padded to a multiple of 16.
    void Write(AnimStreamWriter& header, AnimStreamWriter& data) const;
    void Destroy();

    // Compares hashes only: from the hint to the end, then from 0 up to the hint.
    u8 FindJoint(const Name& name, u32 hint = 0) const;
    u8 FindJointByHash(u32 hash, u32 hint = 0) const;
    const char* GetJointName(u32 joint) const;
    u32 GetLevelJointCount(u32 level) const { return levelJointCounts[level < levelCount ? level : levelCount - 1]; }
    u32 GetLastLevelJointCount() const { return levelJointCounts[levelCount - 1]; }

    JointTransform GetJointModelBindTransform(u32 joint) const;
    // Joint a's bind transform relative to joint b, placed by t: composed up a's bind chain until
    // the walk (starting at a's parent) meets b, then with t; a walk that reaches joint 0 first
    // takes joint 0's bind transform instead, so a == b gives a's model bind transform. For a == 0,
    // joint 0's bind transform.
    void GetJointTransformUnder(u32 a, const Transform& t, Transform& out, u32 b) const;
    // joint and every joint below it, ascending.
    void CollectSubtreeJoints(u32 joint, Array<u8>& out) const;

    // Builds a rig in memory (names, parents, bind pose; inverse bind matrices from the bind pose).
    // Level counts default to one level of every joint.
    struct JointDesc
    {
        const char* name;
        s16 parent;
        JointTransform bind;
    };
    [[nodiscard]] bool Build(const JointDesc* descs, u32 count, const u8* levelCounts = nullptr, u32 levels = 1);
    // A rig built in memory takes `count` float channels (the blend-shape weights the animations'
    // float tracks drive), their table entries zero; false for a loaded rig or a failed allocation.
    [[nodiscard]] bool SetFloatChannelCount(u32 count);
};
