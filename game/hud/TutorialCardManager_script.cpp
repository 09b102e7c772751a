/*
 * Lets Lua scripts show, hide, resume and switch off tutorial cards. Every call looks the manager
 * up afresh through CardsFor, so nothing here keeps a pointer to it, and no function returns a
 * value to Lua.
 */
#include "game/hud/TutorialCardManager.h"

#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"

#include <lua.hpp>

// The "game" card functions over the current rules' manager; each checks its argument count first
// and does nothing when it differs or there is no manager.

namespace
{
TutorialCardManager* CardsFor(lua_State* state, int count)
{
    return lua_gettop(state) == count ? TutorialCardManager::GetCurrent() : nullptr;
}

int ScriptShowTutorialCard(lua_State* state)
{
    // The outcome is dropped, so a script cannot tell that a card failed to open.
    if (TutorialCardManager* cards = CardsFor(state, 1))
        (void)cards->Show(Name::Intern(Lua::GetString(state, 1)));
    return 0;
}

int ScriptHideTutorialCard(lua_State* state)
{
    if (TutorialCardManager* cards = CardsFor(state, 0))
        cards->Hide();
    return 0;
}

int ScriptTutorialCardUnPause(lua_State* state)
{
    if (TutorialCardManager* cards = CardsFor(state, 0))
        cards->Resume();
    return 0;
}

int ScriptEnableTutorialCards(lua_State* state)
{
    // Lua truth applies: only false and nil disable the cards, the number 0 enables them.
    if (TutorialCardManager* cards = CardsFor(state, 1))
        cards->SetEnabled(lua_toboolean(state, 1) != 0);
    return 0;
}
} // namespace

void TutorialCardManager::RegisterScriptFunctions()
{
    // A second call would append the same four entries again.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    static const ScriptFunctionEntry kEntries[] = {
        {"ShowTutorialCard", &ScriptShowTutorialCard},
        {"HideTutorialCard", &ScriptHideTutorialCard},
        {"TutorialCardUnPause", &ScriptTutorialCardUnPause},
        {"EnableTutorialCards", &ScriptEnableTutorialCards},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kEntries);
}
