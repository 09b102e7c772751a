#include "anim/component/AnimRegistration.h"

#include "anim/blend/AnimationPriority.h"
#include "anim/component/CoSkeleton.h"

void AnimRegistration::RegisterTypes()
{
    RegisterAnimationPriorityNames();
    CoSkeleton::StaticType();
}
