/*
 * Answers the renderer's skinning requests by finding an entity's CoSkeleton and handing its root
 * Skeleton out as an untyped pointer. The pose methods cast that pointer straight back without a
 * null check, so callers must pass them a non-null result of GetRootPose.
 */
#include "anim/component/AnimSkinningSource.h"

#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "sim/Entity.h"

void* AnimSkinningSource::GetRootPose(Entity* entity)
{
    CoSkeleton* component = entity ? entity->GetComponent<CoSkeleton>() : nullptr;
    return component ? component->GetRootPose() : nullptr;
}

bool AnimSkinningSource::IsAttachedSkeleton(Entity* entity)
{
    // An attached component's root pose comes from the top of its parent chain and so differs from
    // its own skeleton.
    CoSkeleton* component = entity ? entity->GetComponent<CoSkeleton>() : nullptr;
    return component && component->GetRootPose() != component->GetSkeleton();
}

u32 AnimSkinningSource::GetLevelCount(const void* pose)
{
    return static_cast<const Skeleton*>(pose)->GetRig()->levelCount;
}

void AnimSkinningSource::SetBoneLevel(void* pose, u8 level)
{
    Skeleton* skeleton = static_cast<Skeleton*>(pose);
    // Levels run from 0 to levelCount - 1, so with 3 levels a request for 5 becomes 2.
    const u32 last = skeleton->GetRig()->levelCount - 1;
    skeleton->SetRequestedLod(level < last ? level : u8(last));
}

u32 AnimSkinningSource::GetBlendShapeWeights(const void* pose, const float*& weights)
{
    const Array<float>& channels = static_cast<const Skeleton*>(pose)->GetFloatChannels();
    // No copy is made: the caller reads the skeleton's own channel array.
    weights = channels.Data();
    return channels.Count();
}

SkinningMatricesHeader* AnimSkinningSource::RequestSkinningPalette(void* pose, u32 frame, u32 count,
                                                                   VirtualArena& arena, TaskDispatcher* group)
{
    return static_cast<Skeleton*>(pose)->RequestSkinningMatrices(frame, 0, count, arena, group);
}
