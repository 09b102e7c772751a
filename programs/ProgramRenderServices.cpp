/*
 * Answers the renderer's questions about the running game, such as its camera, sun, wind and
 * ground, and passes particle drawing and effect fades on to the systems that do them. Answers are
 * looked up at the time of the call, and a missing camera, climate, session or physics world gives
 * a neutral result. The camera's values are copied into m_camera, so the renderer reads a plain
 * record and not the component.
 */
#include "programs/ProgramRenderServices.h"

#include "anim/component/CoSkeleton.h"
#include "core/Array.h"
#include "cutscene/commands/CcControlCommands.h"
#include "effects/CoEffect.h"
#include "effects/particles/ParticleRenderer.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "net/game/SessionManager.h"
#include "physics/CoPhysicsCharacter.h"
#include "physics/PhysicsWorld.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "world/environment/ClimateRuntime.h"
#include "world/environment/SunAngles.h"

// The pointer leads to the one m_camera, which the next successful call overwrites; a caller that
// needs the values longer must copy them.
const RenderCamera* ProgramRenderServices::GetActiveCamera()
{
    Entity* entity = CameraManager::Get().GetRenderCamera();
    CoCamera* camera = entity ? entity->GetComponent<CoCamera>() : nullptr;
    if (!camera)
        return nullptr;

    const Transform world = camera->GetWorldTransform();
    m_camera.position = world.position;
    m_camera.rotation = world.rotation;
    m_camera.fieldOfView = camera->GetEffectiveFieldOfView();
    m_camera.width = float(camera->GetViewportWidth());
    m_camera.height = float(camera->GetViewportHeight());
    m_camera.nearDistance = camera->GetNearPlane();
    m_camera.farDistance = camera->GetFarPlane();
    m_camera.dofNearPlane = camera->DOFNearPlane;
    m_camera.dofFarPlane = camera->DOFFarPlane;
    m_camera.dofFocusPlane = camera->DOFFocusPlane;
    m_camera.dofFocusedRange = camera->DOFFocusedRange;
    m_camera.dofBlurScale = camera->DOFBlurScale;
    m_camera.auxScale = camera->AuxScale;
    // Shake is handed over in fields of its own; it is not added to the position and rotation
    // here.
    m_camera.shakeOffsetPosition = camera->ShakeOffsetPosition;
    m_camera.shakeOffsetRotation = camera->ShakeOffsetRotation;
    return &m_camera;
}

vec3 ProgramRenderServices::GetSunAxis(const WeatherLighting& lighting, bool visuals)
{
    // Lighting that is not enabled gets the base class's axis, and no matrix is built.
    if (lighting.enabled == 0)
        return IRenderServices::GetSunAxis(lighting, visuals);
    mat4 matrix;
    if (visuals)
        SceneLighting::GetSunMatrix(lighting, matrix);
    else
        SceneLighting::GetLightMatrix(lighting, matrix);
    // Row 2, the third counting from 0, is the axis in either case; the flag only chooses which
    // matrix it is read from.
    return matrix.Row(2);
}

vec3 ProgramRenderServices::GetGlobalWind()
{
    const ClimateRuntime* runtime = ClimateRuntime::Get();
    return runtime != nullptr ? runtime->GetWindVector() : vec3{0.0f, 0.0f, 0.0f};
}

// False without a current session, even if the session manager exists.
bool ProgramRenderServices::IsInterpolationAllowed()
{
    const SessionManager* sessions = SessionManager::Get();
    return sessions && sessions->GetCurrentGameSession();
}

bool ProgramRenderServices::IsDebugCameraActive()
{
    return CameraManager::Get().DebugCameraOverride.Get() != nullptr;
}

bool ProgramRenderServices::IsTimeOfDayPaused()
{
    const ClimateRuntime* runtime = ClimateRuntime::Get();
    return runtime && runtime->IsPaused();
}

bool ProgramRenderServices::GetGroundHeight(SimWorld* world, const vec3& point, float& height)
{
    constexpr u32 kGroundMask = 21;
    // The cast is unchecked: the world's physics world has to be a PhysicsWorld. Without a world
    // or its physics the answer is false and the height stays untouched.
    auto* physics = world ? static_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
    return physics && physics->GetGroundHeight(point, height, false, kGroundMask);
}

bool ProgramRenderServices::GetGroundedCharacterHeight(CoTransform* transform, float& height)
{
    // Ground states 0 and 1 touch the ground.
    constexpr u32 kLastGroundedState = 1;
    CoTransform* at = transform;
    // Looks at the transform itself, its parent and its grandparent, and no higher. The nearest
    // one with a character decides.
    for (u32 level = 0; at && level < 3; ++level, at = at->GetParent())
    {
        Entity* entity = at->GetOwner();
        CoPhysicsCharacter* character = entity ? entity->GetComponent<CoPhysicsCharacter>() : nullptr;
        if (!character)
            continue;
        // A character off the ground ends the search; one further up is not asked.
        if (character->GetGroundState() > kLastGroundedState)
            return false;
        // The height is that of the transform carrying the character, not of the one passed in:
        // for an object at 1.5 whose parent character stands at 0, the answer is 0.
        height = at->GetWorldPosition().y;
        return true;
    }
    return false;
}

bool ProgramRenderServices::IsTerrainLodFrozen() { return CcFreezeTerrainLOD::IsTerrainFrozen(); }

// Types derived from CoSkeleton count too, and null answers false.
bool ProgramRenderServices::IsSkeleton(const Component* component)
{
    return component && RTTIType::IsKindOf(component->GetType(), CoSkeleton::StaticType());
}

// The snapshots are put into the frame itself, the same kind of object DrawParticlePass later
// hands to the particle renderer.
void ProgramRenderServices::DispatchParticleRenderTasks(SceneFrame& frame)
{
    ParticleRenderer::Get().AddSnapshots(frame);
}

void ProgramRenderServices::DrawParticlePass(SceneFrame& frame, SceneDrawContext& context)
{
    ParticleRenderer::Get().DrawPass(frame, context);
}

// The entity must not be null, here and in the two fade methods below; one without an effect is
// left alone. The restart goes through the effect's handling of a changed mesh scale.
void ProgramRenderServices::RestartEffect(Entity* entity)
{
    if (CoEffect* effect = entity->GetComponent<CoEffect>())
        effect->OnMeshScaleChanged();
}

void ProgramRenderServices::SetEffectFade(Entity* entity, float alpha)
{
    if (CoEffect* effect = entity->GetComponent<CoEffect>())
        effect->SetFade(alpha);
}

void ProgramRenderServices::SetEffectFadeOut(Entity* entity, float alpha)
{
    if (CoEffect* effect = entity->GetComponent<CoEffect>())
        effect->SetFadeOut(alpha);
}
