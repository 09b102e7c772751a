/*
 * Drives the debug console against a real Lua state, with small fakes for the input layer, the
 * player list and the lock-step gateway. A command goes in as typed key events, by a direct call
 * or from a script; it is then either handed to the gateway or run in the Lua state, and the tests
 * read the outcome back from Lua globals. The console, gateway, players and input layer are
 * reached through process-wide pointers, so each test sets them up and takes them down again. Many
 * tables of cases are cumulative: a row starts from the line, cursor or globals the row before it
 * left, so reordering rows changes the expected values.
 */
#include "app/DebugConsole.h"

#include "app/AppLayers.h"
#include "app/script/ScriptFunctionTable.h"
#include "tests/app/IdleInputLayer.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace
{
// The lock-step stream of a game: `running` says whether a live gateway takes the command.
struct FakeGateway final : DebugConsoleGateway
{
    bool HasGateway() const override { return present; }
    bool SendCommand(const char* text) override
    {
        // A refusal leaves the command with the console, which then runs it itself; the lock-step
        // test switches `running` off to get that path.
        if (!present || !running)
            return false;
        sent.push_back(text);
        return true;
    }
    bool present = true;
    bool running = true;
    std::vector<std::string> sent;
};

// Entities are only compared by address here.
struct FakePlayers final : DebugConsolePlayers
{
    // Index 9 lies outside the player count of 3, so the local player's entity cannot be mistaken
    // for one looked up by index.
    Entity* GetLocalPlayer() const override { return Player(9); }
    u32 GetPlayerCount() const override { return 3; }
    // Index 2 is within the count but has no entity, which keeps the empty slot apart from index
    // 3, which is past the count.
    Entity* GetPlayerEntity(u32 index) const override { return index == 2 ? nullptr : Player(index); }
    s32 GetLocalPlayerIndex() const override { return 0; }
    // Makes distinct non-null addresses, for example 0x1010 for index 1 and 0x1090 for index 9. No
    // object lives there, so the pointers must not be dereferenced.
    static Entity* Player(u32 index) { return reinterpret_cast<Entity*>(uptr(0x1000 + 0x10 * index)); }
};

// Counts raises minus lowers of the text capture. Zero means the calls balance, and a value above
// one would show that opening an open console captured again.
struct CountingInput final : IdleInputLayer
{
    void RaiseTextCapture() override { ++capture; }
    void LowerTextCapture() override { --capture; }
    int capture = 0;
};

// Gives each test its own Lua state and a published console with players but no gateway; a test
// that needs the lock-step path sets its own gateway.
class DebugConsoleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        DebugConsole::RegisterScriptFunctions();
        AppLayers::Get().input = &m_input;
        m_state = luaL_newstate();
        luaL_openlibs(m_state);
        GetScriptTable(ScriptLibrary::App).Register(m_state);
        GetScriptTable(ScriptLibrary::Game).Register(m_state);
        // Empties the stack of whatever the set-up left, because several tests compare lua_gettop
        // with an exact count.
        lua_settop(m_state, 0);
        m_console = new DebugConsole(m_state);
        DebugConsole::Publish(m_console);
        DebugConsole::SetPlayers(&m_players);
    }

    void TearDown() override
    {
        delete m_console;
        // Nothing here unpublishes the console, so this holds only if its destructor clears the
        // published pointer.
        EXPECT_EQ(DebugConsole::Get(), nullptr);
        EXPECT_EQ(m_input.capture, 0) << "the console left the keyboard captured";
        // These pointers outlive the test while the objects they point at do not, so they are
        // reset before the next test. The Lua state is closed last because the console was built
        // on it and is deleted first.
        DebugConsole::SetGateway(nullptr);
        DebugConsole::SetPlayers(nullptr);
        AppLayers::Get().input = nullptr;
        lua_close(m_state);
    }

    // A global as text: numbers and strings as they read, booleans and nil by name.
    std::string Global(const char* name)
    {
        lua_getglobal(m_state, name);
        // lua_isstring is also true for numbers, so 7 reads as "7". lua_tostring converts only the
        // copy on the stack, not the global, and the text is copied into the std::string before
        // the pop, after which Lua may free it.
        std::string text = lua_isnil(m_state, -1)       ? "nil"
                           : lua_isboolean(m_state, -1) ? (lua_toboolean(m_state, -1) ? "true" : "false")
                           : lua_isstring(m_state, -1)  ? lua_tostring(m_state, -1)
                                                        : lua_typename(m_state, lua_type(m_state, -1));
        lua_pop(m_state, 1);
        return text;
    }

    // The chunks passed here return no values, so a successful run leaves the stack as it was. A
    // failed assertion leaves only this helper, and the test goes on.
    void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(m_state, chunk), 0) << lua_tostring(m_state, -1); }

    // Sends one key event without setting a character and returns whether the console took it.
    bool Key(s32 key, u8 state = ConsoleKeyEvent::kPressed, u8 control = 0, u8 alt = 0)
    {
        ConsoleKeyEvent event;
        event.key = key;
        event.state = state;
        event.control = control;
        event.alt = alt;
        return m_console->OnKey(event);
    }

    // Types the text as character keys (the key code does not matter to the editor).
    void Type(const char* text)
    {
        for (const char* c = text; *c; ++c)
        {
            ConsoleKeyEvent event;
            event.key = 16;
            event.state = ConsoleKeyEvent::kPressed;
            event.character = *c;
            ASSERT_TRUE(m_console->OnKey(event));
        }
    }

    // Goes through a whole cycle: the release of Return submits the line and closes the console,
    // so the next call starts with an empty line.
    void Enter(const char* line)
    {
        m_console->Open();
        Type(line);
        EXPECT_TRUE(Key(DebugConsole::kKeyReturn, ConsoleKeyEvent::kPressed));
        EXPECT_TRUE(Key(DebugConsole::kKeyReturn, ConsoleKeyEvent::kReleased));
    }

    CountingInput m_input;
    FakePlayers m_players;
    lua_State* m_state = nullptr;
    DebugConsole* m_console = nullptr;
};

TEST_F(DebugConsoleTest, ExpressionsAndStatementsRunOnceAndErrorsAreDropped)
{
    Run("count = 0 function Bump() count = count + 1 return count end");
    struct Case
    {
        const char* command;
        const char* global;
        const char* expected;
    };
    // The rows share their globals. Bump() must give 1, as a second run after the "return "
    // attempt would give 2; the two calls in one line then bring it to 3. `value` stays 7 through
    // the three failing commands, and the last row shows that a command submitted here runs with
    // player -1.
    const Case kCases[] = {
        {"Bump()", "count", "1"},             // as an expression; its result is dropped
        {"value = 7", "value", "7"},          // does not compile after "return ", runs as it stands
        {"Bump() Bump()", "count", "3"},      // two statements
        {"value = (", "value", "7"},          // compiles neither way
        {"error('boom')", "value", "7"},      // the run error stays inside
        {"nothing.here = 1", "value", "7"},   // so does an indexing error
        {"value = __currentPlayer", "value", "-1"},
    };
    lua_pushstring(m_state, "caller's value"); // the stack of whoever submits is left alone
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.command);
        m_console->SubmitCommand(c.command, false);
        EXPECT_EQ(Global(c.global), c.expected);
        // Only the caller's string may remain, so neither a dropped result nor an error message is
        // left on the stack.
        EXPECT_EQ(lua_gettop(m_state), 1);
        EXPECT_EQ(Global("__currentPlayer"), "false");
    }
    EXPECT_STREQ(lua_tostring(m_state, 1), "caller's value");
}

TEST_F(DebugConsoleTest, TheCommandsPlayerIsSetWhileItRunsAndClearedAfter)
{
    m_console->Execute("seen = game.GetCommandPlayerIndex()", 2);
    EXPECT_EQ(Global("seen"), "2");
    EXPECT_EQ(Global("__currentPlayer"), "false");
    EXPECT_EQ(m_console->GetCurrentPlayerIndex(), -1);

    // Between commands (and for the local player) the script function falls back on the rules.
    Run("between = game.GetCommandPlayerIndex()");
    // The 0 is the fake's local player index, used because the global is false between commands.
    EXPECT_EQ(Global("between"), "0");
    m_console->Execute("seen = game.GetCommandPlayerIndex()", -1);
    EXPECT_EQ(Global("seen"), "0");

    // A local command queued by player 2's command leaves that command its player.
    m_console->Execute("game.QueueCommand('inner = __currentPlayer', true) after = game.GetCommandPlayerIndex()", 2);
    EXPECT_EQ(Global("inner"), "-1");
    // Had the inner command reset the global to false instead of putting 2 back, this would read
    // the local index 0.
    EXPECT_EQ(Global("after"), "2");
    EXPECT_EQ(Global("__currentPlayer"), "false");
}

TEST_F(DebugConsoleTest, ThePlayerIndexReadsNumbersAndNumericTextOnly)
{
    struct Case
    {
        const char* value;
        s32 expected;
    };
    // Fractions are cut towards zero: 2.9 gives 2, and -1.5 gives -1 where rounding down would
    // give -2. Values that are not numeric also give -1, the index that stands for no particular
    // player.
    const Case kCases[] = {
        {"nil", -1}, {"false", -1}, {"true", -1}, {"{}", -1}, {"'x'", -1}, {"3", 3}, {"'4'", 4}, {"2.9", 2}, {"-1.5", -1},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.value);
        Run(("__currentPlayer = " + std::string(c.value)).c_str());
        EXPECT_EQ(m_console->GetCurrentPlayerIndex(), c.expected);
        EXPECT_EQ(lua_gettop(m_state), 0);
    }
}

TEST_F(DebugConsoleTest, ThePlayerEntityIsTheRulesPlayerOfTheIndex)
{
    struct Case
    {
        const char* value;
        Entity* expected;
    };
    // Only false and -1 select the local player. Another negative index such as -2 gives null and
    // does not fall back on it.
    const Case kCases[] = {
        {"false", FakePlayers::Player(9)}, {"-1", FakePlayers::Player(9)}, {"1", FakePlayers::Player(1)},
        {"2", nullptr}, // an empty handle
        {"3", nullptr}, // past the player count
        {"-2", nullptr},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.value);
        Run(("__currentPlayer = " + std::string(c.value)).c_str());
        EXPECT_EQ(m_console->GetCurrentPlayerEntity(), c.expected);
    }
    DebugConsole::SetPlayers(nullptr);
    EXPECT_EQ(m_console->GetCurrentPlayerEntity(), nullptr);
}

TEST_F(DebugConsoleTest, ALiveLockstepGameCarriesTheCommandUnlessItIsLocal)
{
    FakeGateway gateway;
    DebugConsole::SetGateway(&gateway);
    Run("hits = 0");
    m_console->SubmitCommand("hits = hits + 1", false);
    EXPECT_EQ(gateway.sent, std::vector<std::string>{"hits = hits + 1"});
    EXPECT_EQ(Global("hits"), "0") << "the stream runs it, at its tick";

    // The local flag bypasses the gateway even though it is running, so the command takes effect
    // at once.
    m_console->SubmitCommand("hits = hits + 1", true);
    EXPECT_EQ(Global("hits"), "1");

    gateway.running = false; // halted, no human player or playing back: runs here
    m_console->SubmitCommand("hits = hits + 1", false);
    EXPECT_EQ(Global("hits"), "2");
    EXPECT_EQ(gateway.sent.size(), 1u);

    // The script queue takes the same path.
    gateway.running = true;
    Run("game.QueueCommand('hits = 10', false) game.QueueCommand('hits = hits + 5', true) game.QueueCommand(1)");
    EXPECT_EQ(gateway.sent.back(), "hits = 10");
    // The global was 2. "hits = 10" went to the gateway and did not run here, the local command
    // added 5, and the call with a number neither ran a change nor was sent.
    EXPECT_EQ(Global("hits"), "7");
}

TEST_F(DebugConsoleTest, TheLocalContextIsSetOnlyWithAGateway)
{
    m_console->SetLocalPlayerContext(true);
    // Still nil rather than false, so without a gateway the call does not write the global, and
    // neither does the set-up.
    EXPECT_EQ(Global("__currentPlayer"), "nil");
    FakeGateway gateway;
    DebugConsole::SetGateway(&gateway);
    m_console->SetLocalPlayerContext(true);
    EXPECT_EQ(Global("__currentPlayer"), "-1");
    m_console->SetLocalPlayerContext(false);
    EXPECT_EQ(Global("__currentPlayer"), "false");
}

TEST_F(DebugConsoleTest, EditingKeysMoveTheCursorAndChangeTheLine)
{
    EXPECT_FALSE(Key(DebugConsole::kKeyLeft)) << "a closed console takes no keys";
    m_console->Open();
    m_console->Open();
    // The second Open must not raise the capture again, or the single Close at the end would leave
    // the keyboard captured.
    EXPECT_EQ(m_input.capture, 1);

    Type("helo");
    // From the end of "helo" at 4 the cursor goes to 3; the typed "l" is inserted there and moves
    // it to 4.
    EXPECT_TRUE(Key(DebugConsole::kKeyLeft));
    Type("l");
    EXPECT_EQ(std::string(m_console->GetLine().CStr()), "hello");
    EXPECT_EQ(m_console->GetCursor(), 4);

    struct Step
    {
        s32 key;
        u8 control;
        const char* line;
        s32 cursor;
    };
    // Each row works on the line the previous one left. Keys at either end, such as Back at 0 or
    // Delete at 3 in "ell", change nothing but still count as handled. Ctrl with F, B, A and E
    // moves the cursor right, left, to the start and to the end, and Ctrl+K cuts from the cursor
    // on, turning "ell" at 2 into "el".
    const Step kSteps[] = {
        {DebugConsole::kKeyEnd, 0, "hello", 5},    {DebugConsole::kKeyRight, 0, "hello", 5},
        {DebugConsole::kKeyBack, 0, "hell", 4},    {DebugConsole::kKeyHome, 0, "hell", 0},
        {DebugConsole::kKeyBack, 0, "hell", 0},    {DebugConsole::kKeyLeft, 0, "hell", 0},
        {DebugConsole::kKeyDelete, 0, "ell", 0},   {DebugConsole::kKeyF, 1, "ell", 1},
        {DebugConsole::kKeyE, 1, "ell", 3},        {DebugConsole::kKeyDelete, 0, "ell", 3},
        {DebugConsole::kKeyB, 1, "ell", 2},        {DebugConsole::kKeyK, 1, "el", 2},
        {DebugConsole::kKeyA, 1, "el", 0},         {DebugConsole::kKeyEnd, 1, "el", 2}, // whatever the modifiers
    };
    for (const Step& s : kSteps)
    {
        SCOPED_TRACE(s.key);
        EXPECT_TRUE(Key(s.key, ConsoleKeyEvent::kPressed, s.control));
        EXPECT_EQ(std::string(m_console->GetLine().CStr()), s.line);
        EXPECT_EQ(m_console->GetCursor(), s.cursor);
    }

    // Not handled: releases, other Ctrl keys, Alt keys, keys without a character, mouse codes.
    EXPECT_FALSE(Key(DebugConsole::kKeyLeft, ConsoleKeyEvent::kReleased));
    EXPECT_FALSE(Key(DebugConsole::kKeyReturn + 3, ConsoleKeyEvent::kPressed, 1));
    ConsoleKeyEvent alt;
    alt.key = 16;
    alt.state = ConsoleKeyEvent::kPressed;
    alt.alt = 1;
    alt.character = 'q';
    // The event carries a printable character, so it is the Alt state alone that keeps it from
    // being typed.
    EXPECT_FALSE(m_console->OnKey(alt));
    EXPECT_FALSE(Key(59)); // F1 types nothing
    EXPECT_FALSE(Key(241));
    EXPECT_EQ(std::string(m_console->GetLine().CStr()), "el");

    m_console->Close();
    EXPECT_EQ(m_input.capture, 0);
    EXPECT_TRUE(m_console->GetLine().IsEmpty());
    EXPECT_EQ(m_console->GetCursor(), 0);
}

TEST_F(DebugConsoleTest, ReturnRunsTheLineOnItsReleaseAndKeepsItInTheHistory)
{
    Run("runs = 0");
    m_console->Open();
    Type("runs = runs + 1");
    EXPECT_TRUE(Key(DebugConsole::kKeyReturn, ConsoleKeyEvent::kPressed));
    EXPECT_EQ(Global("runs"), "0") << "the press is swallowed";
    EXPECT_TRUE(m_console->IsOpen());
    EXPECT_TRUE(Key(DebugConsole::kKeyReturn, ConsoleKeyEvent::kReleased));
    EXPECT_EQ(Global("runs"), "1");
    EXPECT_FALSE(m_console->IsOpen());
    EXPECT_EQ(std::string(m_console->GetLastCommand().CStr()), "runs = runs + 1");

    Enter("runs = runs + 1"); // the same line twice is in the history once
    EXPECT_EQ(Global("runs"), "2");
    ASSERT_EQ(m_console->GetHistory().Count(), 1u);

    // "!" runs the rest here, even in a lock-step game; the history keeps the "!".
    FakeGateway gateway;
    DebugConsole::SetGateway(&gateway);
    Enter("!runs = 10");
    EXPECT_EQ(Global("runs"), "10");
    EXPECT_TRUE(gateway.sent.empty());
    Enter("runs = 20");
    EXPECT_EQ(gateway.sent, std::vector<std::string>{"runs = 20"});
    ASSERT_EQ(m_console->GetHistory().Count(), 3u);
    // The newest entry is at index 0, so "runs = 20" comes first and the "!" line second.
    EXPECT_EQ(std::string(m_console->GetHistory()[1].CStr()), "!runs = 10");

    Enter(""); // an empty line just closes
    EXPECT_FALSE(m_console->IsOpen());
    EXPECT_EQ(m_console->GetHistory().Count(), 3u);
    EXPECT_EQ(std::string(m_console->GetLastCommand().CStr()), "runs = 20");

    for (int i = 0; i < 25; ++i)
        Enter(("!n = " + std::to_string(i)).c_str());
    ASSERT_EQ(m_console->GetHistory().Count(), 20u);
    EXPECT_EQ(std::string(m_console->GetHistory()[0].CStr()), "!n = 24");
    // The history holds 20 lines and drops the oldest. After n = 0 to 24, index 0 is 24 and index
    // 19 is 24 - 19 = 5, and the three earlier lines are gone too.
    EXPECT_EQ(std::string(m_console->GetHistory()[19].CStr()), "!n = 5");
}

TEST_F(DebugConsoleTest, HistoryBrowsingVisitsOnlyLinesThatBeginWithTheTypedText)
{
    for (const char* line : {"!pr1 = 1", "!x = 1", "!pr2 = 2", "!y = 2"})
        Enter(line);
    // Newest first: "!y = 2", "!pr2 = 2", "!x = 1", "!pr1 = 1".
    m_console->Open();
    Type("!pr");
    struct Step
    {
        s32 key;
        u8 control;
        const char* line;
        s32 position;
    };
    // Positions are history indices, with -1 for the line being typed. The match stays on the
    // typed "!pr" even while "!pr2 = 2" is shown; otherwise the second step could not reach "!pr1
    // = 1" at 3. Going down past the newest match brings the typed text back.
    const Step kSteps[] = {
        {DebugConsole::kKeyUp, 0, "!pr2 = 2", 1},   {DebugConsole::kKeyP, 1, "!pr1 = 1", 3},
        {DebugConsole::kKeyUp, 0, "!pr1 = 1", 3},   // nothing older matches
        {DebugConsole::kKeyDown, 0, "!pr2 = 2", 1}, {DebugConsole::kKeyN, 1, "!pr", -1}, // the saved line
        {DebugConsole::kKeyDown, 0, "!pr", -1},
    };
    for (const Step& s : kSteps)
    {
        SCOPED_TRACE(s.line);
        EXPECT_TRUE(Key(s.key, ConsoleKeyEvent::kPressed, s.control));
        EXPECT_EQ(std::string(m_console->GetLine().CStr()), s.line);
        EXPECT_EQ(m_console->GetHistoryPosition(), s.position);
        // Each step puts the cursor at the end of the line it shows, also when the line did not
        // change.
        EXPECT_EQ(m_console->GetCursor(), s32(m_console->GetLine().Length()));
    }
    m_console->Close();
}

TEST_F(DebugConsoleTest, TabCompletionTakesTheScriptsLineAndClampedCursor)
{
    m_console->Open();
    Type("ab");
    EXPECT_TRUE(Key(DebugConsole::kKeyTab)); // no TabCompletion: nothing changes
    EXPECT_EQ(std::string(m_console->GetLine().CStr()), "ab");

    struct Case
    {
        const char* function;
        const char* line;
        s32 cursor;
    };
    // The rows build on each other. The cursor is clamped to the new line, so 100 becomes 4 in
    // "abcd" and -3 becomes 0. A number serves as the line and numeric text as the cursor, while
    // nil, a table or an error leaves the old value, which is why "12" and 1 last to the end.
    const Case kCases[] = {
        {"function(line, cursor) return line .. 'cd', cursor end", "abcd", 2},
        {"function(line, cursor) return line, 100 end", "abcd", 4},
        {"function(line, cursor) return 12, -3 end", "12", 0},
        {"function(line, cursor) return nil, '1' end", "12", 1},
        {"function(line, cursor) error('no') end", "12", 1},
        {"function(line, cursor) return {}, {} end", "12", 1},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.function);
        Run(("TabCompletion = " + std::string(c.function)).c_str());
        EXPECT_TRUE(Key(DebugConsole::kKeyTab));
        EXPECT_EQ(std::string(m_console->GetLine().CStr()), c.line);
        EXPECT_EQ(m_console->GetCursor(), c.cursor);
        EXPECT_EQ(lua_gettop(m_state), 0);
    }
    m_console->Close();
}

TEST_F(DebugConsoleTest, MessagesAgeByTheFrameTimeAndTheClockByAClampedStep)
{
    m_console->AddMessage("short", 0.05f, false);
    m_console->AddMessage("kept", 0.05f, true);
    m_console->AddMessage("long", 1.0f, false);
    m_console->Update(0.02f);
    EXPECT_EQ(m_console->CopyMessages().Count(), 3u);
    // The total of 0.52 s is past the 0.05 s of both "short" and "kept", yet only "short" goes,
    // because "kept" was added with the last argument true. "long" has 1.0 - 0.52 = 0.48 left.
    m_console->Update(0.5f);
    Array<DebugConsole::Message> left = m_console->CopyMessages();
    ASSERT_EQ(left.Count(), 2u);
    EXPECT_STREQ(left[0].text.CStr(), "kept");
    EXPECT_STREQ(left[1].text.CStr(), "long");
    EXPECT_FLOAT_EQ(left[1].remaining, 0.48f);
    // The 0.5 s frame moves the clock by only 1/30 s, while the messages aged by the full time.
    EXPECT_FLOAT_EQ(m_console->GetClock(), 0.02f + 1.0f / 30.0f);

    m_console->ClearMessages();
    EXPECT_EQ(m_console->CopyMessages().Count(), 0u);
}

TEST_F(DebugConsoleTest, SpamTogglesBetweenOneAndThree)
{
    // Reads the state through the script function, with arguments it ignores. The result is
    // fetched before the stack is cleared, which it is on both sides so that calls do not pile up
    // values.
    auto enabled = [this] {
        lua_settop(m_state, 0);
        EXPECT_EQ(luaL_dostring(m_state, "return app.IsConsoleSpamEnabled(1, 2)"), 0);
        const bool on = lua_toboolean(m_state, -1) != 0;
        lua_settop(m_state, 0);
        return on;
    };
    EXPECT_FALSE(enabled());
    Run("app.ToggleConsoleSpam('any', 'arguments')");
    EXPECT_TRUE(enabled());
    EXPECT_EQ(m_console->GetSpamLevel(), 3);
    Run("app.ToggleConsoleSpam()");
    EXPECT_EQ(m_console->GetSpamLevel(), 1);
    m_console->SetSpamLevel(0); // the configuration's "bConsoleOutput" off
    Run("app.ToggleConsoleSpam()");
    // From 0 the toggle switches the output on, as it does from 1, so it does not merely swap two
    // stored values.
    EXPECT_TRUE(enabled());

    DebugConsole::Publish(nullptr); // without a console: false, and the toggle does nothing
    Run("app.ToggleConsoleSpam()");
    EXPECT_FALSE(enabled());
    // Published again so that the check in TearDown still shows the destructor clearing the
    // pointer.
    DebugConsole::Publish(m_console);
}
} // namespace
