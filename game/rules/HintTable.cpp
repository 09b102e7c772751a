/*
 * Keeps the game's hints and lets Lua scripts switch them by name. Add makes a hint once, and the
 * other calls only change flags on hints that exist, so an unknown name does nothing. The script
 * functions act on the current rules' table, and a call with the wrong arguments is ignored
 * without a Lua error.
 */
#include "game/rules/HintTable.h"

#include "app/script/ScriptFunctionTable.h"
#include "game/rules/GameRules.h"

#include <lua.hpp>

namespace
{
void ClearHintFlags(Hint& hint)
{
    hint.enabled = 0;
    hint.showing = 0;
    hint.activateOnce = 0;
}
} // namespace

HintTable::HintTable() : m_hints(MemoryTag::Gameplay), m_byName(MemoryTag::Gameplay) {}

// m_hints owns the hints; m_byName holds the same pointers and must not delete them.
HintTable::~HintTable()
{
    for (Hint* hint : m_hints)
        delete hint;
}

Hint* HintTable::Add(const Name& name)
{
    if (Hint* known = Find(name))
        return known;
    Hint* hint = new Hint();
    hint->name = name;
    m_hints.Add(hint);
    m_byName.Set(name, hint);
    return hint;
}

Hint* HintTable::Find(const Name& name) const
{
    Hint* const* found = m_byName.Find(name);
    return found != nullptr ? *found : nullptr;
}

void HintTable::Enable(const Name& name)
{
    if (Hint* hint = Find(name))
        hint->enabled = 1;
}

void HintTable::Disable(const Name& name)
{
    if (Hint* hint = Find(name))
        ClearHintFlags(*hint);
}

// Needs an enabled hint, so a script has to call EnableHint first. Disabling clears this flag too,
// and enabling again does not bring it back.
void HintTable::ActivateOnce(const Name& name)
{
    if (Hint* hint = Find(name); hint != nullptr && hint->enabled != 0)
        hint->activateOnce = 1;
}

void HintTable::DisableAll()
{
    for (Hint* hint : m_hints)
        ClearHintFlags(*hint);
}

namespace
{
// The current rules' hints when the call has exactly one string argument; a name nobody interned
// names no hint, so it is looked up without being made.
HintTable* HintCallTarget(lua_State* state, Name& name)
{
    // The type is tested before lua_tolstring, which would otherwise accept a number and turn it
    // into a string on the stack.
    if (lua_gettop(state) != 1 || lua_type(state, 1) != LUA_TSTRING)
        return nullptr;
    GameRules* rules = GameRules::GetCurrent();
    if (rules == nullptr || rules->GetHints() == nullptr)
        return nullptr;
    size_t length = 0;
    const char* text = lua_tolstring(state, 1, &length);
    name = Name::Intern(text, u32(length), Name::LookUp);
    return name.IsEmpty() ? nullptr : rules->GetHints();
}

// Taking the method as a template argument gives each one its own plain function, as Lua needs.
template <void (HintTable::*Change)(const Name&)>
int ScriptChangeHint(lua_State* state)
{
    Name name;
    if (HintTable* hints = HintCallTarget(state, name))
        (hints->*Change)(name);
    return 0;
}

int ScriptDisableAllHints(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    GameRules* rules = GameRules::GetCurrent();
    if (rules != nullptr && rules->GetHints() != nullptr)
        rules->GetHints()->DisableAll();
    return 0;
}
} // namespace

void HintTable::RegisterScriptFunctions()
{
    // The entries are appended once per run, however often this is called.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    static const ScriptFunctionEntry kEntries[] = {
        {"EnableHint", &ScriptChangeHint<&HintTable::Enable>},
        {"DisableHint", &ScriptChangeHint<&HintTable::Disable>},
        {"DisableAllHints", &ScriptDisableAllHints},
        {"ActivateHintOnce", &ScriptChangeHint<&HintTable::ActivateOnce>},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kEntries);
}
