#include "game/battle/BattleScript.h"

#include "app/script/LuaGlue.h"
#include "app/script/LuaNumber.h"
#include "app/script/ScriptLibraries.h"
#include "core/Enum.h"
#include "game/battle/Battle.h"
#include "game/battle/BattleEffects.h"

#include <lua.hpp>

#include <cstring>
#include <typeinfo>

namespace
{
struct BattleConstant
{
    const char* name;
    s32 value;
};

const BattleConstant kBattleConstants[] = {
    {"kBATTLEANIM_Activate", 0},
    {"kBATTLEANIM_ActivateLoop", 1},
    {"kBATTLEANIM_Attack", 2},
    {"kBATTLEANIM_ComboAttack", 3},
    {"kBATTLEANIM_Special", 4},
    {"kBATTLEANIM_Magic", 5},
    {"kBATTLEANIM_HitReact", 6},
    {"kBATTLEANIM_Fall", 7},
    {"kBATTLEANIM_GetUp", 8},
    {"kBATTLEANIM_Flee", 9},
    {"kBATTLEANIM_Victory", 10},
    {"kBATTLEANIM_ReactLeft", 11},
    {"kBATTLEANIM_ReactRight", 12},
    {"kBATTLEANIM_Block_Loop", 13},
    {"kBATTLEANIM_Block_TransitionIn", 14},
    {"kBATTLEANIM_Block_TransitionOut", 15},
    {"kBATTLEANIM_Block_React", 16},
    {"kBATTLEANIM_Block_Counter", 17},
    {"kBATTLEANIM_Attack_Blocked", 18},
    {"kBATTLEANIM_Attack_Countered", 19},
    {"kBATTLEANIM_NONE", -1},
    {"kBATTLEIMPACTRESULT_NONE", -1},
    {"kBATTLEIMPACTRESULT_Fail", 0},
    {"kBATTLEIMPACTRESULT_Nice", 1},
    {"kBATTLEIMPACTRESULT_Amazing", 2},
    {"kBATTLEIMPACTRESULT_Block", 3},
    {"kBATTLEIMPACTRESULT_Block_Counter", 4},
    {"kBATTLEACTORTYPE_NONE", -1},
    {"kBATTLEACTORTYPE_Monster", 0},
    {"kBATTLEACTORTYPE_Magic", 1},
    {"kBATTLEACTORTYPE_Tech", 2},
    {"kBATTLEMENU_Special", 0},
    {"kBATTLEMENU_Attack", 1},
    {"kBATTLEMENU_Item", 2},
    {"kBATTLEMENU_Retreat", 3},
    {"kBATTLEINPUT_NoInput", 0},
    {"kBATTLEINPUT_Default", 1},
    {"kBATTLEINPUT_PlayerAction", 2},
    {"kBATTLEINPUT_TargetParty", 3},
    {"kBATTLEINPUT_TargetPartyAllowDead", 4},
    {"kBATTLEINPUT_TargetEnemy", 5},
    {"kBATTLEINPUT_DialogBox", 6},
    {"kBATTLEINPUT_PlayerPerformingAttack", 8},
    {"kBATTLEINPUT_PlayerComboAttackOpportunity", 9},
    {"kBATTLEINPUT_DefensiveCounter", 10},
    {"kBATTLEINPUT_SelectCard", 11},
};

// Runs inside the one protected call of a method call, so that the look-ups (which may run
// metamethods) and the method share it. Arguments: the method name, then the method's own
// arguments. Answers false alone when there is no gBattleManager, else true followed by the
// method's results.
int BattleMethodTrampoline(lua_State* state)
{
    const int argCount = lua_gettop(state) - 1;
    lua_getglobal(state, "gBattleManager");
    if (lua_isnil(state, -1))
    {
        lua_pushboolean(state, 0);
        return 1;
    }
    const int self = lua_gettop(state);
    lua_pushvalue(state, 1);
    lua_gettable(state, self); // the method (a missing one raises when called)
    lua_pushvalue(state, self);
    for (int i = 0; i < argCount; ++i)
        lua_pushvalue(state, 2 + i);
    const int base = self;
    lua_call(state, argCount + 1, LUA_MULTRET);
    const int results = lua_gettop(state) - base;
    lua_pushboolean(state, 1);
    lua_replace(state, base); // the object's slot becomes the success flag
    return results + 1;
}

// Pushes the method of gBattleManager by raw reads only (which run no metamethod and cannot
// raise): the object's own field, else the field of its metatable's __index table. Answers 1 with
// the method and the object pushed (in that order), 0 when there is no gBattleManager (nothing
// pushed), and -1 when the raw reads cannot decide (nothing pushed): a global table with a
// metatable, or a method found no other way, is left to the protected look-up.
int PushMethodRaw(lua_State* state, const char* method)
{
    lua_pushstring(state, "gBattleManager");
    lua_rawget(state, LUA_GLOBALSINDEX);
    if (!lua_istable(state, -1))
    {
        const bool nil = lua_isnil(state, -1);
        lua_pop(state, 1);
        if (!nil)
            return -1;
        if (!lua_getmetatable(state, LUA_GLOBALSINDEX))
            return 0;
        lua_pop(state, 1);
        return -1;
    }
    lua_pushstring(state, method);
    lua_rawget(state, -2);
    if (lua_isfunction(state, -1))
    {
        lua_insert(state, -2); // the method below its object
        return 1;
    }
    lua_pop(state, 1);
    if (lua_getmetatable(state, -1))
    {
        lua_pushstring(state, "__index");
        lua_rawget(state, -2);
        if (lua_istable(state, -1))
        {
            lua_pushstring(state, method);
            lua_rawget(state, -2);
            if (lua_isfunction(state, -1))
            {
                lua_replace(state, -3); // the method over the metatable
                lua_pop(state, 1);
                lua_insert(state, -2);
                return 1;
            }
            lua_pop(state, 1);
        }
        lua_pop(state, 2);
    }
    lua_pop(state, 1);
    return -1;
}

struct CallbackArgs
{
    const char* name;
    bool wantsNothing;
};

void PushCallbackArgs(lua_State* state, const void* context)
{
    const auto* args = static_cast<const CallbackArgs*>(context);
    lua_pushstring(state, args->name);
    lua_pushboolean(state, args->wantsNothing ? 1 : 0);
}
} // namespace

bool BattleScript::CallMethod(const char* method, s32 results, void (*pushArgs)(lua_State*, const void*),
                              const void* context, s32 argCount)
{
    lua_State* state = s_state;
    if (state == nullptr)
        return false;
    const int top = lua_gettop(state);
    if (!lua_checkstack(state, argCount + 6))
        return false;
    // The common case, a method the object or its class table holds, takes one protected call.
    const int raw = PushMethodRaw(state, method);
    if (raw == 0)
        return false;
    if (raw == 1)
    {
        if (pushArgs != nullptr)
            pushArgs(state, context);
        if (lua_pcall(state, argCount + 1, results, 0) != 0)
        {
            lua_settop(state, top);
            return false;
        }
        return true;
    }
    lua_pushcfunction(state, &BattleMethodTrampoline);
    lua_pushstring(state, method);
    if (pushArgs != nullptr)
        pushArgs(state, context);
    if (lua_pcall(state, argCount + 1, LUA_MULTRET, 0) != 0 || !lua_toboolean(state, top + 1))
    {
        lua_settop(state, top);
        return false;
    }
    // Exactly `results` values above the flag, padded with nil or cut.
    lua_settop(state, top + 1 + results);
    lua_remove(state, top + 1);
    return true;
}

bool BattleScript::InternalCallback(const char* name, String* text, s32* number)
{
    lua_State* state = s_state;
    const CallbackArgs args{name, text == nullptr && number == nullptr};
    if (!CallMethod("internalCallback", 2, &PushCallbackArgs, &args, 2))
        return false;
    if (!lua_isnil(state, -2))
    {
        if (text != nullptr)
        {
            size_t length = 0;
            const char* value = lua_type(state, -2) == LUA_TSTRING || lua_type(state, -2) == LUA_TNUMBER
                                    ? lua_tolstring(state, -2, &length)
                                    : nullptr;
            text->Assign(value != nullptr ? value : "", value != nullptr ? s32(length) : -1);
        }
        if (number != nullptr)
            *number = lua_isnumber(state, -1) ? Lua::TruncateToS32(lua_tonumber(state, -1)) : 0;
    }
    lua_pop(state, 2);
    return true;
}

bool BattleScript::HasActiveCoroutines()
{
    if (!CallMethod("hasActiveCoroutines", 1, nullptr, nullptr, 0))
        return false;
    const bool active = lua_toboolean(s_state, -1) != 0;
    lua_pop(s_state, 1);
    return active;
}

void BattleScript::RunCoroutines()
{
    (void)CallMethod("internalRunCoroutines", 0, nullptr, nullptr, 0);
}

void BattleScript::UpdateActors()
{
    (void)CallMethod("internalUpdateActors", 0, nullptr, nullptr, 0);
}

void BattleScript::ActionTrigger()
{
    if (Battle::Get().currentActor != -1)
        (void)InternalCallback("internalActionTrigger");
}

void BattleScript::PublishConstants(lua_State* state)
{
    for (const BattleConstant& constant : kBattleConstants)
        Lua::SetGlobalInt(state, constant.name, constant.value);
}

void BattleScript::RegisterEnums()
{
    for (const BattleConstant& constant : kBattleConstants)
        if (std::strncmp(constant.name, "kBATTLEMENU_", 12) == 0)
            Enum::AddValue(typeid(BattleMenuItem), constant.name, constant.value);
    for (const BattleConstant& constant : kBattleConstants)
        if (std::strncmp(constant.name, "kBATTLEINPUT_", 13) == 0)
            Enum::AddValue(typeid(BattleInputState), constant.name, constant.value);
}

void BattleScript::Init()
{
    s_state = Lua::GetGameState();
    if (s_state == nullptr)
        return;
    PublishConstants(s_state);
    (void)CallMethod("onBattleInit", 0, nullptr, nullptr, 0);
}

void BattleScript::Shutdown()
{
    BattleEffects::StopAll();
    (void)CallMethod("onBattleShutdown", 0, nullptr, nullptr, 0);
    s_state = nullptr;
}

void BattleScript::Exec(const char* text)
{
    lua_State* state = s_state;
    if (state == nullptr || text == nullptr)
        return;
    const int top = lua_gettop(state);
    if (luaL_loadbuffer(state, text, std::strlen(text), text) == 0)
        (void)lua_pcall(state, 0, 0, 0);
    lua_settop(state, top);
}
