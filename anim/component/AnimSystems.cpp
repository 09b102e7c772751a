/*
 * Takes the world's skeletons through a step: work is scheduled on the list dispatcher, flushed,
 * and its results are then applied on the calling thread. The flushes keep the order, since
 * copying another skeleton's nodes and the post-animation updates both need finished work.
 */
#include "anim/component/AnimSystems.h"

#include "anim/component/CoSkeleton.h"
#include "anim/pose/Skeleton.h"
#include "core/TaskDispatcher.h"
#include "sim/SimWorld.h"

namespace
{
void FlushWorld(TaskDispatcher* dispatcher)
{
    // Without a dispatcher the stacks have already run inline, so there is nothing to wait for.
    if (dispatcher)
        dispatcher->Flush(true);
}
} // namespace

void AnimSystems::AnimateSkeletons(SimWorld& world, const Array<Component*>& list)
{
    const Array<Component*> skeletons(list); // the passes may add or remove components
    TaskDispatcher* dispatcher = world.GetListDispatcher();
    const float dt = world.GetPeriod();
    Array<CoSkeleton*> withMaster(MemoryTag::AnimRuntime);
    for (Component* c : skeletons)
    {
        CoSkeleton* skeleton = static_cast<CoSkeleton*>(c);
        // False means the skeleton belongs to the other pass, because it copies the nodes of a
        // master or a leader.
        if (!skeleton->PrepareAnimation(0, dt, dispatcher))
            withMaster.Add(skeleton);
    }
    // The second pass reads the masters' stacks, which their tasks may still be changing until
    // this flush is done.
    FlushWorld(dispatcher);
    for (CoSkeleton* skeleton : withMaster)
        skeleton->PrepareAnimation(1, dt, dispatcher);
    FlushWorld(dispatcher);
    for (Component* c : skeletons)
        static_cast<CoSkeleton*>(c)->PostAnimationUpdate();
}

void AnimSystems::RunSkinningJobs(SimWorld& world, const Array<Component*>& list)
{
    FlushWorld(world.GetListDispatcher());
    ApplyProceduralNodes(list);
}

void AnimSystems::ApplyProceduralNodes(const Array<Component*>& skeletons)
{
    for (Component* c : skeletons)
        if (Skeleton* skeleton = static_cast<CoSkeleton*>(c)->GetSkeleton())
            if (skeleton->NotifyPoseListeners())
                skeleton->RefreshJointAttachments();
}

void AnimSystems::EvaluateSkeletons(SimWorld& world, const Array<Component*>& list)
{
    const Array<Component*> skeletons(list);
    TaskDispatcher* dispatcher = world.GetListDispatcher();
    Array<CoSkeleton*> evaluated(MemoryTag::AnimRuntime);
    for (Component* c : skeletons)
        if (static_cast<CoSkeleton*>(c)->EvaluateLate(dispatcher))
            evaluated.Add(static_cast<CoSkeleton*>(c));
    FlushWorld(dispatcher);
    // An attached component is in this list too: it evaluates nothing itself, but its update
    // follows the root's.
    for (CoSkeleton* skeleton : evaluated)
        skeleton->PostAnimationUpdate();
    ApplyProceduralNodes(skeletons);
}
