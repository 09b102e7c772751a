/*
 * Lets the pad move and turn one entity, or the player's camera in its place. BeginDebugControl
 * stores the entity and may take an input hold, SteerDebugControl applies one update of stick
 * input, and EndDebugControl undoes what the beginning set up. They share the stored entity
 * reference and two flags. Steering does not test the control flag itself: it stops when the
 * reference yields no entity.
 */
#include "cutscene/CutsceneManager.h"

#include "cutscene/CoDummyCutsceneControlEntity.h"
#include "cutscene/CutsceneServices.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "physics/PhysicsWorld.h"
#include "render/CoProjectedLight.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <cmath>

namespace
{
constexpr float kMovePerStick = 10.0f;  // units a second at full stick
constexpr float kClimbRate = 2.5f;      // units a second for the up and down buttons
constexpr float kTurnPerStick = 90.0f;  // degrees a second at full stick
constexpr float kTurnDeadZone = 0.00001f;
constexpr u32 kGroundFilter = 21;

// The camera the local player's frame is drawn from: the cutscene camera while the camera
// manager shows it, else the player's top camera.
Entity* LocalRenderCamera()
{
    Entity* player = CutsceneServices::Get().GetLocalPlayer();
    return player ? CameraManager::Get().GetCameraEntity(player) : nullptr;
}
} // namespace

void CutsceneManager::BeginDebugControl(Entity* entity)
{
    if (m_debugControl)
        return;
    Entity* camera = LocalRenderCamera();
    // The hold is taken only while the main camera is the one drawn. The flag records it, so the
    // end gives back exactly one hold even if another camera is shown by then.
    if (camera && camera == CameraManager::Get().GetMainCamera())
    {
        CutsceneServices::Get().AddLocalInputHold(1);
        m_debugInputHeld = true;
    }
    m_debugControl = true;
    EntityRef::FromObject(entity, m_controlledEntity);
}

void CutsceneManager::EndDebugControl()
{
    if (m_debugInputHeld)
        CutsceneServices::Get().AddLocalInputHold(-1);
    m_debugInputHeld = false;
    Entity* entity = m_controlledEntity.Get();
    // Only an entity carrying the dummy component is destroyed; one that existed for other reasons
    // outlives the control.
    if (entity && entity->GetComponent<CoDummyCutsceneControlEntity>() && !entity->IsDestroyPending())
        entity->Destroy();
    m_debugControl = false;
    m_controlledEntity.Release();
}

void CutsceneManager::SteerDebugControl(float dt)
{
    CutsceneServices& services = CutsceneServices::Get();
    Entity* entity = m_controlledEntity.Get();
    Entity* player = services.GetLocalPlayer();
    CoCamera* playerCamera = player ? CameraManager::Get().GetCameraComponent(player) : nullptr;
    CutsceneServices::DebugControlInput input;
    if (!entity || !playerCamera || !services.ReadDebugControlInput(input))
        return;
    bool steersCamera = entity->GetComponent<CoCamera>() != nullptr;
    if (!steersCamera && input.cameraButton)
    {
        entity = playerCamera->GetOwner();
        steersCamera = true;
    }
    CoTransform* transform = entity ? entity->GetTransform() : nullptr;
    if (!transform)
        return;

    // Both factors are 1 with neither input pressed. With faster at 1, movement is 10 * 20 = 200
    // units a second and turning 90 * 1.5 = 135 degrees; with slower at 1 they are 1 unit and 45
    // degrees.
    const float move = std::pow(20.0f, input.faster) * std::pow(0.1f, input.slower);
    const float turn = std::pow(1.5f, input.faster) * std::pow(0.5f, input.slower);

    // The left stick moves in the view's frame: right along the camera's x, forward along -z.
    const quat view = playerCamera->GetWorldRotation();
    const vec3 right = quat::Rotate(view, vec3(1.0f, 0.0f, 0.0f));
    const vec3 forward = quat::Rotate(view, vec3(0.0f, 0.0f, -1.0f));
    const float step = kMovePerStick * move * dt;
    vec3 position = transform->GetWorldPosition() + right * (input.leftStick.x * step) +
                    forward * (input.leftStick.y * step);
    // Snapping comes before the climb, so the up button still lifts the entity off the ground, but
    // by one update's climb only, because the next update snaps again. Cameras are never snapped.
    if (input.groundButton && !steersCamera)
    {
        SimWorld* world = entity->GetWorld();
        auto* physics = world ? static_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
        float height = 0.0f;
        if (physics && physics->GetGroundHeight(position, height, false, kGroundFilter))
            position.y = height;
    }
    const float climb = kClimbRate * move * dt;
    if (input.upButton)
        position.y += climb;
    if (input.downButton)
        position.y -= climb;
    transform->SetWorldPosition(position);

    if (auto* light = entity->GetComponent<CoProjectedLight>())
    {
        // The sticks aim the light: its projection direction turns toward where they push.
        const vec3 aim = light->GetProjectionVector() + right * (input.rightStick.x * step) +
                         vec3(0.0f, input.rightStick.y * step, 0.0f);
        // Opposite pushes can cancel the direction to zero, which cannot be normalized, so the old
        // one stays. The return below keeps the right stick from also rotating the light's entity.
        if (aim.Length() > 0.0f)
            light->SetProjectionVector(vec3::GetNormalized(aim));
        return;
    }
    if (std::fabs(input.rightStick.x) + std::fabs(input.rightStick.y) < kTurnDeadZone)
        return;
    const float degrees = kTurnPerStick * turn * dt;
    const quat yaw = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), -input.rightStick.x * degrees);
    const quat pitch = quat::FromAxisAngle(right, input.rightStick.y * degrees);
    // Yaw about the world's up and pitch about the view's right are world-space axes, hence their
    // place left of the current rotation.
    transform->SetWorldRotation(pitch * yaw * transform->GetWorldRotation());
}
