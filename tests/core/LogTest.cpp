#include "core/Log.h"

#include "core/Memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Captured
{
    u32 channel;
    s32 level;
    std::string line;
};

void RecordLine(void* context, u32 channel, s32 level, const char* line)
{
    static_cast<std::vector<Captured>*>(context)->push_back({channel, level, line});
}

class LogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_log = Log::Init();
        ASSERT_TRUE(m_log->AddSink(&RecordLine, &m_lines));
    }
    void TearDown() override { Log::Init(); }

    Log* m_log = nullptr;
    std::vector<Captured> m_lines;
};

struct PrefixCase
{
    u32 channel;
    s32 level;
    const char* message;
    const char* expected; // null: dropped
};

const PrefixCase kPrefixCases[] = {
    {kLogRsrc, 0, "no file", "ERROR Rsrc: no file"},
    {kLogDefault, 1, "careful", "WARN: careful"},
    {kLogGame, 1, "careful", "WARN Game: careful"},
    {kLogGame, 3, "detail", nullptr},     // above Game's threshold of 1
    {kLogVerbose, 2, "detail", "detail"}, // unnamed channel, no level word: no prefix at all
    {kLogVerbose, 3, "detail", nullptr},
    {kLogAlwaysToo, 2, "always", "always"},    // 29 ignores its threshold
    {kLogAlways, 7, "always", "always"},       // so does 1
    {kLogDefault, 0, "", "ERROR: "},           // an empty message keeps the prefix
    {kLogLeap, 0, "x\r\n\n", "ERROR Leap: x"}, // every trailing line end goes
    {kLogGame, 0, "a\nb\n", "ERROR Game: a\nb"},
    {kLogDefault, 1, "\n\r", "WARN: "},
};

TEST_F(LogTest, PrefixesThresholdsAndLineEnds)
{
    for (const PrefixCase& c : kPrefixCases)
    {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " level " << c.level);
        m_lines.clear();
        m_log->Printf(c.channel, c.level, "%s", c.message);
        if (!c.expected)
        {
            EXPECT_TRUE(m_lines.empty());
            continue;
        }
        ASSERT_EQ(m_lines.size(), 1u);
        EXPECT_EQ(m_lines[0].line, c.expected);
        EXPECT_EQ(m_lines[0].channel, c.channel);
        EXPECT_EQ(m_lines[0].level, c.level);
    }
}

TEST_F(LogTest, RejectedMessageIsNeverFormatted)
{
    // Formatting would read through this pointer and crash under the address sanitizer.
    const char* poison = reinterpret_cast<const char*>(uptr(16));
    m_log->Printf(kLogGame, 2, "%s", poison);
    m_log->Printf(kLogVerbose, 3, "%s", poison);
    EXPECT_TRUE(m_lines.empty());
}

TEST_F(LogTest, LongLinesArriveWholeAndRejectedOnesCostNothing)
{
    const std::string body(5000, 'x');
    const MemoryTagStats before = Memory::GetTagStats(MemoryTag::String);
    m_log->Printf(kLogSound, 3, "%s\n", body.c_str());
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::String).blocks, before.blocks);
    EXPECT_TRUE(m_lines.empty());

    m_log->Printf(kLogSound, 0, "%s\n", body.c_str());
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].line, "ERROR Sound: " + body);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::String).blocks, before.blocks); // the long line was given back
}

TEST_F(LogTest, ThresholdsPerChannelAndForAll)
{
    EXPECT_EQ(m_log->GetThreshold(kLogVerbose), 2);
    EXPECT_STREQ(m_log->GetChannelName(kLogGame), "Game");
    EXPECT_STREQ(m_log->GetChannelName(kLogLeap), "Leap");
    EXPECT_EQ(m_log->GetChannelName(kLogAlwaysToo), nullptr);

    m_log->SetThreshold(kLogGame, 3);
    m_log->Printf(kLogGame, 3, "now");
    m_log->Printf(kLogSim, 3, "not yet");
    m_log->SetThreshold(kLogAllChannels, 5);
    for (u32 c = 0; c < kLogChannelCount; ++c)
        EXPECT_EQ(m_log->GetThreshold(c), 5);
    m_log->Printf(kLogSim, 5, "now");
    ASSERT_EQ(m_lines.size(), 2u);
    EXPECT_EQ(m_lines[0].line, "Game: now");
    EXPECT_EQ(m_lines[1].line, "Sim: now");
}

std::vector<int>* g_order = nullptr;

void RecordOrder(void* context, u32, s32, const char*)
{
    g_order->push_back(*static_cast<int*>(context));
}

void RecordOrderToo(void* context, u32 channel, s32 level, const char* line)
{
    RecordOrder(context, channel, level, line);
}

TEST_F(LogTest, SinksRunInOrderAndRemovalMovesTheLast)
{
    m_log->RemoveSink(&m_lines, &RecordLine);
    std::vector<int> order;
    g_order = &order;
    int ids[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(m_log->AddSink(&RecordOrder, &ids[0]));
    ASSERT_TRUE(m_log->AddSink(&RecordOrder, &ids[1]));
    ASSERT_TRUE(m_log->AddSink(&RecordOrderToo, &ids[2]));

    m_log->RemoveSink(&ids[2], &RecordOrder); // context matches, function does not: no change
    m_log->RemoveSink(&ids[4], &RecordOrder); // unknown: no change
    m_log->Printf(kLogAlways, 0, "x");
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    // Removing the first of three moves the third into its slot and leaves the second in place.
    order.clear();
    m_log->RemoveSink(&ids[0], &RecordOrder);
    m_log->Printf(kLogAlways, 0, "x");
    EXPECT_EQ(order, (std::vector<int>{3, 2}));

    order.clear();
    ASSERT_TRUE(m_log->AddSink(&RecordOrder, &ids[3]));
    ASSERT_TRUE(m_log->AddSink(&RecordOrder, &ids[4]));
    EXPECT_FALSE(m_log->AddSink(&RecordOrder, &ids[0])); // four at most
    EXPECT_EQ(m_log->GetSinkCount(), 4u);
    m_log->Printf(kLogAlways, 0, "x");
    EXPECT_EQ(order, (std::vector<int>{3, 2, 4, 5}));
    g_order = nullptr;
}

// What a sink of the removal test saw. Each sink function checks that it was handed a context
// of its own kind, so a function paired with another slot's context shows.
struct SinkProbe
{
    enum Kind
    {
        kSteady,
        kSlow,
    };
    Kind kind;
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<bool> removed{false};
    std::atomic<int> lateCalls{0};
    std::atomic<int> wrongContexts{0};
};

void CountCall(void* context, u32, s32, const char*)
{
    SinkProbe& probe = *static_cast<SinkProbe*>(context);
    if (probe.kind != SinkProbe::kSteady)
        probe.wrongContexts.fetch_add(1);
    probe.calls.fetch_add(1);
}

// Stays inside long enough that a removal on another thread finds the call in progress.
void SlowCall(void* context, u32, s32, const char*)
{
    SinkProbe& probe = *static_cast<SinkProbe*>(context);
    if (probe.kind != SinkProbe::kSlow)
    {
        probe.wrongContexts.fetch_add(1);
        return;
    }
    if (probe.removed.load())
        probe.lateCalls.fetch_add(1);
    probe.inside.fetch_add(1);
    probe.calls.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    probe.inside.fetch_sub(1);
}

// Waits at most a few seconds for a count to pass a mark; false when it never does.
bool WaitUntilAbove(const std::atomic<int>& count, int mark)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (count.load() <= mark)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(LogTest, RemovedSinkIsNeverInsideOrCalledOnceRemoveSinkReturns)
{
    m_log->RemoveSink(&m_lines, &RecordLine);
    SinkProbe first{SinkProbe::kSteady};
    SinkProbe last{SinkProbe::kSteady};
    ASSERT_TRUE(m_log->AddSink(&CountCall, &first));

    std::atomic<bool> stop{false};
    std::vector<std::thread> printers;
    for (int t = 0; t < 2; ++t)
        printers.emplace_back(
            [this, &stop]
            {
                while (!stop.load())
                    m_log->Printf(kLogAlways, 0, "busy");
            });

    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        SinkProbe slow{SinkProbe::kSlow};
        // Removing the middle one of three moves the last into its slot while the printers read the list.
        ASSERT_TRUE(m_log->AddSink(&SlowCall, &slow));
        ASSERT_TRUE(m_log->AddSink(&CountCall, &last));
        ASSERT_TRUE(WaitUntilAbove(slow.inside, 0));
        m_log->RemoveSink(&slow, &SlowCall);
        EXPECT_EQ(slow.inside.load(), 0);
        slow.removed.store(true);

        const int lastCalls = last.calls.load();
        ASSERT_TRUE(WaitUntilAbove(last.calls, lastCalls + 20));
        EXPECT_EQ(slow.lateCalls.load(), 0);
        m_log->RemoveSink(&last, &CountCall);
        // slow leaves scope here: a printer still holding it would touch freed memory.
    }

    stop.store(true);
    for (std::thread& t : printers)
        t.join();
    EXPECT_EQ(first.wrongContexts.load(), 0);
    EXPECT_EQ(last.wrongContexts.load(), 0);
    EXPECT_GT(first.calls.load(), 0);
}

TEST_F(LogTest, ContextStackKeepsFourPerThread)
{
    char buffers[6][Log::kContextSize];
    for (int i = 0; i < 5; ++i)
        Log::FormatContext(buffers[i], "step %d", i);
    EXPECT_EQ(Log::GetContextDepth(), 4u);
    EXPECT_STREQ(buffers[4], "step 4"); // formatted although the stack was full
    EXPECT_STREQ(Log::GetContext(3), "step 3");

    // Another thread has a stack of its own.
    u32 otherDepth = 99;
    const char* otherTop = nullptr;
    std::thread other(
        [&]
        {
            char mine[Log::kContextSize];
            Log::FormatContext(mine, "other");
            otherDepth = Log::GetContextDepth();
            otherTop = Log::GetContext(0) == mine ? "mine" : "foreign";
            Log::PopContext();
        });
    other.join();
    EXPECT_EQ(otherDepth, 1u);
    EXPECT_STREQ(otherTop, "mine");

    Log::PopContext(); // the pop matching the refused fifth push removes the fourth entry
    EXPECT_EQ(Log::GetContextDepth(), 3u);
    EXPECT_EQ(Log::GetContext(3), nullptr);
    for (int i = 0; i < 6; ++i)
        Log::PopContext();
    EXPECT_EQ(Log::GetContextDepth(), 0u); // never below zero

    const std::string longText(300, 'c');
    EXPECT_EQ(std::string(Log::FormatContext(buffers[5], "%s", longText.c_str())), std::string(127, 'c'));
    EXPECT_STREQ(Log::FormatContext(buffers[0], nullptr), "");
    Log::PopContext();
    Log::PopContext();
}

struct AlertCall
{
    int flag = -1;
    std::string text, caption;
    int buttons = -1;
};
AlertCall g_alert;

int RecordingAlert(int flag, const char* text, const char* caption, int buttons)
{
    g_alert = {flag, text, caption, buttons};
    return 1;
}

TEST_F(LogTest, AlertHandlers)
{
    EXPECT_EQ(m_log->GetAlertHandler(), &Log::DefaultAlert);
    EXPECT_EQ(m_log->Alert(1, "Disk cannot be read.", "Error", 0), 0);

    m_log->SetAlertHandler(nullptr);
    EXPECT_EQ(m_log->Alert(1, "Disk cannot be read.", "Error", 0), 0);

    m_log->SetAlertHandler(&RecordingAlert);
    EXPECT_EQ(m_log->Alert(0, "Load it anyway? (Continue: yes, Abort: no)", "Second chance", 17), 1);
    EXPECT_EQ(g_alert.flag, 0);
    EXPECT_EQ(g_alert.text, "Load it anyway? (Continue: yes, Abort: no)");
    EXPECT_EQ(g_alert.caption, "Second chance");
    EXPECT_EQ(g_alert.buttons, 17);

    // The system box on this machine prints and refuses.
    m_log->SetAlertHandler([](int, const char* text, const char* caption, int buttons)
                           { return ShowSystemMessageBox(text, caption, buttons); });
    testing::internal::CaptureStderr();
    const int answer = m_log->Alert(1, "Disk cannot be read.", "Error", 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(printed, "Error: Disk cannot be read.\n");
}

TEST_F(LogTest, PrintingFromManyThreadsWhileThresholdsChange)
{
    std::atomic<int> always{0};
    auto count = [](void* context, u32 channel, s32, const char*)
    {
        if (channel == kLogAlways)
            static_cast<std::atomic<int>*>(context)->fetch_add(1, std::memory_order_relaxed);
    };
    m_log->RemoveSink(&m_lines, &RecordLine);
    m_log->AddSink(count, &always);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [this, t]
            {
                char context[Log::kContextSize];
                for (int i = 0; i < 500; ++i)
                {
                    Log::FormatContext(context, "thread %d item %d", t, i);
                    m_log->Printf(kLogAlways, 3, "line %d", i);
                    m_log->Printf(kLogGame, 2, "maybe %d", i);
                    Log::PopContext();
                }
            });
    for (int i = 0; i < 500; ++i)
        m_log->SetThreshold(kLogAllChannels, i & 3);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(always.load(), 2000);
}
void WriteStderr(void*, u32, s32, const char* line)
{
    std::fprintf(stderr, "sink: %s\n", line);
}

// A fatal error prints its message (to the error stream when no sink would see it), runs the
// fatal-error hook once it is printed and ends the process, with or without a hook.
TEST(LogDeathTest, FatalPrintsRunsTheHookAndEnds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Log::Init();
            Log::Get().SetFatalErrorHook([] { std::fprintf(stderr, "hook ran\n"); });
            Log::Get().Fatal(kLogGame, "lost %d", 7);
        },
        "lost 7\nhook ran");
    EXPECT_DEATH(
        {
            Log::Init();
            Log::Get().AddSink(&WriteStderr, nullptr);
            Log::Get().SetFatalErrorHook([] { std::fprintf(stderr, "hook ran\n"); });
            Log::Get().Fatal(kLogGame, "lost %d", 8);
        },
        "sink: ERROR Game: lost 8\nhook ran");
    EXPECT_DEATH(
        {
            Log::Init();
            Log::Get().Fatal(kLogAlways, "no hook");
        },
        "no hook");
}
} // namespace
