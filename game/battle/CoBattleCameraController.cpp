/*
 * Per tick, the shakes are advanced before their offset is applied, so the camera gets this
 * frame's offset.
 */
#include "game/battle/CoBattleCameraController.h"

#include "input/camera/CoCamera.h"

QUILL_RTTI_DEFINE(CoBattleCameraController, CoCameraController, MemoryTag::Object,
                  RTTICreate<CoBattleCameraController>, nullptr, nullptr)

void CoBattleCameraController::Tick(float dt)
{
    if (GetCamera() == nullptr)
        return;
    UpdateCameraShakes(dt);
    ApplyShakeOffset();
}
