#pragma once

#include "core/String.h"
#include "core/Types.h"

#include <lua.hpp>

// The thin layer between the script language and the engine: the allocator, the engine's
// `print` and `loadfile`, chunk loading from Blob resources, the text form of stack values, the
// stack getters of every script function, global setters and registry references.
//
// Nothing here takes a lock on a state: one thread uses a state at a time. The getters never
// raise a script error and never allocate.
namespace Lua
{
// A member that holds no registry reference.
constexpr s32 kNoRef = -2;
// The status the script language's auxiliary library uses for file errors.
constexpr int kFileErrorStatus = 6;

// The allocator handed to the script language: tag "Lua", alignment 16. A failed allocation
// runs the out-of-memory callback (when set) and answers null, which the language turns into
// its memory error.
void* Allocate(void* userData, void* block, size_t oldSize, size_t newSize);
// A bare state over Allocate with no library opened; null when the allocation fails.
lua_State* NewState();

// The engine's `print`: formats its arguments and discards the text.
int Print(lua_State* state);
// The engine's `loadfile` (path): the chunk of a Blob, or nil and a message.
int LoadFile(lua_State* state);

// Compiles a buffer as the chunk "@" + name, skipping a leading UTF-8 byte-order mark. Leaves the
// function or the error message on top; answers the load status (0 success).
int LoadBuffer(lua_State* state, const char* name, const char* data, size_t length);
// Compiles the Blob behind a resource handle; an empty handle fails with kFileErrorStatus.
int LoadChunkFromBlob(lua_State* state, u32 handle);
// Resolves a Blob path and compiles it; an unresolved path fails with kFileErrorStatus.
int LoadChunkFromResource(lua_State* state, const char* path);

// Appends the text of every value on the stack, separated by ", ", through the global
// `tostring`; errors of `tostring` are written into the text. The stack is left as it was.
bool FormatValues(String& out, lua_State* state);
// The Blob handle of a script path (RsHandleWord::kNull for none or before the resource system).
u32 ResolveScript(const char* path);
// Copies the text of the script at a path, loading it and waiting; false when the path names no
// Blob or it does not load.
bool CopyScriptText(const char* path, String& out);

// Rewrites each ":<digits>:" of an error message as "(<digits>): ".
String ConvertErrorPositions(const char* text);

// Stack getters: index 1 is the first argument; an index above the top reads as nil.
// The text of a string ("" otherwise, numbers included); valid while the value is on the stack.
const char* GetString(lua_State* state, int index);
// A number, or a string that reads as one; 0 otherwise. Inline: script functions read most of
// their arguments through it.
inline float GetFloat(lua_State* state, int index)
{
    return float(lua_tonumber(state, index));
}
// Lua truth: false for nil, false and no value.
bool GetBool(lua_State* state, int index);
// An integer token's integer, a number truncated toward zero; 0 otherwise (strings included).
s32 GetInt(lua_State* state, int index);
// A light userdata's pointer or a full userdata's block; null otherwise.
void* GetUserData(lua_State* state, int index);

// The global `name` as an integer token (a light userdata carrying the value).
void SetGlobalInt(lua_State* state, const char* name, s32 value);
void SetGlobalNumber(lua_State* state, const char* name, s32 value);
// Pushes the integer token of value.
void PushIntToken(lua_State* state, s32 value);

// Releases the reference held in `member` (unless kNoRef) and stores a new one to the value at
// index (-1 for nil); answers it.
s32 SetRef(lua_State* state, s32& member, int index);
// Releases the reference held in `member` (unless kNoRef) and stores kNoRef.
void ReleaseRef(lua_State* state, s32& member);
} // namespace Lua
