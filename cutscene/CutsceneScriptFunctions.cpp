/*
 * Binds the cutscene system to Lua: a table pairs script names with C functions, and registration
 * appends it to the Cutscenes library once. The functions read their arguments through small
 * helpers (a count check, a checked object cast, a path turned into a resource handle) and then
 * work on the CutsceneManager, on the Cutscene behind a CutsceneRef or on the preview flag. A
 * script gets a ref from a path and hands it to the functions that take one. The C return value is
 * the number of results left on the Lua stack, so 0 gives the script no value.
 */
#include "cutscene/CutsceneScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutscenePreview.h"
#include "cutscene/CutsceneTimeline.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "sim/Entity.h"
#include "world/Domain.h"

#include <lua.hpp>

// Every function checks its arguments itself: a wrong count, a path that names no cutscene, an
// argument that is not a live CutsceneRef or a missing manager returns nothing and changes
// nothing, and no script error is raised.

namespace
{
// Null until Cutscene_SetStartingHook installs one. PlayCutsceneScript calls it;
// StartCutsceneScript starts its ref without it.
void (*s_startingHook)(CutsceneRef* cutscene) = nullptr;

// Both bounds are included. An explicit nil counts as an argument: f(ref) has one and f(ref, nil)
// has two.
bool ArgCountIn(lua_State* state, int least, int most)
{
    const int count = lua_gettop(state);
    return count >= least && count <= most;
}

// The reflected object of a script argument of the class (or one below it), or null for anything
// else (nil, another object, an object already gone).
template <class T>
T* ObjectArg(lua_State* state, int index)
{
    RTTIObject* object = nullptr;
    // Wrapped objects reach C as Lua tables, so any other type is refused before the pointer is
    // read.
    if (lua_type(state, index) != LUA_TTABLE || !Lua::GetWrappedPointer(index, state, object))
        return nullptr;
    // The cast is static and checks nothing itself; the class test before it is what makes it
    // valid. Without the test, a script could pass an Entity where a Domain is expected.
    return object != nullptr && RTTIType::IsKindOf(object->GetType(), T::StaticType()) ? static_cast<T*>(object)
                                                                                       : nullptr;
}

// A live ref with its playing copy.
CutsceneRef* RefArg(lua_State* state, int index)
{
    // A ref without an instance is refused here, so callers may use ref->instance without a test.
    // Functions that must still answer for such a ref call ObjectArg directly.
    CutsceneRef* ref = ObjectArg<CutsceneRef>(state, index);
    return ref != nullptr && ref->instance != nullptr ? ref : nullptr;
}

Cutscene* InstanceArg(lua_State* state, int index)
{
    CutsceneRef* ref = RefArg(state, index);
    return ref != nullptr ? ref->instance : nullptr;
}

// The resource handle of a cutscene path; invalid for anything else.
u32 CutsceneHandleArg(lua_State* state, int index)
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName("Cutscene");
    // Comparing the type with LUA_TSTRING also refuses numbers, which lua_tostring would otherwise
    // turn into text.
    if (lua_type(state, index) != LUA_TSTRING || type == nullptr)
        return RsHandleWord::kNull;
    return RsHandleWord::FromName(lua_tostring(state, index), type);
}

// Returns the result count of 1, so that a script function can return this call directly.
int PushBool(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

// StartCutscene and LoadAndPauseCutscene: (path [, loadNow]) -> ref, or nil for a path that gives
// no cutscene.
int CreateRef(lua_State* state, bool start)
{
    if (!ArgCountIn(state, 1, 2))
        return 0;
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager == nullptr)
        return 0;
    const u32 handle = CutsceneHandleArg(state, 1);
    CutsceneRef* ref = RsHandleWord::IsValid(handle) ? manager->CreateCutsceneRef(handle, Lua::GetBool(state, 2)) : nullptr;
    if (ref == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    // This is the only difference between the two script functions that call CreateRef: without
    // start the ref comes back unstarted, and PlayCutscene can start it later.
    if (start)
        manager->StartCutsceneRef(ref);
    Lua::PushRTTIObject(state, ref);
    return 1;
}

int StartCutsceneScript(lua_State* state) { return CreateRef(state, true); }
int LoadAndPauseCutsceneScript(lua_State* state) { return CreateRef(state, false); }

int PlayCutsceneScript(lua_State* state)
{
    CutsceneManager* manager = CutsceneManager::Get();
    // The count is tested first, so no argument is read when it is wrong. A wrong count and a bad
    // ref both end as null, and one test below covers them; the other functions here use the same
    // pattern.
    CutsceneRef* ref = ArgCountIn(state, 1, 1) ? RefArg(state, 1) : nullptr;
    if (manager == nullptr || ref == nullptr)
        return 0;
    if (s_startingHook != nullptr)
        s_startingHook(ref);
    manager->StartCutsceneRef(ref);
    return 0;
}

// (ref [, immediately]) -> the chained ref, read before the stop, or nothing.
int StopCutsceneScript(lua_State* state)
{
    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* ref = ArgCountIn(state, 1, 2) ? RefArg(state, 1) : nullptr;
    if (manager == nullptr || ref == nullptr)
        return 0;
    // StopCutscene(ref) and StopCutscene(ref, nil) both stop immediately; only an explicit false
    // asks for the other kind of stop. The number 0 counts as true in Lua.
    const bool immediately = lua_isnoneornil(state, 2) || lua_toboolean(state, 2) != 0;
    // Copied out first so that the result does not depend on what the stop does to the ref.
    CutsceneRef* chained = ref->chained;
    manager->StopCutscene(ref, immediately);
    if (chained == nullptr)
        return 0;
    Lua::PushRTTIObject(state, chained);
    return 1;
}

int StopAllCutscenesScript(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->StopAllCutscenes(true);
    return 0;
}

int StopAllCutscenesInDomainScript(lua_State* state)
{
    CutsceneManager* manager = CutsceneManager::Get();
    Domain* domain = ArgCountIn(state, 1, 1) ? ObjectArg<Domain>(state, 1) : nullptr;
    // Without a valid domain nothing is stopped; a bad argument does not widen the call to all
    // cutscenes.
    if (manager != nullptr && domain != nullptr)
        manager->StopAllCutscenesInDomain(domain);
    return 0;
}

// At once, not at the next update.
int SkipAllCutscenesScript(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->SkipAllCutscenes();
    return 0;
}

int ChainCutsceneScript(lua_State* state)
{
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager == nullptr || !ArgCountIn(state, 2, 2))
        return 0;
    CutsceneRef* ref = RefArg(state, 1);
    CutsceneRef* next = RefArg(state, 2);
    // Both refs need a playing copy. If either fails the check, no chain is made and an existing
    // one stays as it was.
    if (ref != nullptr && next != nullptr)
        manager->ChainCutscene(ref, next);
    return 0;
}

int IsPlayingScript(lua_State* state)
{
    const CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* ref = ArgCountIn(state, 1, 1) ? RefArg(state, 1) : nullptr;
    // A refused argument gives no value rather than false. In a Lua condition the missing value
    // acts as nil, so it still reads as not playing.
    if (manager == nullptr || ref == nullptr)
        return 0;
    return PushBool(state, manager->IsPlaying(ref));
}

// ([ref]) -> bool: without a ref, whether a cutscene in cutscene mode plays.
int IsCutscenePlayingScript(lua_State* state)
{
    if (!ArgCountIn(state, 0, 1))
        return 0;
    const CutsceneManager* manager = CutsceneManager::Get();
    bool playing = false;
    if (manager != nullptr)
    {
        // ObjectArg lets a ref without an instance through, so IsPlaying answers for it. Anything
        // that is not a live CutsceneRef becomes null here, so IsCutscenePlaying(nil) answers the
        // same question as a call without arguments.
        CutsceneRef* ref = lua_gettop(state) == 1 ? ObjectArg<CutsceneRef>(state, 1) : nullptr;
        playing = ref != nullptr ? manager->IsPlaying(ref) : manager->IsCutsceneActive();
    }
    return PushBool(state, playing);
}

int IsCutscenePreloadedScript(lua_State* state)
{
    CutsceneRef* ref = ArgCountIn(state, 1, 1) ? ObjectArg<CutsceneRef>(state, 1) : nullptr;
    if (ref == nullptr)
        return 0;
    CutsceneTimeline* timeline = ref->instance != nullptr ? ref->instance->Timeline : nullptr;
    // A ref with no instance or no timeline has nothing left to load and answers true, so a script
    // that waits on this does not hang. The question is not passive: IsPreloaded calls Preload
    // again on commands that have not started, so repeated calls also push the loading on.
    return PushBool(state, timeline == nullptr || timeline->IsPreloaded());
}

int CutsceneAssetsLoadedScript(lua_State* state)
{
    // The ref itself gives the answer, so it needs no instance here.
    CutsceneRef* ref = ArgCountIn(state, 1, 1) ? ObjectArg<CutsceneRef>(state, 1) : nullptr;
    if (ref == nullptr)
        return 0;
    return PushBool(state, ref->AreAssetsLoaded());
}

int HasCutsceneBeenViewedScript(lua_State* state)
{
    const CutsceneManager* manager = CutsceneManager::Get();
    // Takes a path and not a ref, so a script can ask before it creates the cutscene.
    const u32 handle = ArgCountIn(state, 1, 1) ? CutsceneHandleArg(state, 1) : RsHandleWord::kNull;
    if (manager == nullptr || !RsHandleWord::IsValid(handle))
        return 0;
    return PushBool(state, manager->HasBeenViewed(handle));
}

int GetCutsceneDurationScript(lua_State* state)
{
    CutsceneRef* ref = ArgCountIn(state, 1, 1) ? RefArg(state, 1) : nullptr;
    if (ref == nullptr)
        return 0;
    lua_pushnumber(state, ref->GetDuration());
    return 1;
}

// Reads three arguments in a row: first = 2 takes indices 2, 3 and 4. With the ref at index 1 this
// is why the callers demand exactly four arguments.
vec3 Vec3Args(lua_State* state, int first)
{
    return vec3(Lua::GetFloat(state, first), Lua::GetFloat(state, first + 1), Lua::GetFloat(state, first + 2));
}

int SetOriginPositionScript(lua_State* state)
{
    Cutscene* instance = ArgCountIn(state, 4, 4) ? InstanceArg(state, 1) : nullptr;
    if (instance != nullptr)
        instance->SetOriginPosition(Vec3Args(state, 2));
    return 0;
}

int SetOriginOrientationScript(lua_State* state)
{
    Cutscene* instance = ArgCountIn(state, 4, 4) ? InstanceArg(state, 1) : nullptr;
    if (instance != nullptr)
    {
        const vec3 degrees = Vec3Args(state, 2);
        instance->SetOriginRotation(Euler(degrees.x, degrees.y, degrees.z));
    }
    return 0;
}

Entity* EntityArg(lua_State* state, int index) { return ObjectArg<Entity>(state, index); }

// (ref, role, entity): the role names the entity in this cutscene; nil (or no entity) leaves the
// role bound to none, in place of the entity it named before.
int AddNamedEntityScript(lua_State* state)
{
    Cutscene* instance = ArgCountIn(state, 3, 3) ? InstanceArg(state, 1) : nullptr;
    if (instance == nullptr || lua_type(state, 2) != LUA_TSTRING)
        return 0;
    // The role text is interned here and in GetEntityByNameScript, so equal text gives the same
    // name for binding and lookup.
    instance->BindActor(EntityArg(state, 3), Name::Intern(lua_tostring(state, 2)));
    return 0;
}

int GetEntityByNameScript(lua_State* state)
{
    Cutscene* instance = ArgCountIn(state, 2, 2) ? InstanceArg(state, 1) : nullptr;
    if (instance == nullptr || lua_type(state, 2) != LUA_TSTRING)
        return 0;
    Entity* entity = instance->FindActor(Name::Intern(lua_tostring(state, 2)));
    // Nil tells the script that the role has no entity, while a call with bad arguments gives no
    // value at all.
    if (entity == nullptr)
        lua_pushnil(state);
    else
        Lua::PushRTTIObject(state, entity);
    return 1;
}

int HideNonActorsOfTypeScript(lua_State* state)
{
    Cutscene* instance = ArgCountIn(state, 2, 2) ? InstanceArg(state, 1) : nullptr;
    // Each call adds one more name to the list of this playing copy; nothing here tests whether
    // the name is already in it.
    if (instance != nullptr && lua_type(state, 2) == LUA_TSTRING)
        instance->nonActorTypes.Add(Name::Intern(lua_tostring(state, 2)));
    return 0;
}

int LeaveNonActorsScript(lua_State* state)
{
    Cutscene* instance = ArgCountIn(state, 2, 2) ? InstanceArg(state, 1) : nullptr;
    // Only a true flag empties the list. A false one changes nothing and does not bring earlier
    // names back.
    if (instance != nullptr && Lua::GetBool(state, 2))
        instance->nonActorTypes.Resize(0);
    return 0;
}

// Kept for the scripts that call it: it checks its argument and changes nothing (LeaveNonActors
// empties the list).
int ClearAllNonActorTypesScript(lua_State* state)
{
    (void)(ArgCountIn(state, 1, 1) ? InstanceArg(state, 1) : nullptr);
    return 0;
}

// The instance flags that a (ref, flag) call sets.
template <bool Cutscene::*Flag>
int SetInstanceFlagScript(lua_State* state)
{
    // The member pointer is a template argument, so each flag gets a function of its own with the
    // plain signature Lua needs. The table can then name the flag in place, as in
    // SetInstanceFlagScript<&Cutscene::DisableHUD>.
    Cutscene* instance = ArgCountIn(state, 2, 2) ? InstanceArg(state, 1) : nullptr;
    if (instance != nullptr)
        instance->*Flag = Lua::GetBool(state, 2);
    return 0;
}

int ForceCutsceneModeScript(lua_State* state)
{
    Cutscene* instance = ArgCountIn(state, 1, 1) ? InstanceArg(state, 1) : nullptr;
    // Works one way: no function in this table sets CutsceneMode back to false.
    if (instance != nullptr)
        instance->CutsceneMode = true;
    return 0;
}

int SetCutscenePlayForeverScript(lua_State* state)
{
    Cutscene* instance = ArgCountIn(state, 1, 1) ? InstanceArg(state, 1) : nullptr;
    if (instance != nullptr)
    {
        // Clears skippable along with setting playForever, and leaves Unskippable alone. No
        // function in this table sets skippable to true again.
        instance->playForever = true;
        instance->skippable = false;
    }
    return 0;
}

int SetCutsceneCanNeverBeSkippedScript(lua_State* state)
{
    Cutscene* instance = ArgCountIn(state, 1, 1) ? InstanceArg(state, 1) : nullptr;
    if (instance != nullptr)
    {
        // Sets the lasting Unskippable flag as well as clearing skippable, which is the difference
        // from SetCutscenePlayForeverScript.
        instance->Unskippable = true;
        instance->skippable = false;
    }
    return 0;
}

int SetCutsceneDomainScript(lua_State* state)
{
    Cutscene* instance = ArgCountIn(state, 2, 2) ? InstanceArg(state, 1) : nullptr;
    // A nil or invalid domain is not refused here: it stores null and so takes away the domain the
    // cutscene had.
    if (instance != nullptr)
        instance->domain = ObjectArg<Domain>(state, 2);
    return 0;
}

int OverrideAllCutsceneDomainsScript(lua_State* state)
{
    CutsceneManager* manager = CutsceneManager::Get();
    Domain* domain = ArgCountIn(state, 1, 1) ? ObjectArg<Domain>(state, 1) : nullptr;
    // Null is the value that ClearCutsceneDomainOverrideScript passes to remove the override, so
    // it is refused here; otherwise a script with a stale domain would remove the override by
    // accident.
    if (manager != nullptr && domain != nullptr)
        manager->SetDomainOverride(domain);
    return 0;
}

int ClearCutsceneDomainOverrideScript(lua_State* state)
{
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager != nullptr && lua_gettop(state) == 0)
        manager->SetDomainOverride(nullptr);
    return 0;
}

int SetCutsceneTeamTypeOverrideScript(lua_State* state)
{
    // Any other argument type leaves the present override as it is, so nil does not clear it.
    Cutscene* instance = ArgCountIn(state, 2, 2) ? InstanceArg(state, 1) : nullptr;
    // A number or an integer token of the team names.
    if (instance != nullptr && (lua_type(state, 2) == LUA_TNUMBER || lua_type(state, 2) == LUA_TLIGHTUSERDATA))
        instance->teamTypeOverride = Lua::GetInt(state, 2);
    return 0;
}

// ([flag]): on when the flag is absent or nil.
int EnableCutsceneInputScript(lua_State* state)
{
    CutsceneManager* manager = CutsceneManager::Get();
    // EnableCutsceneInput() and EnableCutsceneInput(nil) turn the input on, and
    // EnableCutsceneInput(false) turns it off. A script variable that was never set therefore
    // turns it on.
    if (manager != nullptr && ArgCountIn(state, 0, 1))
        manager->SetCutsceneInput(lua_isnoneornil(state, 1) || lua_toboolean(state, 1) != 0);
    return 0;
}

int IsInPreviewModeScript(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    const CutsceneHelpers* helpers = CutsceneHelpers::Get();
    // Without a helpers object the answer is false, not a missing value.
    return PushBool(state, helpers != nullptr && helpers->preview);
}

// The strings are the names scripts call, so changing one breaks those scripts, while the C
// functions can be renamed freely. A name need not match the field it sets: ShutPlayerUp sets
// silencePlayers.
const ScriptFunctionEntry kCutscenesEntries[] = {
    {"StopAllCutscenes", &StopAllCutscenesScript},
    {"StartCutscene", &StartCutsceneScript},
    {"SkipAllCutscenes", &SkipAllCutscenesScript},
    {"IsCutscenePlaying", &IsCutscenePlayingScript},
    {"LoadAndPauseCutscene", &LoadAndPauseCutsceneScript},
    {"PlayCutscene", &PlayCutsceneScript},
    {"StopCutscene", &StopCutsceneScript},
    {"StopAllCutscenesInDomain", &StopAllCutscenesInDomainScript},
    {"ChainCutscene", &ChainCutsceneScript},
    {"IsPlaying", &IsPlayingScript},
    {"IsCutscenePreloaded", &IsCutscenePreloadedScript},
    {"CutsceneAssetsLoaded", &CutsceneAssetsLoadedScript},
    {"HasCutsceneBeenViewed", &HasCutsceneBeenViewedScript},
    {"GetCutsceneDuration", &GetCutsceneDurationScript},
    {"SetOriginPosition", &SetOriginPositionScript},
    {"SetOriginOrientation", &SetOriginOrientationScript},
    {"AddNamedEntity", &AddNamedEntityScript},
    {"GetEntityByName", &GetEntityByNameScript},
    {"HideNonActorsOfType", &HideNonActorsOfTypeScript},
    {"LeaveNonActors", &LeaveNonActorsScript},
    {"ClearAllNonActorTypes", &ClearAllNonActorTypesScript},
    {"ShutPlayerUp", &SetInstanceFlagScript<&Cutscene::silencePlayers>},
    {"DetachPlayer", &SetInstanceFlagScript<&Cutscene::detachPlayers>},
    {"ForceCutsceneMode", &ForceCutsceneModeScript},
    {"SetCutscenePlayForever", &SetCutscenePlayForeverScript},
    {"SetCutsceneCanNeverBeSkipped", &SetCutsceneCanNeverBeSkippedScript},
    {"SetCutsceneDisableAmbientMusic", &SetInstanceFlagScript<&Cutscene::DisableAmbientMusic>},
    {"SetDisableHUD", &SetInstanceFlagScript<&Cutscene::DisableHUD>},
    {"SetCutsceneDestroyHotrods", &SetInstanceFlagScript<&Cutscene::destroyHotrods>},
    {"SetCutsceneDomain", &SetCutsceneDomainScript},
    {"OverrideAllCutsceneDomains", &OverrideAllCutsceneDomainsScript},
    {"ClearCutsceneDomainOverride", &ClearCutsceneDomainOverrideScript},
    {"SetCutsceneTeamTypeOverride", &SetCutsceneTeamTypeOverrideScript},
    {"EnableCutsceneInput", &EnableCutsceneInputScript},
    {"IsInPreviewMode", &IsInPreviewModeScript},
};
} // namespace

void Cutscene_RegisterScriptFunctions()
{
    // The flag is never cleared, so the table is appended once however often this is called.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Cutscenes, kCutscenesEntries);
    CutscenePreview::RegisterScriptFunctions();
}

void Cutscene_SetStartingHook(void (*hook)(CutsceneRef* cutscene))
{
    // There is a single slot: a new hook replaces the earlier one, and null removes it.
    s_startingHook = hook;
}
