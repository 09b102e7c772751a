#include "anim/component/CoSkeleton.h"

#include "anim/blend/AnimationPriority.h"
#include "anim/blend/BlendStack.h"
#include "anim/data/AnimMap.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "core/Name.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/TypedAttribute.h"
#include "render/CoRenderMesh.h"
#include "render/SceneGraph.h"
#include "render/SceneView.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

QUILL_RTTI_DEFINE(CoSkeleton, Component, MemoryTag::Entity, RTTICreate<CoSkeleton>, &CoSkeleton::DeclareAttributes,
                  nullptr)

namespace
{
template <class T>
Attribute* AddSkeletonAttribute(AttributeArray& list, const char* name, u32 position, const char* help = nullptr)
{
    Attribute* attribute = new ReferenceAttribute<T>(name, false, position);
    if (help)
        attribute->SetDescription(help);
    list.Add(attribute);
    return attribute;
}

// The mirrors' map, loaded when it is not yet there; null for none or one that does not load. Its
// clips are loaded here too, so that no evaluation task waits for them.
const AnimMap* LoadMirrorMap(u32 handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const RsRef<AnimMap> map{RsHandle(handle)};
    if (!map.IsValid() || !rows)
        return nullptr;
    const AnimMap* loaded = static_cast<const AnimMap*>(
        rows->Request(map.GetRow(), &Rs_BuiltinType(RsBuiltinType::AnimMap), 1000, false, true, false));
    if (loaded)
        loaded->ResolveClips();
    return loaded;
}

const Rig* LoadSkeletonRig(const RsRef<Rig>& rig)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rig.IsValid() || !rows)
        return nullptr;
    return static_cast<const Rig*>(
        rows->Request(rig.GetRow(), &Rs_BuiltinType(RsBuiltinType::Rig), 1000, false, true, false));
}
} // namespace

#define QUILL_SKELETON_AT(member) QUILL_MEMBER_POSITION(CoSkeleton, member)

void CoSkeleton::DeclareAttributes(AttributeArray& list)
{
    AddSkeletonAttribute<RsRef<Rig>>(list, "Rig", QUILL_SKELETON_AT(m_rigRef));
    // An older name of the same field: read, never written.
    AddSkeletonAttribute<RsRef<Rig>>(list, "Bindpose", QUILL_SKELETON_AT(m_rigRef))->ClearFlags(kAttrWritten);
    AddSkeletonAttribute<RsRef<AttachmentPointTable>>(list, "AttachmentPointTable",
                                                      QUILL_SKELETON_AT(m_attachmentTableRef),
                                                      "Resource containing a table of attachment points.");
    AddSkeletonAttribute<Array<Name>>(
        list, "FaceJoints", QUILL_SKELETON_AT(m_faceJoints),
        "Array with all joints that are part of the face and thus part of sayline animations.");
    AddSkeletonAttribute<Name>(list, "FaceRoot", QUILL_SKELETON_AT(m_faceRoot), "Root of sayline anims. Default Head.");
    AddSkeletonAttribute<bool>(list, "DebugDrawSkeleton", QUILL_SKELETON_AT(m_debugDrawSkeleton));
    AddSkeletonAttribute<bool>(list, "DebugDrawJointAxes", QUILL_SKELETON_AT(m_debugDrawJointAxes));
    AddSkeletonAttribute<bool>(list, "DebugDrawJointNames", QUILL_SKELETON_AT(m_debugDrawJointNames));
}
#undef QUILL_SKELETON_AT

CoSkeleton::CoSkeleton() : m_faceRoot(Name::Intern("Head"))
{
}

CoSkeleton::~CoSkeleton()
{
    OnDetached();
}

void CoSkeleton::OnAttached()
{
    if (!m_rig)
        m_rig = LoadSkeletonRig(m_rigRef);
    if (!m_skeleton && m_rig)
    {
        m_skeleton = new Skeleton(m_rig);
        m_stack = new BlendStack(m_skeleton);
        m_skeleton->SetEntityTransform(GetOwner() ? CoTransform::Find(GetOwner()) : nullptr);
        if (!ResolveParent())
        {
            m_skeleton->BeginFrame(false);
            m_skeleton->BeginEvaluate(nullptr);
            PostAnimationUpdate();
            if (m_skeleton->NotifyPoseListeners())
                m_skeleton->RefreshJointAttachments();
        }
    }
    if (m_rig)
    {
        m_leftAnkle = m_rig->FindJoint(Name::Intern("Lf_Ankle"), 0);
        m_rightAnkle = m_rig->FindJoint(Name::Intern("Rt_Ankle"), 0);
    }
    if (Entity* owner = GetOwner())
        EntityRef::FromObject(owner, m_ownEntity);
    else
        m_ownEntity.Release();
}

void CoSkeleton::OnDetached()
{
    delete m_stack;
    delete m_skeleton;
    m_stack = nullptr;
    m_skeleton = nullptr;
}

void CoSkeleton::OnComponentAdded(Component* other)
{
    if (m_skeleton && other && RTTIType::IsKindOf(other->GetType(), CoTransform::StaticType()))
        m_skeleton->SetEntityTransform(static_cast<CoTransform*>(other));
}

void CoSkeleton::OnComponentRemoved(Component* other)
{
    if (m_skeleton && other && RTTIType::IsKindOf(other->GetType(), CoTransform::StaticType()))
        m_skeleton->SetEntityTransform(nullptr);
}

CoSkeleton* CoSkeleton::ResolveParent()
{
    Entity* parent = m_parent.Get();
    return parent ? parent->GetComponent<CoSkeleton>() : nullptr;
}

CoSkeleton* CoSkeleton::ResolveRoot()
{
    // A parent chain that loops back on itself stops after a bounded walk.
    CoSkeleton* at = this;
    for (u32 guard = 0; guard < 64; ++guard)
    {
        CoSkeleton* parent = at->ResolveParent();
        if (!parent)
            break;
        at = parent;
    }
    return at;
}

Skeleton* CoSkeleton::GetRootPose()
{
    return ResolveRoot()->m_skeleton;
}

BlendStack* CoSkeleton::GetRootBlendStack()
{
    return ResolveRoot()->m_stack;
}

const Rig* CoSkeleton::GetRootRig()
{
    return ResolveRoot()->m_rig;
}

void CoSkeleton::AttachToSkeleton(Entity* parent)
{
    if (!parent)
    {
        m_parent.Release();
        m_rig = nullptr;
        m_rigRef = RsRef<Rig>();
        return;
    }
    EntityRef::FromObject(parent, m_parent);
    if (CoSkeleton* other = parent->GetComponent<CoSkeleton>())
    {
        m_rig = other->m_rig;
        m_rigRef = other->m_rigRef;
    }
}

void CoSkeleton::SetMaster(Entity* master, u32 animMap)
{
    if (master)
        EntityRef::FromObject(master, m_master);
    else
        m_master.Release();
    m_animMap = master ? animMap : 0;
    m_hasMaster = master ? 1 : 0;
}

void CoSkeleton::SetLeader(Entity* leader, const RsRef<AnimMap>& map, float blendTime)
{
    if (leader)
        EntityRef::FromObject(leader, m_leader);
    else
        m_leader.Release();
    m_leaderMap = leader ? map : RsRef<AnimMap>();
    m_leaderBlendTime = leader ? blendTime : 0.0f;
    // Leaving the leader drops the copies of its nodes at once, before the next step; a late
    // evaluation kept for this step would read the freed copies, so its lists go too.
    if (!leader && m_skeleton)
    {
        if (m_evaluationDeferred)
            m_skeleton->EndFrame();
        m_evaluationDeferred = 0;
        m_skeleton->SetLeader(nullptr, RsRef<AnimMap>(), 0.0f);
        m_skeleton->DropFollowers();
    }
}

void CoSkeleton::PassLeader()
{
    Entity* leader = m_leader.Get();
    CoSkeleton* source = leader ? leader->GetComponent<CoSkeleton>() : nullptr;
    Skeleton* skeleton = source && source != this ? source->GetRootPose() : nullptr;
    if (!skeleton)
        m_leader.Release();
    m_skeleton->SetLeader(skeleton, skeleton ? m_leaderMap : RsRef<AnimMap>(), m_leaderBlendTime);
}

void CoSkeleton::CopyPoseFrom(CoSkeleton& source)
{
    Skeleton* to = GetRootPose();
    Skeleton* from = source.GetRootPose();
    if (!to || !from)
        return;
    const Rig* toRig = to->GetRig();
    const Rig* fromRig = from->GetRig();
    Pose* pose = to->GetPose();
    const u32 fromJoints = fromRig->GetLevelJointCount(from->GetCurrentLod());
    for (u32 j = 0; j < u32(pose->GetJointCount()); ++j)
    {
        JointTransform local;
        if (j != 0)
        {
            const u8 k = fromRig->FindJointByHash(toRig->joints[j].nameHash, 0);
            if (k != Rig::kNoJoint && k < fromJoints)
                local = from->GetPose()->UpdateLocalTransform(k);
        }
        pose->SetLocalTransform(j, local);
    }
}

void CoSkeleton::SyncEntityTransform(bool capture)
{
    CoTransform* transform = m_skeleton ? m_skeleton->GetEntityTransform() : nullptr;
    if (capture && transform)
        m_storedTransform = transform->GetWorldTransform();
}

bool CoSkeleton::PrepareAnimation(u32 pass, float dt, TaskDispatcher* dispatcher)
{
    if (!m_stack || !m_skeleton)
        return true;
    // A skeleton that copies another one's nodes evaluates after it, in the second pass.
    const bool copies = m_hasMaster || m_leader.Get() != nullptr;
    if (pass != (copies ? 1u : 0u))
        return false;
    // Lists a skipped evaluation kept for the late pass are not wanted once a new step begins.
    if (m_evaluationDeferred)
        m_skeleton->EndFrame();
    m_evaluationDeferred = 0;
    m_eventsUpdated = 0;
    // The skeleton this component's stack drives. A component attached to another one's skeleton
    // leaves that one alone: its owner's stack may be updating it on a worker by now.
    const bool culled = IsCulled();
    m_skeleton->BeginFrame(culled);
    m_culledInAnimationPass = culled ? 1 : 0;
    if (m_hasMaster)
        MirrorMaster();
    PassLeader();
    m_lastDt = dt;
    ScheduleEvaluation(dispatcher, m_stack, dt);
    return true;
}

void CoSkeleton::MirrorMaster()
{
    Entity* master = m_master.Get();
    CoSkeleton* source = master ? master->GetComponent<CoSkeleton>() : nullptr;
    if (!source || !source->m_stack)
    {
        m_master.Release();
        m_animMap = 0;
        m_hasMaster = 0;
        return;
    }
    const AnimMap* map = LoadMirrorMap(m_animMap);
    static constexpr AnimationPriority kMirroredLayers[] = {kAP_Breathe, kAP_Turn, kAP_Movement, kAP_AIAnim};
    for (AnimationPriority priority : kMirroredLayers)
        m_stack->MirrorLayer(u32(priority), *source->m_stack, map);
}

void CoSkeleton::ScheduleEvaluation(TaskDispatcher* dispatcher, BlendStack* stack, float dt)
{
    stack->Schedule(dispatcher, dt);
}

void CoSkeleton::EvaluateNow()
{
    if (!m_stack || !m_skeleton || ResolveParent())
        return;
    if (m_evaluationDeferred)
        m_skeleton->EndFrame();
    m_evaluationDeferred = 0;
    m_skeleton->BeginFrame(false);
    ScheduleEvaluation(nullptr, m_stack, 0.0f);
    // The live events advance in the step's own passes, not here as well.
    const u8 eventsUpdated = m_eventsUpdated;
    m_eventsUpdated = 1;
    PostAnimationUpdate();
    m_eventsUpdated = eventsUpdated;
    if (m_skeleton->NotifyPoseListeners())
        m_skeleton->RefreshJointAttachments();
}

bool CoSkeleton::IsCulled()
{
    Entity* owner = GetOwner();
    const CoRenderMesh* mesh = owner ? owner->GetComponent<CoRenderMesh>() : nullptr;
    if (!mesh)
        return false;
    // Without a camera nothing of the world is drawn this frame, and nothing counts as out of view.
    const RenderCamera* camera = SceneGraph::Services().GetActiveCamera();
    if (!camera)
        return false;
    return !Frustum::TestSphere(camera->planes.planes, mesh->sphere.centre, mesh->sphere.radius * 1.1f + 5.0f);
}

bool CoSkeleton::EvaluateLate(TaskDispatcher* dispatcher)
{
    // Only skeletons culled in the animation pass that have come into view since are evaluated
    // again; the layers are not updated a second time.
    if (!m_culledInAnimationPass || !m_skeleton || IsCulled())
        return false;
    m_culledInAnimationPass = 0;
    if (ResolveParent())
        return true;
    // A skeleton whose nodes wanted root motion was evaluated in the animation pass; evaluating it
    // again would move the entity by the same root motion twice.
    if (!m_evaluationDeferred)
        return false;
    m_evaluationDeferred = 0;
    m_skeleton->ClearCulled(); // the root-motion wish and the priority-1 total of the step stay
    m_skeleton->BeginEvaluate(dispatcher);
    // The late pass runs the post-animation update once for every skeleton that answers true, so it
    // is not run here as well: a second run would move the entity by the root motion twice.
    return true;
}

void CoSkeleton::PostAnimationUpdate()
{
    if (!m_skeleton)
        return;
    if (CoTransform* transform = m_skeleton->GetEntityTransform())
    {
        const Transform& offset = m_skeleton->GetRootOffset();
        if (m_relativeRootMotion)
            transform->SetWorldTransform(m_storedTransform.position +
                                             quat::Rotate(m_storedTransform.rotation, offset.position),
                                         quat::Multiply(m_storedTransform.rotation, offset.rotation));
        else if (m_skeleton->GetRootMotionFlags())
        {
            transform->MoveBy(m_skeleton->GetRootDelta().position, m_skeleton->GetRootDelta().rotation,
                              m_skeleton->GetRootMotionFlags());
            m_rootMotionApplied = 1;
        }
        else if (m_rootMotionApplied)
        {
            // Only the motion this skeleton gave is taken back: other components (the characters'
            // locomotion) move the same transform through MoveBy and must keep theirs.
            transform->ResetMotion();
            m_rootMotionApplied = 0;
        }
    }
    // Live events advance once a step, also while the skeleton is out of view; events that a late
    // evaluation starts begin with the next step's update.
    if (!m_eventsUpdated && m_skeleton->HasEventWork())
        m_skeleton->UpdateEventInstances(GetOwner(), m_lastDt);
    m_eventsUpdated = 1;
    // A skipped evaluation keeps the step's nodes for the late pass, which evaluates the skeleton
    // if it comes into view and then runs this update again.
    if (!ResolveParent() && m_skeleton->SkipsEvaluation())
        m_evaluationDeferred = 1;
    else
        m_skeleton->EndFrame();
    if (BlendStack* stack = GetRootBlendStack(); stack && stack->GetCompletionCount())
        stack->NotifyCompletions();
    if (m_skeleton->HasJointAttachments())
        m_skeleton->RefreshJointAttachments();
    if (m_leftAnkle != 255 && m_rightAnkle != 255)
    {
        Pose* pose = m_skeleton->GetPose();
        m_leftAnklePosition = pose->UpdateWorldTransform(m_leftAnkle).position.xyz();
        m_rightAnklePosition = pose->UpdateWorldTransform(m_rightAnkle).position.xyz();
    }
}
