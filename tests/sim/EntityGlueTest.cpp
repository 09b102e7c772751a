#include "sim/EntityGlue.h"

#include "app/script/LuaGlue.h"
#include "app/script/ScriptGlue.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace
{
// A glue that records its calls in globals, served in place of the data folder's script.
const char* const kRecordingGlue = R"(
    local Glue = {}
    function Glue.static_init(a, b) init_args = { a, b } end
    function Glue.static_shutdown() shutdown_calls = (shutdown_calls or 0) + 1 end
    function Glue.new(address) return { "entity", address } end
    return Glue
)";

int LoadRecordingGlue(const char*, lua_State* state)
{
    return luaL_loadstring(state, kRecordingGlue);
}

int LoadFromSource(const char* path, lua_State* state)
{
    const std::string file = std::string(QUILL_SOURCE_DATA_DIR) + "/" + path;
    return luaL_loadfile(state, file.c_str());
}

int LoadBrokenGlue(const char*, lua_State* state)
{
    return luaL_loadstring(state, "error('broken glue')");
}

class EntityGlueTest : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        m_state = luaL_newstate();
        luaL_openlibs(m_state);
    }
    void TearDown() override
    {
        EntityGlue::StaticShutdown();
        RTTIObject::ShutdownLuaGlue();
        SimFixture::TearDown();
        lua_close(m_state);
    }

    void Start(RTTIObject::ChunkLoader loader)
    {
        RTTIObject::SetChunkLoader(loader);
        RTTIObject::InitLuaGlue(m_state);
        EntityGlue::StaticInit(m_state);
    }

    // The type of the pushed script object of a new entity, and its [1] when it is a table.
    std::string WrapNewEntity(void** tag = nullptr)
    {
        Lua::PushRTTIObject(m_state, MakeEntity());
        std::string type = luaL_typename(m_state, -1);
        if (tag != nullptr && lua_istable(m_state, -1))
        {
            lua_rawgeti(m_state, -1, 1);
            *tag = lua_touserdata(m_state, -1);
            lua_pop(m_state, 1);
        }
        lua_pop(m_state, 1);
        return type;
    }

    lua_State* m_state = nullptr;
};

TEST_F(EntityGlueTest, StartHandsOverBothTagsAndShutdownReleasesTheTable)
{
    Start(&LoadRecordingGlue);
    const int top = lua_gettop(m_state);
    ASSERT_NE(EntityGlue::GetRef(), RTTIObject::kNoLuaRef);
    lua_getglobal(m_state, "init_args");
    lua_rawgeti(m_state, -1, 1);
    lua_rawgeti(m_state, -2, 2);
    EXPECT_EQ(lua_touserdata(m_state, -2), reinterpret_cast<void*>(Lua::kEntityTag));
    EXPECT_EQ(lua_touserdata(m_state, -1), reinterpret_cast<void*>(Lua::kComponentTag));
    lua_settop(m_state, top);
    EXPECT_EQ(WrapNewEntity(), "table");

    EntityGlue::StaticShutdown();
    lua_getglobal(m_state, "shutdown_calls");
    EXPECT_EQ(lua_tointeger(m_state, -1), 1);
    lua_pop(m_state, 1);
    EXPECT_EQ(EntityGlue::GetRef(), RTTIObject::kNoLuaRef);
    // Without the entity glue an entity gets no script object, not the reflected-object glue's.
    EXPECT_EQ(WrapNewEntity(), "nil");
    EntityGlue::StaticShutdown(); // once only
    lua_getglobal(m_state, "shutdown_calls");
    EXPECT_EQ(lua_tointeger(m_state, -1), 1);
    lua_pop(m_state, 1);
    EXPECT_EQ(lua_gettop(m_state), top);
}

TEST_F(EntityGlueTest, TheDataFoldersGlueTagsEntitiesAndABrokenGlueLeavesThemWithoutScriptObjects)
{
    Start(&LoadFromSource);
    void* tag = nullptr;
    EXPECT_EQ(WrapNewEntity(&tag), "table");
    EXPECT_EQ(tag, reinterpret_cast<void*>(Lua::kEntityTag));
    EntityGlue::StaticShutdown();

    const int top = lua_gettop(m_state);
    RTTIObject::SetChunkLoader(&LoadBrokenGlue);
    EntityGlue::StaticInit(m_state);
    EXPECT_EQ(lua_gettop(m_state), top);
    EXPECT_EQ(EntityGlue::GetRef(), RTTIObject::kNoLuaRef);
    EXPECT_EQ(WrapNewEntity(), "nil");
}

// The script layer's start-up (a game without a simulation layer, the script tests) runs the same
// entity glue: its table is the one entities take, and stopping the scripts shuts it down.
TEST_F(EntityGlueTest, TheScriptLayersStartUpRunsTheSameEntityGlue)
{
    Lua::StartGlueScripts(m_state, &LoadRecordingGlue);
    ASSERT_NE(EntityGlue::GetRef(), RTTIObject::kNoLuaRef);
    EXPECT_EQ(EntityGlue::GetRef(), Lua::GetEntityGlueRef());
    Lua::StopGlueScripts();
    lua_getglobal(m_state, "shutdown_calls");
    EXPECT_EQ(lua_tointeger(m_state, -1), 1);
    lua_pop(m_state, 1);
    EXPECT_EQ(EntityGlue::GetRef(), RTTIObject::kNoLuaRef);
}
} // namespace
