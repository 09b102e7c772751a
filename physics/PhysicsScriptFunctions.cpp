#include "physics/PhysicsScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Quat.h"
#include "physics/CoPhysics.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsWorld.h"
#include "sim/SimScriptArgs.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <lua.hpp>

// The "game" functions that push entities through their physics components and query the main
// world's physics: the pending changes reach the bodies at the next physics step.

namespace
{
constexpr float kGroundClearance = 0.05f;

PhysicsWorld* PhysicsOf(SimWorld* world)
{
    return world != nullptr ? static_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
}

PhysicsWorld* MainPhysicsWorld()
{
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr ? PhysicsOf(manager->GetWorld(0)) : nullptr;
}

CoPhysics* PhysicsSlotOf(Entity* entity)
{
    return entity != nullptr ? static_cast<CoPhysics*>(entity->GetCached(CachedComponent::Physics)) : nullptr;
}

vec3 Vec3Args(lua_State* state, int first)
{
    vec3 v;
    Lua::GetVec3Arg(first, state, v);
    return v;
}

// With snap-to-ground, y becomes the height of the ground under the point plus a clearance.
int ScriptSetAbsPosition(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 4, 5))
        return 0;
    CoTransform* transform = SimScript::TransformArg(state, 1, true);
    if (transform == nullptr)
        return 0;
    vec3 position = Vec3Args(state, 2);
    float ground = 0.0f;
    PhysicsWorld* physics = MainPhysicsWorld();
    if (Lua::OptionalBoolArg(state, 5, false) && physics != nullptr &&
        physics->GetGroundHeight(position, ground, false, kQUERY_Static))
        position.y = ground + kGroundClearance;
    transform->SetWorldPosition(position);
    return 0;
}

int ScriptSetAngularVelocity(lua_State* state)
{
    if (lua_gettop(state) != 4)
        return 0;
    if (CoPhysics* physics = PhysicsSlotOf(SimScript::EntityArg(state, 1, true)))
        physics->SetAngularVelocity(Vec3Args(state, 2));
    return 0;
}

// A local impulse is turned by the entity's world rotation first.
int ScriptApplyLinearImpulse(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 4, 5))
        return 0;
    CoPhysics* physics = PhysicsSlotOf(SimScript::EntityArg(state, 1, true));
    if (physics == nullptr)
        return 0;
    vec3 impulse = Vec3Args(state, 2);
    if (Lua::OptionalBoolArg(state, 5, true))
        impulse = quat::Rotate(physics->GetWorldRotation(), impulse);
    physics->ApplyImpulse(impulse);
    return 0;
}

int ScriptApplyPointImpulse(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 7, 8))
        return 0;
    CoPhysics* physics = PhysicsSlotOf(SimScript::EntityArg(state, 1, true));
    if (physics == nullptr)
        return 0;
    vec3 point = Vec3Args(state, 2);
    vec3 impulse = Vec3Args(state, 5);
    if (Lua::OptionalBoolArg(state, 8, true))
    {
        const Transform world = physics->GetWorldTransform();
        point = world.position + quat::Rotate(world.rotation, point);
        impulse = quat::Rotate(world.rotation, impulse);
    }
    physics->ApplyPointImpulse(impulse, point);
    return 0;
}

// A local impulse is Euler angles: their rotation's axis is turned into world space, the angle
// kept, and the world rotation is added back as Euler angles.
int ScriptApplyAngularImpulse(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 4, 5))
        return 0;
    CoPhysics* physics = PhysicsSlotOf(SimScript::EntityArg(state, 1, true));
    if (physics == nullptr)
        return 0;
    vec3 impulse = Vec3Args(state, 2);
    if (Lua::OptionalBoolArg(state, 5, false))
    {
        AxisAngle turn = quat::ToAxisAngle(Euler::ToQuat(Euler(impulse.x, impulse.y, impulse.z)));
        turn.axis = quat::Rotate(physics->GetWorldRotation(), turn.axis);
        const Euler world = Euler::FromMatrix(quat::ToMatrix(quat::FromAxisAngle(turn)));
        impulse = vec3(world.x, world.y, world.z);
    }
    physics->ApplyAngularImpulse(impulse);
    return 0;
}

// Pushes every other entity with physics that overlaps the sphere away from the source's centre,
// harder nearer it; an entity whose centre lies beyond the radius is pulled in.
int ScriptApplyRadialImpulse(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    Entity* source = SimScript::EntityArg(state, 1, true);
    CoTransform* sourceTransform = source != nullptr ? source->GetTransform() : nullptr;
    PhysicsWorld* world = source != nullptr ? PhysicsOf(source->GetWorld()) : nullptr;
    if (sourceTransform == nullptr || world == nullptr)
        return 0;
    const float radius = Lua::OptionalNumberArg(state, 2, 0.0f);
    const float strength = Lua::OptionalNumberArg(state, 3, 0.0f);
    const vec3 centre = sourceTransform->GetWorldPosition();
    Array<OverlapHit> hits(MemoryTag::Temp1);
    world->OverlapSphere(centre, radius, hits, kQUERY_All);
    for (OverlapHit& hit : hits)
    {
        Entity* entity = hit.entity.Get();
        CoPhysics* physics = PhysicsSlotOf(entity);
        if (physics == nullptr || entity == source)
            continue;
        vec3 d = physics->GetWorldPosition() - centre;
        const float length = vec3::Normalize(d);
        if (length <= kMathEpsilon)
            continue;
        d.y += 0.5f;
        vec3::Normalize(d);
        const float factor = 1.0f - length / radius;
        physics->ApplyImpulse(d * (strength * factor));
    }
    lua_pushboolean(state, 1);
    return 1;
}

// A table of the entities of the class (or below it) that overlap the sphere, as addresses; an
// entity reported twice is listed twice.
int ScriptGetEntitiesInRadius(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 4, 5))
        return 0;
    const vec3 centre = Vec3Args(state, 1);
    const float radius = Lua::OptionalNumberArg(state, 4, 0.0f);
    Name className = Name::Intern("Entity", Name::KeepText);
    if (Lua::IsArgGiven(state, 5))
        Lua::GetNameArg(state, 5, className);
    Array<OverlapHit> hits(MemoryTag::Temp1);
    if (PhysicsWorld* world = MainPhysicsWorld())
        world->OverlapSphere(centre, radius, hits, kQUERY_All);
    lua_newtable(state);
    int key = 0;
    for (OverlapHit& hit : hits)
    {
        Entity* entity = hit.entity.Get();
        if (entity != nullptr && entity->IsA(className))
        {
            Lua::PushObjectAddress(state, entity);
            lua_rawseti(state, -2, ++key);
        }
    }
    return 1;
}

const ScriptFunctionEntry kPhysicsGameEntries[] = {
    {"SetAbsPosition", &ScriptSetAbsPosition},
    {"SetAngularVelocity", &ScriptSetAngularVelocity},
    {"ApplyLinearImpulse", &ScriptApplyLinearImpulse},
    {"ApplyPointImpulse", &ScriptApplyPointImpulse},
    {"ApplyAngularImpulse", &ScriptApplyAngularImpulse},
    {"ApplyRadialImpulse", &ScriptApplyRadialImpulse},
    {"GetEntitiesInRadius", &ScriptGetEntitiesInRadius},
};
} // namespace

void PhysicsScriptFunctions::Register()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Game, kPhysicsGameEntries);
}
