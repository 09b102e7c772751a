#include "cutscene/CutsceneScriptFunctions.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "cutscene/CutsceneManager.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <lua.hpp>

// Every function checks its arguments itself: a wrong count, a path that names no cutscene or a
// missing manager returns nothing and changes nothing, and no script error is raised.

namespace
{
// The playing ref of a script argument, or null for anything else (nil, another object, a ref
// the manager has already let go).
CutsceneRef* ScriptRefArg(lua_State* state, int index)
{
    if (lua_type(state, index) != LUA_TTABLE)
        return nullptr;
    RTTIObject* object = Lua::ReadRTTIObjectArg(state, index, nullptr, false);
    return object != nullptr && RTTIType::IsKindOf(object->GetType(), CutsceneRef::StaticType())
               ? static_cast<CutsceneRef*>(object)
               : nullptr;
}

// cutscenes.StartCutscene(path [, loadNow]) -> ref or nil
int StartCutsceneScript(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 1 || count > 2 || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    CutsceneManager* manager = CutsceneManager::Get();
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName("Cutscene");
    if (manager == nullptr || type == nullptr)
        return 0;
    const u32 handle = RsHandleWord::FromName(lua_tostring(state, 1), type);
    if (!RsHandleWord::IsValid(handle))
        return 0;
    const bool loadNow = count == 2 && lua_toboolean(state, 2) != 0;
    CutsceneRef* ref = manager->CreateCutsceneRef(handle, loadNow);
    if (ref == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    manager->StartCutsceneRef(ref);
    Lua::PushRTTIObject(state, ref);
    return 1;
}

// cutscenes.IsCutscenePlaying([ref]) -> bool
int IsCutscenePlayingScript(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count > 1)
        return 0;
    const CutsceneManager* manager = CutsceneManager::Get();
    bool playing = false;
    if (manager != nullptr)
    {
        CutsceneRef* ref = count == 1 ? ScriptRefArg(state, 1) : nullptr;
        playing = ref != nullptr ? manager->IsPlaying(ref) : manager->IsCutsceneActive();
    }
    lua_pushboolean(state, playing ? 1 : 0);
    return 1;
}

// cutscenes.StopAllCutscenes(): listeners are told.
int StopAllCutscenesScript(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->StopAllCutscenes(true);
    return 0;
}

// cutscenes.SkipAllCutscenes(): at once, not at the next update.
int SkipAllCutscenesScript(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->SkipAllCutscenes();
    return 0;
}

const ScriptFunctionEntry kCutscenesEntries[] = {
    {"StopAllCutscenes", &StopAllCutscenesScript},
    {"StartCutscene", &StartCutsceneScript},
    {"SkipAllCutscenes", &SkipAllCutscenesScript},
    {"IsCutscenePlaying", &IsCutscenePlayingScript},
};
} // namespace

void Cutscene_RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Cutscenes, kCutscenesEntries);
}
