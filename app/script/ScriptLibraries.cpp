/*
 * Fills the game's Lua state with the language's libraries, the engine's function tables and
 * global integer constants. RunOpeners walks the opener list, whose last two functions add the
 * engine's part on top of the language's. The entity iterator and the input constant publisher are
 * hooks held in file-level variables; OpenEngineLibraries reads them while it runs, so they must
 * be set before it to take part. The game state pointer is only stored here for others to fetch.
 */
#include "app/script/ScriptLibraries.h"

#include "app/script/LuaGlue.h"
#include "core/Array.h"
#include "core/Enum.h"

#include <lua.hpp>

namespace
{
struct Constant
{
    const char* name;
    s32 value;
};

// TL_Default has the same value as TL_Info, 2, so scripts cannot tell the two apart.
constexpr Constant kTraceLevels[] = {
    {"TL_Error", 0}, {"TL_Warning", 1}, {"TL_Info", 2}, {"TL_Spam", 3}, {"TL_ToolsSpam", 4}, {"TL_Default", 2},
};

// Values do not follow row order: TT_VoiceEvent is 13 but stands before TT_Render, 11. No row has
// 1 or 29.
constexpr Constant kTraceTypes[] = {
    {"TT_Default", 2},    {"TT_Gameplay", 3},   {"TT_SAI", 4},       {"TT_AIAvatar", 5},   {"TT_Camera", 6},
    {"TT_Physics", 7},    {"TT_Anim", 8},       {"TT_Net", 9},       {"TT_Voice", 10},     {"TT_VoiceEvent", 13},
    {"TT_Render", 11},    {"TT_Sound", 12},     {"TT_Lua", 14},      {"TT_Sim", 15},       {"TT_Resource", 16},
    {"TT_Streaming", 17}, {"TT_Messaging", 18}, {"TT_Particle", 19}, {"TT_Collada", 20},   {"TT_Verlet", 21},
    {"TT_Gui", 22},       {"TT_Munge", 23},     {"TT_Input", 24},    {"TT_DebugEvent", 0}, {"TT_SPU", 25},
    {"TT_Tile", 26},      {"TT_Edit", 27},      {"TT_Leap", 28},     {"TT_All", 30},
};

// Values 0 to 30 occur once each, though RG_Annotations (22) and RG_Sim (23) stand out of
// sequence.
constexpr Constant kRenderGroups[] = {
    {"RG_None", 0},
    {"RG_Misc", 1},
    {"RG_Collision", 2},
    {"RG_CollisionAABB", 3},
    {"RG_CollisionBVHQuery", 4},
    {"RG_CollisionNormals", 5},
    {"RG_TerrainCollision", 6},
    {"RG_DynamicCollision", 7},
    {"RG_NonEntityCollision", 8},
    {"RG_CollisionQuery", 9},
    {"RG_Locator", 10},
    {"RG_Annotations", 22},
    {"RG_TriggerVolume", 11},
    {"RG_Gameplay", 12},
    {"RG_Melee", 13},
    {"RG_Navigation", 14},
    {"RG_ObstacleAvoidance", 15},
    {"RG_Vehicle", 16},
    {"RG_Sim", 23},
    {"RG_ContinuousWorld", 17},
    {"RG_Squads", 18},
    {"RG_TargetRating", 19},
    {"RG_Camera", 20},
    {"RG_NavigationSystem", 21},
    {"RG_SoundEnvironment", 24},
    {"RG_SoundEmitter", 25},
    {"RG_SoundInstance", 26},
    {"RG_SoundVoice", 27},
    {"RG_Effects", 28},
    {"RG_PointLights", 29},
    {"RG_ProjectedLights", 30},
};

constexpr Constant kEntityGroups[] = {
    {"EG_Players", 1},  {"EG_LocalPlayerOnly", 0}, {"EG_Characters", 2},
    {"EG_Vehicles", 3}, {"EG_Squads", 4},          {"EG_Units", 5},
    {"EG_Misc", 6},     {"EG_Fixed", 7},           {"EG_TransformOnly", 8},
};

// Two independent sets share this table, so numbers repeat across the prefixes: 2 is both
// RM_Playback and INPUTSTREAM_Lua.
constexpr Constant kRecordModes[] = {
    {"RM_Disabled", 0},
    {"RM_Record", 1},
    {"RM_Playback", 2},
    {"INPUTSTREAM_Realtime", 0},
    {"INPUTSTREAM_Deterministic", 1},
    {"INPUTSTREAM_Lua", 2},
    {"INPUTSTREAM_LuaAll", 3},
};

constexpr Constant kDebugTexts[] = {
    {"kDEBUGTEXT_None", 0},           {"kDEBUGTEXT_Graphics", 1},
    {"kDEBUGTEXT_Sound", 2},          {"kDEBUGTEXT_Memory", 3},
    {"kDEBUGTEXT_Profiler", 4},       {"kDEBUGTEXT_Tile", 5},
    {"kDEBUGTEXT_PlayerPosition", 6}, {"kDEBUGTEXT_Camera", 7},
    {"kDEBUGTEXT_Climate", 8},        {"kDEBUGTEXT_AudioEnv", 9},
    {"kDEBUGTEXT_MiniMap", 10},       {"kDEBUGTEXT_Clump", 11},
    {"kDEBUGTEXT_Cutscenes", 12},     {"kDEBUGTEXT_Flash", 13},
    {"kDEBUGTEXT_Encounter", 14},     {"kDEBUGTEXT_Io", 15},
    {"kDEBUGTEXT_SAI", 16},           {"kDEBUGTEXT_Net", 17},
    {"kDEBUGTEXT_RsrcPoolMem", 18},   {"kDEBUGTEXT_RsrcPoolFragmentation", 19},
};

// The libraries the opener registers first, in order.
constexpr ScriptLibrary kOpenerLibraries[] = {
    ScriptLibrary::App,    ScriptLibrary::Test,    ScriptLibrary::Input,   ScriptLibrary::Game,
    ScriptLibrary::Dialog, ScriptLibrary::Rs,      ScriptLibrary::Debug,   ScriptLibrary::Anim,
    ScriptLibrary::Sound,  ScriptLibrary::Music,   ScriptLibrary::Domain,  ScriptLibrary::Hud,
    ScriptLibrary::Setup,  ScriptLibrary::Profile, ScriptLibrary::Session, ScriptLibrary::Cutscenes,
    ScriptLibrary::Sg,
};

const luaL_Reg kGlobalExtras[] = {
    {"print", &Lua::Print},
    {"loadfile", &Lua::LoadFile},
    {nullptr, nullptr},
};

// OpenGlobalExtras has to come after luaopen_base, which would otherwise put the language's own
// print and loadfile back over the engine's.
const Lua::Opener kGameOpeners[] = {
    {"", &luaopen_base},
    {LUA_LOADLIBNAME, &luaopen_package},
    {LUA_TABLIBNAME, &luaopen_table},
    {LUA_STRLIBNAME, &luaopen_string},
    {LUA_MATHLIBNAME, &luaopen_math},
    {LUA_DBLIBNAME, &luaopen_debug},
    {"", &Lua::OpenGlobalExtras},
    {"", &Lua::OpenEngineLibraries},
    {nullptr, nullptr},
};

LuaCFunction s_entityIterator = nullptr;
Lua::ConstantPublisher s_inputConstants = nullptr;
lua_State* s_gameState = nullptr;

template <size_t N>
void Publish(lua_State* state, const Constant (&constants)[N])
{
    for (const Constant& constant : constants)
        Lua::SetGlobalInt(state, constant.name, constant.value);
}

// Every enumerator of every registered enumeration. The arrays are gone before a Lua call
// could raise an error (only memory errors can, and the state then panics anyway).
void PublishEnumerations(lua_State* state)
{
    Array<const char*> names(MemoryTag::Lua);
    Array<s32> values(MemoryTag::Lua);
    // The two arrays run in step: names[i] belongs to values[i].
    Enum::GetAllEntries(names, values);
    for (u32 i = 0; i < names.Count(); ++i)
        Lua::SetGlobalInt(state, names[i], values[i]);
}
} // namespace

const Lua::Opener* Lua::GetGameOpeners()
{
    return kGameOpeners;
}

void Lua::RunOpeners(lua_State* state, const Opener* openers)
{
    // The null function ends the list; the name is not looked at.
    for (const Opener* opener = openers; opener->function != nullptr; ++opener)
    {
        lua_pushcfunction(state, opener->function);
        lua_pushstring(state, opener->name);
        // Asking for 0 results drops any library table an opener returns, so the stack is level
        // again after each round.
        lua_call(state, 1, 0);
    }
}

int Lua::OpenGlobalExtras(lua_State* state)
{
    // The base library has already recorded the global table as "_G", so luaL_register adds to
    // that table instead of making a new one. It leaves the table on the stack, hence the pop.
    luaL_register(state, "_G", kGlobalExtras);
    lua_pop(state, 1);
    return 0;
}

int Lua::OpenEngineLibraries(lua_State* state)
{
    for (ScriptLibrary library : kOpenerLibraries)
    {
        // Lua takes the entries present at this moment, so owners must have appended theirs
        // before; a function appended later is not added by this call.
        GetScriptTable(library).Register(state);
        lua_pop(state, 1);
    }

    // Enumerators go first, so a constant from the tables below replaces an enumerator of the same
    // name.
    PublishEnumerations(state);
    Publish(state, kTraceLevels);
    Publish(state, kTraceTypes);
    Publish(state, kRenderGroups);
    Publish(state, kEntityGroups);

    GetScriptTable(ScriptLibrary::Rtti).Register(state);
    lua_getfield(state, -1, "IterEntities");
    // A missing entry reads as nil and fails this test, so the library then stays as it was
    // registered.
    if (lua_iscfunction(state, -1) && s_entityIterator != nullptr)
    {
        // The stack goes from library, function to library, then library, iterator.
        // lua_pushcclosure pops the iterator into upvalue 1 and pushes the closure, which leaves
        // the library at -2 for lua_setfield.
        lua_CFunction function = lua_tocfunction(state, -1);
        lua_pop(state, 1);
        lua_pushcfunction(state, s_entityIterator);
        lua_pushcclosure(state, function, 1);
        lua_setfield(state, -2, "IterEntities");
    }
    else
    {
        lua_pop(state, 1);
    }
    // Both branches end with only the library table left to remove.
    lua_pop(state, 1);

    // Registered under "_G", these functions become plain globals and not fields of a library
    // table.
    GetScriptTable(ScriptLibrary::GlobalDebug).Register(state, "_G");
    lua_pop(state, 1);

    PublishInputConstants(state);
    Publish(state, kRecordModes);
    return 0;
}

void Lua::PublishDebugTextConstants(lua_State* state)
{
    Publish(state, kDebugTexts);
}

void Lua::SetEntityIterator(LuaCFunction iterator)
{
    // Affects only libraries opened afterwards; an IterEntities that is already bound keeps its
    // old iterator.
    s_entityIterator = iterator;
}

LuaCFunction Lua::GetEntityIterator()
{
    return s_entityIterator;
}

void Lua::SetInputConstantPublisher(ConstantPublisher publisher)
{
    s_inputConstants = publisher;
}

void Lua::PublishInputConstants(lua_State* state)
{
    // Without a publisher this does nothing, so it can be called before the input layer is set up.
    if (s_inputConstants != nullptr)
        s_inputConstants(state);
}

lua_State* Lua::GetGameState()
{
    return s_gameState;
}

void Lua::SetGameState(lua_State* state)
{
    // Only the pointer is stored; the state is neither opened nor closed here, and null clears it.
    s_gameState = state;
}
