#pragma once

#include "core/Array.h"

class Component;
class SimWorld;

// The animation part of the simulation's hooks: the executables' composite forwards the skeleton
// hooks of ISimSystems here, and tests build a composite of it alone. Lists are the world's
// CoSkeleton components.
namespace AnimSystems
{
// Animation pass: skeletons without a master, a flush, those with one, a flush, then every
// skeleton's post-animation update (root motion, completions).
void AnimateSkeletons(SimWorld& world, const Array<Component*>& skeletons);
// Procedural pass: the procedural nodes queued by the evaluation already ran in the sample task;
// nothing else waits here yet.
void RunSkinningJobs(SimWorld& world, const Array<Component*>& skeletons);
// Late pass: skeletons that came into view since the animation pass.
void EvaluateSkeletons(SimWorld& world, const Array<Component*>& skeletons);
} // namespace AnimSystems
