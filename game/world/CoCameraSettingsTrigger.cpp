/*
 * Puts a settings override on the local player's chase camera after the trigger is entered and
 * takes it off again when it is left. Entering only marks the override as pending; Tick applies it
 * once the delay has run down and keeps the handle needed to remove it. The trigger can also
 * listen to a second volume, and leaving that one removes the override too. Both volumes report to
 * the same handler, which tells them apart by the volume passed in. The attributes of a separate
 * camera interest component are declared here as well.
 */
#include "game/world/CoCameraSettingsTrigger.h"

#include "game/rules/GameRules.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CameraSettings.h"
#include "input/camera/CoGameCameraController.h"
#include "input/control/CoController.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/RsBuiltinTypes.h"
#include "sim/Entity.h"

QUILL_RTTI_DEFINE(CoCameraSettingsTrigger, CoPlayerTrigger, MemoryTag::Object, RTTICreate<CoCameraSettingsTrigger>,
                  &CoCameraSettingsTrigger::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoCameraInterest, Component, MemoryTag::Object, RTTICreate<CoCameraInterest>,
                  &CoCameraInterest::DeclareAttributes, nullptr)

void CoCameraSettingsTrigger::DeclareAttributes(AttributeArray& list)
{
#define CAMERA_TRIGGER_AT(member) QUILL_MEMBER_POSITION(CoCameraSettingsTrigger, member)
    using PhysicsAttributes::AddMember;
    // Optional: with no entity set, only the trigger's own changes drive the override.
    AddMember<EntityRef>(list, "InterpOutTriggerVolume", CAMERA_TRIGGER_AT(m_interpOut),
                         "The trigger volume to use for interpolating out.");
    AddMember<bool>(list, "SnapToCamera", CAMERA_TRIGGER_AT(m_snap),
                    "Whether to snap the camera immediately or interpolate in (default is true).");
    AddMember<RsRef<CameraSettings>>(list, "CameraSettings", CAMERA_TRIGGER_AT(m_settings),
                                     "Camera settings to apply when the trigger is entered");
#undef CAMERA_TRIGGER_AT
}

void CoCameraInterest::DeclareAttributes(AttributeArray& list)
{
#define CAMERA_INTEREST_AT(member) QUILL_MEMBER_POSITION(CoCameraInterest, member)
    using PhysicsAttributes::AddMember;
    AddMember<vec3>(list, "PositionOffset", CAMERA_INTEREST_AT(PositionOffset),
                    "Offset of sphere center from the entity's transform.");
    AddMember<float>(list, "InnerRadius", CAMERA_INTEREST_AT(InnerRadius),
                     "Inner sphere radius, below which the field of view is taken entirely from the component.");
    AddMember<float>(list, "OuterRadius", CAMERA_INTEREST_AT(OuterRadius),
                     "Outer sphere radius, above which the field of view is taken entirely from the scene.");
    AddMember<float>(list, "FieldOfView", CAMERA_INTEREST_AT(FieldOfView),
                     "The field of view the camera will zoom to as the player approaches.");
    AddMember<float>(list, "CurvePower", CAMERA_INTEREST_AT(CurvePower),
                     "The power of the interpolation curve as the player transitions from the outer to inner radius.");
#undef CAMERA_INTEREST_AT
}

CoCameraSettingsTrigger::~CoCameraSettingsTrigger()
{
    // The outer volume holds a plain pointer to this listener, so it has to go before the object
    // does, and before the reference needed to find the volume is released.
    if (CoTriggerVolume* outer = ResolveInterpOut())
        outer->RemoveListener(this);
    m_interpOut.Release();
}

// Looks the camera up afresh on each call, from the local player through its controller to its
// chase camera. Null as soon as one link is missing, so callers have to check.
CoGameCameraController* CoCameraSettingsTrigger::FindLocalGameCamera()
{
    GameRules* rules = GameRules::GetCurrent();
    Entity* player = rules != nullptr ? rules->GetLocalPlayer() : nullptr;
    const CoControllerPlayer* controller = player != nullptr ? player->GetComponent<CoControllerPlayer>() : nullptr;
    PlayerCameraSet* cameras =
        controller != nullptr ? CameraManager::Get().FindPlayerCameras(controller->GetOwner()) : nullptr;
    Entity* camera = cameras != nullptr ? cameras->cameras[kCAMERA_Chase].Get() : nullptr;
    return camera != nullptr ? camera->GetComponent<CoGameCameraController>() : nullptr;
}

// Null when the reference leads to no entity or the entity has no trigger volume.
CoTriggerVolume* CoCameraSettingsTrigger::ResolveInterpOut()
{
    Entity* outer = m_interpOut.Get();
    return outer != nullptr ? outer->GetComponent<CoTriggerVolume>() : nullptr;
}

void CoCameraSettingsTrigger::OnAttached()
{
    CoPlayerTrigger::OnAttached();
    // Taken out first: a trigger attached again must not sit in the outer volume's list twice,
    // or its destruction would leave a stale entry behind.
    if (CoTriggerVolume* outer = ResolveInterpOut())
    {
        outer->RemoveListener(this);
        outer->AddListener(this);
    }
}

void CoCameraSettingsTrigger::OnDetached()
{
    // A handle of 0 means that no override is held.
    if (m_handle != 0)
        if (CoGameCameraController* camera = FindLocalGameCamera())
            camera->RemoveSettingsOverride(m_handle);
    CoPlayerTrigger::OnDetached();
}

// Callers check for a handle other than 0 first. Clearing it here keeps a later leave or detach
// from removing the same override again.
void CoCameraSettingsTrigger::RemoveOverride(CoGameCameraController* camera)
{
    camera->RemoveSettingsOverride(m_handle);
    m_handle = 0;
}

void CoCameraSettingsTrigger::Tick(float dt)
{
    CoPlayerTrigger::Tick(dt);
    if (!m_pending)
        return;
    m_delay -= dt;
    // A delay of exactly 0 still waits; the override goes on in the first tick that takes it below
    // 0.
    if (m_delay >= 0.0f)
        return;
    // Reloaded for the next entry. The pending mark is cleared before the camera is looked up, so
    // with no camera the request is dropped, not retried.
    m_delay = kApplyDelay;
    m_pending = false;
    CoGameCameraController* camera = FindLocalGameCamera();
    if (camera == nullptr)
        return;
    const CameraSettings* settings = nullptr;
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get(); rows != nullptr && m_settings.IsValid())
        settings = static_cast<const CameraSettings*>(rows->Request(
            m_settings.GetRow(), &Rs_BuiltinType(RsBuiltinType::CameraSettings), 1000, false, false, false));
    GameRules* rules = GameRules::GetCurrent();
    m_handle = camera->AddSettingsOverride(settings, kOverrideSlot, rules != nullptr ? rules->GetLocalPlayer() : nullptr,
                                           false);
    if (m_snap)
        camera->SnapToIdeal();
}

// Sends the trigger's own changes through the handler that also serves the outer volume, with
// itself as the source.
void CoCameraSettingsTrigger::NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left)
{
    OnTriggerVolumeChanged(this, entered, left);
}

// The base class is named in the call below because a plain NotifyListeners would dispatch to the
// override above, which calls this method again without end. Listeners are told before the
// settings and camera checks, so they hear of changes even when there is no camera work to do.
void CoCameraSettingsTrigger::OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<OverlapHit>& entered,
                                                     const Array<OverlapHit>& left)
{
    // The trigger's listeners hear of its own changes once, and of the outer volume's too.
    CoTriggerVolume::NotifyListeners(entered, left);
    if (!m_settings.IsValid())
        return;
    CoGameCameraController* camera = FindLocalGameCamera();
    if (camera == nullptr)
        return;
    // The first test matters when the reference points back to the trigger's own volume: its
    // changes then still count as its own. Entering the outer volume leaves the override as it is.
    if (volume != this && volume == ResolveInterpOut())
    {
        if (!left.IsEmpty() && m_handle != 0)
            RemoveOverride(camera);
    }
    else
    {
        if (!entered.IsEmpty())
            m_pending = true;
        // Runs after the entry check, so the order decides a change that holds both. With no
        // override held, the mark just set is cleared and nothing is applied; with one held, it is
        // removed and the mark stays, so Tick applies the settings anew.
        if (!left.IsEmpty())
        {
            if (m_handle != 0)
                RemoveOverride(camera);
            else
                m_pending = false;
        }
    }
    if (m_snap)
        camera->SnapToIdeal();
}
