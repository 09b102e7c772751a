#pragma once

#include "core/Types.h"

#include <cstdarg>

class LuaTableWrapper;
struct lua_State;

// Calls into Lua described by a format string, in the manner of a formatted print: argument
// letters, optionally "/" and result letters, each consuming variable arguments.
//
// Arguments: B String* (as many bytes as its count word gives), R int* registry reference,
// b int (boolean), d f double, e r RTTIObject*, i int, k int stack index (negative: from the top
// when the call began), l const char* and int length, n ignored (nil), s const char*, u void*
// (light user data), v const char* global name.
// Results: B String* (count word set to the length), R int* (a held reference other than -2 is
// released first), b bool*, d double*, e Entity** (tested against the entity class), f float*,
// i int*, k int* or null (the value stays on the stack), u void**.
//
// A missing function, a script error or an unknown letter answers false and leaves the stack as
// it was; results not read keep their previous values.
namespace Lua
{
constexpr s32 kNoSelf = -2;

// globalName null calls the value on top of the stack; selfReference (kNoSelf for none) is
// pushed as the first argument.
bool CallFormatted(lua_State* state, const char* globalName, const char* format, va_list arguments, s32 selfReference);
bool CallGlobal(lua_State* state, const char* functionName, const char* format, ...);
// The message handler of every formatted call (a registry reference, kNoSelf for none). It is a
// remote script debugger's, which the program does not have: calls run without one but in tests.
void SetCallErrorHandler(s32 reference);
} // namespace Lua

namespace LuaTableCall
{
// Looks the method up in the wrapper's table (metatables honoured) and calls it with the table as
// its first argument; false without a table or method.
bool CallMethod(LuaTableWrapper& wrapper, const char* methodName, const char* format, ...);
bool CallMethodV(LuaTableWrapper& wrapper, const char* methodName, const char* format, va_list arguments);
// The same for a table held by a registry reference.
bool CallMethodOnRef(lua_State* state, s32 tableReference, const char* methodName, const char* format, ...);
// The per-step form: the method named by a registry reference to its name (MakeKeyRef) is
// called with the table and one number; the same answers and stack rules as CallMethod.
bool CallNumberMethodByKey(lua_State* state, s32 tableReference, s32 keyReference, double value);
// A registry reference to the text, for CallNumberMethodByKey; released with luaL_unref.
s32 MakeKeyRef(lua_State* state, const char* key);
} // namespace LuaTableCall
