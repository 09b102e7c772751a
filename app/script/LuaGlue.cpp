/*
 * Connects the script language to the engine's memory, log and Blob resources. A script path
 * becomes a handle through ResolveBlob, the handle becomes a held Blob through AcquireBlob, and
 * Compile feeds its bytes to lua_load, after which the Blob is released. Loaders leave either the
 * compiled function or an error message on the stack, so callers check the status before using the
 * top value. The remaining functions turn stack values into text, numbers or integer tokens and
 * keep registry references in caller-owned members.
 */
#include "app/script/LuaGlue.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaNumber.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "resources/Blob.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"

#include <lua.hpp>

#include <cstring>

// Script functions here raise no Lua error while an object with a destructor lives in their
// frame: errors unwind with longjmp.

namespace
{
// The state of one lua_load call. The length doubles as the progress mark: once it is zero the
// data counts as delivered.
struct BufferReader
{
    const char* data;
    size_t length;
};

// lua_load calls the reader until it answers null or a zero size. For a 10-byte buffer the first
// call hands out 10 bytes and zeroes the length, and a second call answers null.
const char* ReadWhole(lua_State*, void* context, size_t* size)
{
    // The whole buffer in one piece, then the end.
    BufferReader* reader = static_cast<BufferReader*>(context);
    *size = reader->length;
    if (reader->length == 0)
        return nullptr;
    reader->length = 0;
    return reader->data;
}

const RsTypeDescriptor* BlobType()
{
    return &Rs_BuiltinType(RsBuiltinType::Blob);
}

// One acquisition and reference of the row's instance, loading it when the manager can; null
// (nothing held) when no instance comes.
template <class Rows>
void* AcquireRow(Rows& rows, u32 row)
{
    // The test depends on the template parameter, so the branch that does not fit the manager is
    // discarded at compile time and need not compile for it.
    if constexpr (requires { rows.AcquireBlocking(row, BlobType()); })
    {
        void* instance = rows.AcquireBlocking(row, BlobType());
        // The acquisition is given back here because callers treat null as nothing held and will
        // not call ReleaseBlob for it.
        if (instance == nullptr)
            rows.Release(row, BlobType());
        return instance;
    }
    else
    {
        return rows.TryAcquire(row);
    }
}

// The loaded Blob of a handle with one acquisition and reference held, or null (nothing held).
const Blob* AcquireBlob(u32 handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr || !RsHandleWord::IsValid(handle))
        return nullptr;
    return static_cast<const Blob*>(AcquireRow(*rows, RsHandleWord::ToRow(handle)));
}

// The Blob handle of a path under the resource lock; none for an empty path or before the
// resource system exists.
u32 ResolveBlob(const char* path)
{
    if (path == nullptr || path[0] == '\0' || Rs_InstanceMgr::Get() == nullptr)
        return RsHandleWord::kNull;
    return RsHandleWord::FromName(path, BlobType());
}

// Pairs with one successful AcquireBlob. It uses the manager unchecked, which holds because a
// non-null Blob can only have come from an existing manager.
void ReleaseBlob(u32 handle)
{
    Rs_InstanceMgr::Get()->Release(RsHandleWord::ToRow(handle), BlobType());
}

// Compiles under "@" + name; the chunk name is on the stack only while compiling.
int Compile(lua_State* state, const char* name, const char* data, size_t length)
{
    // A leading "@" tells Lua that the chunk name is a file name, so its messages begin with the
    // name and line, as in "name:12:".
    lua_pushfstring(state, "@%s", name);
    BufferReader reader{data, length};
    const int status = lua_load(state, &ReadWhole, &reader, lua_tostring(state, -1));
    // lua_load has pushed its result above the name. Removing the slot below the top leaves just
    // the function or the message.
    lua_remove(state, -2);
    return status;
}
} // namespace

void* Lua::Allocate(void*, void* block, size_t, size_t newSize)
{
    // Lua frees a block by asking for size zero and expects null back.
    if (newSize == 0)
    {
        Memory::SafeFree(block);
        return nullptr;
    }
    void* result =
        block == nullptr ? Memory::AllocAligned(newSize, 16, MemoryTag::Lua) : Memory::Realloc(newSize, block);
    if (result == nullptr)
    {
        if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
            callback();
    }
    return result;
}

lua_State* Lua::NewState()
{
    return lua_newstate(&Lua::Allocate, nullptr);
}

bool Lua::FormatValues(String& out, lua_State* state)
{
    // Counted before tostring is pushed, so the loop covers the caller's values and not the
    // function itself.
    const int count = lua_gettop(state);
    lua_getglobal(state, "tostring");
    for (int i = 1; i <= count; ++i)
    {
        if (i > 1)
            out.Append(", ", 2);
        // lua_pcall consumes the function and its argument, so each round calls a copy and the
        // original stays on top for the next.
        lua_pushvalue(state, -1);
        lua_pushvalue(state, i);
        const int status = lua_pcall(state, 1, 1, 0);
        if (status != 0)
        {
            out.Append("[error running tostring: ");
            // A string or number error is written as text; any other value in brackets.
            const char* text = lua_isstring(state, -1) ? lua_tostring(state, -1) : nullptr;
            out.Append(text != nullptr ? text : "(error object is not a string)");
            out.Append("]");
        }
        else if (lua_isstring(state, -1))
        {
            // The explicit length keeps text with embedded zero bytes whole.
            size_t length = 0;
            const char* text = lua_tolstring(state, -1, &length);
            out.Append(text, s32(length));
        }
        else
        {
            out.Append("[bad result from tostring]");
        }
        // Drops the result or the error object, whichever the call left, so tostring is on top
        // again.
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return true;
}

int Lua::Print(lua_State* state)
{
    // The text goes to the log, always shown; the String must be gone before
    // anything could raise an error.
    {
        String text(MemoryTag::Lua);
        FormatValues(text, state);
        Log::Get().Printf(kLogAlways, kLogTrace, "Lua: %s", text.CStr());
    }
    return 0;
}

int Lua::LoadFile(lua_State* state)
{
    if (lua_isnoneornil(state, 1))
    {
        lua_pushnil(state);
        lua_pushliteral(state, "loadfile: no path given");
        return 2;
    }
    // Raises an argument error for a value that is neither string nor number. No Blob is held yet,
    // so the jump out leaks no acquisition.
    const char* path = luaL_checkstring(state, 1);
    const u32 handle = ResolveBlob(path);
    if (!RsHandleWord::IsValid(handle))
    {
        lua_pushnil(state);
        lua_pushfstring(state, "cannot load %s: cannot bind", path);
        return 2;
    }
    const Blob* blob = AcquireBlob(handle);
    if (blob == nullptr)
    {
        lua_pushnil(state);
        lua_pushfstring(state, "cannot load %s: Blob doesn't load", path);
        return 2;
    }
    // No byte-order mark skipping here: the bytes compile as they are.
    const int status = Compile(state, path, reinterpret_cast<const char*>(blob->data), blob->size);
    ReleaseBlob(handle);
    if (status == 0)
        return 1;
    // Turns the message on top into the pair nil, message that scripts expect from a failed load.
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

int Lua::LoadBuffer(lua_State* state, const char* name, const char* data, size_t length)
{
    // The length test comes first so that short buffers are not read past their end. A buffer
    // holding only the mark shrinks to length 0 and compiles as an empty chunk.
    if (length > 2 && static_cast<u8>(data[0]) == 0xEF && static_cast<u8>(data[1]) == 0xBB &&
        static_cast<u8>(data[2]) == 0xBF)
    {
        data += 3;
        length -= 3;
    }
    return Compile(state, name, data, length);
}

int Lua::LoadChunkFromBlob(lua_State* state, u32 handle)
{
    if (!RsHandleWord::IsValid(handle))
    {
        lua_pushliteral(state, "cannot load (null): bad RsRef");
        return kFileErrorStatus;
    }
    const Blob* blob = AcquireBlob(handle);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // The name is looked up before the Blob is checked because the failure message needs it too.
    const char* name = rows != nullptr ? rows->GetResourceName(RsHandleWord::ToRow(handle)) : nullptr;
    if (name == nullptr)
        name = "(null)";
    if (blob == nullptr)
    {
        lua_pushfstring(state, "cannot load %s: Blob doesn't load", name);
        return kFileErrorStatus;
    }
    const int status = LoadBuffer(state, name, reinterpret_cast<const char*>(blob->data), blob->size);
    ReleaseBlob(handle);
    return status;
}

int Lua::LoadChunkFromResource(lua_State* state, const char* path)
{
    const u32 handle = ResolveBlob(path);
    if (!RsHandleWord::IsValid(handle))
    {
        lua_pushfstring(state, "cannot load %s: cannot bind", path != nullptr ? path : "");
        return kFileErrorStatus;
    }
    return LoadChunkFromBlob(state, handle);
}

u32 Lua::ResolveScript(const char* path)
{
    return ResolveBlob(path);
}

bool Lua::CopyScriptText(const char* path, String& out)
{
    const u32 handle = ResolveBlob(path);
    // An unresolved path needs no check of its own: AcquireBlob answers null for an invalid
    // handle.
    const Blob* blob = AcquireBlob(handle);
    if (blob == nullptr)
        return false;
    out.Assign(reinterpret_cast<const char*>(blob->data), s32(blob->size));
    ReleaseBlob(handle);
    return true;
}

// For example, "a.lua:12: bad" becomes "a.lua(12):  bad", with two spaces because the original one
// is kept. The closing colon is consumed with its match, so in ":1:2:" only the first number is
// rewritten, giving "(1): 2:".
String Lua::ConvertErrorPositions(const char* text)
{
    const size_t length = std::strlen(text);
    // A match covers at least two characters and grows by two, so twice the length plus the
    // terminator is enough.
    char* buffer = static_cast<char*>(Memory::Alloc(length * 2 + 1, MemoryTag::TitleMisc));
    size_t out = 0;
    size_t i = 0;
    while (i < length)
    {
        if (text[i] != ':')
        {
            buffer[out++] = text[i++];
            continue;
        }
        size_t end = i + 1;
        while (end < length && text[end] >= '0' && text[end] <= '9')
            ++end;
        // Only the colon is copied and the scan resumes right after it, so in "x:1a:7:" the later
        // ":7:" is still found.
        if (end >= length || text[end] != ':')
        {
            buffer[out++] = text[i++];
            continue;
        }
        // ":<digits>:" grows by two characters at most: "(<digits>): ".
        buffer[out++] = '(';
        for (size_t d = i + 1; d < end; ++d)
            buffer[out++] = text[d];
        buffer[out++] = ')';
        buffer[out++] = ':';
        buffer[out++] = ' ';
        i = end + 1;
    }
    buffer[out] = '\0';
    String result = String::FromText(MemoryTag::String, buffer, s32(out));
    Memory::Free(buffer);
    return result;
}

const char* Lua::GetString(lua_State* state, int index)
{
    // The type is tested first because lua_tostring would convert a number in its stack slot.
    if (lua_type(state, index) != LUA_TSTRING)
        return "";
    return lua_tostring(state, index);
}

bool Lua::GetBool(lua_State* state, int index)
{
    return lua_toboolean(state, index) != 0;
}

// The switch goes by the actual type, so the string "5" reads as 0 here although GetFloat reads it
// as 5.
s32 Lua::GetInt(lua_State* state, int index)
{
    switch (lua_type(state, index))
    {
    case LUA_TLIGHTUSERDATA:
        return s32(u32(reinterpret_cast<uptr>(lua_touserdata(state, index))));
    case LUA_TNUMBER:
        return Lua::TruncateToS32(lua_tonumber(state, index));
    default:
        return 0;
    }
}

void* Lua::GetUserData(lua_State* state, int index)
{
    return lua_touserdata(state, index);
}

void Lua::PushIntToken(lua_State* state, s32 value)
{
    // Going through u32 avoids sign extension: -1 becomes the address 0xFFFFFFFF, and GetInt turns
    // its low 32 bits back into -1. Tokens of equal value compare equal in scripts, since light
    // userdata compare by address.
    lua_pushlightuserdata(state, reinterpret_cast<void*>(uptr(u32(value))));
}

void Lua::SetGlobalInt(lua_State* state, const char* name, s32 value)
{
    lua_pushstring(state, name);
    PushIntToken(state, value);
    lua_settable(state, LUA_GLOBALSINDEX);
}

void Lua::SetGlobalNumber(lua_State* state, const char* name, s32 value)
{
    lua_pushstring(state, name);
    // The step through float rounds integers beyond 24 bits: 16777217 is stored as 16777216.
    lua_pushnumber(state, lua_Number(float(value)));
    lua_settable(state, LUA_GLOBALSINDEX);
}

s32 Lua::SetRef(lua_State* state, s32& member, int index)
{
    // Makes a relative index absolute, so -1 with five values on the stack becomes 5.
    // Pseudo-indices such as the registry's pass unchanged.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(state) + index + 1;
    // The new value is still reachable through its index, so dropping the old reference first
    // cannot free it, even when both are the same object.
    ReleaseRef(state, member);
    lua_checkstack(state, 1);
    lua_pushvalue(state, index);
    // luaL_ref pops the copy. For nil it answers -1 without using a slot, and luaL_unref later
    // ignores that number.
    member = luaL_ref(state, LUA_REGISTRYINDEX);
    return member;
}

void Lua::ReleaseRef(lua_State* state, s32& member)
{
    if (member == kNoRef)
        return;
    luaL_unref(state, LUA_REGISTRYINDEX, member);
    // Makes a second release of the same member do nothing, where a repeated luaL_unref could free
    // a slot that has since been given to another value.
    member = kNoRef;
}

// Here and not beside the other argument readers: the resource handle namespace and the
// reflection layer's handle class share a name.
u32 Lua::GetResourceArg(lua_State* state, int index, const RsTypeDescriptor* type)
{
    // Scratch space for the token, which must stay alive until FromName has read it.
    char buffer[128];
    const char* token = GetStringToken(index, state, buffer, sizeof(buffer));
    if (token == nullptr || token[0] == '\0')
        return RsHandleWord::kNull;
    return RsHandleWord::FromName(token, type);
}
