#pragma once

#include "app/script/LuaNumber.h"
#include "core/LineCode.h"
#include "game/battle/Battle.h"

#include <lua.hpp>

#include <cstring>

class CoBattleActor;

// What the functions of the "battle" script library share: the argument conventions (slots 1 to
// 6 truncated, flags by Lua truth, optional arguments nil or absent) and the line-code texts.
// Each function checks its argument count itself and raises no script error.
namespace BattleLibrary
{
// Battle_library.cpp: turn state, actor queries and the rules' arithmetic.
void RegisterRulesFunctions();
// Battle_library_actors.cpp: animations, combatants, cutscenes, sound, effects and the HUD.
void RegisterActorFunctions();

inline bool CountIn(lua_State* state, int low, int high)
{
    const int count = lua_gettop(state);
    return count >= low && count <= high;
}

// A number argument truncated toward zero (0 for anything else).
inline s32 IntArg(lua_State* state, int index)
{
    return Lua::TruncateToS32(lua_tonumber(state, index));
}

// The record's slot (0 to 5) of a script slot argument, or -1.
inline s32 SlotArg(lua_State* state, int index)
{
    const s32 slot = IntArg(state, index) - 1;
    return slot >= 0 && slot < Battle::kSlotCount ? slot : -1;
}

inline CoBattleActor* ActorArg(lua_State* state, int index)
{
    return Battle::GetActor(SlotArg(state, index));
}

// Lua truth; an absent or nil argument takes the fallback.
inline bool FlagArg(lua_State* state, int index, bool fallback)
{
    return lua_isnoneornil(state, index) ? fallback : lua_toboolean(state, index) != 0;
}

// The text of the line code named by 11 characters, upper-cased first; "" when it has none.
inline const char* LineTextOfName(const char* name)
{
    char upper[12];
    for (u32 i = 0; i < 11; ++i)
        upper[i] = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 'a' + 'A') : name[i];
    upper[11] = '\0';
    const char* text = LineCode::GetText(LineCode::FromName(upper));
    return text != nullptr ? text : "";
}

// A text of exactly 12 characters beginning with "*" is the line code of its other 11 characters,
// replaced by that line's text; any other text stands as it is.
inline const char* LineCodeText(const char* text)
{
    if (text == nullptr || text[0] != '*' || std::strlen(text) != 12)
        return text;
    return LineTextOfName(text + 1);
}

inline int PushBool(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

inline int PushNumber(lua_State* state, double value)
{
    lua_pushnumber(state, value);
    return 1;
}
} // namespace BattleLibrary
