#include "cutscene/CutsceneHelpers.h"

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneCommand.h"
#include "cutscene/CutsceneResource.h"
#include "cutscene/CutsceneTimeline.h"
#include "input/camera/CameraManager.h"
#include "input/control/CoController.h"
#include "physics/CoPhysicsCharacter.h"
#include "cutscene/CutsceneServices.h"
#include "render/CoRenderMesh.h"
#include "cutscene/commands/CcCreateEntity.h"
#include "sim/CoLocomotion.h"
#include "sim/Prototype.h"
#include "world/DomainManager.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "sim/StateMachine.h"

namespace
{
CutsceneHelpers* s_helpers = nullptr;
Cutscene* s_current = nullptr;
bool s_playing = false;
HrCutsceneHelpers* s_gameHelpers = nullptr;
} // namespace

void CutsceneHelpers::HideNonActors(Array<EntityRef>& out, Cutscene* cutscene, const Array<Name>& types)
{
    SimWorld* world = GetCutsceneWorld(cutscene);
    if (!world)
        return;
    Array<Component*> rendered(MemoryTag::Cutscene);
    world->GetComponentsOfClass(CoRenderMesh::StaticType(), rendered);
    for (Component* component : rendered)
    {
        Entity* entity = component->GetOwner();
        if (!entity || entity->IsDestroyPending() || cutscene->IsBoundActor(entity))
            continue;
        bool listed = types.Find(entity->GetPrototypeName()) >= 0;
        for (const RTTIType* type = entity->GetType(); type && !listed; type = type->GetParent())
            listed = types.Find(type->GetName()) >= 0;
        if (!listed)
            continue;
        HideEntity(entity);
        EntityRef handle;
        EntityRef::FromObject(entity, handle);
        out.Add(handle);
    }
}

void CutsceneHelpers::DisableActor(CutsceneCommand* command, Entity* entity)
{
    DisableController(command, entity);
    EndPlayerInteraction(command, entity);
    DisablePhysics(command, entity);
}

void CutsceneHelpers::DisablePhysics(CutsceneCommand* command, Entity* entity)
{
    CoPhysics* physics = command && entity ? CoPhysics::FindOnEntity(entity) : nullptr;
    if (!physics)
        return;
    if (auto* character = RTTIType::IsKindOf(physics->GetType(), CoPhysicsCharacter::StaticType())
                              ? static_cast<CoPhysicsCharacter*>(physics)
                              : nullptr)
    {
        command->AddCutsceneObject(new CutsceneResource::SetCollisionLayer(character->GetCollisionLayer(), entity));
        // Back into the state it was in when that kept it still; on the ground otherwise.
        const StateMachine* machine = character->GetStateMachine();
        const LW::State* current = machine ? machine->GetCurrentState() : nullptr;
        Name back = CoPhysicsCharacter::PhysOnGround::StaticType()->GetName();
        for (const RTTIType* still : {CoPhysicsCharacter::PhysStatic::StaticType(),
                                      CoPhysicsCharacter::PhysRootOnly::StaticType(),
                                      CoPhysicsCharacter::PhysUnmoving::StaticType()})
            if (current && current->GetType() == still)
                back = still->GetName();
        command->AddCutsceneObject(new CutsceneResource::SetComponentState(
            entity, character, CoPhysicsCharacter::PhysRootOnly::StaticType()->GetName(), back, false));
    }
    physics->RaisePending(CoPhysics::kPendingVelocity | CoPhysics::kPendingPosition | CoPhysics::kPendingRotation);
    physics->SetVelocity(vec3(0.0f, 0.0f, 0.0f));
    physics->SetAngularVelocity(vec3(0.0f, 0.0f, 0.0f));
    command->AddCutsceneObject(new CutsceneResource::DeregisterPhysics(entity));
}

void CutsceneHelpers::DisableController(CutsceneCommand* command, Entity* entity)
{
    if (!command || !entity)
        return;
    if (CoController* controller = CoController::Find(entity); controller && controller->TakesPartInCutscenes())
        command->AddCutsceneObject(new CutsceneResource::SetComponentState(
            entity, controller, controller->GetCutsceneState(), controller->GetPostCutsceneState(), true));
    if (CoLocomotion* locomotion = entity->GetComponent<CoLocomotion>())
    {
        command->AddCutsceneObject(new CutsceneResource::RemoveFocus(entity));
        locomotion->SetMoveVector(vec3(0.0f, 0.0f, 0.0f));
    }
}

void CutsceneHelpers::EndPlayerInteraction(CutsceneCommand* command, Entity* entity)
{
    (void)command;
    if (entity)
        CutsceneServices::Get().EndPromptInteraction(entity);
}

void CutsceneHelpers::ForceTopLevelOfDetail(CutsceneCommand* command, Entity* entity)
{
    Cutscene* cutscene = GetCurrentCutscene();
    if (!command || !entity || !cutscene || !cutscene->inCutsceneMode ||
        !RTTIType::IsKindOf(command->GetType(), CcCreateEntity::StaticType()))
        return;
    auto* creation = static_cast<CcCreateEntity*>(command);
    if (!creation->DontForceTopLOD)
        creation->ForceTopLevelOfDetail(entity);
}

Entity* CutsceneHelpers::CreateActorEntity(const ActorRequest& request)
{
    Cutscene* cutscene = GetCurrentCutscene();
    if (!cutscene)
        return nullptr;
    if (Entity* bound = FindActor(request.role))
        return bound;
    SimulationManager* simulation = SimulationManager::Get();
    SimWorld* world = simulation && request.worldIndex >= 0 ? simulation->GetWorld(u32(request.worldIndex)) : nullptr;
    if (!request.prototype || !world)
        return nullptr;
    Domain* domain = cutscene->domain ? cutscene->domain : DomainManager::GetKnownDomain(kKD_GameMission);
    Entity* entity = Prototype::CreateEntity(world, request.prototype, domain, true,
                                             CutsceneToWorldPoint(request.position),
                                             CutsceneToWorldRotation(request.rotation), 1.0f);
    if (!entity)
        return nullptr;
    entity->SetName(request.role);
    if (request.team != kNoTeam)
        CutsceneServices::Get().SetTeam(entity, request.team);
    cutscene->BindActor(entity, request.role);
    return entity;
}

Entity* CutsceneHelpers::ResolveEntity(Entity* entity)
{
    return entity ? CutsceneServices::Get().CompletePendingRespawn(entity) : nullptr;
}

void CutsceneHelpers::RemoveActor(const Name& role)
{
    Cutscene* cutscene = GetCurrentCutscene();
    if (!cutscene)
        return;
    Entity* entity = cutscene->FindActor(role);
    cutscene->UnbindActor(role);
    if (entity && !entity->IsDestroyPending())
        entity->Destroy();
}

void CutsceneHelpers::SetOrigin(const vec3& position, const Euler& orientation)
{
    if (Cutscene* cutscene = GetCurrentCutscene())
    {
        cutscene->SetOriginRotation(orientation);
        cutscene->SetOriginPosition(position);
    }
}

Entity* CutsceneHelpers::FindActor(const Name& role)
{
    static const Name global = Name::Intern("global");
    static const Name camera = Name::Intern("camera");
    static const Name playerOne = Name::Intern("PlayerOne");
    if (role == global || role == camera)
        return CameraManager::Get().GetRenderCamera();
    if (role == playerOne)
    {
        Entity* player = GetLocalPlayer();
        return s_helpers ? s_helpers->ResolveEntity(player) : player;
    }
    Cutscene* cutscene = GetCurrentCutscene();
    return cutscene ? cutscene->FindActor(role) : nullptr;
}

SimWorld* CutsceneHelpers::GetCutsceneWorld(const Cutscene* cutscene)
{
    SimulationManager* simulation = SimulationManager::Get();
    return simulation && cutscene && cutscene->worldIndex >= 0 ? simulation->GetWorld(u32(cutscene->worldIndex))
                                                               : nullptr;
}

Entity* CutsceneHelpers::GetLocalPlayer() { return CutsceneServices::Get().GetLocalPlayer(); }

vec3 CutsceneHelpers::CutsceneToWorldPoint(const vec3& point)
{
    const Cutscene* cutscene = GetCurrentCutscene();
    return cutscene ? mat4::TransformPoint(point, cutscene->GetOrigin()) : point;
}

quat CutsceneHelpers::CutsceneToWorldRotation(const quat& rotation)
{
    const Cutscene* cutscene = GetCurrentCutscene();
    return cutscene ? cutscene->GetOriginRotation() * rotation : rotation;
}

mat4 CutsceneHelpers::CutsceneToWorldMatrix(const Euler& orientation, const vec3& position)
{
    mat4 local = Euler::ToMatrix(orientation);
    local.SetRow(3, position, 1.0f);
    const Cutscene* cutscene = GetCurrentCutscene();
    return cutscene ? local * cutscene->GetOrigin() : local;
}

bool CutsceneHelpers::WorldToCutscene(Entity* entity, vec3& position, quat& rotation)
{
    CoTransform* transform = entity ? entity->GetTransform() : nullptr;
    if (!transform)
        return false;
    position = transform->GetWorldPosition();
    rotation = transform->GetWorldRotation();
    if (const Cutscene* cutscene = GetCurrentCutscene())
    {
        position = mat4::TransformPoint(position, mat4::InverseOrIdentity(cutscene->GetOrigin()));
        rotation = quat::Inverse(cutscene->GetOriginRotation()) * rotation;
    }
    return true;
}

void CutsceneHelpers::PlaceEntity(const vec3& position, Entity* entity, const Euler& orientation)
{
    CoTransform* transform = entity ? entity->GetTransform() : nullptr;
    if (!transform)
        return;
    const vec3 place = CutsceneToWorldPoint(position);
    const quat turn = CutsceneToWorldRotation(Euler::ToQuat(orientation));
    transform->SetWorldTransform(place, turn);
    CoPhysics* physics = CoPhysics::FindOnEntity(entity);
    if (physics && RTTIType::IsKindOf(physics->GetType(), CoPhysicsCharacter::StaticType()))
    {
        physics->SetVelocity(vec3(0.0f, 0.0f, 0.0f));
        physics->SetAngularVelocity(vec3(0.0f, 0.0f, 0.0f));
        physics->SetBodyVelocity(vec3(0.0f, 0.0f, 0.0f));
        physics->SetBodyTransform(0, place, turn);
    }
}

void CutsceneHelpers::CollectCommandsOfClass(Array<CutsceneCommand*>& out, const RTTIType* type)
{
    const Cutscene* cutscene = GetCurrentCutscene();
    if (!cutscene || !cutscene->Timeline)
        return;
    for (CutsceneCommand* command : cutscene->Timeline->Commands)
        if (command && RTTIType::IsKindOf(command->GetType(), type))
            out.Add(command);
}

float SmoothStep(float edge0, float edge1, float x)
{
    if (x <= edge0)
        return 0.0f;
    if (x >= edge1)
        return 1.0f;
    const float t = (x - edge0) / (edge1 - edge0);
    return (3.0f - 2.0f * t) * t * t;
}

void CutsceneHelpers::HideEntity(Entity* entity)
{
    if (entity)
        Message::Deliver(new HideMessage(), *entity);
}

void CutsceneHelpers::UnhideEntity(Entity* entity)
{
    if (entity)
        Message::Deliver(new UnhideMessage(), *entity);
}

Cutscene* CutsceneHelpers::GetCurrentCutscene() { return s_current; }

CutsceneHelpers::Scope::Scope(Cutscene* cutscene) : m_previous(s_current) { s_current = cutscene; }
CutsceneHelpers::Scope::~Scope() { s_current = m_previous; }

CutsceneHelpers* CutsceneHelpers::Get() { return s_helpers; }
void CutsceneHelpers::Set(CutsceneHelpers* helpers) { s_helpers = helpers; }

bool CutsceneHelpers::IsCutscenePlaying() { return s_playing; }
void CutsceneHelpers::SetCutscenePlaying(bool playing) { s_playing = playing; }

HrCutsceneHelpers* HrCutsceneHelpers::GetGame() { return s_gameHelpers; }
void HrCutsceneHelpers::SetGame(HrCutsceneHelpers* helpers) { s_gameHelpers = helpers; }
