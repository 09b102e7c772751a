/*
 * Runs the player's camera from a set of settings slots in which a higher index takes precedence.
 * AddSettingsOverride and RemoveSettingsOverride choose the current slot, and ActivateSlot hands
 * its settings to the camera targets, resets the ideals and starts a field-of-view blend that Tick
 * carries on. ApplyPlayerInput reduces sticks and mouse to one look vector, which ApplyLookInput
 * turns into yaw and pitch input under the current settings. A camera hint can replace the framed
 * target and hold back look input until it is reached. The states are set up in OnAttached, and
 * the collision and time lookups need an owner in a world.
 */
#include "input/camera/CoGameCameraController.h"

#include "core/MathUtil.h"
#include "input/InputIds.h"
#include "input/PlayerInput.h"
#include "input/camera/CameraCollision.h"
#include "input/camera/CoCamera.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"

#include <algorithm>
#include <cmath>

QUILL_RTTI_DEFINE(CoGameCameraController, CoCameraController, MemoryTag::Object,
                  RTTICreate<CoGameCameraController>, &CoGameCameraController::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoGameCameraController::BaseState, LW::State, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoGameCameraController::State_Chase, CoGameCameraController::BaseState, MemoryTag::Entity,
                  RTTICreate<CoGameCameraController::State_Chase>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoGameCameraController::State_Hover, CoGameCameraController::State_Chase, MemoryTag::Entity,
                  RTTICreate<CoGameCameraController::State_Hover>, nullptr, nullptr)

namespace
{
constexpr s32 kFovScale = 3;

CoGameCameraController::CollisionOfWorld s_collisionLookup = nullptr;

const CameraSettings& DefaultGameCameraSettings()
{
    static const CameraSettings s_defaults;
    return s_defaults;
}

// The field name doubles as the attribute name, so renaming a field also renames it for the data
// that sets it.
#define QUILL_GAME_CAMERA_FLOAT(field)                                                                             \
    list.Add(new ReferenceAttribute<float>(#field, false, QUILL_MEMBER_POSITION(CoGameCameraController, field)))
} // namespace

CoGameCameraController::CoGameCameraController() : m_named(MemoryTag::Object)
{
    for (CameraTarget& target : m_targets)
        target.SetCamera(nullptr, this);
    m_hint.target.SetCamera(nullptr, this);
}

CoGameCameraController::~CoGameCameraController() = default;

void CoGameCameraController::DeclareAttributes(AttributeArray& list)
{
    QUILL_GAME_CAMERA_FLOAT(StoppingFactor);
    QUILL_GAME_CAMERA_FLOAT(SoftLockFactor);
    QUILL_GAME_CAMERA_FLOAT(CameraHintAzimuthSpeed);
    QUILL_GAME_CAMERA_FLOAT(CameraHintAltitudeSpeed);
    QUILL_GAME_CAMERA_FLOAT(CameraHintAzimuthTolerance);
    QUILL_GAME_CAMERA_FLOAT(CameraHintAltitudeTolerance);
    QUILL_GAME_CAMERA_FLOAT(CameraHintTargetSpringK);
    QUILL_GAME_CAMERA_FLOAT(InputHoldTime);
    // Home of the settings that scripts activate by name, since scripts cannot make settings.
    list.Add(new ReferenceAttribute<HashTable<Name, CameraSettings>>(
        "NamedCameraSettings", false, QUILL_MEMBER_POSITION(CoGameCameraController, m_named)));
}

void CoGameCameraController::SetCollisionLookup(CollisionOfWorld lookup)
{
    s_collisionLookup = lookup;
}

ICameraCollision* CoGameCameraController::Collision()
{
    if (m_collision)
        return m_collision;
    // The result is cached, so a later SetCollisionLookup does not reach a controller that already
    // holds one; a null result is not kept as an answer, and the next call asks again.
    if (!m_worldCollision && s_collisionLookup && GetOwner() && GetOwner()->GetWorld())
        m_worldCollision = s_collisionLookup(GetOwner()->GetWorld());
    return m_worldCollision;
}

void CoGameCameraController::OnAttached()
{
    CoCameraController::OnAttached();
    m_stopping = StoppingFactor;
    for (CameraTarget& target : m_targets)
        target.SetCamera(GetOwner(), this);
    m_hint.target.SetCamera(GetOwner(), this);
    StateMachine* machine = GetOrCreateStateMachine();
    // States are looked up by class name before they are made, so attaching again to a machine
    // that has them adds no duplicates.
    LW::State* chase = machine->FindState(Name::Intern(State_Chase::ClassName()));
    if (!chase)
    {
        chase = new State_Chase();
        machine->AddState(chase);
    }
    if (!machine->FindState(Name::Intern(State_Hover::ClassName())))
        machine->AddState(new State_Hover());
    machine->ChangeState(chase);
    m_worldCollision = nullptr;
    m_yawInput = 0.0f;
    m_pitchInput = 0.0f;
}

void CoGameCameraController::OnDetached()
{
    m_worldCollision = nullptr;
    CoCameraController::OnDetached();
}

float CoGameCameraController::CurrentTime() const
{
    const SimWorld* world = GetOwner() ? GetOwner()->GetWorld() : nullptr;
    return world ? float(world->GetTime()) : 0.0f;
}

// ---- Settings slots -------------------------------------------------------------------------

s32 CoGameCameraController::AddSettingsOverride(const CameraSettings* settings, s32 slot, Entity* target, bool snap)
{
    if (!settings || slot < 0 || slot >= kCP_Num)
        return -1;
    CameraSettings& copy = m_slots[slot];
    // A pinned slot ignores the caller's settings, but the primary target below still comes from
    // the argument.
    copy = m_pinned[slot].OverrideActive ? m_pinned[slot] : *settings;
    copy.OverrideActive = true;
    EntityRef::FromObject(target, copy.TargetEntities[kTARGET_Primary]);
    // With slot 2 current, adding slot 1 just stores it until 2 is removed; adding slot 3 takes
    // over at once.
    if (m_currentSlot < slot)
        ActivateSlot(slot, snap);
    return slot;
}

// Takes the slot index that AddSettingsOverride returned and resets it to -1, so removing with the
// same handle twice does nothing the second time.
void CoGameCameraController::RemoveSettingsOverride(s32& handle)
{
    if (handle < 0 || handle >= kCP_Num)
    {
        handle = -1;
        return;
    }
    m_slots[handle].OverrideActive = false;
    if (handle == m_currentSlot)
    {
        // The highest slot still active takes over, and it snaps if either slot asks for it. If
        // none is left, m_currentSlot stays -1 and GetCurrentSettings falls back to the defaults.
        const bool removedSnaps = m_slots[handle].AlwaysSnap;
        m_currentSlot = -1;
        for (s32 slot = kCP_Num - 1; slot >= 0; --slot)
            if (m_slots[slot].OverrideActive)
            {
                ActivateSlot(slot, removedSnaps || m_slots[slot].AlwaysSnap);
                break;
            }
    }
    handle = -1;
}

void CoGameCameraController::SetOverrideTarget(s32 slot, Entity* entity, bool snap)
{
    if (slot < 0 || slot >= kCP_Num)
        return;
    EntityRef::FromObject(entity, m_slots[slot].TargetEntities[kTARGET_Primary]);
    if (slot != m_currentSlot)
        return;
    m_targets[kTARGET_Primary].SetTargetEntity(entity, snap);
    if (snap)
    {
        const vec3 framed = GetCurrentTarget().GetFinalPosition();
        PlaceCamera(framed + ToCameraOffset(m_placed), framed);
    }
}

// Changes nothing at once: the pinned copy is used the next time AddSettingsOverride fills this
// slot.
void CoGameCameraController::PinSettingsOverride(s32 slot, const CameraSettings& settings)
{
    if (slot < 0 || slot >= kCP_Num)
        return;
    m_pinned[slot] = settings;
    m_pinned[slot].OverrideActive = true;
}

const CameraSettings& CoGameCameraController::GetCurrentSettings() const
{
    // With no slot active the camera behaves as with default settings.
    return m_currentSlot >= 0 ? m_slots[m_currentSlot] : DefaultGameCameraSettings();
}

CameraSettings* CoGameCameraController::GetSlotSettings(s32 slot)
{
    return slot >= 0 && slot < kCP_Num ? &m_slots[slot] : nullptr;
}

void CoGameCameraController::ActivateSlot(s32 slot, bool snap)
{
    m_currentSlot = slot;
    CameraSettings& settings = m_slots[slot];
    snap = snap || settings.AlwaysSnap;
    // Comes before the snap below because GetCurrentTarget returns the hint's target while a
    // replacing hint is active.
    if (!settings.AllowCameraHint)
        ClearCameraHint();
    ResetImmediateIdeals();
    for (s32 index = 0; index < kTARGET_Num; ++index)
    {
        CameraTarget& target = m_targets[index];
        target.ApplySettings(settings, index);
        // The secondary target jumps even when no snap was asked for.
        const bool snapThis = index == kTARGET_Secondary || snap;
        if (Entity* entity = settings.TargetEntities[index].Get())
            target.SetTargetEntity(entity, snapThis);
        else
            target.SetTargetPosition(vec3(), snapThis);
    }
    if (snap)
    {
        const vec3 framed = GetCurrentTarget().GetFinalPosition();
        PlaceCamera(framed + ToCameraOffset(m_placed), framed);
        StopCameraShakes();
    }
    // Starts a blend even after a snap, so the view cuts in position but not in field of view.
    SetFieldOfView(settings.FieldOfView);
    m_timeInSlot = 0.0f;
}

void CoGameCameraController::ResetImmediateIdeals()
{
    for (CameraSettings& settings : m_slots)
        if (settings.OverrideActive)
            for (TransientIdealSpherical& ideal : settings.ImmediateIdealSettings)
            {
                ideal.Enabled = false;
                ideal.HoldTime = 0.0f;
                ideal.Elapsed = 0.0f;
            }
}

CameraTarget& CoGameCameraController::GetCurrentTarget()
{
    return m_hint.active && m_hint.replacesTarget ? m_hint.target : m_targets[kTARGET_Primary];
}

// ---- Field of view --------------------------------------------------------------------------

void CoGameCameraController::SetFieldOfView(float degrees)
{
    CoCamera* camera = GetCamera();
    if (!camera || FromHintActive())
        return;
    // The blend runs on the focal value 1 / tan(half angle): 90 degrees is 1 and 60 is about
    // 1.732. It starts from the camera's present angle, so a new request in the middle of a blend
    // causes no jump. The angle asked for must lie between 0 and 180.
    m_fov.value = 1.0f / std::tan(camera->GetFieldOfView() * 0.5f * kCameraRadiansPerDegree);
    m_fov.target = 1.0f / std::tan(degrees * 0.5f * kCameraRadiansPerDegree);
    m_fovTargetDegrees = degrees;
    m_fov.velocity = 0.0f;
    m_fov.stiffness = 50.0f * m_speedScale[kFovScale];
    m_fov.damping = 1.0f;
    m_fovBlending = true;
}

float CoGameCameraController::GetFieldOfView() const
{
    if (m_fovBlending)
        return m_fovTargetDegrees;
    const CoCamera* camera = GetCamera();
    return camera ? camera->GetFieldOfView() : GetCurrentSettings().FieldOfView;
}

void CoGameCameraController::StepFieldOfView(float dt)
{
    CoCamera* camera = GetCamera();
    if (!m_fovBlending || !camera)
        return;
    Spring::Step(m_fov, dt);
    if (std::fabs(m_fov.value - m_fov.target) <= 0.001f)
    {
        // The blend ends on the field of view asked for, not on its round trip through the
        // focal value.
        m_fov.value = m_fov.target;
        m_fov.velocity = 0.0f;
        m_fovBlending = false;
        camera->SetFieldOfView(m_fovTargetDegrees);
        return;
    }
    // Turns the focal value back into an angle: 1 gives 45 degrees for the half angle and so 90 in
    // all.
    camera->SetFieldOfView(2.0f * std::atan2(1.0f, m_fov.value) * kCameraDegreesPerRadian);
}

void CoGameCameraController::Tick(float dt)
{
    CoCameraController::Tick(dt);
    StepFieldOfView(dt);
    if (CoCamera* camera = GetCamera())
        camera->SetFocusPoint(GetCurrentTarget().GetFinalPosition());
}

// ---- Player input ---------------------------------------------------------------------------

void CoGameCameraController::ApplyPlayerInput(const PlayerInput& input)
{
    const CameraSettings& settings = GetCurrentSettings();
    const bool lookMouse = input.State.StickFromMouse[kSI_Look] != 0;
    const bool moveMouse = input.State.StickFromMouse[kSI_Move] != 0;
    vec2 look = input.State.Sticks[kSI_Look] * (lookMouse ? 15.0f : 1.0f);
    if (settings.EnableLeftStickInput)
        look = look + input.State.Sticks[kSI_Move] * (moveMouse ? 15.0f : 1.0f);
    m_mouseInput = lookMouse || moveMouse;
    // Two sticks at 0.8 add up to 1.6 and are cut to 1; mouse movement has no such limit and
    // passes unclamped.
    if (!m_mouseInput)
        look = vec2(Clamp(look.x, -1.0f, 1.0f), Clamp(look.y, -1.0f, 1.0f));
    // Any button from Accept to the last toggle, Cancel only as it goes down.
    bool activity = input.AnalogValue > 0.01f;
    for (u32 button = kBI_Accept; button < kBI_Num && !activity; ++button)
        activity = button == kBI_Cancel ? input.Pressed[button] != 0 : input.Down[button] != 0;
    // Both sticks count as activity, even when EnableLeftStickInput keeps the move stick from
    // steering.
    for (s32 stick : {s32(kSI_Move), s32(kSI_Look)})
    {
        const vec2& s = input.State.Sticks[stick];
        activity = activity || std::max(std::fabs(s.x), std::fabs(s.y)) > 0.01f;
    }
    ApplyLookInput(activity, look.x, look.y);
}

void CoGameCameraController::ApplyLookInput(bool activity, float x, float y)
{
    const CameraSettings& settings = GetCurrentSettings();
    if (settings.RotationSensitivity == 0.0f)
        return;
    if (!m_mouseInput)
    {
        const vec2 square = MapStickToSquare(vec2(x, y));
        x = square.x;
        y = square.y;
    }
    if (m_hint.active)
    {
        // A hint that forbids input swallows it until the hint is reached. Otherwise activity ends
        // the hint, and the same input goes on to steer.
        if (!m_hint.reached && !m_hint.allowsInput)
            return;
        if (activity)
            ClearCameraHint();
    }
    // A value of -1 in the settings selects the controller's own sensitivity.
    const float s = settings.RotationSensitivity == -1.0f ? RotationSensitivity : settings.RotationSensitivity;
    m_yawInput = RotationScaler * s * (m_yawInput + (InvertX ? -x : x));
    // With the default sensitivity of 2 and scaler of 1 the factor is 3, so y = 0.5 on an empty
    // input gives -1.5, or 1.5 with InvertY.
    m_pitchInput = (MovementSensitivity + 1.0f) * MoveScaler * (m_pitchInput + (InvertY ? y : -y));
    if (std::fabs(x) > 0.01f || std::fabs(y) > 0.01f)
    {
        m_lastLookTime = CurrentTime();
        // Without an active slot the index is -1, so this test guards the array access. The
        // player's look switches off ideals that were already reached; those still under way stay
        // enabled.
        if (m_currentSlot >= 0)
            for (TransientIdealSpherical& ideal : m_slots[m_currentSlot].ImmediateIdealSettings)
                if (ideal.Reached)
                    ideal.Enabled = false;
    }
}

// Spreads a round stick's range over a square, so that a full diagonal reaches 1 on both axes
// instead of about 0.707: (0.6, 0.7) becomes (1, 1).
vec2 CoGameCameraController::MapStickToSquare(vec2 s)
{
    if (std::fabs(s.x) > 0.5f && std::fabs(s.y) > 0.5f)
        return vec2(Sign(s.x), Sign(s.y));
    // Near the rim the larger axis becomes full and the smaller keeps its ratio to it: (0.9, 0.3)
    // gives (1, 0.333). At this length the larger axis is at least about 0.636, so the division
    // does not meet zero.
    if (std::sqrt(s.x * s.x + s.y * s.y) >= 0.9f)
    {
        const bool xLarger = std::fabs(s.x) >= std::fabs(s.y);
        const float large = xLarger ? s.x : s.y, small = xLarger ? s.y : s.x;
        const float mappedSmall = Sign(small) * std::fabs(small / large);
        return xLarger ? vec2(Sign(large), mappedSmall) : vec2(mappedSmall, Sign(large));
    }
    return s;
}
