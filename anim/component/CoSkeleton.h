#pragma once

#include "anim/component/AttachmentPointTable.h"
#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "reflection/RsRef.h"
#include "sim/Component.h"

class AnimMap;
class BlendStack;
class CoSkeleton;
class CoTransform;
class Skeleton;
class TaskDispatcher;
struct Rig;

// The handle a caller keeps for an acquired attachment point: the skeleton's entity and the point's
// index (-1 for none).
struct AttachmentPointRef
{
    EntityRef skeleton;
    s32 index = -1;

    // The point, when the skeleton entity resolves and its table is there; else null.
    const AttachmentPoint* GetPoint();
    // The point's position and orientation; false when there is no point.
    bool GetOffset(vec3& position, quat& rotation);
    // Parents the entity's transform to the point: to the joint's attachment, or to the skeleton
    // entity's transform for a point without a joint. False when either side is missing.
    bool AttachEntity(Entity* entity);
    // Frees the point's slot; nothing for a reference that is already none.
    void Release();
};

// Gives an entity an animated skeleton: owns its Skeleton and BlendStack, applies root motion to
// the entity's transform after each evaluation, and may share the pose of a parent skeleton. The
// simulation world drives it in its animation, procedural and late passes; Tick does nothing.
class CoSkeleton final : public Component
{
    QUILL_RTTI(CoSkeleton)
public:
    CoSkeleton();
    ~CoSkeleton() override;

    static void DeclareAttributes(AttributeArray& list);

    // The rig is borrowed and must outlive the component; set it before attaching. Without one,
    // attaching loads the rig that the Rig attribute names.
    void SetRig(const Rig* rig) { m_rig = rig; }
    const Rig* GetRig() const { return m_rig; }
    void SetRigRef(const RsRef<Rig>& rig) { m_rigRef = rig; }

    void OnAttached() override;
    void OnDetached() override;
    void OnComponentAdded(Component* other) override;
    void OnComponentRemoved(Component* other) override;

    // Follows the parent-skeleton chain to its top; a component attached to nothing answers its own.
    Skeleton* GetRootPose();
    BlendStack* GetRootBlendStack();
    // The rig of the skeleton at the top of the chain (null while that one has none).
    const Rig* GetRootRig();
    Skeleton* GetSkeleton() const { return m_skeleton; }
    BlendStack* GetBlendStack() const { return m_stack; }
    void AttachToSkeleton(Entity* parent);
    // A null master clears the master and the map; the map is the animation map's handle word.
    // The mirrors of the master's layers play the clips the map names (the master's own without
    // one); the map is loaded, waiting, when the mirrors are next brought in step.
    void SetMaster(Entity* master, u32 animMap);
    bool HasMaster() const { return m_hasMaster != 0; }
    u32 GetAnimMap() const { return m_animMap; }
    // Following: from the next step on, this skeleton plays copies of the leader's active playback
    // nodes through the map, blended in over blendTime seconds; a null leader drops them at once. The
    // leader is read again every step, so a leader that goes away ends the following.
    void SetLeader(Entity* leader, const RsRef<AnimMap>& map, float blendTime);
    // This root pose takes, joint by joint, the local transform of the source's joint of the same
    // name (identity when the source lacks it at its level of detail; joint 0 always identity).
    void CopyPoseFrom(CoSkeleton& source);
    // The absolute-animation flag: root motion is applied from the stored transform, which
    // SyncEntityTransform(true) captures from the entity.
    void SetRelativeRootMotion(bool relative) { m_relativeRootMotion = relative ? 1 : 0; }
    bool IsRelativeRootMotion() const { return m_relativeRootMotion != 0; }
    void SyncEntityTransform(bool capture);
    // The transform that absolute root motion is applied from (captured by SyncEntityTransform).
    const Transform& GetStoredTransform() const { return m_storedTransform; }
    // The joints that facial animations drive; empty for the subtree of the face root.
    const Array<Name>& GetFaceJoints() const { return m_faceJoints; }
    // True while the skeleton shares the pose of a parent skeleton that still exists.
    bool HasAttachedParent() { return m_parent.Get() != nullptr; }

    // The per-step passes. pass 0 takes skeletons without a master, pass 1 those with one.
    bool PrepareAnimation(u32 pass, float dt, TaskDispatcher* dispatcher);
    // A skeleton whose render mesh's bounding sphere (radius x 1.1 + 5) lies wholly outside the
    // active camera's frustum; never without a mesh or a camera.
    bool IsCulled();
    // Evaluates a skeleton culled in the animation pass that has come into view since; the caller
    // runs PostAnimationUpdate for those that answer true once the dispatcher is flushed.
    bool EvaluateLate(TaskDispatcher* dispatcher);
    void PostAnimationUpdate();
    void ScheduleEvaluation(TaskDispatcher* dispatcher, BlendStack* stack, float dt);
    // The pose now, outside the step's passes, so that a node just added shows in this step: the
    // frame timing starts afresh, the stack is evaluated on this thread without advancing time,
    // then the post-animation update runs and the pose listeners are told. Nothing for a skeleton
    // that shares the pose of a parent skeleton.
    void EvaluateNow();

    u8 GetLeftAnkle() const { return m_leftAnkle; }

    // Attachment points of the table that the AttachmentPointTable attribute names, one slot each
    // recording the occupant; a slot whose occupant no longer resolves is free.
    void SetAttachmentTableRef(const RsRef<AttachmentPointTable>& table) { m_attachmentTableRef = table; }
    // A table built in memory (borrowed; it must outlive the component) in place of the named one.
    void SetAttachmentTable(const AttachmentPointTable* table) { m_attachmentTable = table; }
    // Null when no table is named or the named one fails to load.
    const AttachmentPointTable* GetAttachmentTable();
    void SizeAttachmentSlots();
    bool HasFreeAttachmentPoint(const Name& group);
    // A free point of the group: the first one, or the one nearest to `near` by world distance
    // unless `near` is the origin. Its slot takes the attachee. None when nothing is free.
    AttachmentPointRef AcquireAttachmentPoint(const Name& group, Entity* attachee, const vec3& near);
    // Parents transform, offset by local, to the root pose's transform of the joint; false when
    // the rig lacks the joint.
    bool AttachTransformToJoint(CoTransform* transform, const Name& joint, const Transform& local);
    // The occupant slot of a point index (null outside the sized slots).
    EntityRef* GetAttachmentSlot(s32 index);

private:
    friend struct AttachmentPointRef;
    CoSkeleton* ResolveParent();
    CoSkeleton* ResolveRoot();
    // Brings the mirrored layers in step with the master's stack; a master that is gone (or has no
    // skeleton) is dropped with its map.
    void MirrorMaster();
    // Hands the skeleton its leader for this step (null when there is none or it is gone).
    void PassLeader();

    u8 m_leftAnkle = 255;
    u8 m_rightAnkle = 255;
    vec3 m_leftAnklePosition;
    vec3 m_rightAnklePosition;
    const Rig* m_rig = nullptr;
    RsRef<Rig> m_rigRef;
    Skeleton* m_skeleton = nullptr;
    BlendStack* m_stack = nullptr;
    EntityRef m_parent;
    u8 m_relativeRootMotion = 0;
    u8 m_rootMotionApplied = 0;
    Transform m_storedTransform;
    u8 m_hasMaster = 0;
    EntityRef m_master;
    u32 m_animMap = 0;
    EntityRef m_leader;
    RsRef<AnimMap> m_leaderMap;
    float m_leaderBlendTime = 0.0f;
    u8 m_attachmentSlotsSized = 0;
    Array<EntityRef> m_attachmentSlots{MemoryTag::Entity};
    EntityRef m_ownEntity;
    RsRef<AttachmentPointTable> m_attachmentTableRef;
    const AttachmentPointTable* m_attachmentTable = nullptr;
    Array<Name> m_faceJoints{MemoryTag::Entity};
    Name m_faceRoot;
    bool m_debugDrawSkeleton = false;
    bool m_debugDrawJointAxes = false;
    bool m_debugDrawJointNames = false;
    u8 m_culledInAnimationPass = 0;
    u8 m_evaluationDeferred = 0;
    u8 m_eventsUpdated = 0;
    float m_lastDt = 0.0f;
};
