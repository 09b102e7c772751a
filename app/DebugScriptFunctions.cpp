#include "app/DebugScriptFunctions.h"

#include "app/GameApp.h"
#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/Thread.h"

#include <lua.hpp>

#include <cmath>
#include <csignal>

// The "debug" functions over state this folder owns. Each checks its own argument count and
// answers nothing, changing nothing, outside it; none raises a script error.

namespace
{
constexpr size_t kWastedBlockSize = 1024;

// The value Trace and TestTrace print: a string, or a number as Lua writes it; anything else
// has no text and prints nothing.
const char* TraceText(lua_State* state, int index)
{
    const int type = lua_type(state, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return nullptr;
    return lua_tostring(state, index);
}

void PrintTrace(u32 channel, s32 level, const char* text)
{
    // A channel outside the log's table is dropped rather than read past its end.
    if (text == nullptr || channel >= kLogChannelCount)
        return;
    Log::Get().Printf(channel, level, "%s", text);
}

// Trace(text), Trace(channel, text), Trace(channel, level, text); enumeration values or numbers.
int Trace(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 1 || count > 3)
        return 0;
    const u32 channel = count >= 2 ? u32(Lua::GetInt(state, 1)) : u32(kLogLua);
    const s32 level = count == 3 ? Lua::GetInt(state, 2) : s32(kLogTrace);
    PrintTrace(channel, level, TraceText(state, count));
    return 0;
}

// TestTrace(text) or TestTrace(level, text), on the default channel.
int TestTrace(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 1 || count > 2)
        return 0;
    const s32 level = count == 2 ? Lua::GetInt(state, 1) : s32(kLogTrace);
    PrintTrace(kLogDefault, level, TraceText(state, count));
    return 0;
}

// Channel 30 sets every channel; any other channel outside the table changes nothing.
int SetOutputLevel(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    const s32 channel = Lua::GetInt(state, 1);
    if (channel < 0 || channel > s32(kLogAllChannels))
        return 0;
    Log::Get().SetThreshold(u32(channel), Lua::GetInt(state, 2));
    return 0;
}

// Faults the main thread only when the configuration asks for it (test.allowTestSegFault), so a
// stray console line cannot end a session; otherwise it says why it did nothing.
int TestSegFault(lua_State*)
{
    const GameApp* app = static_cast<const GameApp*>(LWApp::Get());
    if (app == nullptr || !app->GetSettings().test.allowTestSegFault)
    {
        Log::Get().Printf(kLogLua, kLogWarning, "TestSegFault: test.allowTestSegFault is off; no fault raised");
        return 0;
    }
    std::raise(SIGSEGV);
    return 0;
}

// Seconds, 1 by default; 0 offers the processor to another ready thread and returns at once.
int Sleep(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 0, 1))
        return 0;
    const double seconds = Lua::IsArgGiven(state, 1) ? lua_tonumber(state, 1) : 1.0;
    const double ms = std::trunc(seconds * 1000.0);
    // Negative and unrepresentable waits become the yield of 0.
    Thread::Sleep(ms > 0.0 && ms < 4294967295.0 ? u32(ms) : 0u);
    return 0;
}

int DebugRenderSetGroupEnabled(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    DebugScriptState::Get().SetRenderGroupEnabled(Lua::GetInt(state, 1), lua_toboolean(state, 2) != 0);
    return 0;
}

int DebugRenderGetGroupEnabled(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    lua_pushboolean(state, DebugScriptState::Get().IsRenderGroupEnabled(Lua::GetInt(state, 1)) ? 1 : 0);
    return 1;
}

Name TagArg(lua_State* state)
{
    Name tag;
    Lua::GetNameArg(state, 1, tag);
    return tag;
}

int DebugRenderGetTagEnabled(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const bool enabled = DebugScriptState::Get().IsRenderTagEnabled(TagArg(state));
    lua_pushboolean(state, enabled ? 1 : 0);
    return 1;
}

int DebugRenderSetTagEnabled(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    const bool enabled = lua_toboolean(state, 2) != 0;
    DebugScriptState::Get().SetRenderTagEnabled(TagArg(state), enabled);
    return 0;
}

int DebugRenderToggleTagEnabled(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    DebugScriptState& debug = DebugScriptState::Get();
    const Name tag = TagArg(state);
    debug.SetRenderTagEnabled(tag, !debug.IsRenderTagEnabled(tag));
    return 0;
}

int SetTerrainDebugEnabled(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    DebugScriptState::Get().terrainDebug = lua_toboolean(state, 1) != 0;
    return 0;
}

int GetTerrainDebugEnabled(lua_State* state)
{
    lua_pushboolean(state, DebugScriptState::Get().terrainDebug ? 1 : 0);
    return 1;
}

int SetTerrainUpdateLockEnabled(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    DebugScriptState::Get().terrainUpdateLock = lua_toboolean(state, 1) != 0;
    return 0;
}

int GetTerrainUpdateLockEnabled(lua_State* state)
{
    lua_pushboolean(state, DebugScriptState::Get().terrainUpdateLock ? 1 : 0);
    return 1;
}

int SetTerrainDebugLevel(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    DebugScriptState::Get().terrainDebugLevel = Lua::IntegerArg(state, 1);
    return 0;
}

int CycleTerrainDebugLevel(lua_State*)
{
    DebugScriptState::Get().CycleTerrainDebugLevel();
    return 0;
}

int ProfileComponentTick(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Lua::GetNameArg(state, 1, DebugScriptState::Get().profiledComponentClass);
    return 0;
}

// This build has no profiler to start.
int StartProfiling(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 0, 2))
        return 0;
    lua_pushboolean(state, 0);
    return 1;
}

// The tools ask for element metadata that no attribute carries here.
int GetArrayElementMetadata(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    lua_pushstring(state, "");
    return 1;
}

// Allocate(count, single = false)
int Allocate(lua_State* state)
{
    if (!Lua::ArgCountIn(state, 1, 2))
        return 0;
    (void)DebugScriptState::Get().WasteMemory(Lua::IntegerArg(state, 1), Lua::OptionalBoolArg(state, 2, false));
    return 0;
}

int FreeWastedMemory(lua_State*)
{
    DebugScriptState::Get().FreeWastedMemory();
    return 0;
}

// The memory and asset tracing functions of a development build: their arguments are read, and
// nothing is traced or reported here.
template <int Most>
int ReadArgumentsOnly(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count > Most)
        return 0;
    for (int i = 1; i <= count; ++i)
        (void)lua_tostring(state, i);
    return 0;
}

const ScriptFunctionEntry kDebugEntries[] = {
    {"TestSegFault", &TestSegFault},
    {"Sleep", &Sleep},
    {"DebugRender_SetGroupEnabled", &DebugRenderSetGroupEnabled},
    {"DebugRender_GetGroupEnabled", &DebugRenderGetGroupEnabled},
    {"DebugRender_GetTagEnabled", &DebugRenderGetTagEnabled},
    {"DebugRender_SetTagEnabled", &DebugRenderSetTagEnabled},
    {"DebugRender_ToggleTagEnabled", &DebugRenderToggleTagEnabled},
    {"SetBreakAlloc", &ReadArgumentsOnly<3>},
    {"GetArrayElementMetadata", &GetArrayElementMetadata},
    {"SetTerrainDebugEnabled", &SetTerrainDebugEnabled},
    {"GetTerrainDebugEnabled", &GetTerrainDebugEnabled},
    {"SetTerrainUpdateLockEnabled", &SetTerrainUpdateLockEnabled},
    {"GetTerrainUpdateLockEnabled", &GetTerrainUpdateLockEnabled},
    {"SetTerrainDebugLevel", &SetTerrainDebugLevel},
    {"CycleTerrainDebugLevel", &CycleTerrainDebugLevel},
    {"StartProfiling", &StartProfiling},
    {"ProfileComponentTick", &ProfileComponentTick},
    {"WatchAsset", &ReadArgumentsOnly<5>},
    {"EndResourceTracing", &ReadArgumentsOnly<1>},
    {"Allocate", &Allocate},
    {"FreeWastedMemory", &FreeWastedMemory},
    {"DumpWatchedAllocs", &ReadArgumentsOnly<1>},
    {"DumpAllocCounts", &ReadArgumentsOnly<2>},
    {"StartProfileCapture", &ReadArgumentsOnly<2>},
};

const ScriptFunctionEntry kGlobalEntries[] = {
    {"SetOutputLevel", &SetOutputLevel},
    {"TestTrace", &TestTrace},
    {"Trace", &Trace},
};
} // namespace

DebugScriptState& DebugScriptState::Get()
{
    static DebugScriptState s_state;
    return s_state;
}

void DebugScriptState::Reset()
{
    FreeWastedMemory();
    m_renderGroups = 0;
    m_renderTags.Clear();
    terrainDebug = false;
    terrainUpdateLock = false;
    terrainDebugLevel = -1;
    profiledComponentClass = Name();
}

void DebugScriptState::SetRenderGroupEnabled(s32 group, bool enabled)
{
    const u32 bit = 1u << GroupBit(group);
    m_renderGroups = (m_renderGroups & ~bit) | (enabled ? bit : 0u);
}

bool DebugScriptState::IsRenderTagEnabled(const Name& tag)
{
    return *m_renderTags.FindOrInsert(tag, false);
}

void DebugScriptState::CycleTerrainDebugLevel()
{
    ++terrainDebugLevel;
    if (terrainDebugLevel >= 4)
        terrainDebugLevel = -1;
}

u32 DebugScriptState::WasteMemory(s32 count, bool single)
{
    if (count <= 0)
        return 0;
    const u32 blocks = single ? 1u : u32(count);
    const size_t size = single ? size_t(count) * kWastedBlockSize : kWastedBlockSize;
    u32 kept = 0;
    for (; kept < blocks; ++kept)
    {
        void* block = Memory::AllocAligned(size, 16, MemoryTag::Debug);
        if (block == nullptr)
        {
            Log::Get().Printf(kLogLua, kLogWarning, "Allocate: the heap refused a block of %zu bytes", size);
            break;
        }
        m_wasted.Add(block);
    }
    return kept;
}

void DebugScriptState::FreeWastedMemory()
{
    for (void* block : m_wasted)
        Memory::Free(block);
    m_wasted.Free();
}

void App_RegisterDebugScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Debug, kDebugEntries);
    AppendScriptFunctions(ScriptLibrary::GlobalDebug, kGlobalEntries);
}
