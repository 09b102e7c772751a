#pragma once

#include "core/EntityRef.h"
#include "core/Math.h"
#include "game/world/TriggerVolumes.h"
#include "reflection/RsRef.h"

struct CameraSettings;
class CoGameCameraController;

// A player trigger that hands its camera settings to the local player's game camera (override
// slot 11, shared with the apple-bobbing bucket) 0.1 s after the player entered, and takes them
// back when the player leaves it, or leaves the optional outer volume named to release them.
// Simulation thread.
class CoCameraSettingsTrigger final : public CoPlayerTrigger, public ITriggerVolumeListener
{
    QUILL_RTTI(CoCameraSettingsTrigger)
public:
    static constexpr s32 kOverrideSlot = 11;
    static constexpr float kApplyDelay = 0.1f;

    CoCameraSettingsTrigger() = default;
    ~CoCameraSettingsTrigger() override;
    CoCameraSettingsTrigger(const CoCameraSettingsTrigger&) = delete;
    CoCameraSettingsTrigger& operator=(const CoCameraSettingsTrigger&) = delete;

    void OnAttached() override;
    void OnDetached() override;
    void Tick(float dt) override;
    void NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left) override;
    void OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<OverlapHit>& entered,
                                const Array<OverlapHit>& left) override;

    void SetCameraSettings(const RsRef<CameraSettings>& settings) { m_settings = settings; }
    void SetInterpOutVolume(Entity* volume) { EntityRef::FromObject(volume, m_interpOut); }
    void SetSnapToCamera(bool snap) { m_snap = snap; }
    // The override slot held, 0 for none (-1 when the settings could not be loaded).
    s32 GetOverrideHandle() const { return m_handle; }
    bool IsApplyPending() const { return m_pending; }

    // The game camera of the local player's camera record, or null when any link is missing.
    static CoGameCameraController* FindLocalGameCamera();
    static void DeclareAttributes(AttributeArray& list);

private:
    CoTriggerVolume* ResolveInterpOut();
    void RemoveOverride(CoGameCameraController* camera);

    EntityRef m_interpOut;
    bool m_snap = true;
    RsRef<CameraSettings> m_settings;
    s32 m_handle = 0;
    float m_delay = kApplyDelay;
    bool m_pending = false;
};

// A point of interest for the camera: a sphere around its entity and the field of view to zoom
// to. It holds the values for data and scripts; nothing reads them in the program.
class CoCameraInterest final : public Component
{
    QUILL_RTTI(CoCameraInterest)
public:
    vec3 PositionOffset;
    float InnerRadius = 1.5f;
    float OuterRadius = 9.0f;
    float FieldOfView = 10.0f;
    float CurvePower = 2.0f;

    static void DeclareAttributes(AttributeArray& list);
};
