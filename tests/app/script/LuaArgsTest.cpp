/*
 * Tests the readers that turn Lua stack values into objects, paths, prototypes, vectors and names.
 * For objects, Read stores the expected type in file statics and runs a script line that calls
 * check; Check passes its last argument to the reader, keeps the object in s_read and answers true
 * or false, while a raised argument error comes back as text. Three outcomes are kept apart: an
 * object, no object without an error, and an error. The lifetime tests add that tables and proxies
 * must stop naming an object once it is destroyed.
 */
#include "app/script/LuaArgs.h"

#include "app/script/ScriptGlue.h"
#include "reflection/RTTIPrototype.h"
#include "tests/app/script/ScriptFixture.h"

#include <lua.hpp>

#include <string>

namespace
{
// A Lua C function takes nothing but the state, so Read hands its settings to Check through these.
const RTTIType* s_expected = nullptr;
bool s_required = true;
RTTIObject* s_read = nullptr;

// check(...) reads its last argument with the reader and answers whether an object came back.
int Check(lua_State* state)
{
    // Reading at -1 still makes the error text name the real position: check(1, 2, 3) reports arg
    // 3. When the reader raises, nothing after this call runs and s_read keeps the null Read gave
    // it.
    s_read = Lua::GetRTTIObjectArg(state, -1, s_expected, s_required);
    lua_pushboolean(state, s_read != nullptr);
    return 1;
}

class LuaArgsTest : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        lua_register(m_lua, "check", &Check);
        m_hero = MakeEntity("Hero");
        m_thing = AddComponent<CoThing>(m_hero);
        SetGlobal("hero", m_hero);
        SetGlobal("thing", m_thing);
    }

    // Gives true or false as text, or a text starting with "error: " when the reader raised.
    // s_read is cleared first so that an object from an earlier read cannot pass for this one's.
    std::string Read(const RTTIType* expected, const char* arguments, bool required = true)
    {
        s_expected = expected;
        s_required = required;
        s_read = nullptr;
        return m_lua.Run((std::string("return check(") + arguments + ")").c_str());
    }

    TestEntity* m_hero = nullptr;
    CoThing* m_thing = nullptr;
};

TEST_F(LuaArgsTest, ScriptObjectsNamesAndProxiesReadAsTheirObjects)
{
    struct Case
    {
        const RTTIType* expected;
        const char* arguments;
        RTTIObject* object;
    };
    // The component proxies show both directions: a CoThing found by its own name or by the
    // TestComponent name reads as the same object. An absent component or an unknown class gives
    // none, without an error.
    const Case cases[] = {
        {nullptr, "hero", m_hero},
        {TestEntity::StaticType(), "hero", m_hero},
        {TestEntity::StaticType(), "'Hero'", m_hero},
        {nullptr, "'Hero'", m_hero},
        {nullptr, "thing", m_thing},
        {CoThing::StaticType(), "thing", m_thing},
        {TestComponent::StaticType(), "hero:Component('CoThing')", m_thing},
        {CoThing::StaticType(), "hero:Component('TestComponent')", m_thing},
        {TestComponent::StaticType(), "hero:Component('CoOther')", nullptr},
        {TestComponent::StaticType(), "hero:Component('NoSuchClass')", nullptr},
        {nullptr, "1, 2, hero", m_hero},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(Read(c.expected, c.arguments), c.object != nullptr ? "true" : "false");
        EXPECT_EQ(s_read, c.object);
    }
    // With required off, nil reads as none; with it on, nil raises, as the wrong-kind test shows.
    EXPECT_EQ(Read(nullptr, "nil", false), "false");
}

TEST_F(LuaArgsTest, ADestroyedObjectReadsAsNoneWithoutAnError)
{
    m_lua.Run("proxy = hero:Component('CoThing')");
    DestroyEntity(m_hero);
    EXPECT_EQ(Read(TestEntity::StaticType(), "hero"), "false");
    EXPECT_EQ(Read(nullptr, "thing"), "false");
    EXPECT_EQ(Read(TestComponent::StaticType(), "proxy"), "false");
    EXPECT_EQ(m_lua.Run("return hero[2], hero:IsValid()"), "false,false");
}

// After its first read a script object is known by its table alone; that must end with its object.
TEST_F(LuaArgsTest, AKnownScriptObjectNamesItsObjectOnlyWhileTheObjectLives)
{
    // A new table with the same two fields: equal contents, but not the table the hero is known
    // by.
    m_lua.Run("copy = { hero[1], hero[2] }");
    // The first pass can make the tables known, the second then reads them as known ones; results
    // and type errors must not differ.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        EXPECT_EQ(Read(TestEntity::StaticType(), "hero"), "true");
        EXPECT_EQ(s_read, m_hero);
        EXPECT_EQ(Read(nullptr, "thing"), "true");
        EXPECT_EQ(s_read, m_thing);
        EXPECT_NE(Read(CoThing::StaticType(), "hero").find("expected CoThing, got TestEntity"), std::string::npos);
        EXPECT_EQ(Read(nullptr, "copy"), "true"); // a copy of a live object's fields is read the slow way
        EXPECT_EQ(s_read, m_hero);
    }
    lua_getglobal(m_lua, "copy");
    uptr tag = 0;
    EXPECT_EQ(RTTIObject::FindByScriptObject(lua_topointer(m_lua, -1), tag), nullptr);
    lua_pop(m_lua, 1);

    DestroyEntity(m_hero);
    EXPECT_EQ(Read(TestEntity::StaticType(), "hero"), "false");
    EXPECT_EQ(Read(nullptr, "thing"), "false");
    // The copy still holds the value it took from hero[2] while the hero lived, so the reader has
    // to check that the object is alive.
    EXPECT_EQ(Read(nullptr, "copy"), "false");
}

TEST_F(LuaArgsTest, ScriptObjectsAreKnownOnlyFromTheGlueStateWhileItRuns)
{
    TestEntity* other = MakeEntity("Other");
    SetGlobal("other", other);
    ASSERT_EQ(Read(nullptr, "hero"), "true");
    lua_getglobal(m_lua, "hero");
    const void* table = lua_topointer(m_lua, -1);
    lua_pop(m_lua, 1);
    uptr tag = 0;
    EXPECT_EQ(RTTIObject::FindByScriptObject(table, tag), m_hero);
    EXPECT_EQ(tag, Lua::kEntityTag);

    // A table of another state that sits in that state's registry under the object's reference
    // number is not the object's script object.
    LuaTestState elsewhere;
    lua_newtable(elsewhere);
    // lua_rawseti pops the table, so it is fetched again to have it at -1 for
    // RememberScriptObject.
    lua_rawseti(elsewhere, LUA_REGISTRYINDEX, other->GetLuaRef());
    lua_rawgeti(elsewhere, LUA_REGISTRYINDEX, other->GetLuaRef());
    RTTIObject::RememberScriptObject(elsewhere, -1, other, Lua::kEntityTag);
    EXPECT_EQ(RTTIObject::FindByScriptObject(lua_topointer(elsewhere, -1), tag), nullptr);

    Lua::StopGlueScripts(); // the state may close now: its tables' addresses may come back
    EXPECT_EQ(RTTIObject::FindByScriptObject(table, tag), nullptr);
}

TEST_F(LuaArgsTest, ArgumentsOfTheWrongKindRaiseTheArgumentError)
{
    struct Case
    {
        const RTTIType* expected;
        const char* arguments;
        // Empty where the read must give none instead of raising.
        const char* message;
    };
    const Case cases[] = {
        {CoThing::StaticType(), "'Hero'", "arg 1: expected CoThing, got string"},
        {TestEntity::StaticType(), "'Nobody'", "arg 1: expected TestEntity, got nonexistent entity name"},
        {nullptr, "'Nobody'", "arg 1: expected rttiobject, got string"},
        {nullptr, "{}", "arg 1: expected rttiobject, got <non-magical table>"},
        {nullptr, "{ 'Proto', 'X' }", "arg 1: expected rttiobject, got <non-magical table>"},
        {nullptr, "true", "arg 1: expected rttiobject, got boolean"},
        {nullptr, "print", "arg 1: expected rttiobject, got function"},
        {CoThing::StaticType(), "hero", "arg 1: expected CoThing, got TestEntity"},
        {nullptr, "1, 2, 3", "arg 3: expected rttiobject, got number"},
        {nullptr, "nil", "arg 1: expected rttiobject, got nil"},
        // An integer token is no object (reading address 6 would be a wild read): it reads as none.
        {nullptr, "TT_Camera", ""},
        {nullptr, "{ hero[1], TT_Camera }", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        const std::string result = Read(c.expected, c.arguments);
        if (c.message[0] == '\0')
        {
            EXPECT_EQ(result, "false"); // a forged script object names no live object
            continue;
        }
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
        EXPECT_NE(result.find(c.message), std::string::npos) << result;
    }
}

TEST_F(LuaArgsTest, TheCallerTextNamesTheSourceLineAndFunction)
{
    s_expected = nullptr;
    s_required = true;
    ASSERT_NE(luaL_dostring(m_lua, "\n\ncheck(true)"), 0);
    EXPECT_STREQ(lua_tostring(m_lua, -1), "[dostring] (3) check arg 1: expected rttiobject, got boolean");
    lua_settop(m_lua, 0);

    const char* chunk = "local x = 1\nreturn check(false)";
    // The leading @ marks the chunk name as a file, and the error text drops it; the call stands
    // on the chunk's second line.
    ASSERT_EQ(luaL_loadbuffer(m_lua, chunk, std::strlen(chunk), "@Data/Script/Foo.lua"), 0);
    ASSERT_NE(lua_pcall(m_lua, 0, 1, 0), 0);
    EXPECT_STREQ(lua_tostring(m_lua, -1), "Data/Script/Foo.lua(2) check arg 1: expected rttiobject, got boolean");
    lua_settop(m_lua, 0);
    EXPECT_STREQ(Lua::DescribeCaller(m_lua), "<no frame>");
}

TEST_F(LuaArgsTest, ALightUserdataIsAnObjectOnlyWhileItIsScriptVisible)
{
    CoOther* hidden = AddComponent<CoOther>(m_hero);
    // A bare address is not enough, even though the object is alive; PushObjectAddress below makes
    // the same address readable.
    lua_pushlightuserdata(m_lua, hidden);
    lua_setglobal(m_lua, "address");
    EXPECT_EQ(Read(nullptr, "address"), "false"); // no object, and no error either

    Lua::PushObjectAddress(m_lua, hidden);
    lua_setglobal(m_lua, "address");
    EXPECT_EQ(Read(CoOther::StaticType(), "address"), "true");
    EXPECT_EQ(s_read, hidden);
}

TEST_F(LuaArgsTest, ResourcePathsAndTokens)
{
    struct Case
    {
        const char* value;
        const char* path;
    };
    // A plain string loses a leading @, while the second field of a Resource pair is taken as it
    // stands. The number 12 is a path inside such a pair but not by itself, and the tag's case
    // matters.
    const Case cases[] = {
        {"'@Data/Foo.lua'", "Data/Foo.lua"},
        {"'Data/Foo.lua'", "Data/Foo.lua"},
        {"{ 'Resource', '@Keep/At' }", "@Keep/At"},
        {"{ 'Resource', 12 }", "12"},
        {"{ 'Resource', true }", nullptr},
        {"{ 'resource', 'x' }", nullptr},
        {"12", nullptr},
        {"nil", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        m_lua.Run("");
        luaL_dostring(m_lua, (std::string("return ") + c.value).c_str());
        const char* path = Lua::GetResourcePath(m_lua, 1);
        if (c.path == nullptr)
            EXPECT_EQ(path, nullptr);
        else
            EXPECT_STREQ(path, c.path);
        lua_settop(m_lua, 0);
    }

    lua_pushstring(m_lua, ("  " + std::string(200, 'a') + " tail").c_str());
    char buffer[128];
    // The two leading spaces are skipped and the 200 letters cut to 127, which leaves the last of
    // the 128 bytes for the terminating zero. Each later push lands one index higher, since the
    // stack is not cleared.
    EXPECT_EQ(std::string(Lua::GetStringToken(1, m_lua, buffer, sizeof(buffer))), std::string(127, 'a'));
    lua_pushstring(m_lua, "   ");
    EXPECT_STREQ(Lua::GetStringToken(2, m_lua, buffer, sizeof(buffer)), "   "); // no token: the path itself
    lua_pushstring(m_lua, "\"Quoted Name\" rest");
    EXPECT_STREQ(Lua::GetStringToken(3, m_lua, buffer, sizeof(buffer)), "Quoted Name");
}

TEST_F(LuaArgsTest, PrototypeArgumentsNameTheirPrototype)
{
    RTTIPrototype* x = static_cast<RTTIPrototype*>(RTTICreate<RTTIPrototype>(*RTTIPrototype::StaticType()));
    RTTIPrototype::Register("X", x);
    x->Release(); // the table keeps it
    struct Case
    {
        const char* value;
        RTTIPrototype* expected;
    };
    const Case cases[] = {
        {"'X'", x},
        {"{ 'Proto', 'X' }", x},
        {"{ 'proto', 'X' }", nullptr}, // the tag is case-sensitive
        {"{ 'Proto', true }", nullptr},
        {"{ 'Proto', 'Y' }", nullptr},
        {"'NoSuchPrototypeAnywhere'", nullptr},
        {"12", nullptr},
        {"nil", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        luaL_dostring(m_lua, (std::string("return ") + c.value).c_str());
        EXPECT_EQ(Script::GetPrototypeArg(m_lua, 1), c.expected);
        EXPECT_EQ(Script::GetPrototypeArg(m_lua, 2), nullptr); // no value
        lua_settop(m_lua, 0);
    }
    // The prototype table is global, so X is taken out again before other tests run.
    RTTIPrototype::UnregisterAll();
}

TEST_F(LuaArgsTest, TypedReaders)
{
    // The stack holds 1.5 at index 1, '2' at 2, a table at 3, nil at 4 and 'Name' at 5.
    luaL_dostring(m_lua, "return 1.5, '2', {}, nil, 'Name'");
    vec3 v;
    EXPECT_EQ(Lua::GetVec3Arg(1, m_lua, v), 3);
    // Text that reads as a number counts as one, and the table gives 0.
    EXPECT_EQ(v, vec3(1.5f, 2.0f, 0.0f));
    float four[4];
    EXPECT_EQ(Lua::GetVec4Arg(2, m_lua, four), 4);
    EXPECT_EQ(four[0], 2.0f);
    // Starts at neither 0 nor 1, so a reader that wrote nothing would show.
    u8 flag = 9;
    Lua::GetBoolArg(4, m_lua, flag);
    EXPECT_EQ(flag, 0);
    Lua::GetBoolArg(3, m_lua, flag);
    EXPECT_EQ(flag, 1);
    Name name;
    Lua::GetNameArg(m_lua, 5, name);
    EXPECT_STREQ(name.Text(), "Name");
    Lua::GetNameArg(m_lua, 1, name);
    EXPECT_STREQ(name.Text(), "1.5");
}
} // namespace
