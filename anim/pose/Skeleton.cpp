/*
 * Takes a skeleton's frame from a list of playing nodes to a pose, root motion and skinning
 * matrices. The owner adds nodes in falling priority after BeginFrame; Update merges in the nodes
 * that copy a leader and starts the evaluation. This turns nodes into joint weights and sample
 * requests, then blends those into the pose, as two dependent tasks or inline, with the frame's
 * sizes held in m_record. Queued procedural nodes are applied afterwards by NotifyPoseListeners,
 * and EndFrame empties the lists. Joint attachments and event instances outlive the frame and have
 * their own update calls.
 */
#include "anim/pose/Skeleton.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendNode_Procedural.h"
#include "anim/blend/BlendStack.h"
#include "anim/data/AnimEvent.h"
#include "anim/data/Rig.h"
#include "anim/pose/PoseSampler.h"
#include "anim/pose/RootMotion.h"
#include "anim/pose/SkinningMatrices.h"
#include "core/Memory.h"
#include "core/Name.h"
#include "core/VirtualArena.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"

#include <cstring>
#include <new>

Skeleton::Skeleton(const Rig* rig)
    : m_rig(rig), m_gatherTask(this, &Skeleton::RunGather), m_sampleTask(this, &Skeleton::RunSample)
{
    // This link is what orders the two tasks: BeginEvaluate submits only the gather task.
    ThreadTask::AddDependency(&m_gatherTask, &m_sampleTask);
    const u32 joints = rig->levelJointCounts[0];
    m_proceduralWeights.Resize(joints, true);
    m_fillWeights.Resize(joints, true);
    void* memory = Memory::AllocAligned(sizeof(Pose), 16, MemoryTag::AnimRuntime);
    m_pose = memory ? new (memory) Pose(rig) : nullptr;
    if (m_pose && m_pose->Locals())
    {
        // The pose starts as the bind pose with every world transform stale, so joints can be
        // asked for before the first evaluation.
        std::memcpy(static_cast<void*>(m_pose->Locals()), rig->bindPose, joints * sizeof(JointTransform));
        std::memset(m_pose->Flags(), Pose::kWorldStale, joints);
        m_pose->SetFirstStale(0);
        m_pose->SetFirstLocalStale(joints);
    }
    // Rounded up to a multiple of four: 5 channels get 8 slots.
    m_floatChannels.Resize((rig->tableBCount + 3) & ~3u, true);
    for (float& f : m_floatChannels)
        f = 0.0f;
}

Skeleton::~Skeleton()
{
    // Entry 0 is the member m_skinningJob, which must not be deleted; the later entries came from
    // new.
    for (u32 i = 1; i < m_skinningJobs.Count(); ++i)
        delete m_skinningJobs[i];
    if (m_pose)
    {
        // The pose was built by placement new in aligned memory, so its destructor and the release
        // of the memory are separate steps.
        m_pose->~Pose();
        Memory::Free(m_pose);
    }
    DestroyEventInstances();
    DropFollowers();
    for (JointAttachment& entry : m_attachments)
        Component::Destroy(entry.transform);
}

void Skeleton::FadeOutLayerAt(BlendStack& layers, u32 index, float time)
{
    if (index < layers.GetLayerCount())
        layers.FadeOutLayer(index, time);
}

// Resets only what AddActiveNode adds up. The node lists are emptied by EndFrame, so a frame that
// skips it would carry its nodes into the next one.
void Skeleton::BeginFrame(bool culled)
{
    m_rootMotionWanted = 0;
    m_priority1Total = 0.0f;
    m_culled = culled ? 1 : 0;
}

void Skeleton::AddActiveNode(BlendNode* node, s32 priority, float weight, bool usesRootMotion)
{
    m_activeNodes.Add(node);
    m_rootMotionWanted |= usesRootMotion ? 1 : 0;
    // Only breathing weights are summed; GatherWeights uses the total to scale these nodes up to a
    // full weight.
    m_priority1Total += priority == kAP_Breathe ? weight : 0.0f;
}

void Skeleton::Update(TaskDispatcher* dispatcher, float dt)
{
    if (m_leader)
    {
        // A follower made while its map still loads would play the leader's own clip and be kept
        // for as long as it syncs, so none is made until the map is there.
        const AnimMap* map = nullptr;
        bool loading = false;
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        if (m_followerMap.IsValid() && rows)
        {
            map = static_cast<const AnimMap*>(rows->Request(
                m_followerMap.GetRow(), &Rs_BuiltinType(RsBuiltinType::AnimMap), 1000, false, false, false));
            // A map that is absent but no longer queued does not count as loading, so followers
            // are then made with a null map.
            loading = map == nullptr && rows->IsQueued(m_followerMap.GetRow());
        }
        if (!loading)
            UpdateFollowers(m_leader, map, dt, m_followBlendTime);
    }
    else if (m_followers.Count() != 0)
        UpdateFollowers(nullptr, nullptr, dt, 0.0f);
    // Comes after the merge, because the evaluation records the number of active nodes at its
    // start.
    BeginEvaluate(dispatcher);
}

void Skeleton::UpdateFollowers(Skeleton* leader, const AnimMap* map, float dt, float blendTime)
{
    if (!leader)
    {
        DropFollowers();
        return;
    }
    // A negative rate, set by DropFollowers, marks the start of following. With a blend time of
    // 0.25 the rate is 4, so steps of 0.05 add 0.2 each and five of them reach 1. A blend time
    // changed later has no effect until the followers are dropped.
    if (m_followBlendRate < 0.0f)
    {
        m_followBlendRate = blendTime > 0.0f ? 1.0f / blendTime : 0.0f;
        m_followBlend = blendTime > 0.0f ? 0.0f : 1.0f;
    }
    m_followBlend = std::min(m_followBlend + m_followBlendRate * dt, 1.0f);

    // Each leader node is offered to the old followers from just past the last one taken, so a
    // follower keeps its place only while the leader keeps its order.
    Array<BlendNode*> old(m_followers);
    m_followers.Resize(0);
    u32 cursor = 0;
    // The leader's list must still hold this frame's nodes. If its EndFrame ran first, the list
    // would be empty and every follower here would be taken for stale and deleted.
    for (BlendNode* node : leader->m_activeNodes)
    {
        if (!node->CanFollow())
            continue;
        bool synced = false;
        for (u32 i = cursor; i < old.Count() && !synced; ++i)
            if (old[i] && old[i]->SyncFollower(node, m_followBlend))
            {
                m_followers.Add(old[i]);
                old[i] = nullptr;
                cursor = i + 1;
                synced = true;
            }
        if (!synced)
            if (BlendNode* follower = node->CreateFollower(this, map, m_followBlend))
                m_followers.Add(follower);
    }
    // Followers that were taken over have been set to null, so only those without a leader node
    // are left to delete.
    for (BlendNode* stale : old)
        if (stale)
        {
            stale->Unbind();
            delete stale;
        }

    // The leader's breathing replaces this skeleton's own trailing breathing nodes.
    if (m_followers.Count() != 0 && m_followers[m_followers.Count() - 1]->priority == kAP_Breathe)
        while (m_activeNodes.Count() != 0 && m_activeNodes[m_activeNodes.Count() - 1]->priority == kAP_Breathe)
            m_activeNodes.Resize(m_activeNodes.Count() - 1);
    // Both lists receive the same follower pointers but own none of them; m_followers does.
    MergeByPriority(m_activeNodes, m_followers);
    MergeByPriority(m_eventNodes, m_followers);
}

// The active and event lists may hold copies of these pointers after a merge, so EndFrame must
// have emptied them before followers are deleted here.
void Skeleton::DropFollowers()
{
    for (BlendNode* follower : m_followers)
    {
        follower->Unbind();
        delete follower;
    }
    m_followers.Resize(0);
    m_followBlendRate = -1.0f;
    m_followBlend = 0.0f;
}

// Merges in place from the back, for lists sorted by falling priority. At equal priority src goes
// first: dst 5, 1 and src 5, 1 become src 5, dst 5, src 1, dst 1. The write position is d + s, so
// it never passes a dst entry that is still unread, and what remains of dst once src runs out is
// already in place.
void Skeleton::MergeByPriority(Array<BlendNode*>& dst, const Array<BlendNode*>& src)
{
    u32 d = dst.Count();
    u32 s = src.Count();
    dst.Resize(d + s);
    u32 out = d + s;
    while (d != 0 && s != 0)
    {
        if (src[s - 1]->priority >= dst[d - 1]->priority)
            dst[--out] = dst[--d];
        else
            dst[--out] = src[--s];
    }
    while (s != 0)
        dst[--out] = src[--s];
}

void Skeleton::BeginEvaluate(TaskDispatcher* dispatcher)
{
    if (SkipsEvaluation())
    {
        // Clears the last frame's movement, which would otherwise be applied again while nothing
        // is evaluated.
        m_rootDelta = Transform();
        m_rootOffset = Transform();
        m_rootMotionFlags = 0;
        return;
    }
    // A level beyond the rig's range becomes the coarsest one: request 7 of 4 levels gives 3.
    m_currentLod = m_requestedLod < m_rig->levelCount ? m_requestedLod : u8(m_rig->levelCount - 1);
    // Counts are fixed here, on the calling thread, and the tasks work from this record.
    m_record = EvalRecord();
    m_record.jointsAtLevel = u8(m_rig->GetLevelJointCount(m_currentLod));
    m_record.allJoints = u8(m_proceduralWeights.Count());
    m_record.jointsAtLastLevel = u8(m_rig->GetLastLevelJointCount());
    m_record.nodeCount = u16(m_activeNodes.Count());
    m_record.level = m_currentLod;
    m_record.priority1Total = m_priority1Total;
    if (dispatcher && dispatcher->GetPool())
    {
        ThreadTask::Prepare(&m_gatherTask, dispatcher);
        dispatcher->Submit(&m_gatherTask);
        return;
    }
    // Without a pool the same steps run here in the order the tasks would take them.
    GatherWeights();
    OnGatherDone();
    SampleAndBlend();
}

// The gather and sample tasks read these lists, so both must have finished before this call.
void Skeleton::EndFrame()
{
    m_activeNodes.Resize(0);
    m_sampleRequests.Resize(0);
    m_rootRequests.Resize(0);
    m_eventNodes.Resize(0);
}

// Applies the queued nodes once, in rising order of their lowest joint, and answers whether there
// were any. The evaluation must be complete, as the queue and the weights come from the gather
// step.
bool Skeleton::NotifyPoseListeners()
{
    if (m_proceduralQueue.IsEmpty())
        return false;
    for (BlendNode_Procedural* node : m_proceduralQueue)
        node->Apply(m_proceduralWeights.Data(), this);
    m_proceduralQueue.Resize(0);
    return true;
}

void Skeleton::ForgetProceduralNode(const BlendNode_Procedural* node)
{
    // Runs backwards so that a removal does not shift an entry that is yet to be checked.
    for (u32 i = m_proceduralQueue.Count(); i-- > 0;)
        if (m_proceduralQueue[i] == node)
            m_proceduralQueue.RemoveAt(i);
}

void Skeleton::RunGather(TaskInstance<Skeleton>*)
{
    // The data ranges and seeks are prepared here, on the worker, so that the sample task that
    // depends on this one finds them ready.
    GatherWeights();
    OnGatherDone();
}

void Skeleton::RunSample(TaskInstance<Skeleton>*)
{
    SampleAndBlend();
}

// Hands out each joint's weight of 1 from the first node to the last. Nodes reduce remaining as
// they take their share, so earlier nodes hide later ones, and the bind pose fill receives what
// nobody took.
void Skeleton::GatherWeights()
{
    const u32 L = m_record.jointsAtLevel;
    float remaining[kMaxJoints + 1];
    for (u32 j = 0; j <= L; ++j)
        remaining[j] = 1.0f;
    for (u32 j = 0; j < m_record.allJoints; ++j)
        m_proceduralWeights[j] = m_fillWeights[j] = 0.0f;

    // Nodes queued by an evaluation whose owner never asked for them are not applied a step late.
    m_proceduralQueue.Resize(0);
    const float total = m_record.priority1Total;
    // A breathing total of 0.5 gives the factor 2, so weights 0.2 and 0.3 act as 0.4 and 0.6.
    // Totals above 1 are not scaled down, and one near zero gives the factor 1 instead of a
    // division by zero.
    const float s = total - JointTransform::kWeightEpsilon < 0.0f ? 1.0f : (total < 1.0f ? total : 1.0f);
    const float priority1Factor = 1.0f / s;

    u32 covered = 0;
    u16 nodesForLast = 0;
    for (u32 i = 0; i < m_record.nodeCount && covered < L; ++i)
    {
        BlendNode* node = m_activeNodes[i];
        // Counts the nodes reached while some joint of the coarsest level was still open;
        // OnGatherDone treats the rest differently.
        if (covered < m_record.jointsAtLastLevel)
            ++nodesForLast;
        const float factor = node->priority == kAP_Breathe ? priority1Factor : 1.0f;
        if (node->kind == BlendNode::kPlayback)
            static_cast<BlendNode_Control*>(node)->TakeJointWeights(
                factor, m_currentLod, remaining, m_fillWeights.Data(), m_sampleRequests, m_rootRequests);
        else if (node->kind == BlendNode::kProcedural || node->kind == BlendNode::kFootIK)
        {
            BlendNode_Procedural* proc = static_cast<BlendNode_Procedural*>(node);
            if (proc->TakeJointWeights(factor, m_proceduralWeights.Data(), L, remaining))
            {
                // Keeps the queue sorted by lowest joint; nodes with the same one stay in the
                // order they were met.
                u32 at = 0;
                while (at < m_proceduralQueue.Count() &&
                       m_proceduralQueue[at]->GetLowestJoint() <= proc->GetLowestJoint())
                    ++at;
                m_proceduralQueue.InsertAt(at, proc);
            }
        }
        // covered is the length of the fully taken run from joint 0, not a count: if joints 0 to 4
        // and 6 are used up but 5 is not, it stays at 5. Only an exact zero counts as used up.
        while (covered < L && remaining[covered] == 0.0f)
            ++covered;
    }
    m_record.sampleRequestCount = u16(m_sampleRequests.Count());
    m_record.rootRequestCount = u16(m_rootRequests.Count());
    m_record.proceduralCount = u16(m_proceduralQueue.Count());
    m_record.nodesForLastLevel = nodesForLast;

    float largest = 0.0f;
    // Joints below covered have nothing left, so the sum can start there. The maximum below runs
    // over all L joints, since playback nodes are handed the fill array too and can have written
    // to it.
    for (u32 j = covered; j < L; ++j)
        m_fillWeights[j] += remaining[j];
    for (u32 j = 0; j < L; ++j)
        largest = m_fillWeights[j] > largest ? m_fillWeights[j] : largest;
    m_record.largestFill = largest;
}

void Skeleton::OnGatherDone()
{
    m_largestFill = m_record.largestFill;
    // Only nodes reached after the coarsest level's joints were used up may carry out a requested
    // seek here.
    for (u32 i = m_record.nodesForLastLevel; i < m_record.nodeCount; ++i)
        if (m_activeNodes[i]->seekRequested)
            m_activeNodes[i]->AllowSeek();
    ResolveSampleData();
    UpdateEventCoverage();
}

// Must run between gathering and sampling: the requests exist only after the first, and the second
// reads their ranges. A request without an animation keeps an empty range and result 0.
void Skeleton::ResolveSampleData()
{
    for (SampleRequest& r : m_sampleRequests)
    {
        r.range = AnimDataRange();
        r.result = r.animation ? u32(r.animation->GetDataRange(r.range)) : 0u;
    }
}

void Skeleton::SampleAndBlend()
{
    const u32 L = m_record.jointsAtLevel;
    if (!m_pose || !m_pose->Locals())
        return;
    // New locals make the world transforms of these L joints stale; they are rebuilt when asked
    // for.
    std::memset(m_pose->Flags(), Pose::kWorldStale, L);
    m_pose->SetFirstStale(0);
    m_pose->SetFirstLocalStale(L);
    // When the largest fill weight is negligible the sampler gets null and can leave out the bind
    // pose blend.
    const float* fill = m_largestFill > JointTransform::kWeightEpsilon ? m_fillWeights.Data() : nullptr;
    u32 floatCount = m_floatChannels.Count();
    // Beyond this level the float channels are zeroed rather than left at their last values, and
    // none is evaluated.
    if (m_currentLod > m_floatLevelLimit)
    {
        for (float& f : m_floatChannels)
            f = 0.0f;
        floatCount = 0;
    }
    PoseSampler::SamplePose(m_pose->Locals(), L, m_record.jointsAtLastLevel, m_record.allJoints, m_rig->bindPose, fill,
                            m_floatChannels.Data(), floatCount, m_sampleRequests.Data(), m_sampleRequests.Count());
    if (m_rootRequests.Count())
        m_rootMotionFlags = ExtractRootMotion(m_rootOffset, m_rootDelta, m_rootRequests.Data(), m_rootRequests.Count());
    else
    {
        m_rootDelta = Transform();
        m_rootOffset = Transform();
        m_rootMotionFlags = 0;
    }
}

// Reserves room in the arena for the matrices and a header behind them, then fills it through a
// job. With a pool the header is returned before the matrices are ready. Null means the arena has
// no room or could not be committed, and its used size is then unchanged.
SkinningMatricesHeader* Skeleton::RequestSkinningMatrices(u32 keyA, u32 keyB, u32 count, VirtualArena& arena,
                                                          TaskDispatcher* dispatcher)
{
    // Matrices, parents and inverse bind matrices are indexed by rig joint: no more than it has.
    const u32 all = m_rig->levelJointCounts[0];
    count = count < all ? count : all;
    const u32 L = m_rig->GetLevelJointCount(m_currentLod);
    // A new key pair starts a new set of results and deletes the old jobs, which must have
    // finished by then.
    if (keyA != m_skinningKey[0] || keyB != m_skinningKey[1])
    {
        for (u32 i = 1; i < m_skinningJobs.Count(); ++i)
            delete m_skinningJobs[i];
        m_skinningJobs.Resize(0);
        m_skinningKey[0] = keyA;
        m_skinningKey[1] = keyB;
    }
    else
    {
        // A larger block serves a smaller request: after 60 matrices, a request for 40 gets the
        // same header, while one for 80 builds a new block.
        for (SkinningJob* job : m_skinningJobs)
            if (job->header->count >= count)
                return job->header;
    }
    const u32 start = (arena.used + 15) & ~15u;
    // With used at 100, start is 112; 10 matrices of 48 bytes end at 592, where the header sits,
    // and end is 656. The sum is taken in 64 bits so that it cannot wrap before the test against
    // reserved.
    const u64 end = u64(start) + u64(count) * 48 + 64;
    if (end > arena.reserved)
        return nullptr;
    if (end > arena.committed && !VirtualArena::SetCommitted(u32(end), &arena))
        return nullptr;
    arena.used = u32(end);
    float* matrices = reinterpret_cast<float*>(arena.base + start);
    SkinningMatricesHeader* header = reinterpret_cast<SkinningMatricesHeader*>(arena.base + start + count * 48);
    header->matrices = matrices;
    header->count = u16(count);
    // Joints beyond the current level: 80 matrices at a level of 60 joints give 20, while 40 give
    // 0. RunSkinningJob subtracts this from count to get the evaluated part.
    header->extraJoints = u16((count > L ? count : L) - L);
    header->rigExtent[0] = m_rig->boundsMax.x - m_rig->boundsMin.x;
    header->rigExtent[1] = m_rig->boundsMax.y - m_rig->boundsMin.y;
    header->rigExtent[2] = m_rig->boundsMax.z - m_rig->boundsMin.z;
    if (!dispatcher || !dispatcher->GetPool())
    {
        // The first job of a key uses the member and further ones are allocated, which is why
        // deletion starts at entry 1.
        SkinningJob* job = m_skinningJobs.IsEmpty() ? &m_skinningJob : new SkinningJob(this);
        job->header = header;
        m_skinningJobs.Add(job);
        RunSkinningJob(job);
        return header;
    }
    SkinningJob* job = m_skinningJobs.IsEmpty() ? &m_skinningJob : new SkinningJob(this);
    job->header = header;
    m_skinningJobs.Add(job);
    ThreadTask::Prepare(job, dispatcher);
    dispatcher->Submit(job);
    return header;
}

void Skeleton::SkinningJob::Run(ThreadPool* pool)
{
    skeleton->RunSkinningJob(this);
    // Comes last, so the job is not reported as finished before its matrices are written.
    Finish(pool);
}

void Skeleton::RunSkinningJob(SkinningJob* job)
{
    SkinningMatricesHeader* h = job->header;
    BuildSkinningMatrices(*m_pose, h->matrices, m_rig->inverseBind, h->count - h->extraJoints, h->extraJoints,
                          h->boundsMin, h->boundsMax, m_chainSource);
}

// Brings the joint's world transform up to date in the pose when needed, so this call can write to
// the pose and must not overlap with its evaluation.
void Skeleton::GetJointModelTransform(u32 joint, Transform& out)
{
    JointTransform::Assign(out, m_pose->UpdateWorldTransform(joint));
}

bool Skeleton::GetJointModelTransformByName(const Name& name, Transform& out)
{
    const u8 joint = m_rig->FindJoint(name, 0);
    if (joint == Rig::kNoJoint)
        return false;
    GetJointModelTransform(joint, out);
    return true;
}

bool Skeleton::GetJointTransformByName(const Name& name, Transform& out)
{
    const u8 joint = m_rig->FindJoint(name, 0);
    // Unlike the model space version, this refuses joints that the current level does not
    // evaluate.
    if (joint == Rig::kNoJoint || joint >= m_rig->GetLevelJointCount(m_currentLod))
        return false;
    Transform model;
    GetJointModelTransform(joint, model);
    Transform entity;
    GetEntityTransform(entity);
    out = Transform::Multiply(entity, model);
    return true;
}

void Skeleton::GetEntityTransform(Transform& out) const
{
    out = m_entityTransform ? m_entityTransform->GetWorldTransform() : Transform();
}

// Gives each used joint one helper transform under the entity, shared by everything attached to
// that joint. The helper stays until the skeleton is destroyed.
bool Skeleton::AttachToJoint(CoTransform* transform, u32 joint, const Transform* local)
{
    if (!m_entityTransform || !transform || joint >= m_rig->levelJointCounts[0])
        return false;
    JointAttachment* entry = nullptr;
    for (JointAttachment& e : m_attachments)
        if (e.key == joint)
            entry = &e;
    if (!entry)
    {
        JointAttachment created{u8(joint), u8(joint), Transform(), new CoTransform()};
        const Transform identity;
        created.transform->SetParent(m_entityTransform, &identity);
        m_attachments.Add(created);
        entry = &m_attachments.Last();
    }
    // The helper is placed before the new child is hung below it, so the child does not start from
    // an old joint position.
    RefreshJointAttachment(*entry);
    transform->SetParent(entry->transform, local);
    return true;
}

bool Skeleton::AttachToJointByName(const Name& name, CoTransform* transform, const Transform* local)
{
    const u8 joint = m_rig->FindJoint(name, 0);
    return joint != Rig::kNoJoint && AttachToJoint(transform, joint, local);
}

void Skeleton::RefreshJointAttachment(JointAttachment& entry)
{
    Transform m;
    // A joint beyond the current level is placed from its fallback joint and offset. AttachToJoint
    // sets the fallback to the joint itself with a default offset.
    if (entry.key < m_rig->GetLevelJointCount(m_currentLod))
        GetJointModelTransform(entry.key, m);
    else
    {
        Transform fallback;
        GetJointModelTransform(entry.fallback, fallback);
        m = Transform::Multiply(fallback, entry.offset);
    }
    entry.transform->SetLocalTransform(m.position, m.rotation);
}

void Skeleton::RefreshJointAttachments()
{
    // Helpers without children are skipped; AttachToJoint refreshes them when they are used again.
    for (JointAttachment& entry : m_attachments)
        if (entry.transform->GetFirstChild())
            RefreshJointAttachment(entry);
}

void Skeleton::ListJointAttachmentTransforms(Array<CoTransform*>& out) const
{
    out.Resize(0);
    out.Reserve(m_attachments.Count());
    for (const JointAttachment& entry : m_attachments)
        out.Add(entry.transform);
}

// Null means either that the rig has no such joint or that nothing was ever attached to it.
CoTransform* Skeleton::FindJointAttachment(const Name& name) const
{
    const u8 joint = m_rig->FindJoint(name, 0);
    if (joint == Rig::kNoJoint)
        return nullptr;
    for (const JointAttachment& entry : m_attachments)
        if (entry.key == joint)
            return entry.transform;
    return nullptr;
}

void Skeleton::AddEventNode(BlendNode* node)
{
    m_eventNodes.Add(node);
}

void Skeleton::UpdateEventCoverage()
{
    if (!m_eventPassEnabled)
        return;
    // The nodes share this array in list order, so an earlier node can mark joints for the later
    // ones; the first to return true ends the pass.
    u8 covered[kMaxJoints + 1] = {};
    for (BlendNode* node : m_eventNodes)
        if (node->UpdateEvents(covered))
            break;
}

// Takes ownership of the instance. Its Start runs in the next UpdateEventInstances, but the handle
// is valid at once.
Skeleton::EventInstanceHandle Skeleton::StartEventInstance(AnimEvent* instance)
{
    const EventInstanceHandle handle = m_eventInstances.Add(instance);
    m_startedEvents.Add(handle);
    return handle;
}

// Only queues the end, so the handle still counts as alive until the next UpdateEventInstances.
void Skeleton::EndEventInstance(const EventInstanceHandle& handle)
{
    m_eventsToEnd.Add(handle);
}

bool Skeleton::IsEventInstanceAlive(const EventInstanceHandle& handle) const
{
    return m_eventInstances.Resolve(handle) != nullptr;
}

bool Skeleton::HasEventWork() const
{
    return m_eventInstances.LiveCount() || !m_startedEvents.IsEmpty() || !m_eventsToEnd.IsEmpty();
}

// Works in the order start, update, end, so an instance gets its first Update in the same call as
// its Start, and one that was ended before this call still goes through all three.
void Skeleton::UpdateEventInstances(Entity* entity, float dt)
{
    for (const EventInstanceHandle& h : m_startedEvents)
        if (AnimEvent* e = m_eventInstances.Resolve(h))
            e->Start(this, entity);
    m_startedEvents.Resize(0);
    for (EventInstanceHandle h = m_eventInstances.NextUsed(0); h.index < m_eventInstances.SlotCount();
         h = m_eventInstances.NextUsed(h.index + 1))
        if (!m_eventInstances.Resolve(h)->Update(this, entity, dt))
            m_eventsToEnd.Add(h);
    for (const EventInstanceHandle& h : m_eventsToEnd)
    {
        // An instance can be queued twice, for example when ended by request and by its own
        // Update. The second handle no longer resolves and is skipped.
        if (AnimEvent* e = m_eventInstances.Resolve(h))
        {
            e->Stop(this);
            // Removed before it is deleted, so no handle can lead to freed memory.
            m_eventInstances.Remove(h);
            delete e;
        }
    }
    m_eventsToEnd.Resize(0);
}

// Stops and deletes every instance at once, including those whose Start has not run yet.
void Skeleton::DestroyEventInstances()
{
    // Removal during the walk is fine because the next search begins one slot further on.
    for (EventInstanceHandle h = m_eventInstances.NextUsed(0); h.index < m_eventInstances.SlotCount();
         h = m_eventInstances.NextUsed(h.index + 1))
    {
        AnimEvent* e = m_eventInstances.Resolve(h);
        e->Stop(this);
        m_eventInstances.Remove(h);
        delete e;
    }
    // The queued handles belong to instances that are gone now.
    m_startedEvents.Resize(0);
    m_eventsToEnd.Resize(0);
}
