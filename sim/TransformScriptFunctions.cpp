/*
 * Exposes entity placement to Lua: reading and setting world or local position and rotation,
 * measuring distances and turning one entity toward another. Each script function checks its
 * argument count, resolves entity arguments to a CoTransform through the SimScript helpers, and
 * then reads or writes that transform. A wrong count or a null transform yields no results and
 * changes nothing. The table at the end binds the Lua names and is appended to the game library on
 * registration.
 */
#include "sim/SimScript.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimScriptArgs.h"

#include <lua.hpp>

// The "game" functions over entity transforms: world and local placement, distances and facing.
// Angles cross in degrees.

namespace
{
// Reads three consecutive arguments beginning at first, so callers check the full argument count
// beforehand.
vec3 Vec3Args(lua_State* state, int first)
{
    vec3 v;
    Lua::GetVec3Arg(first, state, v);
    return v;
}

Euler EulerArgs(lua_State* state, int first)
{
    const vec3 v = Vec3Args(state, first);
    return Euler(v.x, v.y, v.z);
}

int PushEuler(lua_State* state, const Euler& e)
{
    return Lua::PushVec3(state, vec3(e.x, e.y, e.z));
}

int ScriptGetAttachParent(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    CoTransform* transform = SimScript::TransformByClassArg(state, 1, false);
    if (transform == nullptr)
        return 0;
    CoTransform* parent = transform->GetParent();
    // An unattached entity still returns one result, made from a null object, while a missing
    // transform returns none.
    Lua::PushRTTIObject(state, parent != nullptr ? parent->GetOwner() : nullptr);
    return 1;
}

int ScriptGetAbsPosition(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    CoTransform* transform = SimScript::TransformArg(state, 1, true);
    return transform != nullptr ? Lua::PushVec3(state, transform->GetWorldPosition()) : 0;
}

int ScriptSetRelPosition(lua_State* state)
{
    if (lua_gettop(state) != 4)
        return 0;
    if (CoTransform* transform = SimScript::TransformArg(state, 1, true))
        transform->SetLocalPosition(Vec3Args(state, 2));
    return 0;
}

int ScriptGetRelPosition(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    CoTransform* transform = SimScript::TransformArg(state, 1, true);
    return transform != nullptr ? Lua::PushVec3(state, transform->GetLocalPosition()) : 0;
}

int ScriptSetAbsOrientation(lua_State* state)
{
    if (lua_gettop(state) != 4)
        return 0;
    if (CoTransform* transform = SimScript::TransformArg(state, 1, true))
        transform->SetWorldRotation(Euler::ToQuat(EulerArgs(state, 2)));
    return 0;
}

int ScriptGetAbsOrientation(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    CoTransform* transform = SimScript::TransformArg(state, 1, true);
    // The angles are derived from a quaternion, so they can differ from the triple a script set
    // while describing the same orientation.
    return transform != nullptr ? PushEuler(state, quat::ToEuler(transform->GetWorldRotation())) : 0;
}

int ScriptSetRelOrientation(lua_State* state)
{
    if (lua_gettop(state) != 4)
        return 0;
    if (CoTransform* transform = SimScript::TransformArg(state, 1, true))
        transform->SetLocalRotation(Euler::ToQuat(EulerArgs(state, 2)));
    return 0;
}

int ScriptGetRelOrientation(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    CoTransform* transform = SimScript::TransformArg(state, 1, true);
    return transform != nullptr ? PushEuler(state, quat::ToEuler(transform->GetLocalRotation())) : 0;
}

int ScriptSnapToEntity(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    CoTransform* transform = SimScript::TransformByClassArg(state, 1, false);
    CoTransform* target = SimScript::TransformByClassArg(state, 2, false);
    // World placement is copied, so the two entities may have different parents; the attachment
    // itself is not changed here.
    if (transform != nullptr && target != nullptr)
        transform->SetWorldTransform(target->GetWorldPosition(), target->GetWorldRotation());
    return 0;
}

// The two world positions of a pair of arguments; false when either has no transform.
bool PairPositions(lua_State* state, bool required, bool bySlot, vec3& a, vec3& b)
{
    // The bySlot flag picks which helper resolves both arguments, and required is passed on to it;
    // a and b are written only on success.
    CoTransform* first = bySlot ? SimScript::TransformArg(state, 1, required)
                                : SimScript::TransformByClassArg(state, 1, required);
    CoTransform* second = bySlot ? SimScript::TransformArg(state, 2, required)
                                 : SimScript::TransformByClassArg(state, 2, required);
    if (first == nullptr || second == nullptr)
        return false;
    a = first->GetWorldPosition();
    b = second->GetWorldPosition();
    return true;
}

int ScriptGetDistBetween(lua_State* state)
{
    vec3 a, b;
    if (lua_gettop(state) != 2 || !PairPositions(state, false, false, a, b))
        return 0;
    lua_pushnumber(state, double(vec3::Distance(a, b)));
    return 1;
}

int ScriptGetDistBetween2D(lua_State* state)
{
    vec3 a, b;
    if (lua_gettop(state) != 2 || !PairPositions(state, false, false, a, b))
        return 0;
    // Height is left out: (0, 0, 0) and (3, 10, 4) are 5 apart here, but about 11.18 apart in
    // ScriptGetDistBetween.
    lua_pushnumber(state, double(std::sqrt(vec3::DistanceSquaredXZ(a, b))));
    return 1;
}

int ScriptGetDistanceSquared(lua_State* state)
{
    vec3 a, b;
    if (lua_gettop(state) != 2 || !PairPositions(state, true, true, a, b))
        return 0;
    // No root is taken: the points (0, 0, 0) and (3, 10, 4) give 125, so scripts must compare with
    // a squared range.
    lua_pushnumber(state, double(vec3::DistanceSquared(a, b)));
    return 1;
}

// The height difference is ignored.
int ScriptIsEntityCloseToEntity(lua_State* state)
{
    vec3 a, b;
    if (lua_gettop(state) != 3 || !PairPositions(state, true, true, a, b))
        return 0;
    const float distance = Lua::OptionalNumberArg(state, 3, 0.0f);
    // Comparing squares avoids a root, and the limit itself counts as close: distance 5 against a
    // horizontal offset of 3 and 4 gives 25 >= 25, true.
    lua_pushboolean(state, distance * distance >= vec3::DistanceSquaredXZ(a, b) ? 1 : 0);
    return 1;
}

int ScriptGetPosRelToEnt(lua_State* state)
{
    if (lua_gettop(state) != 4)
        return 0;
    CoTransform* transform = SimScript::TransformArg(state, 1, true);
    if (transform == nullptr)
        return 0;
    const Transform world = transform->GetWorldTransform();
    // The offset is given in the entity's own axes, turned by its world rotation and then added:
    // an unrotated entity at (10, 0, 0) with offset (0, 0, 2) gives (10, 0, 2).
    return Lua::PushVec3(state, world.position + quat::Rotate(world.rotation, Vec3Args(state, 2)));
}

// The entity's front (+Z) turned by the Euler angles, taken `distance` from the entity.
int ScriptGetPosRelForwardVec(lua_State* state)
{
    if (lua_gettop(state) != 5)
        return 0;
    CoTransform* transform = SimScript::TransformArg(state, 1, true);
    if (transform == nullptr)
        return 0;
    const vec3 front = transform->GetWorldZAxis();
    // The front is already a world direction, so the angles turn it about world axes, not the
    // entity's. With zero angles, front (0, 0, 1) and distance 3, an entity at (1, 0, 1) yields
    // (1, 0, 4).
    const vec3 turned = mat4::TransformVector(front, Euler::ToMatrix(EulerArgs(state, 2)));
    const float distance = Lua::OptionalNumberArg(state, 5, 0.0f);
    return Lua::PushVec3(state, transform->GetWorldPosition() + turned * distance);
}

// Turns +Z toward the target in the horizontal plane, then by the yaw offset. A target straight
// above or below gives no horizontal direction: the rotation is left as it is.
int ScriptFaceEntity(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 2, 3))
        return 0;
    CoTransform* transform = SimScript::TransformByClassArg(state, 1, false);
    CoTransform* target = SimScript::TransformByClassArg(state, 2, false);
    if (transform == nullptr || target == nullptr)
        return 0;
    const float yaw = Lua::OptionalNumberArg(state, 3, 0.0f);
    vec3 d = target->GetWorldPosition() - transform->GetWorldPosition();
    // Turning about the vertical axis changes neither the height nor the horizontal length, so the
    // yaw offset does not affect the length test below.
    d = quat::Rotate(Euler::ToQuat(Euler(0.0f, yaw, 0.0f)), d);
    const vec3 up(0.0f, 1.0f, 0.0f);
    // For d = (0, 5, 2) this is (2, 0, 0): the height drops out and the length is the horizontal
    // distance. A near-zero length has to stop here, as no direction can be made from it.
    vec3 right = vec3::Cross(up, d);
    if (vec3::Normalize(right) < kMathEpsilon)
        return 0;
    // Crossing back gives the horizontal direction of d: in the same example (1, 0, 0) and up give
    // (0, 0, 1).
    vec3 forward = vec3::Cross(right, up);
    vec3::Normalize(forward);
    quat rotation = quat::FromMatrix(mat4::FromAxes(forward, up, right));
    quat::Normalize(rotation);
    transform->SetWorldRotation(rotation);
    return 0;
}

// The strings are the names scripts call, so changing one breaks the scripts that use it.
const ScriptFunctionEntry kTransformGameEntries[] = {
    {"GetAttachParent", &ScriptGetAttachParent},
    {"GetAbsPosition", &ScriptGetAbsPosition},
    {"SetRelPosition", &ScriptSetRelPosition},
    {"GetRelPosition", &ScriptGetRelPosition},
    {"SetAbsOrientation", &ScriptSetAbsOrientation},
    {"GetAbsOrientation", &ScriptGetAbsOrientation},
    {"SetRelOrientation", &ScriptSetRelOrientation},
    {"GetRelOrientation", &ScriptGetRelOrientation},
    {"SnapToEntity", &ScriptSnapToEntity},
    {"GetDistBetween", &ScriptGetDistBetween},
    {"GetDistBetween2D", &ScriptGetDistBetween2D},
    {"GetDistanceSquared", &ScriptGetDistanceSquared},
    {"IsEntityCloseToEntity", &ScriptIsEntityCloseToEntity},
    {"GetPosRelToEnt", &ScriptGetPosRelToEnt},
    {"GetPosRelForwardVec", &ScriptGetPosRelForwardVec},
    {"FaceEntity", &ScriptFaceEntity},
};
} // namespace

void Sim_RegisterTransformScriptFunctions()
{
    AppendScriptFunctions(ScriptLibrary::Game, kTransformGameEntries);
}
