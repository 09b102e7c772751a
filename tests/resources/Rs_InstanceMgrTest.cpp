/*
 * Exercises the table of resource rows: handing out runs of rows, counting references and
 * acquisitions, unloading, placeholders, retired instances and deferred unloads. CountingManager
 * plays the resource manager; the table calls its Destroy and CreatePlaceholder, and the tests
 * read its counters to see whether an instance really went. The tests make instances with Create
 * and hand them to rows; where the table does not destroy one, the test frees it. The fixture
 * registers four types that differ in flags and so in how they unload.
 */
#include "resources/Rs_InstanceMgr.h"

#include "core/Log.h"
#include "resources/RsFile.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "tests/resources/DescriptorScope.h"
#include "tests/resources/RowsOnlyFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Counts what the resource system asks of it; instances are ints it owns.
class CountingManager final : public RsManager
{
public:
    int created = 0;
    int destroyed = 0;
    int placeholders = 0;
    int placeholder = -1;

    void* Create(const RsTypeDescriptor*) override
    {
        ++created;
        return new int(created);
    }
    void Destroy(const RsTypeDescriptor*, void* instance) override
    {
        ++destroyed;
        // The placeholder is a member, not a heap object; the call is counted but nothing is
        // deleted.
        if (instance != &placeholder)
            delete static_cast<int*>(instance);
    }
    void Write(RsCacheHelper*, const RsTypeDescriptor*, const RsMungeParams*, const void*, RsEntryHeader&, File*,
               File*) override
    {
    }
    void* CreatePlaceholder(u32, const RsTypeDescriptor*) override
    {
        ++placeholders;
        return &placeholder;
    }
};

// Listens to the log for its own lifetime. The sink is registered with this, so the object must
// stay where it was built.
struct InstanceCapturedLog
{
    std::vector<std::string> lines;
    InstanceCapturedLog()
    {
        Log::Init();
        Log::Get().AddSink(&Sink, this);
    }
    ~InstanceCapturedLog() { Log::Get().RemoveSink(this, &Sink); }
    static void Sink(void* context, u32, s32, const char* line)
    {
        static_cast<InstanceCapturedLog*>(context)->lines.push_back(line);
    }
};

class Rs_InstanceMgrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (RsTypeDescriptor* type : {&m_unloadable, &m_kept, &m_placeholder, &m_owned})
            ASSERT_NE(Rs_DescriptorRegistry::Register(type, nullptr, nullptr, nullptr), nullptr);
    }

    // A row of the type holding a fresh instance, referenced and in use.
    u32 LoadedRow(RsTypeDescriptor& type)
    {
        const u32 row = m_rows.AddRows(1, &type, 0);
        Rs_Row* r = m_rows.GetRow(row);
        // Fills the row directly instead of through SetInstance, which destroys an instance given
        // to a row that is neither referenced nor in use.
        r->instance = uptr(m_manager.Create(&type));
        r->references = 1;
        r->info |= Rs_Row::kInUse;
        return row;
    }

    // Declared first and so destroyed last: the descriptors hold its address and the rows reach it
    // through them.
    CountingManager m_manager;
    RsTypeDescriptor m_unloadable = {"Unloadable", "unl", "", 4, 0x1, RsTypeFlag::kUnloadable, 0, 0, &m_manager};
    RsTypeDescriptor m_kept = {"Kept", "kpt", "", 4, 0x2, 0, 0, 0, &m_manager};
    RsTypeDescriptor m_placeholder = {
        "WithPlaceholder", "wph", "", 4, 0x1, RsTypeFlag::kUnloadable | RsTypeFlag::kPlaceholder, 0, 0, &m_manager};
    RsTypeDescriptor m_owned = {"Owned", "own", "",        4, 0x1, RsTypeFlag::kUnloadable | RsTypeFlag::kOwnerThread,
                                0,       0,     &m_manager};
    DescriptorScope m_types; // forgets the types above once the rows are gone
    Rs_InstanceMgr m_rows;
};

TEST_F(Rs_InstanceMgrTest, RowsAreHandedOutInRunsAndNeverPastTheTable)
{
    InstanceCapturedLog log;
    RowsOnlyFile small(3);
    ASSERT_TRUE(RsFile::EnsureRegistered(&small));
    EXPECT_EQ(small.GetFirstRow(), 0u);
    EXPECT_EQ(small.GetScheduleKey(), 0);
    for (u32 row = 0; row < 3; ++row)
    {
        // The only file has index 1, not 0; GetFiles likewise counts two entries below with one
        // file registered.
        EXPECT_EQ(m_rows.GetRow(row)->GetFileIndex(), 1u);
        EXPECT_EQ(m_rows.GetRow(row)->GetTypeIndex(), RsTypeDescriptor::kNoTypeIndex);
        EXPECT_EQ(m_rows.GetFile(row), &small);
    }

    const u32 typed = m_rows.AddRows(2, &m_kept, 1);
    EXPECT_EQ(typed, 3u);
    EXPECT_EQ(m_rows.GetDescriptor(4), &m_kept);

    // One row too many: refused with a line, nothing taken, the file not listed.
    RowsOnlyFile tooBig(Rs_InstanceMgr::kMaxRows - 5 + 1);
    EXPECT_FALSE(RsFile::EnsureRegistered(&tooBig));
    EXPECT_FALSE(tooBig.IsRegistered());
    EXPECT_EQ(m_rows.GetRowCount(), 5u);
    EXPECT_EQ(m_rows.GetFiles().Count(), 2u);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("rows-only"), std::string::npos);
    EXPECT_EQ(m_rows.AddRows(Rs_InstanceMgr::kMaxRows, &m_kept, 0), Rs_InstanceMgr::kNoRow);

    // Exactly the rest fits; the table is then full.
    RowsOnlyFile rest(Rs_InstanceMgr::kMaxRows - 5);
    ASSERT_TRUE(RsFile::EnsureRegistered(&rest));
    EXPECT_EQ(m_rows.GetRowCount(), Rs_InstanceMgr::kMaxRows);
    EXPECT_EQ(m_rows.AddRows(1, &m_kept, 0), Rs_InstanceMgr::kNoRow);
    EXPECT_EQ(m_rows.GetRow(Rs_InstanceMgr::kMaxRows), nullptr);
}

TEST_F(Rs_InstanceMgrTest, CountsDoNotCarryIntoEachOther)
{
    const u32 row = LoadedRow(m_kept);
    ASSERT_NE(m_rows.TryAcquire(row), nullptr); // references 2, acquisitions 1

    // Far past what a 13-bit reference field holds: the acquisition count must not move.
    std::vector<u32> handles(9000, RsHandleWord::FromRow(row));
    {
        // The caller holds the lock across AddRefRows; the scope ends it before Release is called.
        ScopedLock lock(m_rows.GetLock());
        m_rows.AddRefRows(handles.data(), u32(handles.size()), 1);
    }
    EXPECT_EQ(m_rows.GetRow(row)->references, 9002u);
    EXPECT_EQ(m_rows.GetRow(row)->acquisitions, 1u);

    // Releasing without acquisitions stops at zero instead of wrapping.
    m_rows.Release(row, &m_kept);
    m_rows.Release(row, &m_kept);
    EXPECT_EQ(m_rows.GetRow(row)->acquisitions, 0u);
    EXPECT_EQ(m_rows.GetRow(row)->references, 9000u);
    {
        ScopedLock lock(m_rows.GetLock());
        // Two off per handle would be 18000 against 9000 references, so this count has to stop at
        // zero as well.
        m_rows.AddRefRows(handles.data(), u32(handles.size()), -2);
    }
    EXPECT_EQ(m_rows.GetRow(row)->references, 0u);
    m_manager.Destroy(&m_kept, reinterpret_cast<void*>(m_rows.GetRow(row)->instance)); // a kept type stays loaded
}

TEST_F(Rs_InstanceMgrTest, TheLastReleaseUnloadsOnlyUnloadableTypes)
{
    struct Case
    {
        RsTypeDescriptor* type;
        bool unloaded;
    };
    for (const Case& c : {Case{&m_unloadable, true}, Case{&m_kept, false}})
    {
        SCOPED_TRACE(c.type->typeName);
        const int destroyedBefore = m_manager.destroyed;
        const u32 row = LoadedRow(*c.type);
        void* instance = reinterpret_cast<void*>(m_rows.GetRow(row)->instance);
        // The acquisition raises the references from 1 to 2, so the first release below leaves 1
        // and only the second reaches 0.
        EXPECT_EQ(m_rows.TryAcquire(row), instance);
        m_rows.Release(row, c.type); // a reference remains
        EXPECT_EQ(m_manager.destroyed, destroyedBefore);
        m_rows.Release(row, c.type);
        EXPECT_EQ(m_manager.destroyed - destroyedBefore, c.unloaded ? 1 : 0);
        EXPECT_EQ(m_rows.GetRow(row)->instance == 0, c.unloaded);
        if (!c.unloaded)
            m_manager.Destroy(c.type, instance);
    }
    // Without a real instance nothing is acquired.
    const u32 empty = m_rows.AddRows(1, &m_unloadable, 0);
    EXPECT_EQ(m_rows.TryAcquire(empty), nullptr);
    EXPECT_EQ(m_rows.GetRow(empty)->references, 0u);
}

TEST_F(Rs_InstanceMgrTest, UnloadingWhileReferencedLeavesAPlaceholder)
{
    const u32 row = LoadedRow(m_placeholder);
    // The reference set by LoadedRow is still there, so the row does not simply become empty: its
    // holder gets the placeholder.
    EXPECT_TRUE(m_rows.UnloadRow(row, &m_placeholder, false, false, true));
    EXPECT_EQ(m_manager.destroyed, 1);
    const Rs_Row* r = m_rows.GetRow(row);
    // The low bit marks a placeholder. An int is aligned to more than one byte, so the bit is free
    // in a real address; GetInstance takes it off again.
    EXPECT_EQ(r->instance, uptr(&m_manager.placeholder) | 1);
    EXPECT_FALSE(r->HasRealInstance());
    EXPECT_EQ(m_rows.GetInstance(row, &m_placeholder, false), &m_manager.placeholder);
    EXPECT_EQ(m_rows.TryAcquire(row), nullptr);

    // Unloading the placeholder itself hands back the same placeholder: nothing is destroyed.
    EXPECT_FALSE(m_rows.UnloadRow(row, &m_placeholder, false, false, true));
    EXPECT_EQ(m_manager.destroyed, 1);

    // An empty row asked with force gets a placeholder from the manager; unreferenced and
    // unforced, nothing.
    const u32 empty = m_rows.AddRows(1, &m_placeholder, 0);
    EXPECT_EQ(m_rows.GetInstance(empty, &m_placeholder, false), nullptr);
    EXPECT_EQ(m_rows.GetInstance(empty, &m_placeholder, true), &m_manager.placeholder);
    EXPECT_EQ(m_rows.GetRow(empty)->instance & 1, 1u);
}

TEST_F(Rs_InstanceMgrTest, AForcedUnloadOfAnAcquiredRowRetiresTheInstance)
{
    const u32 row = LoadedRow(m_kept);
    void* instance = m_rows.TryAcquire(row);
    ASSERT_NE(instance, nullptr);

    EXPECT_FALSE(m_rows.UnloadRow(row, &m_kept, false, false, false)); // acquired: left alone
    EXPECT_EQ(m_rows.GetRow(row)->instance, uptr(instance));

    // The third argument forces the unload. The acquirer may still use the pointer, so the
    // instance moves to the retired list with its count and row instead of being destroyed.
    EXPECT_TRUE(m_rows.UnloadRow(row, &m_kept, true, false, false));
    EXPECT_EQ(m_manager.destroyed, 0);
    EXPECT_EQ(m_rows.GetRow(row)->instance, 0u);
    ASSERT_EQ(m_rows.GetRetired().Count(), 1u);
    EXPECT_EQ(m_rows.GetRetired()[0].instance, instance);
    EXPECT_EQ(m_rows.GetRetired()[0].acquisitions, 1u);
    EXPECT_EQ(m_rows.GetRetired()[0].row, row);
    delete static_cast<int*>(instance); // retired instances belong to the process until it ends
}

TEST_F(Rs_InstanceMgrTest, ACompletedLoadNobodyWantsIsUnloadedAtOnce)
{
    // Both rows come from one run and have no references; only kInUse tells them apart.
    const u32 wanted = m_rows.AddRows(2, &m_unloadable, 0);
    const u32 unwanted = wanted + 1;
    m_rows.GetRow(wanted)->info |= Rs_Row::kInUse;

    void* first = m_manager.Create(&m_unloadable);
    m_rows.SetInstance(wanted, first);
    EXPECT_EQ(m_rows.GetRow(wanted)->instance, uptr(first));
    // SetInstance takes the instance over even here and destroys it, so the test keeps no pointer
    // to it.
    m_rows.SetInstance(unwanted, m_manager.Create(&m_unloadable));
    EXPECT_EQ(m_rows.GetRow(unwanted)->instance, 0u);
    EXPECT_EQ(m_manager.destroyed, 1);

    // A replacement destroys the instance it replaces.
    m_rows.SetInstance(wanted, m_manager.Create(&m_unloadable));
    EXPECT_EQ(m_manager.destroyed, 2);
    // Three instances were created, and this unload destroys the last of them.
    m_rows.UnloadRow(wanted, &m_unloadable, false, false, true);
    EXPECT_EQ(m_manager.destroyed, 3);
}

TEST_F(Rs_InstanceMgrTest, AnotherThreadDefersTheUnloadOfAnOwnedType)
{
    // With -1 as owner the test thread does not match, so the unload below has to be put off.
    m_owned.ownerThreadId = -1; // no owner has accepted work yet
    const u32 row = LoadedRow(m_owned);
    EXPECT_FALSE(m_rows.UnloadRow(row, &m_owned, false, false, true));
    EXPECT_EQ(m_manager.destroyed, 0);
    // The row is queued with its instance still in place; clearing kInUse marks it as no longer
    // wanted.
    EXPECT_TRUE(m_rows.GetRow(row)->Has(Rs_Row::kUnloadDeferred));
    EXPECT_FALSE(m_rows.GetRow(row)->Has(Rs_Row::kInUse));
    ASSERT_EQ(m_rows.GetDeferredUnloads().Count(), 1u);
    EXPECT_EQ(m_rows.GetDeferredUnloads()[0], row);
    // The queue is not worked off here, so the test frees the instance itself.
    m_manager.Destroy(&m_owned, reinterpret_cast<void*>(m_rows.GetRow(row)->instance));
}

TEST_F(Rs_InstanceMgrTest, DisabledRowsAreSkippedByEveryWalk)
{
    const u32 first = m_rows.AddRows(3, &m_kept, 0);
    // Disabling takes the descriptor away but not the row: first + 2 keeps its number.
    m_rows.DisableRow(first + 1);
    EXPECT_EQ(m_rows.GetDescriptor(first + 1), nullptr);

    Array<u32> handles;
    EXPECT_EQ(m_rows.CollectHandles(handles, &m_kept), 2u);
    EXPECT_EQ(handles[0], RsHandleWord::FromRow(first));
    EXPECT_EQ(handles[1], RsHandleWord::FromRow(first + 2));

    std::vector<u32> visited;
    // The rows hold no instances and are visited all the same. The context pointer carries the
    // vector, since the callback captures nothing.
    m_rows.ForEachRow(
        nullptr,
        [](void* context, const RsTypeDescriptor*, void*, RsFile*, u32 row)
        { static_cast<std::vector<u32>*>(context)->push_back(row); },
        &visited, false);
    EXPECT_EQ(visited, (std::vector<u32>{first, first + 2}));
}
} // namespace
