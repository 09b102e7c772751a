/*
 * Runs Lua chunks against the rtti library in the fixture's state and compares the joined text of
 * their results. SetUp publishes an entity as the global hero and a message counter as the global
 * receiver, and the chunks reach both through those names. Globals live on between the chunks of
 * one test, which lets one chunk make a message and the next one send it.
 */
#include "tests/app/script/ScriptFixture.h"

#include <lua.hpp>

#include <string>

namespace
{
class Ping final : public Message
{
    QUILL_RTTI(Ping)
};
QUILL_RTTI_DEFINE(Ping, Message, MemoryTag::Object, RTTICreate<Ping>, nullptr, nullptr)

// Counts the messages it receives.
class Receiver final : public RTTIObject
{
    QUILL_RTTI(Receiver)
public:
    u32 received = 0;
    void OnMessageReceived(Message&) override { ++received; }
};
QUILL_RTTI_DEFINE(Receiver, RTTIObject, MemoryTag::Object, RTTICreate<Receiver>, nullptr, nullptr)

class RttiScriptFunctionsTest : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // Classes register on first use, so Ping must be touched here before a script can find it
        // by name.
        Ping::StaticType();
        m_hero = MakeEntity("Hero");
        SetGlobal("hero", m_hero);
        SetGlobal("receiver", &m_receiver);
        // Counts its results before listing them: no result gives "0", a single nil gives "1,nil".
        // It is a global so that later chunks can call it; Run clears only the stack.
        m_lua.Run("function n(...) return select('#', ...), ... end");
    }

    TestEntity* m_hero = nullptr;
    Receiver m_receiver;
};

TEST_F(RttiScriptFunctionsTest, ClassQueries)
{
    struct Case
    {
        const char* chunk;
        const char* results;
    };
    // A string argument to GetClassName names an entity, so 'Hero' answers its class. Numbers lose
    // their fraction on the way to an enum: 2.9 becomes 2 and 3.5 becomes 3.
    const Case cases[] = {
        {"return rtti.GetClassName(hero), rtti.GetClassName('Hero')", "TestEntity,TestEntity"},
        {"return rtti.IsSubclassOf('CoThing', 'TestComponent')", "true"},
        {"return rtti.IsSubclassOf('TestComponent', 'CoThing')", "false"},
        {"return rtti.IsSubclassOf('NoSuchClassAnywhere', 'CoThing'), rtti.IsSubclassOf('CoThing', 'Nope')",
         "false,false"},
        {"return rtti.IsA(hero, 'TestEntity'), rtti.IsA(hero, 'RTTIObject'), rtti.IsA(hero, 'CoThing')",
         "true,true,false"},
        {"return rtti.GetRTTIWrapper('Hero') == hero", "true"},
        {"return n(rtti.GetClassName(hero, 1))", "0"},
        {"return n(rtti.IsSubclassOf('CoThing'))", "0"},
        {"return rtti.GetEnumAsNumber(rtti.GetNumberAsEnum(2.9)) , rtti.GetNumberAsEnum(2.9) == TL_Info", "2,true"},
        {"return rtti.GetEnumAsNumber(TT_Camera), rtti.GetEnumAsNumber(3.5)", "6,3"},
        {"return type(rtti.GetLuaMethods('CoThing'))", "table"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(m_lua.Run(c.chunk), c.results);
    }
}

TEST_F(RttiScriptFunctionsTest, AttributeNamesByObjectOrClassName)
{
    EXPECT_EQ(m_lua.Run("local t = rtti.GetAttributeNames('Ping') return type(t), next(t)"), "table,nil");
    EXPECT_EQ(m_lua.Run("return n(rtti.GetAttributeNames('NoSuchClassAnywhere'))"), "0");
    EXPECT_EQ(m_lua.Run("return type(rtti.GetAttributeNames(hero))"), "table");
}

TEST_F(RttiScriptFunctionsTest, MessagesAreMadeByNameAndDelivered)
{
    EXPECT_EQ(m_lua.Run("return n(rtti.CreateMessage('TestEntity'))"), "0");
    EXPECT_EQ(m_lua.Run("return n(rtti.CreateMessage('Message'))"), "1,nil"); // no factory of its own
    EXPECT_EQ(m_lua.Run("ping = rtti.CreateMessage('Ping') return rtti.GetClassName(ping)"), "Ping");
    EXPECT_EQ(m_lua.Run("rtti.SendMessage(ping, receiver) return ping[2]"), "false"); // delivered, then freed
    EXPECT_EQ(m_receiver.received, 1u);
    // A receiver is no Message, so the call answers nothing and the count stays at 1.
    EXPECT_EQ(m_lua.Run("return n(rtti.SendMessage(receiver, receiver))"), "0");
    EXPECT_EQ(m_receiver.received, 1u);
}

TEST_F(RttiScriptFunctionsTest, WrongArgumentsRaiseOnlyTheArgumentError)
{
    const std::string error = m_lua.Run("return rtti.GetClassName(5)");
    EXPECT_NE(error.find("GetClassName arg 1: expected rttiobject, got number"), std::string::npos) << error;
    const std::string setError = m_lua.Run("return rtti.SetAttribute({}, 'X', 1)");
    EXPECT_NE(setError.find("SetAttribute arg 1: expected rttiobject, got <non-magical table>"), std::string::npos)
        << setError;
    // The global hero outlives its entity, and calls on it then answer nothing instead of raising.
    // m_hero dangles from here on; TearDown does not meet it, since DestroyEntity took it off the
    // list.
    DestroyEntity(m_hero);
    EXPECT_EQ(m_lua.Run("return n(rtti.GetClassName(hero))"), "0");
    EXPECT_EQ(m_lua.Run("return n(rtti.SetAttribute(hero, 'X', 1))"), "0");
}
} // namespace
