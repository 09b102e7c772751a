#include "anim/component/AnimScriptFunctions.h"

#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "anim/verlet/CoCustomSimulation.h"
#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptServices.h"
#include "core/Name.h"
#include "resources/RsBuiltinTypes.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <lua.hpp>

namespace
{
CoSkeleton* SkeletonArg(lua_State* state, int index)
{
    RTTIObject* object = Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), false);
    return object ? static_cast<Entity*>(object)->GetComponent<CoSkeleton>() : nullptr;
}

// The joint's world transform: the entity's transform followed by the joint's model transform.
// Script joint names are hashed, not interned, so scripts cannot grow the name table. A joint the
// rig lacks, or one beyond the current level of detail, gives the identity at the origin.
Transform JointWorld(CoSkeleton* component, const char* joint, size_t length)
{
    Transform out;
    Skeleton* skeleton = component->GetRootPose();
    if (!skeleton || !joint)
        return out;
    const Rig* rig = skeleton->GetRig();
    const u8 j = rig->FindJointByHash(Name::HashText(joint, u32(length)), 0);
    if (j == Rig::kNoJoint || j >= rig->GetLevelJointCount(skeleton->GetCurrentLod()))
        return out;
    const JointTransform& model = skeleton->GetPose()->UpdateWorldTransform(j);
    Transform entity;
    if (CoTransform* transform = skeleton->GetEntityTransform())
        entity = transform->GetWorldTransform();
    out.position = entity.position + quat::Rotate(entity.rotation, model.position.xyz());
    out.rotation = quat::Multiply(entity.rotation, model.rotation);
    return out;
}

bool JointArgs(lua_State* state, CoSkeleton*& component, const char*& joint, size_t& length)
{
    if (lua_gettop(state) != 2)
        return false;
    component = SkeletonArg(state, 1);
    joint = lua_type(state, 2) == LUA_TSTRING ? lua_tolstring(state, 2, &length) : nullptr;
    return component != nullptr;
}

int GetJointAbsPosition(lua_State* state)
{
    CoSkeleton* component = nullptr;
    const char* joint = nullptr;
    size_t length = 0;
    if (!JointArgs(state, component, joint, length))
        return 0;
    const Transform t = JointWorld(component, joint, length);
    lua_pushnumber(state, t.position.x);
    lua_pushnumber(state, t.position.y);
    lua_pushnumber(state, t.position.z);
    return 3;
}

int GetJointAbsOrientation(lua_State* state)
{
    CoSkeleton* component = nullptr;
    const char* joint = nullptr;
    size_t length = 0;
    if (!JointArgs(state, component, joint, length))
        return 0;
    const Euler e = quat::ToEuler(JointWorld(component, joint, length).rotation);
    lua_pushnumber(state, e.x);
    lua_pushnumber(state, e.y);
    lua_pushnumber(state, e.z);
    return 3;
}

int CopyPose(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    CoSkeleton* source = SkeletonArg(state, 1);
    CoSkeleton* target = SkeletonArg(state, 2);
    if (source && target)
        target->CopyPoseFrom(*source);
    return 0;
}

void SetSkeletonMaster(RTTIObject* entity, RTTIObject* master, u32 animMap)
{
    CoSkeleton* component = static_cast<Entity*>(entity)->GetComponent<CoSkeleton>();
    if (component)
        component->SetMaster(static_cast<Entity*>(master), animMap);
}
// AddExternalSimConstraint(entity, chain, other, joint [, x, y, z]): ties a chain's world pins to a
// joint of the other entity. The joint name is hashed, not interned; missing or nil offsets are 0.
int AddExternalSimConstraint(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 4 || count > 7)
        return 0;
    RTTIObject* self = Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), false);
    RTTIObject* other = Lua::GetRTTIObjectArg(state, 3, Entity::StaticType(), false);
    if (!self || !other || !lua_isnumber(state, 2) || lua_type(state, 4) != LUA_TSTRING)
        return 0;
    CoCustomSimulation* simulation = static_cast<Entity*>(self)->GetComponent<CoCustomSimulation>();
    CoSkeleton* skeleton = static_cast<Entity*>(other)->GetComponent<CoSkeleton>();
    Skeleton* pose = skeleton ? skeleton->GetRootPose() : nullptr;
    if (!simulation || !pose || !pose->GetRig())
        return 0;
    size_t length = 0;
    const char* joint = lua_tolstring(state, 4, &length);
    float offset[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        if (5 + i <= count && lua_isnumber(state, 5 + i))
            offset[i] = float(lua_tonumber(state, 5 + i));
    const double chain = lua_tonumber(state, 2);
    if (!(chain > -1.0 && chain < 65536.0))
        return 0; // out of any chain's range (and not a number to truncate safely)
    const u8 index = pose->GetRig()->FindJointByHash(Name::HashText(joint, u32(length)), 0);
    simulation->AddExternalConstraintToJoint(vec3(offset[0], offset[1], offset[2]), s32(chain),
                                             static_cast<Entity*>(other), index);
    return 0;
}
} // namespace

void AnimScriptFunctions::Register()
{
    ScriptServices services = GetScriptServices();
    services.setSkeletonMaster = &SetSkeletonMaster;
    services.animMapType = &Rs_BuiltinType(RsBuiltinType::AnimMap);
    SetScriptServices(services);
    AppendScriptFunction(ScriptLibrary::Game, "GetJointAbsPosition", &GetJointAbsPosition);
    AppendScriptFunction(ScriptLibrary::Game, "GetJointAbsOrientation", &GetJointAbsOrientation);
    AppendScriptFunction(ScriptLibrary::Debug, "CopyPose", &CopyPose);
    AppendScriptFunction(ScriptLibrary::Game, "AddExternalSimConstraint", &AddExternalSimConstraint);
}
