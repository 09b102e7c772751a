/*
 * Checks how a script function table files its functions: each catalogue name has a fixed place,
 * and the stored entries follow that order whatever the order of Append. The first tests use a
 * small table with its own storage, the later ones the shared tables that GetScriptTable answers.
 * The last test registers some of those in a Lua state and calls functions whose answers are
 * constant.
 */
#include "app/script/ScriptFunctionTable.h"

#include "app/script/ScriptRegistration.h"
#include "tests/app/script/LuaTestState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
int One(lua_State* state)
{
    lua_pushnumber(state, 1);
    return 1;
}
int Two(lua_State* state)
{
    lua_pushnumber(state, 2);
    return 1;
}

// "twice" holds places 2 and 4, so the name alone does not pick a place; the last argument of
// Append says which occurrence is meant, counted from 0.
const char* const kNames[] = {"a", "b", "twice", "c", "twice"};

// A small table with its own storage; the catalogue has five places, the capacity is given.
struct SmallTable
{
    explicit SmallTable(u32 capacity) : table("small", entries, capacity, kNames, 5, slots) {}
    luaL_Reg entries[5 + 1] = {};
    LuaCFunction slots[5] = {};
    // Declared last so that the arrays are already zeroed when its constructor receives them; if
    // it came first, their initialisers would run after it. entries has one place more than the
    // catalogue, for the terminator of a full table.
    ScriptFunctionTable table;

    std::string Names() const
    {
        std::string out;
        // Stops at the null name, so it relies on the terminator behind the last stored entry.
        for (const luaL_Reg* e = entries; e->name != nullptr; ++e)
            out += std::string(out.empty() ? "" : ",") + e->name;
        return out;
    }
};

TEST(ScriptFunctionTableTest, EntriesKeepCatalogueOrderWhateverTheRegistrationOrder)
{
    SmallTable small(5);
    small.table.Append("c", &One);
    small.table.Append("a", &One);
    EXPECT_EQ(small.Names(), "a,c");
    small.table.Append("twice", &Two, 1); // the later place, registered first
    small.table.Append("twice", &One, 0);
    small.table.Append("b", &One);
    EXPECT_EQ(small.Names(), "a,b,twice,c,twice");
    EXPECT_EQ(small.table.GetCount(), 5u);

    // Lua keeps the later of two entries of one name.
    LuaTestState lua;
    luaL_openlibs(lua);
    // Two was appended before One, but it stands at place 4 and One at place 2, so Two is the
    // later entry and its 2 is the answer.
    small.table.Register(lua);
    lua_settop(lua, 0);
    EXPECT_EQ(lua.Run("return small.twice()"), "2");
}

TEST(ScriptFunctionTableTest, AFullTableDropsFurtherPairsAndKeepsItsTerminator)
{
    SmallTable small(2);
    small.table.Append("a", &One);
    small.table.Append("b", &One);
    small.table.Append("c", &One);
    EXPECT_EQ(small.table.GetCount(), 3u); // the offer is counted
    EXPECT_EQ(small.table.GetStoredCount(), 2u);
    EXPECT_EQ(small.Names(), "a,b");
    EXPECT_EQ(small.entries[2].name, nullptr);
    // Place 3 belongs to "c", whose function was dropped, so its slot stays empty too.
    EXPECT_EQ(small.slots[3], nullptr);
}

TEST(ScriptFunctionTableTest, NamesOutsideTheCatalogueOrTakenPlacesAreRefused)
{
    SmallTable small(5);
    small.table.Append("a", &One);
    small.table.Append("a", &Two);
    small.table.Append("zzz", &Two);
    EXPECT_EQ(small.Names(), "a");
    EXPECT_EQ(small.slots[0], &One);
    // A refused pair is not counted, unlike one dropped for lack of room: three offers leave the
    // count at 1.
    EXPECT_EQ(small.table.GetCount(), 1u);
}

TEST(ScriptFunctionTableTest, TheCatalogueHoldsEveryLibraryWithItsCapacity)
{
    struct Library
    {
        ScriptLibrary library;
        const char* name;
        u32 capacity;
        u32 entries;
    };
    // Each row gives the capacity and then the number of catalogue names, duplicates included.
    // global_debug fills its capacity exactly with 5 of 5; quill has room for 100 and no names.
    const Library libraries[] = {
        {ScriptLibrary::App, "app", 200, 54},
        {ScriptLibrary::Test, "test", 20, 4},
        {ScriptLibrary::Input, "input", 30, 6},
        {ScriptLibrary::Game, "game", 675, 462},
        {ScriptLibrary::Dialog, "dialog", 20, 12},
        {ScriptLibrary::Rs, "rs", 10, 2},
        {ScriptLibrary::Debug, "debug", 512, 138},
        {ScriptLibrary::Anim, "anim", 10, 1},
        {ScriptLibrary::Sound, "sound", 25, 21},
        {ScriptLibrary::Music, "music", 25, 11},
        {ScriptLibrary::Domain, "domain", 15, 11},
        {ScriptLibrary::Hud, "hud", 40, 36},
        {ScriptLibrary::Setup, "setup", 70, 63},
        {ScriptLibrary::Profile, "profile", 100, 65},
        {ScriptLibrary::Session, "session", 50, 14},
        {ScriptLibrary::Cutscenes, "cutscenes", 40, 35},
        {ScriptLibrary::Sg, "sg", 50, 25},
        {ScriptLibrary::Rtti, "rtti", 50, 37},
        {ScriptLibrary::GlobalDebug, "global_debug", 5, 5},
        {ScriptLibrary::Quill, "quill", 100, 0},
        {ScriptLibrary::Battle, "battle", 200, 103},
        {ScriptLibrary::Frontend, "frontend", 60, 32},
        {ScriptLibrary::Flash, "flash", 50, 10},
        {ScriptLibrary::History, "history", 50, 10},
        {ScriptLibrary::Leaderboard, "leaderboard", 50, 12},
        {ScriptLibrary::Console, "console", 10, 1},
    };
    u32 total = 0;
    for (const Library& l : libraries)
    {
        SCOPED_TRACE(l.name);
        const ScriptFunctionTable& table = GetScriptTable(l.library);
        EXPECT_STREQ(table.GetLibraryName(), l.name);
        EXPECT_EQ(table.GetCapacity(), l.capacity);
        EXPECT_EQ(table.GetCatalogueCount(), l.entries);
        total += table.GetCatalogueCount();
    }
    EXPECT_EQ(total, 1170u);

    const ScriptFunctionTable& game = GetScriptTable(ScriptLibrary::Game);
    u32 getEntityOfType = 0;
    // Each match adds 1; this name has two places in the game catalogue, like "twice" above.
    for (u32 i = 0; i < game.GetCatalogueCount(); ++i)
        getEntityOfType += std::strcmp(game.GetCatalogueName(i), "GetEntityOfType") == 0;
    EXPECT_EQ(getEntityOfType, 2u);
}

// The filled slots of each table are its stored entries, in catalogue order (which Append keeps).
// The script layer alone fills only its own slots: the empty ones of the whole program are
// script_catalogue's to name.
TEST(ScriptFunctionTableTest, StoredEntriesFollowTheCatalogueOrder)
{
    Script_RegisterFunctions();
    for (u32 l = 0; l < u32(ScriptLibrary::Count); ++l)
    {
        const ScriptFunctionTable& table = GetScriptTable(ScriptLibrary(l));
        u32 stored = 0;
        for (u32 i = 0; i < table.GetCatalogueCount(); ++i)
        {
            // A name without a function has no stored entry, so stored falls behind i: with only
            // places 0 and 3 filled, place 3 is compared with entry 1.
            if (table.GetCatalogueFunction(i) == nullptr)
                continue;
            // Fatal, because going on would read past the stored entries.
            ASSERT_LT(stored, table.GetStoredCount()) << table.GetLibraryName();
            ASSERT_STREQ(table.GetEntries()[stored].name, table.GetCatalogueName(i)) << table.GetLibraryName();
            ++stored;
        }
        EXPECT_EQ(stored, table.GetStoredCount()) << table.GetLibraryName();
    }
}

TEST(ScriptFunctionTableTest, ConstantBodiedFunctionsAnswerAsListed)
{
    Script_RegisterFunctions();
    LuaTestState lua;
    luaL_openlibs(lua);
    const ScriptLibrary libraries[] = {ScriptLibrary::App,   ScriptLibrary::Game,    ScriptLibrary::Frontend,
                                       ScriptLibrary::Flash, ScriptLibrary::Profile, ScriptLibrary::Battle};
    for (ScriptLibrary library : libraries)
    {
        GetScriptTable(library).Register(lua);
        lua_settop(lua, 0);
    }
    // luaL_openlibs has already made Lua's own debug table, so the engine's functions go into a
    // table of another name here. Those registered under _G become globals and are called without
    // a prefix.
    lua_newtable(lua);
    lua_setglobal(lua, "dbg");
    GetScriptTable(ScriptLibrary::Debug).Register(lua, "dbg");
    GetScriptTable(ScriptLibrary::GlobalDebug).Register(lua, "_G");
    lua_settop(lua, 0);

    struct Case
    {
        const char* call;
        const char* results;
    };
    // The first figure is the number of results. Some functions answer only when called without
    // arguments, and an explicit nil counts as one: GetInitialSysUI() gives "1,false",
    // GetInitialSysUI(nil) gives "0". Others, such as IsPS3, answer the same with arguments.
    const Case cases[] = {
        {"app.InNorthAmerica()", "1,true"},
        {"app.InNorthAmerica(1)", "0"},
        {"app.IsSystemUIActive(1, 2)", "1,false"},
        {"app.LoadLevelLookDev()", "0"},
        {"game.GetDevBuild('x')", "1,false"},
        {"game.IsDesktopPlatform()", "1,true"},
        {"game.RecordCheckpoint(1)", "0"},
        {"frontend.IsReleaseBuild()", "1,true"},
        {"frontend.GetInitialSysUI()", "1,false"},
        {"frontend.GetInitialSysUI(nil)", "0"},
        {"flash.isVideoDone()", "1,true"},
        {"profile.IsSysUIActive()", "1,false"},
        {"profile.AreAdvancedVideoOptionsAllowed()", "1,true"},
        {"battle.IsPS3()", "1,false"},
        {"battle.IsPS3(3, 'x')", "1,false"},
        {"dbg.DefaultToLocal()", "1,false"},
        {"dbg.RsLogLabel('label')", "0"},
        {"GenerateMemoryDump('x')", "0"},
        {"GenerateMemoryDump({})", "0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        // The call is the last argument of n, so its full result list is passed on, and
        // select('#') counts nils as well.
        const std::string chunk =
            std::string("local function n(...) return select('#', ...), ... end return n(") + c.call + ")";
        EXPECT_EQ(lua.Run(chunk.c_str()), c.results);
    }
}
} // namespace
