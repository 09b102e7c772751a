/*
 * Calls Lua functions and table methods from a format string, moving C++ values onto the Lua stack
 * and results back. Formatted calls that may have results meet in CallWithTop: PushArgument takes
 * the letters before the slash, lua_pcall runs, and ReadResult takes the rest from the same
 * argument list. Methods whose format has no slash take the shorter CallMethodWithoutResults, and
 * CallNumberMethodByKey uses no format. The stack top noted on entry is restored on failure; after
 * success only "k" results stay above it. The message handler's registry reference is the one
 * state the calls share.
 */
#include "game/profile/LuaFormatCall.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaTableWrapper.h"
#include "core/MathUtil.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"
#include "sim/Entity.h"

#include <lua.hpp>

#include <cstring>

namespace
{
s32 s_callErrorHandler = Lua::kNoSelf;
constexpr u32 kMaxKeptResults = 16;

// False for a letter outside the argument table.
bool PushArgument(lua_State* state, char letter, va_list& arguments, int callTop)
{
    // A case must take exactly the variable arguments its letter stands for, even the unused one
    // of "n", since the next letter and later the results read on from where this one stopped.
    switch (letter)
    {
    case 'B':
    {
        // The text without its terminator, so that a String reaches Lua as the same text.
        const String* text = va_arg(arguments, const String*);
        lua_pushlstring(state, text != nullptr ? text->CStr() : "", text != nullptr ? text->Length() : 0);
        return true;
    }
    case 'R':
        lua_rawgeti(state, LUA_REGISTRYINDEX, *va_arg(arguments, const int*));
        return true;
    case 'b':
        lua_pushboolean(state, (va_arg(arguments, int) & 0xFF) != 0);
        return true;
    // A float passed through variable arguments arrives as a double, so one case serves both
    // letters; as results they differ, because the pointer types do.
    case 'd':
    case 'f':
        lua_pushnumber(state, va_arg(arguments, double));
        return true;
    case 'e':
    case 'r':
        Lua::PushRTTIObject(state, va_arg(arguments, RTTIObject*));
        return true;
    case 'i':
        lua_pushnumber(state, va_arg(arguments, int));
        return true;
    case 'k':
    {
        int index = va_arg(arguments, int);
        // With five slots in use when the call began, -1 becomes 5 and -2 becomes 4. Lua's own
        // negative indices would count from the moving top, above the function and earlier
        // arguments.
        if (index < 0)
            index += callTop + 1;
        lua_pushvalue(state, index);
        return true;
    }
    case 'l':
    {
        const char* text = va_arg(arguments, const char*);
        const int length = va_arg(arguments, int);
        lua_pushlstring(state, text != nullptr ? text : "", text != nullptr && length > 0 ? size_t(length) : 0);
        return true;
    }
    case 'n':
        (void)va_arg(arguments, void*);
        lua_pushnil(state);
        return true;
    case 's':
    {
        const char* text = va_arg(arguments, const char*);
        // A null text becomes nil here, but an empty string under "B" and "l".
        if (text != nullptr)
            lua_pushstring(state, text);
        else
            lua_pushnil(state);
        return true;
    }
    case 'u':
        lua_pushlightuserdata(state, va_arg(arguments, void*));
        return true;
    case 'v':
        lua_getglobal(state, va_arg(arguments, const char*));
        return true;
    default:
        return false;
    }
}

// False for a letter outside the result table. A "k" result's index is noted in kept.
bool ReadResult(lua_State* state, char letter, int index, va_list& arguments, int* kept[], int keptIndex[],
                u32& keptCount)
{
    switch (letter)
    {
    case 'B':
    {
        String* out = va_arg(arguments, String*);
        size_t length = 0;
        // Gives null for a value that is neither string nor number, which empties the target. A
        // number is turned into a string in its stack slot.
        const char* text = lua_tolstring(state, index, &length);
        if (out != nullptr)
        {
            if (text != nullptr)
                out->SetText(text, u32(length));
            else
                *out = String();
        }
        return true;
    }
    case 'R':
    {
        int* out = va_arg(arguments, int*);
        // The target's old value is read, so it must hold kNoSelf or a reference before the call.
        if (*out != Lua::kNoSelf)
            luaL_unref(state, LUA_REGISTRYINDEX, *out);
        // luaL_ref pops what it stores, so a copy is pushed and the result slots keep their
        // indices.
        lua_pushvalue(state, index);
        *out = luaL_ref(state, LUA_REGISTRYINDEX);
        return true;
    }
    case 'b':
        *va_arg(arguments, bool*) = lua_toboolean(state, index) != 0;
        return true;
    case 'd':
        *va_arg(arguments, double*) = lua_tonumber(state, index);
        return true;
    case 'e':
        *va_arg(arguments, Entity**) =
            static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), false));
        return true;
    case 'f':
        *va_arg(arguments, float*) = float(lua_tonumber(state, index));
        return true;
    case 'i':
    {
        // Truncated toward zero; out of range (or not a number) gives the nearest end or 0.
        *va_arg(arguments, int*) = SaturatingCast<int>(lua_tonumber(state, index));
    }
        return true;
    case 'k':
        // Guards the caller's fixed arrays: a seventeenth "k" fails the whole call, though the Lua
        // function has run by then.
        if (keptCount == kMaxKeptResults)
            return false;
        kept[keptCount] = va_arg(arguments, int*);
        keptIndex[keptCount++] = index;
        return true;
    case 'u':
        *va_arg(arguments, void**) = lua_touserdata(state, index);
        return true;
    default:
        return false;
    }
}

// Pushes the message handler of formatted calls, when one is set: its stack slot, else 0.
int PushCallErrorHandler(lua_State* state)
{
    if (s_callErrorHandler == Lua::kNoSelf)
        return 0;
    lua_rawgeti(state, LUA_REGISTRYINDEX, s_callErrorHandler);
    return lua_gettop(state);
}

// callTop: the top that negative "k" arguments count from. indexShift: slots the caller removes
// below the kept results afterwards, taken off the indices stored for them.
// selfIndex, when not 0, is a stack slot holding the self value, pushed instead of looking the
// reference up again.
bool CallWithTop(lua_State* state, const char* globalName, const char* format, va_list arguments, s32 selfReference,
                 int callTop, int indexShift, int selfIndex = 0)
{
    const size_t formatLength = format != nullptr ? std::strlen(format) : 0;
    if (!lua_checkstack(state, int(formatLength) + 3))
        return false;
    const int top = lua_gettop(state);
    const int handler = PushCallErrorHandler(state);
    // Without a global name the function lies at top. It is copied from that slot, not from -1,
    // since a handler may now lie above it.
    if (globalName != nullptr)
        lua_getglobal(state, globalName);
    else
        lua_pushvalue(state, top);
    if (!lua_isfunction(state, -1))
    {
        lua_settop(state, top);
        return false;
    }
    int argumentCount = 0;
    // A slot in selfIndex wins over selfReference; CallMethodOfRef passes both and saves a second
    // registry lookup.
    if (selfIndex != 0)
    {
        lua_pushvalue(state, selfIndex);
        ++argumentCount;
    }
    else if (selfReference != Lua::kNoSelf)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, selfReference);
        ++argumentCount;
    }
    va_list letters;
    // Both helpers advance this copy by reference, so results go on where the arguments ended, and
    // the caller's own list is left for the caller to end.
    va_copy(letters, arguments);
    const char* p = format != nullptr ? format : "";
    for (; *p != 0 && *p != '/'; ++p, ++argumentCount)
    {
        if (!PushArgument(state, *p, letters, callTop))
        {
            va_end(letters);
            lua_settop(state, top);
            return false;
        }
    }
    // For "is/fk" the loop stops at the slash with two arguments and results is "fk"; for "is" it
    // is the empty end of the text and no results are asked for.
    const char* results = *p == '/' ? p + 1 : p;
    const int resultCount = int(std::strlen(results));
    // The fixed result count makes Lua fill missing results with nil and drop surplus ones, so
    // each result letter has a slot.
    if (lua_pcall(state, argumentCount, resultCount, handler) != 0)
    {
        va_end(letters);
        lua_settop(state, top);
        return false;
    }
    int* kept[kMaxKeptResults];
    int keptIndex[kMaxKeptResults];
    u32 keptCount = 0;
    // With top 3, a handler in slot 4 and two results in 5 and 6, first is 6 - 2 + 1 = 5.
    const int first = lua_gettop(state) - resultCount + 1;
    for (int i = 0; i < resultCount; ++i)
    {
        if (!ReadResult(state, results[i], first + i, letters, kept, keptIndex, keptCount))
        {
            va_end(letters);
            lua_settop(state, top);
            return false;
        }
    }
    va_end(letters);
    // Kept values move down to just above the noted top, in their order.
    const int copies = lua_gettop(state) + 1;
    // In that example, with only the second result kept, slot 6 is copied to 7 and from there into
    // 4, and the stack is cut to 4, so the handler and the plain result go. The index stored is 4
    // less indexShift.
    for (u32 i = 0; i < keptCount; ++i)
        lua_pushvalue(state, keptIndex[i]);
    for (u32 i = 0; i < keptCount; ++i)
    {
        lua_pushvalue(state, copies + int(i));
        lua_replace(state, top + 1 + int(i));
        if (kept[i] != nullptr)
            *kept[i] = top + 1 + int(i) - indexShift;
    }
    lua_settop(state, top + int(keptCount));
    return true;
}
} // namespace

bool Lua::CallFormatted(lua_State* state, const char* globalName, const char* format, va_list arguments,
                        s32 selfReference)
{
    // Negative "k" arguments count from the top as it is now; without a global name, -1 is
    // therefore the function itself.
    return CallWithTop(state, globalName, format, arguments, selfReference, lua_gettop(state), 0);
}

bool Lua::CallGlobal(lua_State* state, const char* functionName, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool ok = CallFormatted(state, functionName, format, arguments, kNoSelf);
    va_end(arguments);
    return ok;
}

void Lua::SetCallErrorHandler(s32 reference)
{
    s_callErrorHandler = reference;
}

namespace
{
// A method call that reads no results (the frequent per-step calls): the looked-up method and the
// table are called as they lie on the stack, without copies, and the stack ends where it began.
bool CallMethodWithoutResults(lua_State* state, s32 reference, const char* methodName, const char* format,
                              va_list arguments)
{
    // CallMethodOfRef has already ruled out a null format and a slash, so the length is the
    // argument count, self not included.
    const size_t argumentCount = std::strlen(format);
    if (!lua_checkstack(state, int(argumentCount) + 4))
        return false;
    const int callTop = lua_gettop(state);
    const int handler = PushCallErrorHandler(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    if (!lua_istable(state, -1))
    {
        lua_settop(state, callTop);
        return false;
    }
    lua_getfield(state, -1, methodName);
    if (!lua_isfunction(state, -1))
    {
        lua_settop(state, callTop);
        return false;
    }
    lua_insert(state, -2); // the method, then the table as self
    va_list letters;
    va_copy(letters, arguments);
    for (const char* p = format; *p != 0; ++p)
    {
        if (!PushArgument(state, *p, letters, callTop))
        {
            va_end(letters);
            lua_settop(state, callTop);
            return false;
        }
    }
    va_end(letters);
    const bool ok = lua_pcall(state, int(argumentCount) + 1, 0, handler) == 0;
    lua_settop(state, callTop);
    return ok;
}

bool CallMethodOfRef(lua_State* state, s32 reference, const char* methodName, const char* format, va_list arguments)
{
    if (state == nullptr || reference < 0)
        return false;
    if (format != nullptr && std::strchr(format, '/') == nullptr)
        return CallMethodWithoutResults(state, reference, methodName, format, arguments);
    if (!lua_checkstack(state, 2))
        return false;
    const int callTop = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    if (!lua_istable(state, -1))
    {
        lua_settop(state, callTop);
        return false;
    }
    lua_getfield(state, -1, methodName);
    const int methodTop = callTop + 2;
    // With callTop 5 the table lies in 6 and the method in 7. Two kept results end in 8 and 9 but
    // are stored as 6 and 7, less the shift of 2, which is where they lie once table and method
    // are removed.
    const bool ok = CallWithTop(state, nullptr, format, arguments, reference, callTop, 2, callTop + 1);
    // Holds after a failure as well as after a call that kept nothing.
    if (lua_gettop(state) == methodTop)
    {
        lua_settop(state, callTop);
        return ok;
    }
    // The table and the method sit below kept results: remove just those two slots.
    lua_remove(state, methodTop);
    lua_remove(state, methodTop - 1);
    return ok;
}
} // namespace

bool LuaTableCall::CallMethodV(LuaTableWrapper& wrapper, const char* methodName, const char* format, va_list arguments)
{
    return CallMethodOfRef(wrapper.GetState(), wrapper.GetRef(), methodName, format, arguments);
}

bool LuaTableCall::CallMethod(LuaTableWrapper& wrapper, const char* methodName, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool ok = CallMethodV(wrapper, methodName, format, arguments);
    va_end(arguments);
    return ok;
}

bool LuaTableCall::CallMethodOnRef(lua_State* state, s32 tableReference, const char* methodName, const char* format,
                                   ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool ok = CallMethodOfRef(state, tableReference, methodName, format, arguments);
    va_end(arguments);
    return ok;
}

bool LuaTableCall::CallNumberMethodByKey(lua_State* state, s32 tableReference, s32 keyReference, double value)
{
    // Five slots cover the handler, the table, the method, the self copy and the number; the
    // method takes over the slot of its key.
    if (state == nullptr || tableReference < 0 || keyReference < 0 || !lua_checkstack(state, 5))
        return false;
    const int callTop = lua_gettop(state);
    const int handler = PushCallErrorHandler(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, tableReference);
    if (!lua_istable(state, -1))
    {
        lua_settop(state, callTop);
        return false;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, keyReference);
    lua_gettable(state, -2);
    if (!lua_isfunction(state, -1))
    {
        lua_settop(state, callTop);
        return false;
    }
    lua_pushvalue(state, -2); // the table as self
    lua_pushnumber(state, value);
    const bool ok = lua_pcall(state, 2, 0, handler) == 0;
    lua_settop(state, callTop);
    return ok;
}

s32 LuaTableCall::MakeKeyRef(lua_State* state, const char* key)
{
    // CallNumberMethodByKey refuses negative key references, so this -1 can be handed to it and
    // simply answers false.
    if (state == nullptr || !lua_checkstack(state, 1))
        return -1;
    lua_pushstring(state, key);
    return luaL_ref(state, LUA_REGISTRYINDEX);
}
