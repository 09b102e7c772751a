#include "anim/component/AnimScriptFunctions.h"

#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptServices.h"
#include "core/Name.h"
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
} // namespace

void AnimScriptFunctions::Register()
{
    ScriptServices services = GetScriptServices();
    services.setSkeletonMaster = &SetSkeletonMaster;
    SetScriptServices(services);
    AppendScriptFunction(ScriptLibrary::Game, "GetJointAbsPosition", &GetJointAbsPosition);
    AppendScriptFunction(ScriptLibrary::Game, "GetJointAbsOrientation", &GetJointAbsOrientation);
    AppendScriptFunction(ScriptLibrary::Debug, "CopyPose", &CopyPose);
}
