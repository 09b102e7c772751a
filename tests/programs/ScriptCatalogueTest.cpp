// The program in process on the demo data: once it has started, every name of every script
// library's catalogue holds a function, and the libraries registered with the program's Lua state
// hold them under their names (for a name listed twice, the later registration).

#include "InProcessGame.h"

#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>

namespace
{
// The Lua table each library is registered as; null for the tables nothing registers.
const char* LuaTableOf(ScriptLibrary library)
{
    switch (library)
    {
    case ScriptLibrary::GlobalDebug: return "_G";
    case ScriptLibrary::History:
    case ScriptLibrary::Leaderboard:
    case ScriptLibrary::Console: return nullptr;
    default: return GetScriptTable(library).GetLibraryName();
    }
}

TEST(ScriptCatalogueTest, EveryCatalogueNameHoldsItsFunctionInTheProgramsLuaState)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start());
    lua_State* state = Lua::GetGameState();
    ASSERT_NE(state, nullptr);

    std::string empty;
    std::string wrong;
    for (u32 l = 0; l < u32(ScriptLibrary::Count); ++l)
    {
        const ScriptLibrary library = ScriptLibrary(l);
        const ScriptFunctionTable& table = GetScriptTable(library);
        const char* luaName = LuaTableOf(library);
        for (u32 i = 0; i < table.GetCatalogueCount(); ++i)
        {
            const char* name = table.GetCatalogueName(i);
            const LuaCFunction function = table.GetCatalogueFunction(i);
            if (function == nullptr)
            {
                empty += std::string(" ") + table.GetLibraryName() + "." + name;
                continue;
            }
            if (luaName == nullptr)
                continue;
            // The Lua table keeps the last slot of a name listed more than once.
            bool later = false;
            for (u32 j = i + 1; j < table.GetCatalogueCount(); ++j)
                later = later || (std::strcmp(table.GetCatalogueName(j), name) == 0 &&
                                  table.GetCatalogueFunction(j) != nullptr);
            if (later)
                continue;
            lua_getglobal(state, luaName);
            lua_getfield(state, -1, name);
            // IterEntities is re-bound with its iterator as an upvalue: the same C function.
            if (!lua_iscfunction(state, -1) || lua_tocfunction(state, -1) != function)
                wrong += std::string(" ") + luaName + "." + name;
            lua_pop(state, 2);
        }
    }
    EXPECT_EQ(empty, "") << "catalogue names without a function";
    EXPECT_EQ(wrong, "") << "names whose Lua function is not their last registration";

    // game.GetEntityOfType is the game layer's (its second slot), not the engine's.
    const ScriptFunctionTable& gameTable = GetScriptTable(ScriptLibrary::Game);
    LuaCFunction slots[2] = {nullptr, nullptr};
    u32 seen = 0;
    for (u32 i = 0; i < gameTable.GetCatalogueCount() && seen < 2; ++i)
        if (std::strcmp(gameTable.GetCatalogueName(i), "GetEntityOfType") == 0)
            slots[seen++] = gameTable.GetCatalogueFunction(i);
    ASSERT_EQ(seen, 2u);
    EXPECT_NE(slots[0], slots[1]);
    lua_getglobal(state, "game");
    lua_getfield(state, -1, "GetEntityOfType");
    EXPECT_EQ(lua_tocfunction(state, -1), slots[1]);
    lua_pop(state, 2);

    // Names that run one function. (DeleteSaveGame keeps its own function: it deletes the save
    // rather than writing it.)
    struct Shared
    {
        const char* table;
        const char* first;
        const char* second;
    };
    const Shared shared[] = {
        {"game", "GetLastExperienceAdded", "GetExperiencePoints"},
        {"game", "dbgStartBattleDefault", "dbgStartBattleBayou"},
        {"game", "CreateMessageReceivedNotification", "NotifyOnMessageReceived"},
        {"game", "UnlockAchievement", "UnlockAchievement"},
        {"battle", "UnlockAchievement", "UnlockAchievement"},
    };
    lua_getglobal(state, "game");
    lua_getfield(state, -1, "UnlockAchievement");
    const lua_CFunction unlock = lua_tocfunction(state, -1);
    lua_pop(state, 2);
    for (const Shared& pair : shared)
    {
        lua_getglobal(state, pair.table);
        lua_getfield(state, -1, pair.first);
        lua_getfield(state, -2, pair.second);
        EXPECT_NE(lua_tocfunction(state, -1), nullptr) << pair.table << "." << pair.second;
        EXPECT_EQ(lua_tocfunction(state, -2), lua_tocfunction(state, -1)) << pair.first << " and " << pair.second;
        EXPECT_EQ(std::strcmp(pair.second, "UnlockAchievement") != 0 || lua_tocfunction(state, -1) == unlock, true)
            << pair.table;
        lua_pop(state, 3);
    }
    // Both catalogue places of game's UnlockAchievement hold that function.
    for (u32 i = 0; i < gameTable.GetCatalogueCount(); ++i)
    {
        if (std::strcmp(gameTable.GetCatalogueName(i), "UnlockAchievement") == 0)
        {
            EXPECT_EQ(gameTable.GetCatalogueFunction(i), unlock) << i;
        }
    }
}
} // namespace
