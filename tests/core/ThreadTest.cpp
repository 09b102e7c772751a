/*
 * Tests the engine's Thread on real system threads: start and join, naming, rounding mode,
 * detaching, adoption of foreign threads and the main thread's start-up. Many cases hand a Probe
 * to ProbeMain, which records what the running thread sees of itself and then waits on an event,
 * so the test decides when it may end. NewThread and DeleteThread pair construction in tagged
 * memory with explicit destruction. Recorded values are read after a successful Join, which orders
 * them before the checks.
 */
#include "core/Thread.h"

#include "core/BuildStamp.h"
#include "core/Enum.h"
#include "core/LineCode.h"
#include "core/Memory.h"
#include "core/ThreadScratch.h"
#include "core/WaitHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cstdio>
#include <string>
#include <thread>

namespace
{
// Shared by the test and the thread, so it must outlive the thread. ran is atomic because the test
// reads it without having joined; the plain fields are read after Join has returned the exit code.
struct Probe
{
    std::atomic<bool> ran{false};
    // Set before Start, it lets ProbeMain run straight through; left unset, it holds the thread
    // until the test sets it.
    Event release{true, false};
    std::string osName;
    std::string engineName;
    int rounding = -1;
    Thread* current = nullptr;
    u64 idInside = 0;
    // Differs from 0 and from the -1 of an unfinished Join, so a 7 shows that ProbeMain's return
    // value came through.
    u32 exitCode = 7;
};

u32 ProbeMain(Thread* thread, void* user)
{
    Probe* probe = static_cast<Probe*>(user);
    probe->ran = true;
    char name[32];
    Platform::GetCurrentThreadName(name, sizeof(name));
    probe->osName = name;
    probe->engineName = thread->GetName();
    probe->rounding = std::fegetround();
    probe->current = Thread::Current();
    probe->idInside = Platform::GetCurrentThreadId();
    // Everything is recorded before this wait, so the values are complete whenever the test sets
    // the event.
    probe->release.Wait(WaitHandle::kInfinite);
    return probe->exitCode;
}

Thread* NewThread(Probe& probe, const char* name)
{
    // The storage comes from Memory::Alloc and the object from placement new, so the pair must be
    // undone by DeleteThread and not by a plain delete.
    void* memory = Memory::Alloc(sizeof(Thread), MemoryTag::Thread);
    return new (memory) Thread(Thread::MakeClosure(&ProbeMain, &probe), name);
}

void DeleteThread(Thread* thread)
{
    thread->~Thread();
    Memory::Free(thread);
}

TEST(ThreadTest, RunsOnlyAfterStartAndJoinsWithItsExitCode)
{
    Probe probe;
    Thread* thread = NewThread(probe, "Worker");
    EXPECT_NE(thread->GetId(), 0u); // exists before it runs
    EXPECT_NE(thread->GetId(), Platform::GetCurrentThreadId());
    EXPECT_EQ(thread->GetStackSize(), 0x20000u);
    EXPECT_EQ(thread->GetPriority(), u32(Thread::kPriorityNormal));
    // Gives a thread that wrongly runs before Start time to set ran.
    Thread::Sleep(30);
    EXPECT_FALSE(probe.ran);
    // A timeout of 0 only polls; -1 as the result means the thread has not ended.
    EXPECT_EQ(thread->Join(0), -1);

    thread->Start();
    EXPECT_EQ(thread->Join(20), -1); // blocked on the event
    probe.release.Set();
    // As an argument -1 means wait without limit, unlike the -1 returned above.
    EXPECT_EQ(thread->Join(-1), 7);
    EXPECT_EQ(thread->Join(0), 7); // the code stays readable
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(probe.current, thread);
    EXPECT_EQ(probe.idInside, thread->GetId());
    DeleteThread(thread);
}

TEST(ThreadTest, NamesAreCutAndDefaulted)
{
    const std::string seventy(70, 'n');
    struct NameCase
    {
        const char* given;
        std::string expected;
    };
    Probe probes[3];
    // The events are set up front, so none of these threads blocks and Join can wait without
    // limit.
    for (Probe& p : probes)
        p.release.Set();
    const NameCase cases[] = {
        {seventy.c_str(), std::string(63, 'n')},
        {"Resource Thread", "Resource Thread"},
        {"Loading Screen Thread", "Loading Screen Thread"},
    };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(cases[i].given);
        Thread* thread = NewThread(probes[i], cases[i].given);
        EXPECT_EQ(std::string(thread->GetName()), cases[i].expected);
        thread->Start();
        EXPECT_EQ(thread->Join(-1), 7);
        EXPECT_EQ(probes[i].engineName, cases[i].expected);
        // "Resource Thread" has exactly 15 characters and survives whole; "Loading Screen Thread"
        // has 21 and becomes "Loading Screen " with its trailing space.
        EXPECT_EQ(probes[i].osName, cases[i].expected.substr(0, 15)); // what the system keeps
        DeleteThread(thread);
    }

    Probe unnamed;
    unnamed.release.Set();
    Thread* thread = NewThread(unnamed, nullptr);
    char expected[64];
    // The default name holds the object's own address, so the expected text can be built only
    // after construction.
    std::snprintf(expected, sizeof(expected), "Thread %p", static_cast<void*>(thread));
    EXPECT_STREQ(thread->GetName(), expected);
    DeleteThread(thread); // never started: ends without running
    EXPECT_FALSE(unnamed.ran);
}

TEST(ThreadTest, EveryThreadRoundsToNearest)
{
    // New system threads inherit the creator's mode; the engine's threads must not.
    class Overriding final : public Thread
    {
    public:
        // No closure is needed, because Run is overridden.
        Overriding() : Thread(nullptr, "Overriding") {}
        u32 Run() override
        {
            rounding = std::fegetround();
            return 3;
        }
        int rounding = -1;
    };

    // Both threads must be constructed while the upward mode is set. A thread has its id before
    // Start, so the system thread already exists by then and would take the mode over at
    // construction. The saved mode is put back so that it does not leak into later tests.
    const int saved = std::fegetround();
    std::fesetround(FE_UPWARD);
    Probe probe;
    probe.release.Set();
    Thread* plain = NewThread(probe, "Plain");
    // Lives on the stack, so it has to be joined before the test returns; its rounding is read
    // after that join.
    Overriding overriding;
    std::fesetround(saved);

    plain->Start();
    overriding.Start();
    EXPECT_EQ(plain->Join(-1), 7);
    EXPECT_EQ(overriding.Join(-1), 3); // the most derived Run
    EXPECT_EQ(probe.rounding, FE_TONEAREST);
    EXPECT_EQ(overriding.rounding, FE_TONEAREST);
    DeleteThread(plain);
}

TEST(ThreadTest, DetachingStartCannotBeJoined)
{
    // Static because a member function of a local struct cannot reach the test's automatic
    // variables. It also stays valid for a thread that nobody can join.
    static std::atomic<int> s_runs{0};
    struct Detached
    {
        static u32 Main(Thread*, void*)
        {
            s_runs.fetch_add(1);
            return 0;
        }
    };
    void* memory = Memory::Alloc(sizeof(Thread), MemoryTag::Thread);
    Thread* thread = new (memory) Thread(Thread::MakeClosure(&Detached::Main, nullptr), "Detached");
    thread->Start(false);
    EXPECT_EQ(thread->Join(-1), -1); // the handle is gone at once
    // Join cannot wait for this thread, so the counter is what tells the test that Main has run.
    while (s_runs.load() == 0)
        Thread::Sleep(1);
    DeleteThread(thread);
}

TEST(ThreadTest, ForeignThreadsGetOneStableAdoptingThread)
{
    Thread* first = nullptr;
    Thread* second = nullptr;
    u64 id = 0;
    std::string name;
    bool adopted = false;
    std::thread foreign(
        [&]
        {
            first = Thread::Current();
            second = Thread::Current();
            id = Platform::GetCurrentThreadId();
            // Name, flag and id are copied out here because the adopting Thread does not outlive
            // the foreign thread.
            name = first->GetName();
            adopted = first->IsAdopted();
            EXPECT_EQ(first->GetId(), id);
            EXPECT_EQ(first->Join(0), -1); // never started or joined
        });
    foreign.join(); // its adopting Thread is freed as it ends
    EXPECT_NE(first, nullptr);
    // Compares the pointer values without following them, as the object is gone by now.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(adopted);
    char expected[64];
    std::snprintf(expected, sizeof(expected), "Bootstrap id 0x%llx", (unsigned long long)id);
    EXPECT_EQ(name, expected);
}

TEST(ThreadTest, MainThreadStartUpAndScratchSizes)
{
    // Runs on a thread of its own so that the test runner's main thread stays unmarked.
    std::thread main(
        []
        {
            Thread::InitMainThread();
            EXPECT_TRUE(Thread::IsMainThread());
            EXPECT_EQ(BuildStamp::g_block[0], 1u);
            EXPECT_EQ(BuildStamp::g_block[3], 2u);
            EXPECT_EQ(Enum::GetValue(typeid(Languages::Language), "kLANG_jaJP"), Languages::kLANG_jaJP);
            char adoptedName[64];
            std::snprintf(adoptedName, sizeof(adoptedName), "Bootstrap id 0x%llx",
                          (unsigned long long)Platform::GetCurrentThreadId());
            // The two names differ: the engine still shows the id-based name of an adopted thread,
            // while the system name checked below is "Main".
            EXPECT_STREQ(Thread::Current()->GetName(), adoptedName);
            char osName[32];
            Platform::GetCurrentThreadName(osName, sizeof(osName));
            EXPECT_STREQ(osName, "Main");
            const ThreadScratch::Area* area = ThreadScratch::GetArea();
            ASSERT_NE(area, nullptr);
            EXPECT_EQ(area->end - reinterpret_cast<const u8*>(area), ThreadScratch::kMainThreadSize);

            // An engine thread started from here is not the main thread and gets the small area,
            // which it gives back when its run returns.
            struct Inspect
            {
                static u32 Main(Thread*, void* user)
                {
                    ThreadScratch::Init();
                    // Main reports -1 if this thread counts as the main one or has no area,
                    // otherwise the area's full size including its header.
                    const ThreadScratch::Area* mine = ThreadScratch::GetArea();
                    *static_cast<long*>(user) =
                        (Thread::IsMainThread() || !mine) ? -1 : long(mine->end - reinterpret_cast<const u8*>(mine));
                    return 0;
                }
            };
            long otherSize = 0;
            // The App bytes must come back to this value although Main calls Init without a
            // matching Release, which proves that the end of the run gives the area back.
            const MemoryTagStats before = Memory::GetTagStats(MemoryTag::App);
            void* memory = Memory::Alloc(sizeof(Thread), MemoryTag::Thread);
            Thread* thread = new (memory) Thread(Thread::MakeClosure(&Inspect::Main, &otherSize), "Other");
            thread->Start();
            // otherSize is a plain variable written by the other thread, so it may be read only
            // after this join.
            EXPECT_EQ(thread->Join(-1), 0);
            EXPECT_EQ(otherSize, long(ThreadScratch::kOtherThreadSize));
            EXPECT_EQ(Memory::GetTagStats(MemoryTag::App).bytes, before.bytes); // released at exit
            DeleteThread(thread);
            ThreadScratch::Release();
        });
    main.join();
}
} // namespace
