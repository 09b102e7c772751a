#include "game/rules/ScreenSettings.h"

#include "core/Array.h"
#include "core/Log.h"
#include "core/MathUtil.h"
#include "resources/File.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr const char* kScreenFileName = "screen.dat";
constexpr u32 kMaxScreenFileSize = 64u << 10;
constexpr int kScreenInstructionBudget = 1000000;
// A 64 KiB file needs far less; the cap stops a chunk that doubles a text until memory runs out.
constexpr size_t kScreenMemoryBudget = 4u << 20;

struct ScreenStateMemory
{
    size_t used = 0;
    size_t limit = kScreenMemoryBudget;
};

// The state's allocator, refusing to grow past the limit (Lua reports "not enough memory").
void* ScreenStateAlloc(void* user, void* block, size_t oldSize, size_t newSize)
{
    ScreenStateMemory& memory = *static_cast<ScreenStateMemory*>(user);
    const size_t held = block != nullptr ? oldSize : 0;
    if (newSize == 0)
    {
        std::free(block);
        memory.used -= held;
        return nullptr;
    }
    if (newSize > held && newSize - held > memory.limit - memory.used)
        return nullptr;
    void* grown = std::realloc(block, newSize);
    if (grown != nullptr)
        memory.used = memory.used - held + newSize;
    return grown;
}

void StopRunawayChunk(lua_State* state, lua_Debug*)
{
    luaL_error(state, "instruction budget exhausted");
}

// A truth value: nil keeps, false gives false, anything else (0 included) gives true.
void ReadTruth(lua_State* state, const char* name, bool& value)
{
    lua_getfield(state, -1, name);
    if (!lua_isnil(state, -1))
        value = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
}

// A number through single precision, truncated toward zero; a numeric string counts as its
// number, any other value gives 0 and nil keeps the value.
void ReadInteger(lua_State* state, const char* name, s32& value)
{
    lua_getfield(state, -1, name);
    if (!lua_isnil(state, -1))
    {
        const float number = lua_isnumber(state, -1) ? float(lua_tonumber(state, -1)) : 0.0f;
        value = SaturatingCast<s32>(number);
    }
    lua_pop(state, 1);
}
} // namespace

void ScreenSettings::ReadText(const char* text, u32 length, const char* chunkName)
{
    if (length > 0 && text[0] == LUA_SIGNATURE[0])
    {
        Log::Get().Printf(kLogGame, kLogError, "%s: precompiled chunks are not read", chunkName);
        return;
    }
    ScreenStateMemory memory;
    lua_State* state = lua_newstate(&ScreenStateAlloc, &memory);
    if (state == nullptr)
        return;
    // Only the base library, and the chunk sees none of it: its environment is an empty table,
    // which receives the assignments.
    lua_pushcfunction(state, &luaopen_base);
    lua_call(state, 0, 0);
    lua_newtable(state);
    const int environment = lua_gettop(state);
    if (luaL_loadbuffer(state, text, length, chunkName) != 0)
    {
        Log::Get().Printf(kLogGame, kLogError, "%s", lua_tostring(state, -1));
        lua_close(state);
        return;
    }
    lua_pushvalue(state, environment);
    lua_setfenv(state, -2);
    lua_sethook(state, &StopRunawayChunk, LUA_MASKCOUNT, kScreenInstructionBudget);
    if (lua_pcall(state, 0, 0, 0) != 0)
    {
        const char* message = lua_tostring(state, -1);
        Log::Get().Printf(kLogGame, kLogError, "%s", message ? message : "error in the display settings");
        lua_pop(state, 1);
    }
    lua_sethook(state, nullptr, 0, 0);
    // Reading the values back runs unprotected: it must not meet the cap the chunk ran into.
    memory.limit = ~size_t(0);
    ReadTruth(state, "fullscreen", fullscreen);
    ReadInteger(state, "width", width);
    ReadInteger(state, "height", height);
    ReadInteger(state, "refreshrate", refreshRate);
    ReadTruth(state, "vsync", vsync);
    lua_close(state);
}

bool ScreenSettings::Read()
{
    char path[File::kMaxPath];
    if (!File::ResolvePath(kScreenFileName, path, File::kUserRoot) || !File::Exists(path))
        return false;
    File* file = File::OpenNative(path, File::kRead);
    if (file == nullptr)
        return false;
    file->SetQuiet(true);
    Array<u8> bytes(MemoryTag::Misc);
    const s64 size = file->GetSize();
    const bool read = size >= 0 && size <= s64(kMaxScreenFileSize) && File::ReadAll(bytes, file);
    delete file;
    if (!read)
    {
        Log::Get().Printf(kLogGame, kLogError, "\"%s\" cannot be read", path);
        return false;
    }
    ReadText(reinterpret_cast<const char*>(bytes.Data()), bytes.Count(), kScreenFileName);
    return true;
}

void ScreenSettings::Format(char* out, u32 size) const
{
    std::snprintf(out, size, "fullscreen = %s\nwidth = %d\nheight = %d\nrefreshrate = %d\nvsync = %s\n",
                  fullscreen ? "true" : "false", width, height, refreshRate, vsync ? "true" : "false");
}

void ScreenSettings::Write() const
{
    char path[File::kMaxPath];
    if (!File::ResolvePath(kScreenFileName, path, File::kUserRoot))
        return;
    File* file = File::OpenNative(path, File::kCreate | File::kTruncate | File::kWrite);
    if (file == nullptr)
        return;
    char text[256];
    Format(text, sizeof(text));
    u32 length = 0;
    while (text[length] != 0)
        ++length;
    (void)file->Write(text, length);
    delete file;
}
