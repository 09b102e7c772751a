#pragma once

#include "anim/pose/Pose.h"
#include "anim/pose/SampleRequest.h"
#include "core/Array.h"
#include "core/FreeListArray.h"
#include "core/TaskDispatcher.h"
#include "reflection/RsRef.h"

struct SkinningMatricesHeader;
struct VirtualArena;
class AnimEvent;
class AnimMap;
class BlendNode;
class BlendStack;
class BlendNode_Procedural;
class Entity;
class CoTransform;
class Name;
class SkinningChainSource;
struct Rig;

// The per-skeleton evaluation: turns the blend nodes active in a frame into the local transforms of
// its pose, the rig's float channels and root motion. The weight pass and the sampling run as two
// chained tasks of the caller's dispatcher (inline without one). While they run, the evaluation owns
// the pose, the per-frame lists and the results; the owner flushes the dispatcher before reading.
class Skeleton final
{
public:
    static constexpr u32 kMaxJoints = 255;
    using EventInstanceHandle = FreeListArray<AnimEvent>::Handle;

    explicit Skeleton(const Rig* rig);
    ~Skeleton();
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    // What the owner does before the nodes update: clears the root-motion wish and the priority-1
    // total and records whether the skeleton is culled.
    void BeginFrame(bool culled);
    // A culled skeleton that wants no root motion skips its evaluation and keeps its last pose; its
    // per-step lists stay for a later evaluation once the culled mark is cleared.
    bool SkipsEvaluation() const { return m_culled && !m_rootMotionWanted; }
    void ClearCulled() { m_culled = 0; }
    // A leaf registers for this frame's weight pass.
    void AddActiveNode(BlendNode* node, s32 priority, float weight, bool usesRootMotion);
    // The frame's entry after the nodes were updated.
    void Update(TaskDispatcher* dispatcher, float dt);

    // Following another skeleton: each Update copies the leader's active playback nodes onto this
    // rig, playing the clips that the follower map names (the leader's own without a map) and
    // blending them in over blendTime seconds from the first followed frame. While the map is still
    // loading no copy is made. A null leader drops the copies at once.
    void SetLeader(Skeleton* leader, RsRef<AnimMap> map, float blendTime)
    {
        m_leader = leader;
        m_followerMap = map;
        m_followBlendTime = blendTime;
    }
    void UpdateFollowers(Skeleton* leader, const AnimMap* map, float dt, float blendTime);
    void DropFollowers();
    const Array<BlendNode*>& GetFollowers() const { return m_followers; }
    float GetFollowBlend() const { return m_followBlend; }
    // Merges src into dst, both in descending priority; a src node goes before a dst node of equal
    // priority.
    static void MergeByPriority(Array<BlendNode*>& dst, const Array<BlendNode*>& src);
    // The scripts' layer fade: fades the stack's layer `index` out within `time` seconds when the
    // stack has that layer; nothing otherwise.
    static void FadeOutLayerAt(BlendStack& layers, u32 index, float time);
    void BeginEvaluate(TaskDispatcher* dispatcher);
    // After the evaluation: the per-frame lists are emptied for the next frame (the procedural
    // queue waits for NotifyPoseListeners).
    void EndFrame();
    // Applies the procedural nodes that the frame's weight pass queued, in the order of their lowest
    // joints, and empties the queue: true when any ran (the caller refreshes the joint
    // attachments). Simulation thread, after the evaluation has finished.
    bool NotifyPoseListeners();
    // A procedural node that is unbound leaves the queue, so that none is applied after it went.
    void ForgetProceduralNode(const BlendNode_Procedural* node);

    // Event coverage: the frame's event-producing nodes, highest priority first (the blend stack
    // adds them while it updates). The evaluation asks them which events start and end.
    void AddEventNode(BlendNode* node);
    void SetEventPassEnabled(bool enabled) { m_eventPassEnabled = enabled ? 1 : 0; }
    // Event instances: started copies of events, owned by the skeleton. A playback node starts one
    // during the evaluation and asks for its end when it stops showing the event's joint.
    EventInstanceHandle StartEventInstance(AnimEvent* instance);
    void EndEventInstance(const EventInstanceHandle& handle);
    bool IsEventInstanceAlive(const EventInstanceHandle& handle) const;
    // After the evaluation: starts the new instances, updates the live ones, ends the finished.
    void UpdateEventInstances(Entity* entity, float dt);
    bool HasEventWork() const;
    u32 GetLiveEventCount() const { return m_eventInstances.LiveCount(); }

    // The frame's skinning matrices in the renderer's arena: meshes asking with the same key share
    // one set when it has as many matrices. count is clamped to the rig's joints. Null when the
    // arena has no room (it is then unchanged). With a dispatcher the matrices are complete once
    // the dispatcher has finished its tasks.
    SkinningMatricesHeader* RequestSkinningMatrices(u32 keyA, u32 keyB, u32 count, VirtualArena& arena,
                                                    TaskDispatcher* dispatcher);

    // Joint queries: model space (relative to the entity) and world space.
    void GetJointModelTransform(u32 joint, Transform& out);
    // False for a name the rig lacks; a joint beyond the current level of detail answers the
    // transform the pose last held for it.
    bool GetJointModelTransformByName(const Name& name, Transform& out);
    // False for a name the rig lacks or a joint beyond the current level of detail.
    bool GetJointTransformByName(const Name& name, Transform& out);

    // Parents transform under the attachment of the joint (created on first use): a transform
    // owned by this skeleton, a child of the entity's, whose local transform follows the joint.
    // Without local the transform keeps its world placement. False without an entity transform.
    bool AttachToJoint(CoTransform* transform, u32 joint, const Transform* local);
    bool AttachToJointByName(const Name& name, CoTransform* transform, const Transform* local);
    // Moves every attachment that carries something to its joint's current transform.
    void RefreshJointAttachments();
    bool HasJointAttachments() const { return !m_attachments.IsEmpty(); }
    // The attachments' transforms, in the order they were made.
    void ListJointAttachmentTransforms(Array<CoTransform*>& out) const;
    // The attachment of the named joint, or null when the rig lacks the joint or nothing was ever
    // attached there; what hangs under it are its children.
    CoTransform* FindJointAttachment(const Name& name) const;

    const Rig* GetRig() const { return m_rig; }
    Pose* GetPose() { return m_pose; }
    const Pose* GetPose() const { return m_pose; }
    const Array<float>& GetFloatChannels() const { return m_floatChannels; }
    const Transform& GetRootDelta() const { return m_rootDelta; }
    const Transform& GetRootOffset() const { return m_rootOffset; }
    u8 GetRootMotionFlags() const { return m_rootMotionFlags; }
    const Array<float>& GetFillWeights() const { return m_fillWeights; }
    const Array<float>& GetProceduralWeights() const { return m_proceduralWeights; }
    float GetLargestFillWeight() const { return m_largestFill; }
    const Array<BlendNode*>& GetActiveNodes() const { return m_activeNodes; }
    const Array<SampleRequest>& GetSampleRequests() const { return m_sampleRequests; }
    const Array<RootMotionRequest>& GetRootMotionRequests() const { return m_rootRequests; }
    u32 GetNodesForLastLevel() const { return m_record.nodesForLastLevel; }
    u8 GetCurrentLod() const { return m_currentLod; }
    bool WantsRootMotion() const { return m_rootMotionWanted != 0; }

    void SetRequestedLod(u8 lod) { m_requestedLod = lod; }
    void SetFloatChannelLevelLimit(u8 limit) { m_floatLevelLimit = limit; }
    void SetEntityTransform(CoTransform* transform) { m_entityTransform = transform; }
    // The simulated chains the skinning jobs apply (borrowed; the source clears it before it goes).
    void SetChainSource(SkinningChainSource* source) { m_chainSource = source; }
    SkinningChainSource* GetChainSource() const { return m_chainSource; }
    CoTransform* GetEntityTransform() const { return m_entityTransform; }
    // The entity's world position and rotation (identity without an entity transform).
    void GetEntityTransform(Transform& out) const;

private:
    struct EvalRecord
    {
        u8 jointsAtLevel = 0;
        u8 allJoints = 0;
        u8 jointsAtLastLevel = 0;
        u16 nodeCount = 0;
        u8 level = 0;
        float priority1Total = 0.0f;
        float largestFill = 0.0f;
        u16 nodesForLastLevel = 0;
        u16 sampleRequestCount = 0;
        u16 rootRequestCount = 0;
        u16 proceduralCount = 0;
    };

    void RunGather(TaskInstance<Skeleton>* task);
    void RunSample(TaskInstance<Skeleton>* task);
    void GatherWeights();
    void OnGatherDone();
    void ResolveSampleData();
    void SampleAndBlend();
    void UpdateEventCoverage();
    void DestroyEventInstances();

    struct JointAttachment
    {
        u8 key;
        u8 fallback;
        Transform offset;
        CoTransform* transform;
    };
    void RefreshJointAttachment(JointAttachment& entry);

    // Builds one header's matrices on a worker.
    struct SkinningJob final : ThreadTask
    {
        explicit SkinningJob(Skeleton* owner) : skeleton(owner) {}
        void Run(ThreadPool* pool) override;
        Skeleton* skeleton;
        SkinningMatricesHeader* header = nullptr;
    };
    void RunSkinningJob(SkinningJob* job);

    const Rig* m_rig;
    CoTransform* m_entityTransform = nullptr;
    SkinningChainSource* m_chainSource = nullptr;
    Transform m_rootDelta;
    Transform m_rootOffset;
    Pose* m_pose = nullptr;
    Array<float> m_floatChannels{MemoryTag::Container};
    u8 m_requestedLod = 0;
    u8 m_currentLod = 0;
    u8 m_rootMotionFlags = 0;
    u8 m_floatLevelLimit = 255;
    u8 m_culled = 0;
    u8 m_rootMotionWanted = 0;
    float m_priority1Total = 0.0f;
    Array<BlendNode*> m_activeNodes{MemoryTag::AnimRuntime};
    Array<BlendNode_Procedural*> m_proceduralQueue{MemoryTag::AnimRuntime};
    Array<SampleRequest> m_sampleRequests{MemoryTag::AnimRuntime};
    Array<RootMotionRequest> m_rootRequests{MemoryTag::AnimRuntime};
    Array<float> m_proceduralWeights{MemoryTag::AnimRuntime};
    Array<float> m_fillWeights{MemoryTag::AnimRuntime};
    Array<JointAttachment> m_attachments{MemoryTag::AnimRuntime};
    Array<BlendNode*> m_eventNodes{MemoryTag::AnimRuntime};
    FreeListArray<AnimEvent> m_eventInstances{MemoryTag::AnimRuntime};
    Array<EventInstanceHandle> m_startedEvents{MemoryTag::AnimRuntime};
    Array<EventInstanceHandle> m_eventsToEnd{MemoryTag::AnimRuntime};
    u8 m_eventPassEnabled = 1;
    Skeleton* m_leader = nullptr;
    RsRef<AnimMap> m_followerMap;
    float m_followBlendTime = 0.0f;
    float m_followBlendRate = -1.0f; // below 0: following has not started
    float m_followBlend = 0.0f;
    Array<BlendNode*> m_followers{MemoryTag::AnimRuntime};
    float m_largestFill = 0.0f;
    EvalRecord m_record;
    TaskInstance<Skeleton> m_gatherTask;
    TaskInstance<Skeleton> m_sampleTask;
    u32 m_skinningKey[2] = {~0u, ~0u};
    SkinningJob m_skinningJob{this};
    Array<SkinningJob*> m_skinningJobs{MemoryTag::AnimRuntime};
};
