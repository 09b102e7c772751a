/*
 * Answers ground queries for foot placement and secondary motion. Register installs the two static
 * instances behind the FootGround and SimulationGround interfaces. Character queries go through
 * FindCharacter to the entity's physics component, and ray queries share CastStatic, differing in
 * how they choose the world and what they report of the hit.
 */
#include "physics/PhysicsGround.h"

#include "physics/CoPhysicsCharacter.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsWorld.h"
#include "reflection/RTTIType.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "sim/StateMachine.h"

namespace
{
PhysicsFootGround s_footGround;
PhysicsSimulationGround s_simulationGround;

// The closest static hit between the two points; the hit's entity handle is let go at once. A
// character's ghost answers every ray, whatever its word, so the entity asking is passed by: its
// feet or its tail would otherwise find its own body as their ground.
bool CastStatic(SimWorld* world, const vec3& from, const vec3& to, Entity* self, PhysicsHitResult& hit)
{
    // The cast is unchecked, so the physics world of a SimWorld passed here must be a
    // PhysicsWorld.
    PhysicsWorld* physics = world != nullptr ? static_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
    if (physics == nullptr)
        return false;
    const bool found = physics->RayCast(from, to, hit, kQUERY_Static, self);
    // Both callers read only the fraction, normal or position, so the handle has no further use.
    hit.entity.Release();
    return found;
}

bool InStateOf(CoPhysicsCharacter& character, const RTTIType* state)
{
    StateMachine* machine = character.GetStateMachine();
    const LW::State* current = machine != nullptr ? machine->GetCurrentState() : nullptr;
    // States derived from the given one match too. A character without a state machine or a
    // current state matches none.
    return current != nullptr && RTTIType::IsKindOf(current->GetType(), state);
}
} // namespace

CoPhysicsCharacter* PhysicsGround::FindCharacter(Entity* entity)
{
    Component* physics = entity != nullptr ? entity->GetCached(CachedComponent::Physics) : nullptr;
    // The cached physics component may be of another kind, in which case the cast gives null and
    // the entity counts as having no character.
    return physics != nullptr ? DynamicCast<CoPhysicsCharacter>(physics) : nullptr;
}

void PhysicsGround::Register()
{
    FootGround::Set(&s_footGround);
    SimulationGround::Set(&s_simulationGround);
}

void PhysicsGround::Unregister()
{
    // Cleared only while it is still this instance, so a source that someone else has set since
    // stays in place.
    if (FootGround::Get() == &s_footGround)
        FootGround::Set(nullptr);
    if (SimulationGround::Get() == &s_simulationGround)
        SimulationGround::Set(nullptr);
}

bool PhysicsFootGround::GetCharacter(Entity* entity, Character& out)
{
    CoPhysicsCharacter* character = PhysicsGround::FindCharacter(entity);
    if (character == nullptr)
        return false;
    out.rootOnlyOrStatic = InStateOf(*character, CoPhysicsCharacter::PhysRootOnly::StaticType()) ||
                           InStateOf(*character, CoPhysicsCharacter::PhysStatic::StaticType());
    // Only ground state 0 counts as on the ground. The normal and point below are copied in every
    // state, so callers have to look at onGround first.
    out.onGround = character->GetGroundState() == 0;
    out.groundNormal = character->GetGroundNormal();
    out.groundPoint = character->GetGroundPoint();
    return true;
}

bool PhysicsFootGround::CastStaticRay(const vec3& from, const vec3& to, Entity* self, float& fraction, vec3& normal)
{
    SimulationManager* manager = SimulationManager::Get();
    PhysicsHitResult hit;
    // World 0 is used whichever world self is in. Without a manager the world is null and the cast
    // reports no hit, leaving fraction and normal unchanged.
    if (!CastStatic(manager != nullptr ? manager->GetWorld(0) : nullptr, from, to, self, hit))
        return false;
    fraction = hit.fraction;
    normal = hit.normal;
    return true;
}

int PhysicsSimulationGround::GetCharacterContact(Entity* entity, vec3& normal)
{
    CoPhysicsCharacter* character = PhysicsGround::FindCharacter(entity);
    if (character == nullptr)
        return -1;
    const u32 state = character->GetGroundState();
    // In other states, and for the -1 of an entity without a character, normal keeps the caller's
    // value.
    if (state == 0 || state == 1)
        normal = character->GetGroundNormal();
    return int(state);
}

bool PhysicsSimulationGround::CastStaticRay(SimWorld& world, const vec3& from, const vec3& to, Entity* self,
                                            vec3& normal, float& distance)
{
    PhysicsHitResult hit;
    if (!CastStatic(&world, from, to, self, hit))
        return false;
    normal = hit.normal;
    // A length rather than a fraction: a ray straight down from height 2 that meets the ground at
    // 0.5 gives 1.5.
    distance = vec3::Distance(from, hit.position);
    return true;
}
