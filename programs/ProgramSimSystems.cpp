#include "programs/ProgramSimSystems.h"

#include "anim/component/AnimSystems.h"

void ProgramSimSystems::AnimateSkeletons(SimWorld& world, const Array<Component*>& skeletons)
{
    AnimSystems::AnimateSkeletons(world, skeletons);
}

void ProgramSimSystems::RunSkinningJobs(SimWorld& world, const Array<Component*>& skeletons)
{
    AnimSystems::RunSkinningJobs(world, skeletons);
}

void ProgramSimSystems::EvaluateSkeletons(SimWorld& world, const Array<Component*>& skeletons)
{
    AnimSystems::EvaluateSkeletons(world, skeletons);
}
