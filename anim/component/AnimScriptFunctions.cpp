#include "anim/component/AnimScriptFunctions.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "anim/pose/Skeleton.h"
#include "anim/verlet/CoCustomSimulation.h"
#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptServices.h"
#include "core/Name.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimScriptArgs.h"

#include <lua.hpp>

namespace
{
// The blend time of PlayAnim's defaults and of ClearBlendStack's fade.
constexpr float kDefaultBlendTime = 0.1f;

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

// CopyPose(source, target): the target's skeleton takes the source's pose, and a secondary
// simulation of the source's own data replaces the target's, made for the target's rig.
int CopyPose(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* sourceEntity = SimScript::EntityArg(state, 1, true);
    Entity* targetEntity = SimScript::EntityArg(state, 2, true);
    CoSkeleton* source = sourceEntity != nullptr ? sourceEntity->GetComponent<CoSkeleton>() : nullptr;
    CoSkeleton* target = targetEntity != nullptr ? targetEntity->GetComponent<CoSkeleton>() : nullptr;
    if (!source || !target)
        return 0;
    target->CopyPoseFrom(*source);
    const auto* simulation = sourceEntity->GetComponent<CoCustomSimulation>();
    const Skeleton* pose = target->GetRootPose();
    if (!simulation || !pose || !pose->GetRig())
        return 0;
    CoCustomSimulation* built = simulation->CreateCopyForRig(*pose->GetRig());
    if (!built)
        return 0;
    targetEntity->DestroyComponent(targetEntity->GetComponent<CoSimulation>());
    targetEntity->AddComponent(built);
    return 0;
}

// DumpJoints(entity): looks up the root pose of the entity's skeleton and has no other effect.
int DumpJoints(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (CoSkeleton* skeleton = SkeletonArg(state, 1))
        (void)skeleton->GetRootPose();
    return 0;
}

void SetSkeletonMaster(RTTIObject* entity, RTTIObject* master, u32 animMap)
{
    CoSkeleton* component = static_cast<Entity*>(entity)->GetComponent<CoSkeleton>();
    if (component)
        component->SetMaster(static_cast<Entity*>(master), animMap);
}
// AddExternalSimConstraint(entity, chain, other, joint [, x, y, z]): ties a chain's first world pin
// to a joint of the other entity. The joint name is hashed, not interned; missing or nil offsets
// are 0.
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

// The child (required) under the parent's transform, or under a joint of the parent's root pose.
// By default the child snaps onto the parent; with keep-world it keeps its world placement. The
// joint name is looked up, not interned: a name no rig has reads as a missing joint.
int SetAttachParent(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 2, 4))
        return 0;
    CoTransform* child = SimScript::TransformArg(state, 1, true);
    if (child == nullptr)
        return 0;
    if (lua_isnil(state, 2))
    {
        child->SetParent(nullptr, nullptr);
        lua_pushboolean(state, 1);
        return 1;
    }
    Entity* parent = SimScript::EntityArg(state, 2, true);
    if (parent == nullptr)
        return 0;
    const Transform identity;
    const Transform* local = Lua::OptionalBoolArg(state, 4, false) ? nullptr : &identity;
    if (!Lua::IsArgGiven(state, 3))
    {
        if (parent->GetTransform() == nullptr)
            return 0;
        child->SetParent(parent->GetTransform(), local);
        lua_pushboolean(state, 1);
        return 1;
    }
    auto* skeleton = static_cast<CoSkeleton*>(parent->GetCached(CachedComponent::Skeleton));
    Skeleton* pose = skeleton != nullptr ? skeleton->GetRootPose() : nullptr;
    if (pose == nullptr || !lua_isstring(state, 3))
        return 0;
    size_t length = 0;
    const char* text = lua_tolstring(state, 3, &length);
    const Name joint = Name::Intern(text, u32(length), Name::LookUp);
    if (joint.IsEmpty() || !pose->AttachToJointByName(joint, child, local))
        return 0;
    lua_pushboolean(state, 1);
    return 1;
}

// The joint's position in the root pose of the entity's skeleton; nothing for a joint the rig lacks.
int GetJointTransform(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = SimScript::EntityArg(state, 1, true);
    auto* skeleton = entity != nullptr ? static_cast<CoSkeleton*>(entity->GetCached(CachedComponent::Skeleton)) : nullptr;
    Skeleton* pose = skeleton != nullptr ? skeleton->GetRootPose() : nullptr;
    if (pose == nullptr || !lua_isstring(state, 2))
        return 0;
    size_t length = 0;
    const char* text = lua_tolstring(state, 2, &length);
    const Name joint = Name::Intern(text, u32(length), Name::LookUp);
    Transform transform;
    if (joint.IsEmpty() || !pose->GetJointTransformByName(joint, transform))
        return 0;
    return Lua::PushVec3(state, transform.position);
}

// PlayAnim(entity, animation, layer [, blendIn, blendOut, loop, rootMotion, hold, joint, phase,
// rate]): a control node of the clip on the layer of the root blend stack.
int PlayAnim(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 3, 11))
        return 0;
    Entity* entity = SimScript::EntityArg(state, 1, false);
    CoSkeleton* skeleton = entity != nullptr ? entity->GetComponent<CoSkeleton>() : nullptr;
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
    const u32 handle = Lua::GetResourceArg(state, 2, &Rs_BuiltinType(RsBuiltinType::AnimResource));
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (stack == nullptr || !RsHandleWord::IsValid(handle) || rows == nullptr)
        return 0;
    auto* clip = static_cast<AnimResource*>(rows->Request(RsHandleWord::ToRow(handle),
                                                          &Rs_BuiltinType(RsBuiltinType::AnimResource), 1000, false,
                                                          true, false));
    if (clip == nullptr)
        return 0;
    const s32 layer = Lua::IntegerArg(state, 3);
    float blendIn = Lua::OptionalNumberArg(state, 4, -1.0f);
    if (blendIn < 0.0f)
        blendIn = kDefaultBlendTime;
    const float blendOut = Lua::OptionalNumberArg(state, 5, kDefaultBlendTime);
    const bool loop = Lua::OptionalBoolArg(state, 6, false);
    const u32 rootMotion = Lua::OptionalBoolArg(state, 7, true)
                               ? u32(BlendNode_Control::kRootRotation | BlendNode_Control::kRootTranslation)
                               : 0u;
    const bool hold = Lua::OptionalBoolArg(state, 8, false);
    Name joint = Name::Intern("Root", Name::KeepText);
    if (Lua::IsArgGiven(state, 9))
        Lua::GetNameArg(state, 9, joint);
    auto* node = new BlendNode_Control(clip, loop, joint, rootMotion, false);
    node->holdAtEnd = hold ? 1 : 0;
    node->playRate = Lua::OptionalNumberArg(state, 11, 1.0f);
    node->SetPhase(Lua::OptionalNumberArg(state, 10, 0.0f));
    stack->AddBlendNode(layer, node, blendIn, blendOut, -1.0f);
    return 0;
}

// Fades the layer of the root blend stack out; a layer outside the stack, negative ones among
// them, changes nothing.
int ClearBlendStack(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = SimScript::EntityArg(state, 1, false);
    CoSkeleton* skeleton = entity != nullptr ? entity->GetComponent<CoSkeleton>() : nullptr;
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
    const u32 layer = u32(Lua::IntegerArg(state, 2));
    if (stack != nullptr && layer < stack->GetLayerCount())
        stack->FadeOutLayer(layer, kDefaultBlendTime);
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
    AppendScriptFunction(ScriptLibrary::Debug, "DumpJoints", &DumpJoints);
    AppendScriptFunction(ScriptLibrary::Game, "AddExternalSimConstraint", &AddExternalSimConstraint);
    AppendScriptFunction(ScriptLibrary::Game, "SetAttachParent", &SetAttachParent);
    AppendScriptFunction(ScriptLibrary::Game, "GetJointTransform", &GetJointTransform);
    AppendScriptFunction(ScriptLibrary::Game, "PlayAnim", &PlayAnim);
    AppendScriptFunction(ScriptLibrary::Game, "ClearBlendStack", &ClearBlendStack);
}
