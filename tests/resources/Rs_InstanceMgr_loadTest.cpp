// Loading end to end, and the owner loops of the render thread and the cutscene preload as
// their subsystems run them. No handle header here: the reflection layer declares a handle class
// of the same name, so handles are made from rows and names through the managers.
#include "resources/Rs_InstanceMgr.h"

#include "core/Thread.h"
#include "platform/PlatformSync.h"
#include "platform/PlatformThread.h"
#include "reflection/BinaryOutputStream.h"
#include "reflection/TypedAttribute.h"
#include "resources/Blob.h"
#include "resources/Clumps.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsBundleManager.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"
#include "resources/Rs_NameIndex.h"
#include "tests/resources/PackFixture.h"
#include "tests/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Fills a temporary folder with packs and loose files, starts the resource system on it and
// compares what is loaded with content recomputed from the entry number. Names, types, bytes and
// compression derive from that number alone, so threads can check instances without sharing
// expected data. The first fixture leaves the threads stopped so that its test can queue every
// load beforehand; the second starts them in SetUp and adds a render thread that owns the tile
// type. Both write their files and register their types before Rs_Init, and look rows up after it.
// In the owner tests, ownership moves between threads through atomic flags, and the tile manager
// records which thread did what.
constexpr u32 kLoadPriorities[] = {10, 100, 500, 1000};
// Bit 0 is clear here, so a handle still holding this value fails the test of that bit in SetUp.
constexpr u32 kLoadNullHandle = 0xFFFFFFF0u;

RsTypeDescriptor* LoadBlobType()
{
    return &Rs_BuiltinType(RsBuiltinType::Blob);
}

// A batch lookup of one. The name pointer borrows the string's buffer, which lasts for the call.
u32 HandleOf(const std::string& name, const RsTypeDescriptor* type)
{
    u32 handle = kLoadNullHandle;
    const char* names[] = {name.c_str()};
    const RsTypeDescriptor* types[] = {type};
    RsManager::LookupRefs(names, types, &handle, 1);
    return handle;
}

// The row sits above the low four bits: handle 0x51 is row 5 with bit 0 set.
u32 RowOf(u32 handle)
{
    return handle >> 4;
}

// A null blob becomes a visible text, so a failed load shows up as a mismatch instead of a crash.
// The size is passed on because the data may hold any bytes and need not end in zero.
std::string BlobText(const Blob* blob)
{
    return blob ? std::string(reinterpret_cast<const char*>(blob->data), blob->size) : std::string("(none)");
}

// Bytes that differ per entry and do not compress to nothing.
std::string TileContent(u32 i)
{
    // Never empty: entry 0 has 37 bytes, entry 6 has 37 + 5862 % 5000 = 899.
    std::string bytes(37 + (i * 977) % 5000, '\0');
    u32 state = i * 2654435761u + 1;
    for (char& c : bytes)
    {
        state = state * 1103515245u + 12345u;
        // Taken from the upper bits because the low bits of such a generator repeat after short
        // periods. Every third entry draws from four letters and so compresses much better than
        // the rest.
        c = char('a' + (state >> 16) % (i % 3 == 0 ? 4 : 26));
    }
    return bytes;
}
} // namespace

// End to end: text objects, bundles and blobs, stored, zlib and LZF, from a pack (read by
// "IO (HD)") and from loose files (read by "IO (DVD)"), requested at mixed priorities while four
// threads make blocking gets.
namespace
{
class E2eNote : public RTTIObject
{
    QUILL_RTTI(E2eNote)
public:
    s32 Index = 0;
    String Label;
    // Matches compares both fields, so both have to be listed to travel through the stored form.
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Index", false, QUILL_MEMBER_POSITION(E2eNote, Index)));
        list.Add(new ReferenceAttribute<String>("Label", false, QUILL_MEMBER_POSITION(E2eNote, Label)));
    }
};
} // namespace
QUILL_RTTI_DEFINE(E2eNote, RTTIObject, MemoryTag::Object, RTTICreate<E2eNote>, &E2eNote::DeclareAttributes, nullptr)

namespace
{
// A bundle whose values lie in its first side array.
struct E2eChain
{
    BundleBlockHeader* block = nullptr;
    u32 count = 0;
    // Borrowed, never freed through the chain. When packing it points at the caller's values,
    // after loading into the bundle's first array.
    u32* values = nullptr;
};

// Works in place: the blob's own bytes become the chain and only the pointer is patched, so the
// instance lives no longer than the blob and its arrays.
E2eChain* UnpackE2eChain(void* blob, const RsBundleArrays& arrays)
{
    auto* chain = static_cast<E2eChain*>(blob);
    // Widened before multiplying, since a damaged count such as 0x40000001 would wrap to 4 in 32
    // bits and pass. Spare bytes after the values are accepted.
    if (u64(chain->count) * 4 > arrays.firstSize)
        return nullptr;
    chain->values = reinterpret_cast<u32*>(arrays.first);
    return chain;
}

bool PackChain(const E2eChain& chain, BinaryOutputStream& first, BinaryOutputStream& second, Array<u8>& blob,
               u32& alignment)
{
    (void)second;
    // A fresh image with null pointers is stored rather than the caller's chain, so no address of
    // this process ends up in the pack.
    E2eChain image;
    image.count = chain.count;
    const u8* bytes = reinterpret_cast<const u8*>(&image);
    for (u32 i = 0; i < sizeof(E2eChain); ++i)
        blob.Add(bytes[i]);
    // Unpacking casts the blob straight to the struct, so it needs the struct's own alignment.
    alignment = alignof(E2eChain);
    for (u32 i = 0; i < chain.count; ++i)
        first.WriteUInt32(chain.values[i]);
    return true;
}

// The managers and descriptors have static lifetime because they are tied together and registered
// by address. The chain manager uses PackChain when the pack is made and UnpackE2eChain when an
// entry is loaded.
RsObjectManager<E2eNote> s_noteManager(MemoryTag::GameRsrc);
RsBundleManager<E2eChain> s_chainManager(MemoryTag::GameRsrc, UnpackE2eChain, PackChain);
RsTypeDescriptor s_noteType = {"E2eNote", "Note", "end-to-end note", u32(sizeof(E2eNote)), 0x2, 0x100, 1, 0,
                               &s_noteManager};
RsTypeDescriptor s_e2eChainType = {"E2eChain", "Chain", "end-to-end chain", u32(sizeof(E2eChain)), 0x4, 0x130, 1, 1,
                                &s_chainManager};

constexpr u32 kEntries = 2000;
// Picked by i % 3 while the kind goes by i % 4, so the packed kinds meet all three: packed blobs
// 0, 4 and 8 get 1, 2 and 4.
constexpr u8 kKinds[] = {1, 2, 4}; // stored, zlib, LZF

// The order is part of the layout: KindOf casts i % 4 to it, so entry 6 is a chain and entry 7 a
// loose blob.
enum class Kind
{
    PackedBlob,
    Note,
    Chain,
    LooseBlob,
};

Kind KindOf(u32 i)
{
    return Kind(i % 4);
}

// Mostly small, a few across several read chunks.
std::string BlobBytes(u32 i)
{
    // Entry 0 is an empty blob, which covers loads of no data. Entries 3 and 100 are among those
    // with 150000 bytes, one loose and one packed.
    std::string bytes(i % 97 == 3 ? 150000 : (i * 131) % 9000, '\0');
    u32 state = i * 2654435761u + 7;
    for (char& c : bytes)
    {
        state = state * 1103515245u + 12345u;
        // Packed blobs have even numbers and use 26 letters; loose ones are odd and use five.
        c = char('a' + (state >> 16) % (i % 2 ? 5 : 26));
    }
    return bytes;
}

// The number ends each name, so no two entries collide. The folder and the extension follow the
// kind.
std::string EntryName(u32 i)
{
    switch (KindOf(i))
    {
    case Kind::Note:
        return "Data/Notes/N" + std::to_string(i);
    case Kind::Chain:
        return "Data/Chains/C" + std::to_string(i);
    case Kind::LooseBlob:
        return "Data/Loose/L" + std::to_string(i) + ".bin";
    default:
        return "Data/Blobs/B" + std::to_string(i) + ".bin";
    }
}

// Has to agree with the type names written into the pack, because a lookup takes name and type
// together. Packed and loose blobs share one type.
RsTypeDescriptor* TypeOf(u32 i)
{
    const Kind kind = KindOf(i);
    return kind == Kind::Note ? &s_noteType : kind == Kind::Chain ? &s_e2eChainType : LoadBlobType();
}

// One to seven values, so the steps of 100 keep entries apart: entry 10 gives 1000 to 1003, and a
// chain loaded from the wrong entry cannot match.
std::vector<u32> ChainValues(u32 i)
{
    std::vector<u32> values(i % 7 + 1);
    for (u32 k = 0; k < values.size(); ++k)
        values[k] = i * 100 + k;
    return values;
}

// The stored form the type's manager writes, with its entry header.
PackWriter::Entry StoredEntry(u32 i)
{
    PackWriter::Entry entry;
    entry.name = EntryName(i);
    entry.compression = kKinds[i % 3];
    MemFile* main = MemFile::CreateGrowable("main");
    MemFile* tail = MemFile::CreateGrowable("tail");
    RsEntryHeader header{};
    // SetUp sends only notes and chains here, so whatever is not a note is taken to be a chain.
    if (KindOf(i) == Kind::Note)
    {
        E2eNote note;
        note.Index = s32(i);
        note.Label.Assign(("note " + std::to_string(i)).c_str());
        s_noteManager.Write(nullptr, &s_noteType, nullptr, &note, header, tail, main);
        entry.typeName = "E2eNote";
    }
    else
    {
        std::vector<u32> values = ChainValues(i);
        E2eChain chain;
        chain.count = u32(values.size());
        // Borrowed from the local vector, which outlives the Write call.
        chain.values = values.data();
        s_chainManager.Write(nullptr, &s_e2eChainType, nullptr, &chain, header, tail, main);
        entry.typeName = "E2eChain";
    }
    // Copied before the memory files are deleted. The header words are taken after Write too, as
    // it receives the header by reference and fills it.
    entry.data.assign(main->GetData(), main->GetData() + main->GetSize());
    for (u32 w = 0; w < 4; ++w)
        entry.header[w] = header.words[w];
    delete main;
    delete tail;
    return entry;
}

// Whether the instance holds what entry i was made from.
bool Matches(u32 i, const void* instance)
{
    if (!instance)
        return false;
    switch (KindOf(i))
    {
    case Kind::Note:
    {
        const E2eNote* note = static_cast<const E2eNote*>(instance);
        return note->Index == s32(i) && std::string(note->Label.CStr()) == "note " + std::to_string(i);
    }
    case Kind::Chain:
    {
        const E2eChain* chain = static_cast<const E2eChain*>(instance);
        const std::vector<u32> values = ChainValues(i);
        // The counts are compared first, so the comparison never reads past the loaded values.
        return chain->count == values.size() && std::equal(values.begin(), values.end(), chain->values);
    }
    default:
        return BlobText(static_cast<const Blob*>(instance)) == BlobBytes(i);
    }
}

class Rs_IoEndToEndTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(E2eNote::StaticType(), nullptr);
        // Notes are read and written through reflection and need these functions. The chain type
        // registers none, since its manager was given its own pack and unpack functions.
        Rs_DescriptorRegistry::Register(&s_noteType, &E2eNote::GetAttributes, &RsWriteObject<E2eNote>,
                                        &RsReadObject<E2eNote>);
        Rs_DescriptorRegistry::Register(&s_e2eChainType, nullptr, nullptr, nullptr);
        PackWriter writer;
        for (u32 i = 0; i < kEntries; ++i)
        {
            if (KindOf(i) == Kind::PackedBlob)
                writer.Add(MakeEntry(EntryName(i), "Blob", BlobBytes(i), kKinds[i % 3]));
            else if (KindOf(i) == Kind::LooseBlob)
                m_root.Put(EntryName(i), BlobBytes(i));
            else
                writer.Add(StoredEntry(i));
        }
        PutPack(m_root, "Win/Packs/Base.~p", writer);
        File::SetRoot(File::kDataRoot, m_root.Path().c_str());
        Rs_RegisterBuiltinTypes();
        // The settings are global, so they are reset first to keep an earlier test's values out.
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_Init();
        m_rows = Rs_InstanceMgr::Get();
        for (u32 i = 0; i < kEntries; ++i)
        {
            const u32 handle = HandleOf(EntryName(i), TypeOf(i));
            // Bit 0 marks a resolved name. Asserting here stops the test before it can index a
            // short row list.
            ASSERT_EQ(handle & 1, 1u) << EntryName(i);
            m_entryRows.push_back(RowOf(handle));
        }
    }

    void TearDown() override
    {
        // The system goes down while the data root still names the folder it was reading from.
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    TempFolder m_root;
    Rs_InstanceMgr* m_rows = nullptr;
    // Indexed by entry number, because SetUp appends the rows in that order.
    std::vector<u32> m_entryRows;
};

TEST_F(Rs_IoEndToEndTest, TwoThousandEntriesLoadRightThroughBothThreadsAtMixedPriorities)
{
    // Everything is wanted (one reference each), then requested at mixed priorities before the
    // threads run, so both queues hold work at every level.
    std::vector<u32> handles;
    for (u32 row : m_entryRows)
        handles.push_back(row << 4 | 1);
    // This reference keeps each entry loaded after the getters release theirs. Without it the
    // final pass would find many rows already unloaded.
    m_rows->AddRefRows(handles.data(), u32(handles.size()), 1);
    // Dividing by 4 first gives all four kinds the same priority in turn: entries 0 to 3 get 10,
    // entries 4 to 7 get 100. Using i % 4 would tie each kind to one priority.
    for (u32 i = 0; i < kEntries; ++i)
        m_rows->Request(m_entryRows[i], TypeOf(i), kLoadPriorities[(i / 4) % 4], false, false, false);
    // Checked before the threads start, because from then on the queues drain.
    EXPECT_GT(m_rows->GetIoMgr()->GetQueuedCount(0), 0u);
    EXPECT_GT(m_rows->GetIoMgr()->GetQueuedCount(1), 0u);
    m_rows->GetIoMgr()->Start();
    m_rows->StartThread();

    std::atomic<u32> wrong{0};
    std::vector<std::thread> getters;
    for (u32 t = 0; t < 4; ++t)
        getters.emplace_back(
            [&, t]
            {
                for (u32 k = 0; k < kEntries; k += 3)
                {
                    // Each thread has its own stride and start, so they meet the same rows in
                    // different orders: for k = 3, thread 0 asks for entry 3 and thread 1 for 9 +
                    // 577 = 586.
                    const u32 i = (k * (t * 2 + 1) + t * 577) % kEntries;
                    // Mismatches are counted in an atomic and judged once on the main thread.
                    if (!Matches(i, m_rows->AcquireBlocking(m_entryRows[i], TypeOf(i))))
                        ++wrong;
                    m_rows->Release(m_entryRows[i], TypeOf(i));
                }
            });
    // The main thread's frame step meanwhile.
    std::atomic<bool> done{false};
    // Joining happens on a helper thread so that this one can keep stepping frames. Joining here
    // directly would stop the completions and construction that the loop below supplies.
    std::thread joiner(
        [&]
        {
            for (std::thread& getter : getters)
                getter.join();
            done = true;
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done && std::chrono::steady_clock::now() < deadline)
    {
        m_rows->AdvanceFrame();
        m_rows->ProcessCompletions(false, 1, Rs_InstanceMgr::kNoRow);
        m_rows->RunAssetConstruction(nullptr, 1, 2, false, Rs_InstanceMgr::kNoRow);
    }
    ASSERT_TRUE(done.load()) << "blocking gets did not finish";
    joiner.join();
    // Bounded: a load that never ends fails the test instead of stalling it.
    auto giveUp = [](void* context)
    { return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(context); };
    // Passed by address and read back as a time_point pointer, so it must keep that type and
    // outlive the wait.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With true the wait covers background loads as well, which the priority 10 requests are.
    m_rows->WaitForAllPending(true, giveUp, &limit);
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_EQ(m_rows->GetPendingLoads(), 0u);
    EXPECT_EQ(m_rows->GetPendingBackground(), 0u);

    u32 bad = 0;
    for (u32 i = 0; i < kEntries; ++i)
    {
        void* instance = m_rows->TryAcquire(m_entryRows[i]);
        bad += Matches(i, instance) ? 0 : 1;
        // TryAcquire took a reference of its own. Left in place, it would keep the row loaded past
        // the null check at the end.
        if (instance)
            m_rows->Release(m_entryRows[i], TypeOf(i));
    }
    EXPECT_EQ(bad, 0u);
    // Gives back the reference taken at the start. It is the last one, so every row must now be
    // empty.
    m_rows->AddRefRows(handles.data(), u32(handles.size()), -1);
    for (u32 i = 0; i < kEntries; ++i)
        ASSERT_EQ(m_rows->GetInstance(m_entryRows[i], TypeOf(i), true), nullptr) << i;
}
} // namespace

// The render thread's owner loop and the cutscene preload loop, as their subsystems run them.
namespace
{
struct Tile
{
    std::string bytes;
    // Id of the thread that ran Load, which lets a test tell who built this very tile.
    u64 builtOn;
};

// Records the threads that build, give buffers to and destroy its objects.
class TileManager final : public RsManager
{
public:
    void* Create(const RsTypeDescriptor*) override { return nullptr; }
    void* Load(RsCacheHelper*, const RsTypeDescriptor*, const RsEntryHeader&, File*, File* data, RsFile*) override
    {
        Note(m_builders);
        std::string bytes(size_t(data->GetSize()), '\0');
        // Empty data skips the read, and a short read fails the load with null rather than giving
        // a half-filled tile.
        if (!bytes.empty() && data->Read(bytes.data(), u32(bytes.size())) != s32(bytes.size()))
            return nullptr;
        return new Tile{bytes, u64(Platform::GetCurrentThreadId())};
    }
    void Destroy(const RsTypeDescriptor*, void* instance) override
    {
        Note(m_destroyers);
        delete static_cast<Tile*>(instance);
    }
    // Nothing to write: the tiles' pack entries are made directly from raw bytes.
    void Write(RsCacheHelper*, const RsTypeDescriptor*, const RsMungeParams*, const void*, RsEntryHeader&, File*,
               File*) override
    {
    }
    void AllocateBuffers(u32, const RsEntryHeader&, u32 dataSize, Array<RsBufferBlock>& blocks) override
    {
        Note(m_allocators);
        // At least one byte is requested because malloc(0) may return null. The block still
        // records the true size.
        blocks.Add(RsBufferBlock{std::malloc(dataSize ? dataSize : 1), dataSize});
    }
    void FreeBuffers(Array<RsBufferBlock>& blocks) override
    {
        for (const RsBufferBlock& block : blocks)
            std::free(block.data);
        // Emptied so that a second call cannot free the same blocks again.
        blocks.Resize(0);
    }

    // The distinct threads seen by each operation.
    std::vector<u64> Builders() { return Seen(m_builders); }
    std::vector<u64> Destroyers() { return Seen(m_destroyers); }
    std::vector<u64> Allocators() { return Seen(m_allocators); }
    // The manager is static and outlives each test, so the fixture clears the records in SetUp.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_builders.clear(), m_destroyers.clear(), m_allocators.clear();
    }

private:
    // Adds each thread once, in the order first seen. It takes the lock itself, and the mutex is
    // not recursive, so callers must not hold it.
    void Note(std::vector<u64>& threads)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const u64 self = u64(Platform::GetCurrentThreadId());
        if (std::find(threads.begin(), threads.end(), self) == threads.end())
            threads.push_back(self);
    }
    // The list comes in by reference so that the copy is made under the lock. Callers get a
    // snapshot.
    std::vector<u64> Seen(const std::vector<u64>& threads)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return threads;
    }

    std::mutex m_mutex;
    std::vector<u64> m_builders;
    std::vector<u64> m_destroyers;
    std::vector<u64> m_allocators;
};

TileManager s_tileManager;
RsTypeDescriptor s_tileType = {"OwnedTile", "Tile2", "owner-built tile", 8, 0x1, 0x190, 1, 1, &s_tileManager};

class Rs_IoOwnerLoopTest : public testing::Test
{
protected:
    static constexpr u32 kTiles = 24;

    void SetUp() override
    {
        Rs_DescriptorRegistry::Register(&s_tileType, nullptr, nullptr, nullptr);
        s_tileManager.Reset();
        PackWriter writer;
        for (u32 i = 0; i < kTiles; ++i)
        {
            // Tile and blob of one number hold equal bytes under different names. Even tiles use
            // code 4, odd ones 2, and the blobs are stored with 1.
            writer.Add(MakeEntry("Data/Tiles/T" + std::to_string(i), "OwnedTile", TileContent(i), i % 2 ? 2 : 4));
            writer.Add(MakeEntry("Data/Tiles/B" + std::to_string(i) + ".bin", "Blob", TileContent(i), 1));
        }
        PutPack(m_root, "Win/Packs/Base.~p", writer);
        File::SetRoot(File::kDataRoot, m_root.Path().c_str());
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_Init();
        m_rows = Rs_InstanceMgr::Get();
        m_rows->GetIoMgr()->Start();
        m_rows->StartThread();
        m_wakeUp = Platform::CreateSemaphoreObject(0, 0x7FFFFFFF);
    }

    void TearDown() override
    {
        // Stopped first, because the render thread uses both the instance manager and the
        // semaphore. The semaphore is closed only after shutdown.
        StopRenderThread();
        Rs_Shutdown();
        Platform::CloseWaitObject(m_wakeUp);
        File::SetRoot(File::kDataRoot, "");
    }

    // The render thread: owns the tile type, and in each round runs the deferred unloads, then up
    // to six constructions; when a borrower asks for the device it gives the type up until the
    // device comes back.
    void StartRenderThread()
    {
        m_render = std::thread(
            [this]
            {
                // Published from inside the new thread. StartRenderThread spins until it is
                // nonzero, so tests can compare against it as soon as that call returns.
                m_renderId = u64(Platform::GetCurrentThreadId());
                m_rows->SetOwnerThread(&s_tileType, s64(m_renderId), 0, m_wakeUp);
                while (!m_stop)
                {
                    if (m_borrowWanted)
                    {
                        // Ownership is dropped before the flag is raised, so a borrower that sees
                        // the flag finds the type without an owner and its own claim is not
                        // overwritten.
                        m_rows->SetOwnerThread(&s_tileType, -1, -1, nullptr);
                        m_deviceLent = true;
                        // The stop flag is watched here as well, so a test that ends while holding
                        // the device does not hang the join.
                        while (m_deviceLent && !m_stop)
                            std::this_thread::sleep_for(std::chrono::microseconds(200));
                        m_rows->SetOwnerThread(&s_tileType, s64(m_renderId), 0, m_wakeUp);
                    }
                    m_rows->RunAssetConstruction(nullptr, 0, 100, false, Rs_InstanceMgr::kNoRow);
                    m_rows->RunAssetConstruction(nullptr, 6, 0, false, Rs_InstanceMgr::kNoRow);
                    // A bounded wait, so the stop and borrow flags are polled even when nobody
                    // signals.
                    m_wakeUp->Wait(2);
                }
                m_rows->SetOwnerThread(&s_tileType, -1, -1, nullptr);
            });
        while (m_renderId == 0)
            std::this_thread::yield();
    }

    // Callable twice, as a test and then TearDown do: once joined, the thread is no longer
    // joinable and the second call returns at once.
    void StopRenderThread()
    {
        if (!m_render.joinable())
            return;
        m_stop = true;
        m_render.join();
    }

    // The cutscene's blocking preload: bounded rounds of unlimited owner work and one completion
    // until every resource it waits for is in.
    u32 PreloadCutscene(ClumpRef& clump)
    {
        u32 round = 0;
        // Returns the rounds used: 0 if everything was already loaded, 5000 if it gave up, which
        // is why the test expects less.
        for (; round < 5000 && !clump.IsLoaded(); ++round)
        {
            if (round != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Unlimited work of both kinds, yet the tiles are not built here, since the render
            // thread owns their type.
            m_rows->RunAssetConstruction(nullptr, -1, -1, false, Rs_InstanceMgr::kNoRow);
            m_rows->AdvanceFrame();
            m_rows->ProcessCompletions(false, 1, Rs_InstanceMgr::kNoRow);
        }
        return round;
    }

    u32 TileRow(u32 i) { return RowOf(HandleOf("Data/Tiles/T" + std::to_string(i), &s_tileType)); }

    TempFolder m_root;
    Rs_InstanceMgr* m_rows = nullptr;
    Platform::SemaphoreObject* m_wakeUp = nullptr;
    std::thread m_render;
    std::atomic<u64> m_renderId{0};
    std::atomic<bool> m_stop{false};
    // The borrower raises m_borrowWanted, the render thread answers with m_deviceLent, and the
    // borrower clears the latter to give the device back.
    std::atomic<bool> m_borrowWanted{false};
    std::atomic<bool> m_deviceLent{false};
};

TEST_F(Rs_IoOwnerLoopTest, OwnedTypesAreBuiltAndDestroyedOnlyByTheirOwner)
{
    StartRenderThread();
    std::string text = "[";
    for (u32 i = 0; i < kTiles; ++i)
        text += "\"Data/Tiles/T" + std::to_string(i) + ":OwnedTile\", \"Data/Tiles/B" + std::to_string(i) +
                ".bin:Blob\", ";
    // The starred item is not counted: the clump must hold 48 resources, 24 tiles and 24 blobs. It
    // also closes the list after the loop's trailing comma.
    text += "\"*Data/Tiles/Skipped:OwnedTile\"]";
    ClumpRef* cutscene = ClumpRef::LoadCutsceneClump(text.c_str());
    ASSERT_EQ(cutscene->GetCount(), 2 * kTiles);
    cutscene->AddRef(1);
    cutscene->Load(1);
    EXPECT_LT(PreloadCutscene(*cutscene), 5000u);
    ASSERT_TRUE(cutscene->IsLoaded());
    for (u32 i = 0; i < kTiles; ++i)
    {
        const Tile* tile = static_cast<const Tile*>(m_rows->GetInstance(TileRow(i), &s_tileType, false));
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->bytes, TileContent(i));
    }
    // Comparing with a one-element list proves both that the render thread built tiles and that no
    // other thread did.
    EXPECT_EQ(s_tileManager.Builders(), std::vector<u64>{m_renderId});
    EXPECT_EQ(s_tileManager.Allocators(), std::vector<u64>{m_renderId});

    // The main thread lets go: the unloads wait for the render thread.
    cutscene->Destroy();
    WaitUntil([&] { return m_rows->GetDeferredUnloadCount() == 0; });
    WaitUntil([&] { return !s_tileManager.Destroyers().empty(); });
    // Joining completes the round in progress before the destroyers are read.
    StopRenderThread();
    EXPECT_EQ(s_tileManager.Destroyers(), std::vector<u64>{m_renderId});
    for (u32 i = 0; i < kTiles; ++i)
        EXPECT_EQ(m_rows->GetInstance(TileRow(i), &s_tileType, true), nullptr) << i;
}

TEST_F(Rs_IoOwnerLoopTest, ABorrowerOfTheDeviceBuildsWhatItWaitsFor)
{
    StartRenderThread();
    // A thread that is not the owner waits; the render thread builds.
    std::thread other(
        [&]
        {
            // Left acquired on purpose. The reference is given back at the end of the test, so
            // that the render thread destroys this tile.
            const Tile* tile = static_cast<const Tile*>(m_rows->AcquireBlocking(TileRow(0), &s_tileType));
            EXPECT_EQ(tile ? tile->bytes : "(none)", TileContent(0));
            EXPECT_EQ(tile ? tile->builtOn : 0, m_renderId.load());
        });
    other.join();

    // The main thread borrows the device: it owns the type meanwhile and builds its own
    // blocking get; a thread that waited as a non-owner is woken by the hand-over and served.
    m_borrowWanted = true;
    while (!m_deviceLent)
        std::this_thread::yield();
    // Withdrawn while the render thread is still parked. If it stayed set, the render thread would
    // lend the device again right after getting it back.
    m_borrowWanted = false;
    const u64 self = u64(Platform::GetCurrentThreadId());
    std::atomic<bool> served{false};
    std::thread waiter(
        [&]
        {
            const Tile* tile = static_cast<const Tile*>(m_rows->AcquireBlocking(TileRow(2), &s_tileType));
            EXPECT_EQ(tile ? tile->bytes : "(none)", TileContent(2));
            served = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the waiter queues without an owner
    m_rows->SetOwnerThread(&s_tileType, s64(self), 0, m_wakeUp);
    const Tile* own = static_cast<const Tile*>(m_rows->AcquireBlocking(TileRow(1), &s_tileType));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->builtOn, self);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // This thread is the owner now, so the waiter's tile is built only if it keeps running the
    // owner step. One item of each kind per round is enough.
    while (!served && std::chrono::steady_clock::now() < deadline)
        m_rows->RunAssetConstruction(nullptr, 1, 1, false, Rs_InstanceMgr::kNoRow);
    EXPECT_TRUE(served.load());
    waiter.join();
    m_rows->Release(TileRow(1), &s_tileType); // destroyed here: this thread owns the type
    EXPECT_EQ(m_rows->GetInstance(TileRow(1), &s_tileType, true), nullptr);

    // The device goes back; the render thread owns the type again and takes the rest.
    m_rows->SetOwnerThread(&s_tileType, -1, -1, nullptr);
    // Cleared only after ownership is dropped. The other way round, the reset could wipe out the
    // render thread's new claim.
    m_deviceLent = false;
    // This thread no longer owns the type, so these two unloads are deferred to the render thread.
    m_rows->Release(TileRow(0), &s_tileType);
    m_rows->Release(TileRow(2), &s_tileType);
    WaitUntil([&] { return m_rows->GetDeferredUnloadCount() == 0; });
    StopRenderThread();
    const std::vector<u64> destroyers = s_tileManager.Destroyers();
    // Two threads in all: this one destroyed tile 1 while it was the owner, the render thread
    // tiles 0 and 2.
    EXPECT_EQ(destroyers.size(), 2u);
    EXPECT_NE(std::find(destroyers.begin(), destroyers.end(), self), destroyers.end());
    EXPECT_NE(std::find(destroyers.begin(), destroyers.end(), m_renderId.load()), destroyers.end());
    EXPECT_EQ(m_rows->GetPendingLoads(), 0u);
}
} // namespace
