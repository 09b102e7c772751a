#pragma once

#include "input/camera/CoCameraController.h"

// The controller of the battle's camera entity. The shot placement comes from BattleCamera's
// update; this component only runs the shakes and hands their offset to the camera.
class CoBattleCameraController final : public CoCameraController
{
    QUILL_RTTI(CoBattleCameraController)
public:
    // Advances the shakes and writes their summed offset into the camera, when the entity has one.
    void Tick(float dt) override;

    bool IsBattleCamera() const { return m_battleCamera; }
    void SetBattleCamera(bool battleCamera) { m_battleCamera = battleCamera; }

private:
    bool m_battleCamera = false;
};
