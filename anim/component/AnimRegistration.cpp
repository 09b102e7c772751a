#include "anim/component/AnimRegistration.h"

#include "anim/blend/AnimationPriority.h"
#include "anim/component/AnimSkinningSource.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimEnums.h"

void AnimRegistration::RegisterTypes()
{
    RegisterAnimationPriorityNames();
    RegisterAnimCompressionNames();
    RegisterAnimQuantizationNames();
    CoSkeleton::StaticType();
    static AnimSkinningSource s_skinning;
    SkinningSource::Set(&s_skinning);
}
