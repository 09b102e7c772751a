#pragma once

#include "anim/blend/BlendNode.h"
#include "anim/pose/SampleRequest.h"
#include "anim/pose/Skeleton.h"
#include "core/Array.h"
#include "core/Name.h"

struct AnimResource;
class SkeletalAnimation;

// The leaf that plays one clip on the subtree of a joint (or an explicit joint list): keeps the play
// time, loops over the clip or its loop window, holds or finishes at the end, applies a pending seek,
// and in the weight pass takes its share of each joint's weight as a sample request and a root-motion
// request. The clip is borrowed and must outlive the node.
class BlendNode_Control final : public BlendNode
{
public:
    class LoopListener
    {
    public:
        virtual ~LoopListener() = default;
        // overshoot: seconds of real time past the loop end. False ends looping.
        virtual bool OnLoop(BlendNode_Control* node, float overshoot, bool inWindow) = 0;
    };

    enum RootMotionFlags : u32
    {
        kRootRotation = 1,
        kRootTranslation = 2,
    };

    BlendNode_Control(AnimResource* anim, bool loop, const Name& jointRoot, u32 rootMotionFlags, bool skipFirstAdvance);
    ~BlendNode_Control() override;

    NodeIterator* CreateIterator() const override;
    float GetPhase() const override;
    void SetPhase(float phase) override;
    bool Update(float weight, float dt) override;
    bool UpdateEvents(u8* covered) override;
    void EndEvents() override;
    void Bind(Skeleton* skeleton) override;
    void Unbind() override;
    void AllowSeek() override { seekReady = 1; }
    bool CanFollow() const override { return true; }
    // A node with an explicit joint list or no clip makes none; the follower plays the mapped clip
    // (its own without a map) once on the whole rig, without root motion.
    BlendNode* CreateFollower(Skeleton* skeleton, const AnimMap* map, float blend) const override;
    bool SyncFollower(const BlendNode* source, float blend) override;
    bool FadeFollower(float amount) override;
    // Only a node on the whole rig (joint root "Root", no joint list) with a clip is mirrored; the
    // mirror plays the mapped clip (its own without a map).
    BlendNode* CreateMirror(const AnimMap* map) const override;
    bool SyncMirror(const AnimMap* map, BlendNode* mirror) const override;

    void SetNormalizedTime(float phase);
    // Replaces the joint root at the next Bind; names the rig lacks are skipped.
    void SetJointNames(const Name* names, u32 count);
    void TakeJointWeights(float factor, u32 lod, float* remaining, float* fill, Array<SampleRequest>& samples,
                          Array<RootMotionRequest>& roots);

    AnimResource* GetAnimation() const { return m_anim; }
    float GetDuration() const;
    u8 GetPairsAtLod(u32 lod) const { return pairsAtLod[lod]; }
    u8 GetUnanimatedAtLod(u32 lod) const { return unanimatedAtLod[lod]; }
    const u8* GetJointPairs() const { return m_jointPairs; }
    const float* GetJointWeights() const { return m_jointWeights; }

    // State that creators and the stack set directly.
    float time = 0.0f;
    float previousTime = 0.0f;
    s32 loopsCrossed = 0;
    float weight = 1.0f;
    float playRate = 1.0f;
    float seekTime = 0.0f;
    u32 rootMotionFlags;
    vec3 rootTranslationScale{1.0f, 1.0f, 1.0f};
    float rootRotationScale = 1.0f;
    float loopStart = 0.0f;
    float loopEnd = 0.0f;
    LoopListener* loopListener = nullptr;
    u8 skipFirstAdvance;
    u8 loop;
    u8 loopInWindow = 0;
    u8 playing = 1;
    u8 holdAtEnd = 0;
    u8 seekPending = 0;
    u8 seekReady = 0;
    u8 hasLoopWindow = 0;

private:
    // The clip a copy of this node plays: the map's choice, or this node's own clip without a map;
    // null when there is nothing to copy.
    AnimResource* CopiedClip(const AnimMap* map) const;
    void ReleaseBinding();
    void CollectEvents(Array<AnimEvent*>& out, float from, float to) const;

    struct LiveEvent
    {
        Skeleton::EventInstanceHandle handle;
        u32 joint;
    };

    AnimResource* m_anim;
    const SkeletalAnimation* m_animData = nullptr;
    u32 m_animDataKind = 0;
    const u8* m_rootData = nullptr;
    u32 m_rootHeaderWord = 0;
    Name m_jointRoot;
    Array<Name> m_jointNames{MemoryTag::AnimRuntime};
    bool m_useJointNames = false;
    u8 m_jointTrackCount = 0;
    u8 m_floatTrackCount = 0;
    u8 tracksAtLod[8] = {};
    u8 pairsAtLod[8] = {};
    u8 unanimatedAtLod[8] = {};
    u8 m_coarsestLod = 0;
    u16 m_coarsestJointCount = 0;
    u8* m_jointPairs = nullptr;
    float* m_jointWeights = nullptr;
    u8* m_unanimated = nullptr;
    const u8* m_floatTargets = nullptr;
    Array<LiveEvent> m_liveEvents{MemoryTag::AnimRuntime};
    u32 m_eventStamp = ~0u;
    bool m_hasEvents = false;
};
