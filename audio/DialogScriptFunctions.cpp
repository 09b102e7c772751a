/*
 * Lets Lua scripts drive the voices of entities. The functions resolve their script arguments to a
 * CoVoice, names and resources, then call the voice or its dialogue set table. Where a call takes
 * both a set name and a resource, the table is searched by name first, and the resource is
 * resolved only for a set it does not hold. RegisterDialogScriptFunctions puts the functions into
 * the script libraries, while CoVoice::LuaMethods hands out the method that scripts call on a
 * voice itself.
 */
#include "audio/DialogScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "audio/AudioScriptArgs.h"
#include "audio/CoVoice.h"
#include "audio/DialogSets.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "sim/Entity.h"

#include <lua.hpp>

// Every function checks its argument count first and returns nothing when it differs. No C++
// object with a destructor is alive while an argument reader may raise a Lua error.

namespace
{
constexpr u32 kTokenBuffer = 129; // a resource name's first token, at most 128 characters

// The entity at index (a nil is an argument error when reported; a name of no entity is not),
// then its voice; null when either is missing. `found` says whether the entity was.
CoVoice* VoiceArg(lua_State* state, int index, bool nilReported, bool* found = nullptr)
{
    const bool nil = lua_isnil(state, index);
    if (nil && !nilReported)
    {
        if (found != nullptr)
            *found = false;
        return nullptr;
    }
    // A nil gets this far only when nilReported is set, so the last argument is true just for a
    // nil that the caller wants reported.
    RTTIObject* object = Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), nil);
    // An object that is no Entity casts to null and counts as not found, the same as a name that
    // matches nothing.
    Entity* entity = DynamicCast<Entity>(object);
    if (found != nullptr)
        *found = entity != nullptr;
    return CoVoice::Find(entity);
}

using AudioScript::CountIn;
using AudioScript::NameArg;

// Gives the handle word for a resource named by a script string, built from the name and the
// type's descriptor. A null or empty token gives kNone, which the callers catch with IsValid. The
// text may lie in the local buffer, so it is used up before the return.
u32 ResourceArg(lua_State* state, int index, RsBuiltinType type)
{
    char token[kTokenBuffer];
    const char* name = Lua::GetStringToken(index, state, token, sizeof(token));
    if (name == nullptr || name[0] == '\0')
        return RsHandle::kNone;
    return RsHandleWord::FromName(name, &Rs_BuiltinType(type));
}

// (entity [, ignored]): the voice's operation.
template <void (CoVoice::*Operation)()>
int ChatterCall(lua_State* state)
{
    // The operation is a template argument, so each instantiation is a plain function of the
    // signature the script table holds. A second argument is accepted but not read.
    if (!CountIn(state, 1, 2))
        return 0;
    if (CoVoice* voice = VoiceArg(state, 1, true))
        (voice->*Operation)();
    return 0;
}

// The active line is left to run out.
int ShutUp(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    if (CoVoice* voice = VoiceArg(state, 1, true))
    {
        // Taken before GoIdle, so that the set completed below is the one that was playing when
        // the script called.
        DialogSetState* playing = voice->GetPlayingSet();
        voice->GoIdle();
        if (playing != nullptr)
            voice->CompleteSet(playing);
    }
    return 0;
}

int StopSpeaking(lua_State* state)
{
    if (!CountIn(state, 1, 2))
        return 0;
    CoVoice* voice = VoiceArg(state, 1, true);
    // The sound is cut unless the script says otherwise: an absent or nil second argument gives
    // true, and only an explicit false gives false. The count is tested first because index 2 may
    // not exist.
    const bool stopSound = lua_gettop(state) < 2 || lua_isnil(state, 2) || Lua::GetBool(state, 2);
    if (voice != nullptr)
        voice->StopSpeaking(stopSound);
    return 0;
}

int PlayNextLineInSet(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    bool found = false;
    CoVoice* voice = VoiceArg(state, 1, true, &found);
    // The script can tell two cases apart: no entity returns no value at all, while an entity
    // without a voice returns false below.
    if (!found)
        return 0;
    const Name type = NameArg(state, 2);
    lua_pushboolean(state, voice != nullptr && voice->PlayDialogType(type));
    return 1;
}

int ResetDialogSetLineIndex(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    CoVoice* voice = VoiceArg(state, 1, false);
    // Read before the voice is tested, so the name argument is processed even when the entity is
    // nil or has no voice.
    const Name set = NameArg(state, 2);
    if (voice != nullptr)
        if (DialogSetState* found = voice->GetSetTable().Find(set))
            found->ResetIndex();
    return 0;
}

// Arguments are entity, set name, resource. Returns nothing without a voice or a valid resource
// for a new set; otherwise a boolean, the result of TrySwitchToSet.
int PlayNextLineInSetByName(lua_State* state)
{
    if (!CountIn(state, 3, 3))
        return 0;
    CoVoice* voice = VoiceArg(state, 1, false);
    const Name set = NameArg(state, 2);
    if (voice == nullptr)
        return 0;
    DialogSetState* found = voice->GetSetTable().Find(set);
    if (found == nullptr)
    {
        // ResourceArg finishes before the reference is constructed, so an error raised while
        // reading the argument skips no destructor. Keep argument reads ahead of such objects.
        const RsRef<DialogSets> resource(RsHandle(ResourceArg(state, 3, RsBuiltinType::DialogSets)));
        if (!resource.IsValid())
            return 0;
        found = voice->GetSetTable().Add(resource, set);
    }
    lua_pushboolean(state, voice->TrySwitchToSet(found, set, false));
    return 1;
}

int AddDialogSetByName(lua_State* state)
{
    if (!CountIn(state, 3, 3))
        return 0;
    CoVoice* voice = VoiceArg(state, 1, false);
    const Name set = NameArg(state, 2);
    // A set name already in the table is left as it is: a second call with another resource does
    // not replace it.
    if (voice == nullptr || voice->GetSetTable().Find(set) != nullptr)
        return 0;
    const RsRef<DialogSets> resource(RsHandle(ResourceArg(state, 3, RsBuiltinType::DialogSets)));
    if (resource.IsValid())
        (void)voice->GetSetTable().Add(resource, set);
    return 0;
}

int SetChatterDialogSet(lua_State* state)
{
    if (!CountIn(state, 3, 3))
        return 0;
    CoVoice* voice = VoiceArg(state, 1, false);
    const Name set = NameArg(state, 2);
    if (voice == nullptr)
        return 0;
    // The chatter set is changed only once the table is known to hold the name; if loading fails,
    // the voice keeps its former chatter set.
    bool known = voice->GetSetTable().Find(set) != nullptr;
    if (!known)
    {
        const RsRef<DialogSets> resource(RsHandle(ResourceArg(state, 3, RsBuiltinType::DialogSets)));
        known = resource.IsValid() && voice->GetSetTable().Add(resource, set) != nullptr;
    }
    if (known)
        voice->SetChatterSet(set);
    return 0;
}

int SetGenericReactionsFor(lua_State* state)
{
    if (!CountIn(state, 2, 2))
        return 0;
    CoVoice* voice = VoiceArg(state, 1, false);
    // The last argument read, since from here on a reference with a destructor is alive.
    const RsRef<DialogReactionSets> resource(RsHandle(ResourceArg(state, 2, RsBuiltinType::DialogReactionSets)));
    if (voice != nullptr && resource.IsValid())
        voice->GetSetTable().SetReactionResource(resource);
    return 0;
}

// Arguments are entity, dialogue type, resource and an optional set name. With a name the type is
// mapped to that set; without one its mapping is removed.
int SetDialogSetForDialogType(lua_State* state)
{
    if (!CountIn(state, 3, 4))
        return 0;
    CoVoice* voice = VoiceArg(state, 1, false);
    const Name type = NameArg(state, 2);
    const Name set = lua_gettop(state) >= 4 && !lua_isnil(state, 4) ? NameArg(state, 4) : Name();
    if (voice == nullptr)
        return 0;
    VoiceDialogSetTable& table = voice->GetSetTable();
    // An absent, nil or empty fourth argument all end here, and the resource argument is then
    // never looked at.
    if (set.IsEmpty())
    {
        table.RemoveType(type);
        return 0;
    }
    if (table.Find(set) == nullptr)
    {
        const RsRef<DialogSets> resource(RsHandle(ResourceArg(state, 3, RsBuiltinType::DialogSets)));
        if (resource.IsValid())
            (void)table.Add(resource, set);
    }
    // Looked up again because the load above may not have supplied the set; the type is mapped
    // only to a set the table holds, and otherwise keeps its old mapping.
    if (table.Find(set) != nullptr)
        table.MapType(type, set);
    return 0;
}

// Any value but nil and false pauses, the number 0 too.
int PauseAllNonScriptedDialog(lua_State* state)
{
    if (!CountIn(state, 1, 1))
        return 0;
    CoVoice::SetPauseNonScriptedDialog(Lua::GetBool(state, 1));
    return 0;
}

// (line code name [, entity [, priority]]): priority 5 when absent or nil.
int SayLine(lua_State* state)
{
    if (!CountIn(state, 1, 3))
        return 0;
    const LineCode line = LineCode::FromName(lua_tostring(state, 1));
    // Without an entity argument, or with nil, there is no voice and the call does nothing further
    // than read its priority.
    CoVoice* voice = lua_gettop(state) >= 2 ? VoiceArg(state, 2, false) : nullptr;
    const s32 priority = lua_gettop(state) >= 3 && !lua_isnil(state, 3) ? Lua::GetInt(state, 3) : s32(kSLP_ScriptHigh);
    if (voice != nullptr)
    {
        const s32 pair[2] = {0, 0};
        const vec2 zero;
        (void)voice->SayLine(line, priority, 0, Name(), pair, nullptr, false, &zero);
    }
    return 0;
}

// voice:GetActiveVoiceLineRemainingTime(): 0 without an active line; nothing for a first
// argument that is not a voice.
int RemainingTimeMethod(lua_State* state)
{
    // The wide range lets a script pass surplus arguments, which are ignored; only the voice
    // itself is required.
    if (!CountIn(state, 1, 100))
        return 0;
    // No type is given to the argument reader, so the cast does the type check, and a mismatch
    // becomes a quiet return.
    const CoVoice* voice = DynamicCast<CoVoice>(Lua::GetRTTIObjectArg(state, 1, nullptr, false));
    if (voice == nullptr)
        return 0;
    lua_pushnumber(state, double(voice->GetActiveVoiceLineRemainingTime()));
    return 1;
}

// SayLine is absent because it is registered separately, in the Game library. The strings are the
// names scripts call, so renaming one breaks the scripts that use it.
const ScriptFunctionEntry kDialogFunctions[] = {
    {"StartChatter", &ChatterCall<&CoVoice::StartChatter>},
    {"StopChatter", &ChatterCall<&CoVoice::StopChatter>},
    {"ShutUp", &ShutUp},
    {"StopSpeaking", &StopSpeaking},
    {"PlayNextLineInSet", &PlayNextLineInSet},
    {"ResetDialogSetLineIndex", &ResetDialogSetLineIndex},
    {"PlayNextLineInSetByName", &PlayNextLineInSetByName},
    {"AddDialogSetByName", &AddDialogSetByName},
    {"SetChatterDialogSet", &SetChatterDialogSet},
    {"SetGenericReactionsFor", &SetGenericReactionsFor},
    {"SetDialogSetForDialogType", &SetDialogSetForDialogType},
    {"PauseAllNonScriptedDialog", &PauseAllNonScriptedDialog},
};
} // namespace

// Adds to the caller's array and leaves entries already in it alone.
void CoVoice::LuaMethods(Array<LuaMethod>& methods)
{
    methods.Add(LuaMethod{"GetActiveVoiceLineRemainingTime", &RemainingTimeMethod});
}

void RegisterDialogScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    // Set before the appends, so a repeated call returns early and no function is entered twice.
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Dialog, kDialogFunctions);
    AppendScriptFunction(ScriptLibrary::Game, "SayLine", &SayLine);
}
