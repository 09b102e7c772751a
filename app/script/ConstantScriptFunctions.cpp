/*
 * Binds a table of script names to small Lua C functions that answer nothing, true or false, so
 * scripts can call those names without any work being done. Script_RegisterConstantFunctions walks
 * the table and passes each row to AppendScriptFunction. The functions share no state and touch
 * only the Lua stack. What each returns to Lua is its number of results, so 0 gives the script no
 * value, which reads as nil in an expression.
 */
#include "app/script/ScriptRegistration.h"

#include "app/script/ScriptFunctionTable.h"

#include <lua.hpp>

// Script functions whose whole body is a constant answer, whatever their names suggest: they
// stand where this build has nothing to do.

namespace
{
// Takes any number of arguments; Lua discards them when the function returns.
int DoNothing(lua_State*)
{
    return 0;
}

// Reads a lone argument as text (the function's only trace of its purpose) and answers nothing.
int ReadTextArgument(lua_State* state)
{
    // Two arguments, or none, are left unread. The text itself is dropped, so a call has no
    // visible result either way.
    if (lua_gettop(state) == 1)
        (void)lua_tostring(state, 1);
    return 0;
}

int TrueWithoutArguments(lua_State* state)
{
    // The count includes explicit nils: InNorthAmerica() answers true, but InNorthAmerica(nil) has
    // a count of 1 and answers nothing, which a condition takes as false.
    if (lua_gettop(state) != 0)
        return 0;
    lua_pushboolean(state, 1);
    return 1;
}

int FalseWithoutArguments(lua_State* state)
{
    // With an argument the script gets no value instead of false. Both fail a condition, but
    // isVideoPaused(1) == false compares nil with false and is itself false.
    if (lua_gettop(state) != 0)
        return 0;
    lua_pushboolean(state, 0);
    return 1;
}

// Unlike FalseWithoutArguments, this ignores the argument count, so IsPS3(1, 2) still answers
// false.
int AlwaysFalse(lua_State* state)
{
    lua_pushboolean(state, 0);
    return 1;
}

// One script name in one library. Names are string literals, so the pointers stay valid after
// registration.
struct Entry
{
    ScriptLibrary library;
    const char* name;
    LuaCFunction function;
};

// The choice of function also fixes how a name treats arguments: App's IsSystemUIActive answers
// false to every call, while Profile's IsSysUIActive does so only when called with none. A new
// constant name needs just a row here.
const Entry kEntries[] = {
    {ScriptLibrary::App, "LoadLevelLookDev", &DoNothing},
    {ScriptLibrary::App, "LoadCombatTestLevel", &DoNothing},
    {ScriptLibrary::App, "ShowAchievements", &DoNothing},
    {ScriptLibrary::App, "ReturnToArcade", &DoNothing},
    {ScriptLibrary::App, "InNorthAmerica", &TrueWithoutArguments},
    {ScriptLibrary::App, "IsSystemUIActive", &AlwaysFalse},
    {ScriptLibrary::App, "ToggleDebugUI", &DoNothing},
    {ScriptLibrary::App, "HideDebugUI", &DoNothing},

    {ScriptLibrary::Debug, "DefaultToLocal", &FalseWithoutArguments},
    {ScriptLibrary::Debug, "EnableLeet", &DoNothing},
    {ScriptLibrary::Debug, "RsLogLabel", &ReadTextArgument},
    {ScriptLibrary::Debug, "PrintStackTrace", &DoNothing},
    {ScriptLibrary::Debug, "PrintLocalVariables", &DoNothing},
    {ScriptLibrary::Debug, "TestAssert", &DoNothing},
    {ScriptLibrary::Debug, "TestErrorMessage", &DoNothing},
    {ScriptLibrary::Debug, "DumpContext", &DoNothing},
    {ScriptLibrary::Debug, "DumpComponentAccess", &DoNothing},
    {ScriptLibrary::Debug, "DRR", &DoNothing},
    {ScriptLibrary::Debug, "StopProfiling", &DoNothing},
    {ScriptLibrary::Debug, "ClearWatchedAssets", &DoNothing},
    {ScriptLibrary::Debug, "AssetInfo", &DoNothing},
    {ScriptLibrary::Debug, "BeginResourceTracing", &DoNothing},
    {ScriptLibrary::Debug, "ReloadRenderAssets", &DoNothing},
    {ScriptLibrary::Debug, "DumpUsedAssets", &DoNothing},
    {ScriptLibrary::Debug, "QueryMemoryStatistics", &DoNothing},
    {ScriptLibrary::Debug, "StopProfileCapture", &DoNothing},
    {ScriptLibrary::Debug, "DumpBulletFrame", &DoNothing},
    {ScriptLibrary::Debug, "TraceTextures", &DoNothing},

    {ScriptLibrary::GlobalDebug, "GenerateMemoryDump", &ReadTextArgument},

    {ScriptLibrary::Frontend, "IsReleaseBuild", &TrueWithoutArguments},
    {ScriptLibrary::Frontend, "DebugStartInstall", &DoNothing},
    {ScriptLibrary::Frontend, "ClearOverlays", &DoNothing},
    {ScriptLibrary::Frontend, "GetInitialSysUI", &FalseWithoutArguments},
    {ScriptLibrary::Frontend, "ShowSaveIcon", &DoNothing},
    {ScriptLibrary::Frontend, "ExitGameToArcade", &DoNothing},

    {ScriptLibrary::Flash, "runVideo", &DoNothing},
    {ScriptLibrary::Flash, "isVideoPaused", &FalseWithoutArguments},
    {ScriptLibrary::Flash, "setBlurBackBuffer", &DoNothing},
    {ScriptLibrary::Flash, "stopVideo", &DoNothing},
    {ScriptLibrary::Flash, "isVideoDone", &TrueWithoutArguments},
    {ScriptLibrary::Flash, "pauseVideo", &DoNothing},
    {ScriptLibrary::Flash, "videoEnableLoadBalancedIO", &DoNothing},

    {ScriptLibrary::Game, "RestoreLastCheckpoint", &DoNothing},
    {ScriptLibrary::Game, "RequestCheckpointLoad", &DoNothing},
    {ScriptLibrary::Game, "RecordCheckpoint", &DoNothing},
    {ScriptLibrary::Game, "IsDesktopPlatform", &TrueWithoutArguments},
    {ScriptLibrary::Game, "GetDevBuild", &AlwaysFalse},
    {ScriptLibrary::Game, "GetDebugBuild", &AlwaysFalse},
    {ScriptLibrary::Game, "ForceCoRequirements", &DoNothing},
    {ScriptLibrary::Game, "UnforceCoRequirements", &DoNothing},
    {ScriptLibrary::Game, "PrintCompanions", &DoNothing},
    {ScriptLibrary::Game, "PrintObjectives", &DoNothing},
    {ScriptLibrary::Game, "ForceTransformationCutscene", &DoNothing},
    {ScriptLibrary::Game, "TrackingCameraTest", &DoNothing},

    {ScriptLibrary::Profile, "IsSysUIActive", &FalseWithoutArguments},
    {ScriptLibrary::Profile, "AreAdvancedVideoOptionsAllowed", &TrueWithoutArguments},

    {ScriptLibrary::Sg, "TraceActiveParticleSystems", &DoNothing},

    {ScriptLibrary::Battle, "IsPS3", &AlwaysFalse},
};
} // namespace

// Rows are appended in table order. Nothing here remembers an earlier run, so each call passes the
// whole table again.
void Script_RegisterConstantFunctions()
{
    for (const Entry& entry : kEntries)
        AppendScriptFunction(entry.library, entry.name, entry.function);
}
