/*
 * Makes the animation layer's names, classes and resource types known in one straight sequence,
 * then installs the camera path and skinning sources. The calls answer nothing that is checked
 * here, and the two sources stay owned by this function.
 */
#include "anim/component/AnimRegistration.h"

#include "anim/blend/AnimationPriority.h"
#include "anim/component/AnimSkinningSource.h"
#include "anim/component/AttachmentPointTable.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimCompressionParams.h"
#include "anim/data/AnimEnums.h"
#include "anim/data/AnimEventKinds.h"
#include "anim/data/AnimEventList.h"
#include "anim/data/AnimMap.h"
#include "anim/data/AnimRsManagers.h"
#include "anim/data/CameraPath.h"
#include "anim/verlet/CoCustomSimulation.h"
#include "anim/verlet/CoSimulation.h"
#include "anim/verlet/CoSimulation_D23_Tall.h"

void AnimRegistration::RegisterTypes()
{
    RegisterAnimationPriorityNames();
    RegisterAnimCompressionNames();
    RegisterAnimQuantizationNames();
    CoSkeleton::StaticType();
    CoSimulation::StaticType();
    CoSimulation_D23_Tall::StaticType();
    CoCustomSimulation::RegisterTypes();
    AnimCompressionParams::StaticType();
    RigRsManager::Get().RegisterResourceType();
    AnimResourceRsMgr::Get().RegisterResourceType();
    CameraPathCompressionParams::StaticType();
    CameraPathRsMgr::Get().RegisterResourceType();
    // Set is given only an address, so the object is a function-local static: it is built on the
    // first call, outlives it, and a repeated call installs the same object again.
    static AnimCameraPathSource s_cameraPaths;
    CameraPathSource::Set(&s_cameraPaths);
    AttachmentPointTable::RegisterResourceType();
    AnimEventKinds::RegisterTypes();
    AnimEventList::RegisterResourceType();
    AnimMap::RegisterResourceType();
    static AnimSkinningSource s_skinning;
    SkinningSource::Set(&s_skinning);
}
