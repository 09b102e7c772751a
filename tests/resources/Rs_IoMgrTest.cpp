#include "resources/Rs_IoMgr.h"

#include "core/Log.h"
#include "core/Thread.h"
#include "platform/PlatformThread.h"
#include "resources/Blob.h"
#include "resources/IOR_Base.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsCacheHelper.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_CacheMgr.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"
#include "tests/resources/PackFixture.h"
#include "tests/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr u32 kPriorities[] = {10, 100, 500, 1000};

RsTypeDescriptor* IoBlobType()
{
    return &Rs_BuiltinType(RsBuiltinType::Blob);
}

// Bytes that differ per entry and do not compress to nothing.
std::string Content(u32 i)
{
    static const u32 kSizes[] = {0, 1, 37, 4096, 65535, 65536, 70001, 200000};
    std::string bytes(kSizes[i % 8], '\0');
    u32 state = i * 2654435761u + 1;
    for (char& c : bytes)
    {
        state = state * 1103515245u + 12345u;
        c = char('a' + (state >> 16) % (i % 3 == 0 ? 4 : 26));
    }
    return bytes;
}

std::string Text(const Blob* blob)
{
    return blob ? std::string(reinterpret_cast<const char*>(blob->data), blob->size) : std::string("(none)");
}

constexpr u32 kLines = 4;

std::vector<std::string> g_alerts; // written by the input/output thread, read after its load ended

int RecordAlert(int flag, const char* text, const char* caption, int buttons)
{
    g_alerts.push_back(std::to_string(flag) + "|" + text + "|" + caption + "|" + std::to_string(buttons));
    return 0;
}

std::string LineName(u32 i)
{
    return "Data/Lines/Line" + std::to_string(i) + ".bin";
}

std::string LineText(const char* language, u32 i)
{
    return std::string(language) + " line " + std::to_string(i);
}

// The Blob manager with the request hooks: parks the rows it is told to in list 3 and records
// what it is asked (each from the thread that asks).
class HookedBlobManager final : public RsManager
{
public:
    void* Create(const RsTypeDescriptor* d) override { return Blob().Create(d); }
    void Destroy(const RsTypeDescriptor* d, void* instance) override { Blob().Destroy(d, instance); }
    void* Load(RsCacheHelper* c, const RsTypeDescriptor* d, const RsEntryHeader& h, File* p, File* data,
               RsFile* f) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            builtRows.push_back(c ? c->GetRow() : RsCacheHelper::kNoRow);
            const u32 depth = Log::GetContextDepth();
            builtContexts.push_back(depth ? Log::GetContext(depth - 1) : "(none)");
        }
        return Blob().Load(c, d, h, p, data, f);
    }
    void Write(RsCacheHelper* c, const RsTypeDescriptor* d, const RsMungeParams* m, const void* o, RsEntryHeader& h,
               File* t, File* main) override
    {
        Blob().Write(c, d, m, o, h, t, main);
    }
    void AllocateBuffers(u32 handle, const RsEntryHeader& h, u32 size, Array<RsBufferBlock>& blocks) override
    {
        Blob().AllocateBuffers(handle, h, size, blocks);
    }
    void KeepBuffers(Array<RsBufferBlock>& blocks) override { Blob().KeepBuffers(blocks); }
    void FreeBuffers(Array<RsBufferBlock>& blocks) override { Blob().FreeBuffers(blocks); }

    u8 PrepareRequest(u32 handle, const RsTypeDescriptor*, u32, const RsEntryHeader&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        prepared.push_back(RsHandleWord::ToRow(handle));
        for (u32 row : parkRows)
            if (row == RsHandleWord::ToRow(handle))
                return 3;
        return Rs_IoMgr::kNoParking;
    }
    void CancelRequest(u32 handle, const RsTypeDescriptor*, u32, const RsEntryHeader&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        cancelled.push_back(RsHandleWord::ToRow(handle));
    }
    void OnDataRead(u32 handle, const RsTypeDescriptor*, u32 size, const RsEntryHeader&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        read.push_back(RsHandleWord::ToRow(handle));
        readSizes.push_back(size);
    }
    void OnWait(u32 handle, const RsTypeDescriptor*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        waited.push_back(RsHandleWord::ToRow(handle));
    }

    std::mutex mutex;
    std::vector<u32> parkRows;
    std::vector<u32> prepared, cancelled, read, readSizes, waited, builtRows;
    std::vector<std::string> builtContexts; // the innermost log context while each was built

private:
    static BlobRsManager& Blob() { return BlobRsManager::Get(); }
};

// A pack of count Blob entries, stored and zlib-compressed in turn, mounted with the resource
// system; the input/output threads start only when asked.
class Rs_IoMgrTest : public testing::Test
{
protected:
    void Mount(u32 count)
    {
        PackWriter writer;
        for (u32 i = 0; i < count; ++i)
            writer.Add(MakeEntry("Data/Blob" + std::to_string(i) + ".bin", "Blob", Content(i), i % 2 ? 1 : 2));
        PutPack(m_root, "Win/Packs/Base.~p", writer);
        for (const char* language : {"frFR", "deDE"})
        {
            PackWriter localised;
            for (u32 i = 0; i < kLines; ++i)
                localised.Add(MakeEntry(LineName(i), "Blob", LineText(language, i), i % 2 ? 1 : 2));
            PutPack(m_root, std::string("Win/Packs/Loc_") + language + ".~p", localised);
        }
        File::SetRoot(File::kDataRoot, m_root.Path().c_str());
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_Init();
        m_rows = Rs_InstanceMgr::Get();
        for (u32 i = 0; i < count; ++i)
        {
            const u32 handle = RsHandleWord::FromName(("Data/Blob" + std::to_string(i) + ".bin").c_str(), IoBlobType());
            ASSERT_TRUE(RsHandleWord::IsValid(handle));
            m_handles.push_back(RsHandleWord::ToRow(handle));
        }
    }

    void StartThreads()
    {
        m_rows->GetIoMgr()->Start();
        m_rows->StartThread();
    }

    void TearDown() override
    {
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
        IoBlobType()->flags = m_blobFlags;
        IoBlobType()->manager = m_blobManager;
        IoBlobType()->ownerThreadId = -1;
        IoBlobType()->ownerNotAccepting = -1;
        IoBlobType()->ownerSemaphore = nullptr;
    }

    void ExpectIdle()
    {
        EXPECT_EQ(m_rows->GetPendingLoads(), 0u);
        EXPECT_EQ(m_rows->GetPendingBackground(), 0u);
        for (u32 row : m_handles)
            EXPECT_FALSE(m_rows->IsQueued(row)) << row;
    }

    TempFolder m_root;
    Rs_InstanceMgr* m_rows = nullptr;
    std::vector<u32> m_handles;
    u32 m_blobFlags = IoBlobType()->flags;
    RsManager* m_blobManager = IoBlobType()->manager;
};

TEST_F(Rs_IoMgrTest, ManyBlobsAtMixedPrioritiesArriveWholeAndTheCountersReturnToZero)
{
    Mount(48);
    // Requests queue before the threads run, so the counters can be seen.
    for (u32 i = 0; i < m_handles.size(); ++i)
        EXPECT_EQ(m_rows->Request(m_handles[i], IoBlobType(), kPriorities[i % 4], false, false, false), nullptr);
    EXPECT_EQ(m_rows->GetPendingLoads(), 48u);
    EXPECT_EQ(m_rows->GetPendingBackground(), 12u);
    // A second request changes nothing while the load is queued.
    m_rows->Request(m_handles[1], IoBlobType(), 100, false, false, false);
    EXPECT_EQ(m_rows->GetPendingLoads(), 48u);

    StartThreads();
    m_rows->WaitForAllPending(false, nullptr, nullptr);
    EXPECT_EQ(m_rows->GetPendingLoads(), m_rows->GetPendingBackground());
    m_rows->WaitForAllPending(true, nullptr, nullptr);
    ExpectIdle();

    for (u32 i = 0; i < m_handles.size(); ++i)
    {
        SCOPED_TRACE(i);
        const Blob* blob = static_cast<const Blob*>(m_rows->TryAcquire(m_handles[i]));
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(Text(blob), Content(i));
        m_rows->Release(m_handles[i], IoBlobType()); // the last reference unloads it
        EXPECT_FALSE(RsHandleWord::IsLoaded(RsHandleWord::FromRow(m_handles[i])));
    }
}

TEST_F(Rs_IoMgrTest, BlockingGetsFromSeveralThreadsShareLoads)
{
    Mount(24);
    StartThreads();
    std::atomic<u32> wrong{0};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (u32 round = 0; round < 3; ++round)
                    for (u32 k = 0; k < m_handles.size(); ++k)
                    {
                        const u32 i = (k * (t + 1) + round) % u32(m_handles.size());
                        const Blob* blob = static_cast<const Blob*>(m_rows->AcquireBlocking(m_handles[i], IoBlobType()));
                        if (Text(blob) != Content(i))
                            ++wrong;
                        m_rows->Release(m_handles[i], IoBlobType());
                    }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0u);
    m_rows->WaitForAllPending(true, nullptr, nullptr);
    ExpectIdle();
}

// Where a loaded entry is constructed: the completing thread, the Resource Thread, or the owner
// thread of the type, which here is the test's thread while another thread waits for the row.
TEST_F(Rs_IoMgrTest, ConstructionRunsOnTheThreadTheTypeNames)
{
    const struct
    {
        const char* label;
        u32 flags;
    } kCases[] = {
        {"completing thread", 0},
        {"resource thread", RsTypeFlag::kBackgroundConstruct},
        {"owner thread", RsTypeFlag::kOwnerThread},
    };
    Mount(6);
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.label);
        // The type's flags change between cases only while no thread of the system runs: the
        // completing thread reads them until it has freed its buffers.
        IoBlobType()->flags = m_blobFlags | c.flags;
        StartThreads();
        const bool owned = (c.flags & RsTypeFlag::kOwnerThread) != 0;
        if (owned)
            m_rows->SetOwnerThread(IoBlobType(), s64(Platform::GetCurrentThreadId()), 0, nullptr);

        // Preloads below blocking priority go to the Resource Thread for that type.
        for (u32 i = 0; i < 3; ++i)
            m_rows->Request(m_handles[i], IoBlobType(), 100, false, false, false);
        std::atomic<bool> finished{false};
        std::string seen;
        std::thread waiter(
            [&]
            {
                const Blob* blob = static_cast<const Blob*>(m_rows->AcquireBlocking(m_handles[4], IoBlobType()));
                seen = Text(blob);
                m_rows->Release(m_handles[4], IoBlobType());
                finished = true;
            });
        // The owner builds what waits for it; others are built without it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!finished && std::chrono::steady_clock::now() < deadline)
        {
            m_rows->RunAssetConstruction(nullptr, 1, 2, false, Rs_InstanceMgr::kNoRow);
            m_rows->ProcessCompletions(false, 1, Rs_InstanceMgr::kNoRow);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(finished.load()) << "the waiting thread never got its row";
        waiter.join();
        EXPECT_EQ(seen, Content(4));

        // The owner's own blocking get builds through the owner step.
        const Blob* own = static_cast<const Blob*>(m_rows->AcquireBlocking(m_handles[5], IoBlobType()));
        EXPECT_EQ(Text(own), Content(5));
        m_rows->Release(m_handles[5], IoBlobType());

        while (m_rows->GetPendingLoads() != 0)
        {
            m_rows->RunAssetConstruction(nullptr, -1, -1, false, Rs_InstanceMgr::kNoRow);
            m_rows->ProcessCompletions(false, -1, Rs_InstanceMgr::kNoRow);
        }
        for (u32 i = 0; i < 3; ++i)
        {
            const Blob* blob = static_cast<const Blob*>(m_rows->TryAcquire(m_handles[i]));
            EXPECT_EQ(Text(blob), Content(i));
            m_rows->Release(m_handles[i], IoBlobType());
        }
        // Unloads of an owned type that other threads asked for wait for the owner.
        m_rows->RunAssetConstruction(nullptr, 0, -1, false, Rs_InstanceMgr::kNoRow);
        for (u32 i = 0; i < 6; ++i)
            EXPECT_EQ(m_rows->GetRow(m_handles[i])->instance, 0u) << i;
        EXPECT_TRUE(m_rows->GetDeferredUnloads().IsEmpty());
        ExpectIdle();
        if (owned)
            m_rows->SetOwnerThread(IoBlobType(), -1, -1, nullptr);
        m_rows->GetIoMgr()->Stop();
        m_rows->StopThread();
    }
}

// A manager builds inside a log context naming the resource, with a helper that knows its row.
TEST_F(Rs_IoMgrTest, ConstructionNamesTheResourceInTheLogAndHandsTheRowToTheManager)
{
    Mount(2);
    HookedBlobManager hooked;
    IoBlobType()->manager = &hooked;
    StartThreads();
    for (u32 i = 0; i < 2; ++i)
    {
        EXPECT_EQ(Text(static_cast<const Blob*>(m_rows->AcquireBlocking(m_handles[i], IoBlobType()))), Content(i));
        m_rows->Release(m_handles[i], IoBlobType());
    }
    EXPECT_EQ(hooked.builtRows, m_handles);
    // The pack dropped its names once mounted; the entries go by the names they were looked up by.
    EXPECT_EQ(hooked.builtContexts,
              (std::vector<std::string>{"Construct Blob (Data/Blob0.bin)", "Construct Blob (Data/Blob1.bin)"}));
    ExpectIdle();
}

TEST_F(Rs_IoMgrTest, QueuesServeByPriorityOrSweepForwardWithTheElevator)
{
    Mount(12);
    Rs_IoMgr* io = m_rows->GetIoMgr();
    auto take = [&]()
    {
        IOR_Base* request = io->TakeNext(1);
        const u32 entry = request ? static_cast<IOR_Asset*>(request)->row - m_handles[0] : 99;
        if (request)
            m_rows->AbandonRequest(static_cast<IOR_Asset*>(request));
        return entry;
    };
    auto request = [&](u32 entry, u32 priority)
    { m_rows->Request(m_handles[entry], IoBlobType(), priority, false, false, false); };

    // Strict priority: the most urgent first, ties by position.
    request(7, 100);
    request(2, 500);
    request(9, 1000);
    request(3, 500);
    request(1, 10);
    std::vector<u32> order;
    for (u32 i = 0; i < 5; ++i)
        order.push_back(take());
    EXPECT_EQ(order, (std::vector<u32>{9, 2, 3, 7, 1}));

    // Elevator: equal priorities at 5, 1 and 9 after serving 4 come 5, 9, then 1.
    io->SetUseElevator(true);
    request(4, 100);
    EXPECT_EQ(take(), 4u);
    request(5, 100);
    request(1, 100);
    request(9, 100);
    request(11, 500); // a more urgent level is still served first
    order.clear();
    for (u32 i = 0; i < 4; ++i)
        order.push_back(take());
    EXPECT_EQ(order, (std::vector<u32>{11, 1, 5, 9}));
    EXPECT_EQ(take(), 99u);
    ExpectIdle();
}

TEST_F(Rs_IoMgrTest, QueuedLoadsAreRaisedOrCancelledByTheirPriority)
{
    Mount(4);
    const struct
    {
        u32 first;
        u32 second;
        u32 backgroundAfter;
        bool cancelled;
    } kCases[] = {
        {10, 100, 0, true},    // raised out of the background; a preload can be cancelled
        {10, 50, 1, true},     // 50 or less is still background and changes nothing
        {100, 10, 0, true},    // never lowered
        {1000, 10, 0, false},  // a blocking load is never cancelled
        {500, 1000, 0, false}, // raised to blocking: no longer cancellable
    };
    u32 row = m_handles[0];
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        const u32 handle = RsHandleWord::FromRow(row);
        m_rows->AddRefRows(&handle, 1, 1);
        m_rows->Request(row, IoBlobType(), c.first, false, false, false);
        m_rows->Request(row, IoBlobType(), c.second, false, false, false);
        EXPECT_EQ(m_rows->GetPendingLoads(), 1u);
        EXPECT_EQ(m_rows->GetPendingBackground(), c.backgroundAfter);
        m_rows->AddRefRows(&handle, 1, -1); // the last reference: the load is cancelled if it may be
        EXPECT_EQ(m_rows->GetIoMgr()->GetQueuedCount(1), c.cancelled ? 0u : 1u);
        EXPECT_EQ(m_rows->IsQueued(row), !c.cancelled);
        if (!c.cancelled)
            m_rows->AbandonRequest(static_cast<IOR_Asset*>(m_rows->GetIoMgr()->TakeNext(1)));
        ExpectIdle();
    }
}

TEST_F(Rs_IoMgrTest, APauseHoldsQueueZeroAndThe129thWaitsForAFreeId)
{
    Mount(1);
    StartThreads();
    Rs_IoMgr* io = m_rows->GetIoMgr();
    IOR_WaitablePause* first = new IOR_WaitablePause();
    io->SubmitPause(first);
    ASSERT_TRUE(first->WaitUntilPaused(5000));
    // The thread is held: the rest queue up and take every other id.
    for (u32 i = 1; i < Rs_IoMgr::kIdCount; ++i)
    {
        IOR_WaitablePause* pause = new IOR_WaitablePause();
        pause->Release(); // served and freed by the thread once it is let go
        io->SubmitPause(pause);
    }
    EXPECT_EQ(io->GetQueuedCount(0), Rs_IoMgr::kIdCount - 1);
    std::atomic<bool> queued{false};
    IOR_WaitablePause* last = new IOR_WaitablePause();
    last->Release();
    std::thread late(
        [&]
        {
            io->SubmitPause(last);
            queued = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(queued.load());
    first->Release();
    late.join();
    EXPECT_TRUE(queued.load());
    WaitUntil([&] { return io->GetQueuedCount(0) == 0; });
    EXPECT_EQ(io->GetQueuedCount(0), 0u);
}

TEST_F(Rs_IoMgrTest, ADamagedEntryAlertsTheUserAndFailsItsLoadCleanly)
{
    Mount(4);
    // Overwrite all but the ends of entry 2's zlib stream.
    RsFile* file = RsHandleWord::GetFile(RsHandleWord::FromRow(m_handles[2]));
    const RsEntryLocation location = file->GetEntryLocation(m_handles[2] - file->GetFirstRow());
    ASSERT_GT(location.storedSize, 8);
    {
        std::fstream data(m_root.Path() + "/Win/Packs/Base.~p", std::ios::in | std::ios::out | std::ios::binary);
        data.seekp(std::streamoff(location.offset + 2));
        const std::string junk(size_t(location.storedSize - 4), '\xFF');
        data.write(junk.data(), std::streamsize(junk.size()));
    }
    const LogAlertFn before = Log::Get().GetAlertHandler();
    Log::Get().SetAlertHandler(&RecordAlert);
    StartThreads();
    EXPECT_EQ(m_rows->AcquireBlocking(m_handles[2], IoBlobType()), nullptr);
    Log::Get().SetAlertHandler(before);
    // The reader's failure reaches the user once; no second chance is offered.
    EXPECT_EQ(g_alerts, (std::vector<std::string>{"1|Disk cannot be read.|Error|0"}));
    m_rows->Release(m_handles[2], IoBlobType());
    const Blob* good = static_cast<const Blob*>(m_rows->AcquireBlocking(m_handles[3], IoBlobType()));
    EXPECT_EQ(Text(good), Content(3));
    m_rows->Release(m_handles[3], IoBlobType());
    ExpectIdle();
}
} // namespace

namespace
{
TEST_F(Rs_IoMgrTest, ALanguageSwitchReloadsOnlyTheLocalisedRowsInUse)
{
    Mount(2);
    Localization::SetLanguage(1);
    std::vector<u32> lines;
    for (u32 i = 0; i < kLines; ++i)
    {
        const u32 handle = RsHandleWord::FromName(LineName(i).c_str(), IoBlobType());
        ASSERT_TRUE(RsHandleWord::IsValid(handle));
        lines.push_back(RsHandleWord::ToRow(handle));
    }
    StartThreads();
    auto current = [&](u32 row)
    {
        const Blob* blob = static_cast<const Blob*>(m_rows->TryAcquire(row));
        const std::string text = Text(blob);
        if (blob)
            m_rows->Release(row, IoBlobType());
        return text;
    };

    // Line 0 is held by a reference, line 1 acquired, line 2 referenced but never loaded, line 3
    // never asked for; a row of the base pack is acquired too.
    const u32 referenced[] = {RsHandleWord::FromRow(lines[0]), RsHandleWord::FromRow(lines[2])};
    m_rows->AddRefRows(referenced, 2, 1);
    ASSERT_NE(m_rows->Request(lines[0], IoBlobType(), 1000, false, true, false), nullptr);
    const Blob* held = static_cast<const Blob*>(m_rows->AcquireBlocking(lines[1], IoBlobType()));
    const Blob* base = static_cast<const Blob*>(m_rows->AcquireBlocking(m_handles[0], IoBlobType()));
    ASSERT_EQ(Text(held), LineText("frFR", 1));

    // An acquired row of a type that does not reload while acquired keeps its instance.
    Localization::SetLanguage(3);
    EXPECT_EQ(m_rows->GetPendingLoads(), 1u);
    m_rows->WaitForAllPending(true, nullptr, nullptr);
    EXPECT_EQ(current(lines[0]), LineText("deDE", 0));
    EXPECT_EQ(current(lines[1]), LineText("frFR", 1));
    EXPECT_EQ(current(lines[2]), "(none)");
    EXPECT_EQ(current(lines[3]), "(none)");
    EXPECT_EQ(m_rows->TryAcquire(m_handles[0]), base);
    m_rows->Release(m_handles[0], IoBlobType());
    for (u32 i = 0; i < kLines; ++i)
        EXPECT_EQ(RsHandleWord::FromName(LineName(i).c_str(), IoBlobType()), RsHandleWord::FromRow(lines[i])) << i;

    // A type that reloads while acquired replaces it; the holder's old object stays valid.
    IoBlobType()->flags = m_blobFlags | RsTypeFlag::kReloadWhileAcquired;
    Localization::SetLanguage(1);
    EXPECT_EQ(m_rows->GetPendingLoads(), 2u);
    m_rows->WaitForAllPending(true, nullptr, nullptr);
    EXPECT_EQ(current(lines[0]), LineText("frFR", 0));
    EXPECT_EQ(current(lines[1]), LineText("frFR", 1));
    EXPECT_NE(m_rows->TryAcquire(lines[1]), held);
    m_rows->Release(lines[1], IoBlobType());
    EXPECT_EQ(Text(held), LineText("frFR", 1)); // read through the retired object
    EXPECT_EQ(m_rows->GetRetired().Count(), 1u);
    ExpectIdle();

    m_rows->Release(lines[1], IoBlobType());
    m_rows->Release(m_handles[0], IoBlobType());
    m_rows->AddRefRows(referenced, 2, -1);
}
TEST_F(Rs_IoMgrTest, ParkedRequestsWaitForTheirListWhileTheHooksSeeEveryStep)
{
    Mount(6);
    HookedBlobManager hooked;
    const u32 parked = m_handles[2], cancelled = m_handles[4], direct = m_handles[3];
    hooked.parkRows = {parked, cancelled};
    IoBlobType()->manager = &hooked;
    IoBlobType()->flags |= RsTypeFlag::kRequestHooks;
    StartThreads();

    const u32 handles[] = {RsHandleWord::FromRow(parked), RsHandleWord::FromRow(cancelled),
                           RsHandleWord::FromRow(direct)};
    m_rows->AddRefRows(handles, 3, 1);
    for (u32 row : {parked, cancelled, direct})
        EXPECT_EQ(m_rows->Request(row, IoBlobType(), 10, false, false, false), nullptr);
    m_rows->WaitForLoad(IoBlobType(), direct);
    EXPECT_EQ(Text(static_cast<const Blob*>(m_rows->GetInstance(direct, IoBlobType(), false))), Content(3));
    Rs_IoMgr* io = m_rows->GetIoMgr();
    EXPECT_EQ(io->GetParkedCount(3), 2u);
    EXPECT_TRUE(m_rows->IsQueued(parked));
    EXPECT_EQ(m_rows->GetPendingBackground(), 2u);

    // A parked load is raised out of the background and cancelled like a queued one.
    m_rows->Request(parked, IoBlobType(), 100, false, false, false);
    EXPECT_EQ(m_rows->GetPendingBackground(), 1u);
    m_rows->AddRefRows(&handles[1], 1, -1);
    EXPECT_FALSE(m_rows->IsQueued(cancelled));
    EXPECT_EQ(io->GetParkedCount(3), 1u);

    io->ReleaseParked(3);
    EXPECT_EQ(io->GetParkedCount(3), 0u);
    EXPECT_NE(m_rows->Request(parked, IoBlobType(), 1000, false, true, false), nullptr);
    EXPECT_EQ(Text(static_cast<const Blob*>(m_rows->GetInstance(parked, IoBlobType(), false))), Content(2));
    EXPECT_EQ(m_rows->GetPendingLoads(), 0u);
    EXPECT_EQ(m_rows->GetPendingBackground(), 0u);

    m_rows->AddRefRows(handles, 1, -1);
    m_rows->AddRefRows(&handles[2], 1, -1);
    m_rows->GetIoMgr()->Stop();                                                // nothing calls the hooks any more
    EXPECT_EQ(hooked.prepared, (std::vector<u32>{parked, cancelled, direct})); // a released request is not asked again
    EXPECT_EQ(hooked.cancelled, std::vector<u32>{cancelled});
    EXPECT_EQ(hooked.read, (std::vector<u32>{direct, parked}));
    EXPECT_EQ(hooked.readSizes, (std::vector<u32>{u32(Content(3).size()), u32(Content(2).size())}));
    EXPECT_EQ(hooked.waited, (std::vector<u32>{direct, parked}));
}

TEST_F(Rs_IoMgrTest, ExternalReadsFillTheirBufferAndWakeTheirWaiter)
{
    Mount(1);
    const std::string bytes = "0123456789abcdefghijklmnopqrstuvwxyz";
    m_root.Put("Scheduled.bin", bytes);
    File* file = File::Open((m_root / "Scheduled.bin").c_str(), File::kAbsolute, File::kRead);
    ASSERT_NE(file, nullptr);
    StartThreads();
    Rs_IoMgr* io = m_rows->GetIoMgr();

    const struct
    {
        u32 queue;
        u32 position;
        u32 size;
    } kReads[] = {{1, 0, 4}, {0, 10, 26}, {1, 35, 1}};
    for (const auto& r : kReads)
    {
        SCOPED_TRACE(r.position);
        char buffer[64] = {};
        IOR_External request(file, false, 7, r.position, r.size, buffer);
        request.queue = r.queue;
        io->SubmitExternal(&request);
        request.WaitUntilDone();
        EXPECT_FALSE(request.failed);
        EXPECT_EQ(request.bytesRead, s32(r.size));
        EXPECT_EQ(std::string(buffer, r.size), bytes.substr(r.position, r.size));
    }
    EXPECT_EQ(io->GetOutstandingExternal(), 0);
    EXPECT_EQ(io->GetExternalRequests(0) + io->GetExternalRequests(1), 3u);
    EXPECT_EQ(io->GetExternalBytes(1), 5u);
    io->Stop();
    delete file;
}

TEST_F(Rs_IoMgrTest, CacheMaintenanceIsQueuedOnceAndGivesTheCacheLockBack)
{
    Mount(1);
    Rs_IoMgr* io = m_rows->GetIoMgr();
    io->QueueReclaim(1);
    io->QueueReclaim(0);
    io->QueueReclaim(0);
    ASSERT_EQ(io->GetQueuedCount(1), 2u);
    IOR_Base* first = io->TakeNext(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, u32(IOR_Base::kReclaimCache));
    EXPECT_EQ(static_cast<IOR_ReclaimCache*>(first)->selector, 0u); // the lower key of the two
    io->QueueReclaim(0);

    StartThreads();
    WaitUntil([&] { return io->GetQueuedCount(1) == 0; });
    EXPECT_EQ(io->GetQueuedCount(1), 0u);
    io->Stop(); // joined: the maintenance has run to its end
    CriticalSection& cacheLock = m_rows->GetCacheMgr()->GetLock();
    EXPECT_TRUE(cacheLock.TryEnter());
    cacheLock.Leave();
}
} // namespace
