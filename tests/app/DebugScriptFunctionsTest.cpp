/*
 * Runs the debug script functions from Lua chunks and checks what they leave behind. The functions
 * are looked up by name in the script tables, registered as globals of a bare Lua state and called
 * one line at a time; their effects are then read from DebugScriptState, the log's thresholds, the
 * memory statistics and the lines a log sink collects. That state belongs to the whole process, so
 * the fixture resets or saves it before a test and restores it afterwards. The last test works
 * without the fixture, in a child process, because its call is meant to fault.
 */
#include "app/DebugScriptFunctions.h"

#include "app/GameApp.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Log.h"
#include "core/Memory.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{
const char* const kDebugNames[] = {"TestSegFault",
                                   "Sleep",
                                   "DebugRender_SetGroupEnabled",
                                   "DebugRender_GetGroupEnabled",
                                   "DebugRender_GetTagEnabled",
                                   "DebugRender_SetTagEnabled",
                                   "DebugRender_ToggleTagEnabled",
                                   "SetBreakAlloc",
                                   "GetArrayElementMetadata",
                                   "SetTerrainDebugEnabled",
                                   "GetTerrainDebugEnabled",
                                   "SetTerrainUpdateLockEnabled",
                                   "GetTerrainUpdateLockEnabled",
                                   "SetTerrainDebugLevel",
                                   "CycleTerrainDebugLevel",
                                   "StartProfiling",
                                   "ProfileComponentTick",
                                   "WatchAsset",
                                   "EndResourceTracing",
                                   "Allocate",
                                   "FreeWastedMemory",
                                   "DumpWatchedAllocs",
                                   "DumpAllocCounts",
                                   "StartProfileCapture"};
const char* const kGlobalNames[] = {"SetOutputLevel", "TestTrace", "Trace"};

// Walks the library's catalogue and compares names by exact text. An unknown name gives null,
// which the callers assert on before they register or call the function.
LuaCFunction FindDebugFunction(ScriptLibrary library, const char* name)
{
    const ScriptFunctionTable& table = GetScriptTable(library);
    for (u32 i = 0; i < table.GetCatalogueCount(); ++i)
        if (std::strcmp(table.GetCatalogueName(i), name) == 0)
            return table.GetCatalogueFunction(i);
    return nullptr;
}

struct LoggedLine
{
    u32 channel;
    s32 level;
    std::string line;
};

// The context must be the same vector that was given to AddSink, since the cast cannot check it.
// The text is copied, so a line can be examined after the log call has returned.
void RecordLine(void* context, u32 channel, s32 level, const char* line)
{
    static_cast<std::vector<LoggedLine>*>(context)->push_back({channel, level, line});
}

class DebugScriptFunctionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        App_RegisterDebugScriptFunctions();
        DebugScriptState::Get().Reset();
        // The tests change output levels, in one case to 0 on every channel, so the present ones
        // are kept for TearDown to put back.
        for (u32 channel = 0; channel < kLogChannelCount; ++channel)
            m_thresholds[channel] = Log::Get().GetThreshold(channel);
        m_state = luaL_newstate();
        luaL_openlibs(m_state);
        // The functions as globals of a bare state, as the libraries' tables hold them.
        for (const char* name : kDebugNames)
            Expose(ScriptLibrary::Debug, name);
        for (const char* name : kGlobalNames)
            Expose(ScriptLibrary::GlobalDebug, name);
        // The chunks name their channels and levels with these. The trace test ties the numbers to
        // the log: 14 must reach kLogLua and 15 kLogSim.
        Lua::SetGlobalInt(m_state, "TT_Lua", 14);
        Lua::SetGlobalInt(m_state, "TT_Sim", 15);
        Lua::SetGlobalInt(m_state, "TL_Warning", 1);
        // Added last, so nothing logged during the set-up lands in m_lines.
        ASSERT_TRUE(Log::Get().AddSink(&RecordLine, &m_lines));
    }

    void TearDown() override
    {
        // The log holds a pointer to m_lines, so the sink goes before the fixture is destroyed.
        // Here the context is the first argument, in AddSink the second.
        Log::Get().RemoveSink(&m_lines, &RecordLine);
        lua_close(m_state);
        for (u32 channel = 0; channel < kLogChannelCount; ++channel)
            Log::Get().SetThreshold(channel, m_thresholds[channel]);
        DebugScriptState::Get().Reset();
    }

    void Expose(ScriptLibrary library, const char* name)
    {
        LuaCFunction function = FindDebugFunction(library, name);
        // A failed ASSERT leaves this helper alone: the missing name is reported, null does not
        // reach lua_register, and SetUp goes on with the next name.
        ASSERT_NE(function, nullptr) << name;
        lua_register(m_state, name, function);
    }

    // Runs the call and answers how many results it gave.
    int Results(const std::string& call)
    {
        // select('#') counts nils too, so a function that returns nil gives 1 and one that returns
        // nothing gives 0. "Trace()" becomes "return select('#', Trace())" and counts 0.
        const std::string chunk = "return select('#', " + call + ")";
        lua_settop(m_state, 0);
        if (luaL_loadstring(m_state, chunk.c_str()) != 0 || lua_pcall(m_state, 0, 1, 0) != 0)
        {
            ADD_FAILURE() << call << ": " << lua_tostring(m_state, -1);
            return -1;
        }
        return int(lua_tointeger(m_state, -1));
    }

    // Runs a chunk that returns one value and answers it as text ("true", "false", a number, ...).
    std::string Value(const std::string& expression)
    {
        // tostring raises an error when it gets no value at all, so a function that returns
        // nothing shows up as "error: ..." and not as "nil".
        const std::string chunk = "return tostring(" + expression + ")";
        lua_settop(m_state, 0);
        if (luaL_loadstring(m_state, chunk.c_str()) != 0 || lua_pcall(m_state, 0, 1, 0) != 0)
            return std::string("error: ") + lua_tostring(m_state, -1);
        return lua_tostring(m_state, -1);
    }

    lua_State* m_state = nullptr;
    s32 m_thresholds[kLogChannelCount] = {};
    std::vector<LoggedLine> m_lines;
};

// Every function's accepted argument counts: outside them it answers nothing and changes no state.
TEST_F(DebugScriptFunctionsTest, EachFunctionAnswersOnlyWithinItsArgumentCount)
{
    struct Case
    {
        const char* call;
        int results;
    };
    // Where a function answers, the rows stand on both sides of its limit: StartProfiling answers
    // with none or two arguments and not with three. Allocate(0) and Allocate(-4, true) have an
    // accepted count, but without a size above zero no block is made.
    const Case kCases[] = {
        {"DebugRender_SetGroupEnabled(3)", 0},
        {"DebugRender_SetGroupEnabled(3, true, 1)", 0},
        {"DebugRender_GetGroupEnabled()", 0},
        {"DebugRender_GetGroupEnabled(3, 4)", 0},
        {"DebugRender_GetGroupEnabled(3)", 1},
        {"DebugRender_GetTagEnabled()", 0},
        {"DebugRender_GetTagEnabled('a', 'b')", 0},
        {"DebugRender_SetTagEnabled('a')", 0},
        {"DebugRender_ToggleTagEnabled('a', true)", 0},
        {"DebugRender_ToggleTagEnabled()", 0},
        {"SetTerrainDebugEnabled()", 0},
        {"SetTerrainDebugEnabled(true, true)", 0},
        {"GetTerrainDebugEnabled(1, 2, 3)", 1},
        {"SetTerrainDebugLevel()", 0},
        {"SetTerrainDebugLevel(2, 2)", 0},
        {"ProfileComponentTick()", 0},
        {"ProfileComponentTick('CoTransform', 1)", 0},
        {"StartProfiling()", 1},
        {"StartProfiling('a', 2)", 1},
        {"StartProfiling('a', 2, 3)", 0},
        {"GetArrayElementMetadata(1, 2)", 0},
        {"GetArrayElementMetadata(1, 2, 3)", 1},
        {"Allocate()", 0},
        {"Allocate(1, true, 3)", 0},
        {"Allocate(0)", 0},
        {"Allocate(-4, true)", 0},
        {"Sleep(0, 0)", 0},
        {"SetBreakAlloc(1, 2, 3, 4)", 0},
        {"SetBreakAlloc(1, 2, 3)", 0},
        {"WatchAsset('a', 'b', 'c', 'd', 'e')", 0},
        {"EndResourceTracing('a')", 0},
        {"DumpWatchedAllocs('a')", 0},
        {"DumpAllocCounts('a', 'b')", 0},
        {"StartProfileCapture('a', 'b')", 0},
        {"SetOutputLevel(TT_Lua)", 0},
        {"SetOutputLevel(TT_Lua, 4, 4)", 0},
        {"Trace()", 0},
        {"Trace(TT_Lua, 2, 'a', 'b')", 0},
        {"TestTrace()", 0},
        {"TestTrace(2, 'a', 'b')", 0},
    };
    // Taken before the calls, so the comparison below shows that the refused Trace and TestTrace
    // rows logged nothing.
    const u32 logged = u32(m_lines.size());
    for (const Case& c : kCases)
        EXPECT_EQ(Results(c.call), c.results) << c.call;

    // A refused setter that acted all the same would show in these values, for instance
    // SetTerrainDebugLevel(2, 2) as level 2 instead of -1.
    const DebugScriptState& debug = DebugScriptState::Get();
    EXPECT_EQ(debug.GetRenderGroupMask(), 0u);
    // An accepted DebugRender_GetTagEnabled stores the tag it asks for, so its refused form has to
    // leave the tag out as well.
    EXPECT_FALSE(debug.HasRenderTag(Name::Intern("a")));
    EXPECT_FALSE(debug.terrainDebug);
    EXPECT_EQ(debug.terrainDebugLevel, -1);
    EXPECT_TRUE(debug.profiledComponentClass.IsEmpty());
    EXPECT_EQ(debug.GetWastedBlockCount(), 0u);
    EXPECT_EQ(Log::Get().GetThreshold(kLogLua), m_thresholds[kLogLua]);
    EXPECT_EQ(m_lines.size(), logged);
    EXPECT_EQ(Value("StartProfiling()"), "false");
    EXPECT_EQ(Value("GetArrayElementMetadata(1, 2, 3)"), "");
}

TEST_F(DebugScriptFunctionsTest, TerrainLevelCyclesAndGroupsAndTagsKeepTheirState)
{
    Results("SetTerrainUpdateLockEnabled(true)");
    EXPECT_TRUE(DebugScriptState::Get().terrainUpdateLock);
    EXPECT_EQ(Value("GetTerrainUpdateLockEnabled()"), "true");
    // An explicit nil counts as one argument, so this call is accepted and switches the lock off.
    Results("SetTerrainUpdateLockEnabled(nil)");
    EXPECT_EQ(Value("GetTerrainUpdateLockEnabled()"), "false");

    Results("SetTerrainDebugLevel(3.9)");
    EXPECT_EQ(DebugScriptState::Get().terrainDebugLevel, 3);
    // From 3 the cycle wraps to -1 and then climbs by one, so five calls bring it back to 3.
    for (s32 expected : {-1, 0, 1, 2, 3})
    {
        Results("CycleTerrainDebugLevel()");
        EXPECT_EQ(DebugScriptState::Get().terrainDebugLevel, expected);
    }

    Results("DebugRender_SetGroupEnabled(33, true)"); // group 33 is bit 1
    Results("DebugRender_SetGroupEnabled(-1, 1)");    // -1 is bit 31
    // Group numbers are taken modulo 32: bit 31 gives 0x80000000 and bit 1 gives 0x2, together
    // 0x80000002.
    EXPECT_EQ(DebugScriptState::Get().GetRenderGroupMask(), 0x80000002u);
    EXPECT_EQ(Value("DebugRender_GetGroupEnabled(1)"), "true");
    // Groups 1 and 33 share a bit, so clearing 1 also turns 33 off and leaves bit 31 alone.
    Results("DebugRender_SetGroupEnabled(1, nil)");
    EXPECT_EQ(Value("DebugRender_GetGroupEnabled(33)"), "false");
    EXPECT_EQ(DebugScriptState::Get().GetRenderGroupMask(), 0x80000000u);

    // Asking for an unknown tag answers false and stores the tag with that value. HasRenderTag
    // therefore finds it afterwards, and the toggle turns it to true.
    EXPECT_EQ(Value("DebugRender_GetTagEnabled('Paths')"), "false");
    EXPECT_TRUE(DebugScriptState::Get().HasRenderTag(Name::Intern("Paths")));
    Results("DebugRender_ToggleTagEnabled('Paths')");
    EXPECT_EQ(Value("DebugRender_GetTagEnabled('Paths')"), "true");
    Results("DebugRender_ToggleTagEnabled('Volumes')"); // a missing tag toggles to true
    EXPECT_EQ(Value("DebugRender_GetTagEnabled('Volumes')"), "true");
    Results("DebugRender_SetTagEnabled('Volumes', false)");
    EXPECT_EQ(Value("DebugRender_GetTagEnabled('Volumes')"), "false");

    Results("SetTerrainDebugEnabled(0)"); // Lua truth: 0 is true
    EXPECT_EQ(Value("GetTerrainDebugEnabled()"), "true");
    Results("ProfileComponentTick('CoTransform')");
    EXPECT_STREQ(DebugScriptState::Get().profiledComponentClass.Text(), "CoTransform");
}

TEST_F(DebugScriptFunctionsTest, TracesPrintOnTheirChannelsAndOutputLevelsStayInsideTheTable)
{
    // Channel 30 stands for all channels at once, so every threshold becomes 0. Its neighbour 31
    // and -1 name no channel; had either call acted, the second loop would find a 5.
    Results("SetOutputLevel(30, 0)");
    for (u32 channel = 0; channel < kLogChannelCount; ++channel)
        EXPECT_EQ(Log::Get().GetThreshold(channel), 0) << channel;
    Results("SetOutputLevel(31, 5)");
    Results("SetOutputLevel(-1, 5)");
    for (u32 channel = 0; channel < kLogChannelCount; ++channel)
        EXPECT_EQ(Log::Get().GetThreshold(channel), 0) << channel;
    Results("SetOutputLevel(TT_Lua, 2)");
    Results("SetOutputLevel(0, 2)");
    Results("SetOutputLevel(TT_Sim, 2)");
    EXPECT_EQ(Log::Get().GetThreshold(kLogLua), 2);
    EXPECT_EQ(Log::Get().GetThreshold(kLogSim), 2);

    // The arguments are read by their number. Trace takes text, channel and text, or channel,
    // level and text; TestTrace takes text, or level and text. A left-out level counts as 2, and a
    // left-out channel is kLogLua for Trace and kLogDefault for TestTrace.
    m_lines.clear();
    Results("Trace(1)");
    Results("Trace(TT_Sim, 'two')");
    Results("Trace(TT_Sim, TL_Warning, 'three')");
    Results("TestTrace('four')");
    Results("TestTrace(1, 'five')");
    Results("Trace({})");               // no text
    Results("Trace(99, 2, 'outside')"); // no such channel
    // Seven calls, two of which print nothing. The loop below indexes the lines, so a wrong count
    // must end the test here.
    ASSERT_EQ(m_lines.size(), 5u);
    const struct
    {
        u32 channel;
        s32 level;
        const char* text;
    } kExpected[] = {{kLogLua, 2, "1"},
                     {kLogSim, 2, "two"},
                     {kLogSim, 1, "three"},
                     {kLogDefault, 2, "four"},
                     {kLogDefault, 1, "five"}};
    for (u32 i = 0; i < 5; ++i)
    {
        EXPECT_EQ(m_lines[i].channel, kExpected[i].channel) << i;
        EXPECT_EQ(m_lines[i].level, kExpected[i].level) << i;
        EXPECT_NE(m_lines[i].line.find(kExpected[i].text), std::string::npos) << m_lines[i].line;
    }
}

TEST_F(DebugScriptFunctionsTest, SleepZeroOnlyYieldsAndAnotherSleepsItsMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    // A yield can wait for a busy machine's other threads: the quickest of a few calls shows
    // that no sleep was asked for.
    const auto quickest = [&](const char* chunk)
    {
        Clock::duration best = Clock::duration::max();
        for (int i = 0; i < 10; ++i)
        {
            const Clock::time_point start = Clock::now();
            Results(chunk);
            best = std::min(best, Clock::now() - start);
        }
        return best;
    };
    EXPECT_LT(quickest("Sleep(0)"), std::chrono::milliseconds(5));
    const Clock::time_point start = Clock::now();
    // The argument is in seconds: 0.0209 s is 20.9 ms, cut to 20. A sleep may run over its time,
    // so just the lower bound is tested.
    Results("Sleep(0.0209)"); // 20 ms, truncated
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_LT(quickest("Sleep(-3)"), std::chrono::milliseconds(5));
}

TEST_F(DebugScriptFunctionsTest, WastedMemoryIsKeptInBlocksUntilFreed)
{
    // Other code may hold memory under the Debug tag, so the checks use differences from this
    // starting point.
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::Debug);
    // Without a second argument each kilobyte is a block of its own: 3 blocks of 1024 bytes, 3072
    // in all.
    Results("Allocate(3)");
    MemoryTagStats now = Memory::GetTagStats(MemoryTag::Debug);
    EXPECT_EQ(now.blocks - before.blocks, 3u);
    EXPECT_EQ(now.bytes - before.bytes, 3072u);

    // With true the whole amount is one block: 3.7 is cut to 3, so one block of 3072 bytes is
    // added, giving 4 blocks and 6144 bytes.
    Results("Allocate(3.7, true)");
    now = Memory::GetTagStats(MemoryTag::Debug);
    EXPECT_EQ(now.blocks - before.blocks, 4u);
    EXPECT_EQ(now.bytes - before.bytes, 6144u);
    EXPECT_EQ(DebugScriptState::Get().GetWastedBlockCount(), 4u);

    Results("FreeWastedMemory()");
    now = Memory::GetTagStats(MemoryTag::Debug);
    EXPECT_EQ(now.blocks, before.blocks);
    EXPECT_EQ(now.bytes, before.bytes);
    EXPECT_EQ(DebugScriptState::Get().GetWastedBlockCount(), 0u);
}
TEST_F(DebugScriptFunctionsTest, TestSegFaultOnlyLogsUnlessTheConfigurationAllowsIt)
{
    // No application has allowed the fault here, so the call has to come back. It leaves one line
    // on the Lua channel and accepts the two arguments without using them as a reason to refuse.
    Results("TestSegFault(1, 2)");
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_NE(m_lines[0].line.find("TestSegFault"), std::string::npos) << m_lines[0].line;
    EXPECT_EQ(m_lines[0].channel, u32(kLogLua));
}

// The signal's default action, or a sanitizer's report of it: the address sanitizer exits with 1, the thread
// sanitizer with 66.
bool DiedOfTheFault(int status)
{
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) ||
           (WIFEXITED(status) && (WEXITSTATUS(status) == 1 || WEXITSTATUS(status) == 66));
}

struct FaultingApp final : GameApp
{
    FaultingApp() { m_settings.test.allowTestSegFault = true; }
};

TEST(DebugScriptFunctionsDeathTest, TestSegFaultFaultsWhenTheConfigurationAllowsIt)
{
    // The threadsafe style starts the test program anew for the child and runs this test again up
    // to the death statement, so the registration and the lookup below happen in the child as
    // well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    App_RegisterDebugScriptFunctions();
    LuaCFunction fault = FindDebugFunction(ScriptLibrary::Debug, "TestSegFault");
    ASSERT_NE(fault, nullptr);
    // The application must exist before the call, since its settings carry the permission.
    // Reaching std::exit(3) means that the call returned, and DiedOfTheFault rejects that code.
    EXPECT_EXIT(
        {
            FaultingApp app;
            lua_State* state = luaL_newstate();
            fault(state);
            std::exit(3);
        },
        DiedOfTheFault, "");
}
} // namespace
