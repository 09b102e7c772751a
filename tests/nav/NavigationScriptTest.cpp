/*
 * Checks the navigation functions of the script library `game` by running small Lua chunks against
 * a real 64 x 64 level and comparing what they return, as text. The fixture links three things:
 * the registered level, a sim world holding one entity, and a Lua state that finds this entity
 * through a lookup hook. A test passes a call string to `Run`, which turns its results into one
 * string, so a table of calls and expected strings can cover many cases. Region updates are
 * checked on the pending list in `Navigation` instead, since those calls return nothing.
 */
#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/EntityHandleTable.h"
#include "nav/NavLevelServices.h"
#include "nav/Navigation.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/nav/NavTestLevel.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

namespace
{
// Global because the lookup hook is a plain function pointer and has no fixture to ask.
Entity* g_walker = nullptr;
// Any name but "Walker" gives null, which is how the 'Nobody' case reaches the unknown entity
// branch.
RTTIObject* FindWalker(const Name& name)
{
    return name == Name::Intern("Walker") ? g_walker : nullptr;
}
} // namespace

// The test level with a wall along x = 20 for z below 40, and a Lua state with the "game" library.
class NavigationScript : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_level.IsReady());
        const GroundRect all{0.0f, 0.0f, 64.0f, 64.0f};
        Navigation::UpdateRegions(&all, 1);
        Navigation_RegisterTypes();
        CoTransform::StaticType();
        Entity::ForgetKnownClasses();
        EntityHandleTable::Create();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();
        g_walker = Entity::Create(Name::Intern(""), m_world, nullptr);
        g_walker->AddComponent(new CoTransform());
        Lua::EntityHooks hooks;
        hooks.entityType = Entity::StaticType();
        hooks.componentType = Component::StaticType();
        hooks.findEntityByName = &FindWalker;
        Lua::SetEntityHooks(hooks);
        m_state = luaL_newstate();
        GetScriptTable(ScriptLibrary::Game).Register(m_state);
        // Drops the one value `Register` leaves on the stack; the chunks reach the library through
        // the global `game`.
        lua_pop(m_state, 1);
    }
    // The Lua state and the hooks go before the world, so no script can look up an entity of a
    // deleted world. `m_level` is a member, so its destructor ends the level only after this has
    // run.
    void TearDown() override
    {
        lua_close(m_state);
        Lua::SetEntityHooks(Lua::EntityHooks());
        g_walker = nullptr;
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }
    // The results of one call as text: "nil", "true", "false" or the number, comma-separated.
    std::string Run(const std::string& call)
    {
        const int before = lua_gettop(m_state);
        // The "return " in front makes the chunk hand back whatever the call yields, and
        // LUA_MULTRET keeps all of it, so the results are the stack slots above `before`.
        if (luaL_loadstring(m_state, ("return " + call).c_str()) != 0 || lua_pcall(m_state, 0, LUA_MULTRET, 0) != 0)
            return std::string("error: ") + lua_tostring(m_state, -1);
        std::string out;
        for (int i = before + 1; i <= lua_gettop(m_state); ++i)
        {
            if (!out.empty())
                out += ",";
            // Numbers are cut toward zero, so 2.5 prints as "2". A call without results gives an
            // empty string, which differs from "nil" for one nil result.
            if (lua_isboolean(m_state, i))
                out += lua_toboolean(m_state, i) ? "true" : "false";
            else if (lua_isnumber(m_state, i))
                out += std::to_string(s32(lua_tonumber(m_state, i)));
            else
                out += "nil";
        }
        lua_settop(m_state, before);
        return out;
    }

    NavTestLevel m_level{[](u32 x, u32 z) { return x == 20 && z < 40; }};
    SimWorld* m_world = nullptr;
    lua_State* m_state = nullptr;
};

TEST_F(NavigationScript, PointQueriesAnswerAsScriptsExpect)
{
    // An empty expectation means no value came back, as with missing arguments or an unknown
    // entity. Off the grid, `IsOnPath` answers the number 0, not false. At x = 19.5 the wall's
    // edge at 20 is 0.5 away, so an extent of 2 reaches it.
    const struct
    {
        const char* call;
        const char* expected;
    } cases[] = {
        {"game.IsOnPath(5.5, 0, 5.5)", "true"},
        {"game.IsOnPath(5.5, 0, 5.5, nil)", "true"},
        {"game.IsOnPath(20.5, 0, 5.5)", "false"},
        {"game.IsOnPath(19.5, 0, 5.5, 2)", "false"},
        {"game.IsOnPath(-5, 0, 5)", "0"},
        {"game.IsOnPath(5, 0)", ""},
        {"game.GetPathHeightAt(5.5, 0, 5.5)", "0"},
        {"game.GetPathHeightAt(-5, 0, 5)", ""},
        {"game.GetNearestInvalid(17.5, 0, 5.5)", "2"},
        {"game.GetNearestInvalid(-5, 0, 5)", "-1"},
        {"game.IsNavigationMoving('Walker')", "false"},
        {"game.IsNavigationMoving()", ""},
        {"game.CheckDirectPath('Walker', 5.5, 0, 5.5, 10.5, 0, 5.5)", "true,81920"},
        {"game.CheckDirectPath('Walker', 5.5, 0, 5.5, 30.5, 0, 5.5)", "false,0"},
        {"game.CheckDirectPath('Nobody', 5.5, 0, 5.5, 10.5, 0, 5.5)", ""},
        {"game.CheckDirectPath('Walker', 5.5, 0, 5.5, 10.5, 0)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.call), c.expected) << c.call;
}

TEST_F(NavigationScript, RegionUpdatesWaitForTheEndOfTheTick)
{
    // Corners may come in any order: (8, 9) and (3, 4) are queued as 3..8 by 4..9. A nil fourth
    // argument leaves a single point, and the 9, 9 after it are ignored.
    const struct
    {
        const char* call;
        GroundRect expected;
    } cases[] = {
        {"game.UpdatePathRegion(3, 0, 4)", {3.0f, 4.0f, 3.0f, 4.0f}},
        {"game.UpdatePathRegion(3, 0, 4, nil, 9, 9)", {3.0f, 4.0f, 3.0f, 4.0f}},
        {"game.UpdatePathRegion(8, 0, 9, 3, 0, 4)", {3.0f, 4.0f, 8.0f, 9.0f}},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(Run(c.call), "") << c.call;
        ASSERT_EQ(Navigation::GetPendingRegions().Count(), 1u) << c.call;
        const GroundRect& r = Navigation::GetPendingRegions()[0];
        EXPECT_EQ(r.minX, c.expected.minX) << c.call;
        EXPECT_EQ(r.minZ, c.expected.minZ) << c.call;
        EXPECT_EQ(r.maxX, c.expected.maxX) << c.call;
        EXPECT_EQ(r.maxZ, c.expected.maxZ) << c.call;
        // Empties the list, so the next case can again expect exactly one pending region.
        Navigation::UpdatePendingRegions();
        EXPECT_EQ(Navigation::GetPendingRegions().Count(), 0u);
    }
    EXPECT_EQ(Run("game.UpdatePathRegion(3, 0)"), "");
    EXPECT_EQ(Navigation::GetPendingRegions().Count(), 0u);
    // An entity without a static body adds nothing.
    EXPECT_EQ(Run("game.UpdatePathRegionsUnder('Walker')"), "");
    EXPECT_EQ(Navigation::GetPendingRegions().Count(), 0u);
}
