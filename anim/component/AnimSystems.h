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
// Procedural pass, after the physics post-step: each skeleton applies the procedural nodes its
// evaluation queued and moves its joint attachments when any ran.
void RunSkinningJobs(SimWorld& world, const Array<Component*>& skeletons);
// Late pass: skeletons that came into view since the animation pass, then their procedural nodes.
void EvaluateSkeletons(SimWorld& world, const Array<Component*>& skeletons);
// The procedural step of both passes, on the simulation thread once the evaluations have finished.
void ApplyProceduralNodes(const Array<Component*>& skeletons);
} // namespace AnimSystems
