#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "core/Types.h"
#include "resources/RsFile.h"
#include "resources/RsManager.h"
#include "resources/Rs_CacheMgr.h"

#include <atomic>

namespace Platform
{
class SemaphoreObject;
}
class File;
class Rs_Decompressor;
struct RsTypeDescriptor;

// A unit of work for an input/output thread. Each queue orders its requests by queue priority
// (highest first, compared unsigned so -1 is the most urgent) and by key, the position on the
// medium. Requests live in tagged memory ("Rsrc System").
class IOR_Base
{
public:
    enum Kind : u32
    {
        kInstall = 0,
        kAsset = 1,
        kExternal = 2,
        kReclaimCache = 3,
        kPause = 4,
    };
    static constexpr u32 kNoQueue = 2;

    explicit IOR_Base(u32 requestKind) : kind(requestKind) {}
    virtual ~IOR_Base() = default;
    IOR_Base(const IOR_Base&) = delete;
    IOR_Base& operator=(const IOR_Base&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // A label for profiling and debugging, cut to the buffer with a terminating zero; answers
    // the length written.
    virtual u32 Describe(char* buffer, u32 size) const;

    u64 key = 0;
    u32 queuePriority = 0;
    u32 kind;
    u32 queue = kNoQueue;
};

class IOR_Asset;

// The start of the next request, read by an input/output thread while the current one finishes.
struct IOR_ReadAhead
{
    IOR_Base* next = nullptr;     // the thread's next request, already taken from its queue
    IOR_Asset* request = nullptr; // set when its first chunk was read
    File* reader = nullptr;       // locked for the request's queue
    u32 chunk = 0;                // the read buffer that holds the chunk
    u32 bytes = 0;
};

// What a read needs besides its buffers: the cache to offer copies to, and the thread's
// read-ahead (the bytes read ahead for this request, and the hook that reads ahead for the next
// one, called with the free read buffer before the last chunk is unpacked).
struct IOR_ReadContext
{
    Rs_CacheMgr* cache = nullptr;
    IOR_ReadAhead* ahead = nullptr;
    void (*readAhead)(void* owner, u32 freeChunk) = nullptr;
    void* owner = nullptr;
};

// One resource load: created by a request of its row, read and unpacked by an input/output
// thread, then constructed and completed by the instance manager.
class IOR_Asset final : public IOR_Base
{
public:
    static constexpr u32 kReadChunk = 65536;
    static constexpr u32 kDiscSector = 2048; // queue 0's sector

    IOR_Asset(u32 assetRow, u32 priority, u64 requestFrame, const RsTypeDescriptor* type, RsFile* source);
    ~IOR_Asset() override;

    u32 Describe(char* buffer, u32 size) const override;

    // (0x20000000 | entry >> 8, entry << 24 | (file number + 1) & 0xFFFFFF), entry being the
    // row less the file's first row kept to 30 bits and the file number its schedule key.
    static u64 MakeKey(u32 entry, s32 fileNumber);
    u32 GetEntry() const { return row - file->GetFirstRow(); }

    // Reads and unpacks the entry with the reader the file lends for the queue, into buffers
    // made here (or given to the manager's types beforehand, on their owner thread). chunks are
    // two buffers of kReadChunk bytes. Answers 0, or a negative code: -1 a read or unpacking
    // error, -2 the unpacked size not reached, -3 the header refused or the reader missing.
    // A request of queue 0 from a sector-aligned entry offers its bytes to the cache (when one is
    // given), which may take a copy or report that it is full (cacheFull).
    s32 Read(u8* const chunks[2], Rs_Decompressor& decompressor, const IOR_ReadContext& context = {});
    // Whether the entry is read straight into its buffers in one go (stored, nothing before it).
    bool IsReadWhole(RsEntryInfo& info);
    // The bytes of the first read: the header and data, up to one read buffer; 0 when the
    // entry's sizes cannot be read.
    u32 GetFirstChunkSize(File* reader) const;
    // A stored entry, read straight into the buffers the instance keeps; the reader stands at the
    // entry. Answers as Read.
    s32 ReadStored(File* reader, const RsEntryInfo& info, Rs_CacheMgr::CacheWriteCtx* writer);
    // The preamble buffer and the data buffers (from the manager for types that allocate their
    // own, else from the general allocator), for the unpacked sizes of info.
    void AllocateBuffers(const RsEntryInfo& info);
    // Gives the data buffers to the manager to keep (keep) or to free, frees the preamble
    // buffer and empties the list.
    void FreeBuffers(bool keep);

    u32 row;
    u32 requestPriority;
    s32 cacheState = -1;
    u64 frame;
    const RsTypeDescriptor* descriptor;
    RsFile* file;
    RsEntryLocation location;

private:
    RsBufferBlock m_inlineBlocks[2]; // room for the usual one or two blocks without the heap

public:
    Array<RsBufferBlock> buffers;
    bool managerBuffersReady = false; // the owner thread made the data buffers already
    void* preamble = nullptr;
    u32 preambleSize = 0;
    u8 readDone = 0;
    u8 completed = 0;
    u8 secondChance = 0;
    bool cacheFull = false; // the cache refused a copy for want of room
    RsEntryHeader header = {};
    String error;
};

// A read on behalf of a file opened for scheduled reading: the thread reads size bytes at the
// position into the destination, then wakes the waiting thread. The request belongs to its
// file, which waits for it and frees it; the thread never does.
class IOR_External final : public IOR_Base
{
public:
    IOR_External(File* source, bool asynchronousFile, s32 sourceScheduleKey, u32 readPosition, u32 readSize,
                 void* readDestination);

    u32 Describe(char* buffer, u32 size) const override;

    // (0x40000000 | (id << 22) & 0x1FFFFFFF | position >> 8 & 0x3FFFFF, position << 24 |
    // (schedule key + 1) & 0xFFFFFF).
    static u64 MakeKey(u32 id, u32 position, s32 scheduleKey);

    // Seeks and reads into the destination; the bytes read, or -1.
    s32 Perform();
    // Marks the read finished and wakes the waiting thread.
    void SignalDone(bool failedRead, s32 count);
    // The waiting thread blocks here until the read is finished.
    void WaitUntilDone();
    bool IsDone() const { return done.load(std::memory_order_acquire) != 0; }

    File* file;
    bool asynchronous;
    s32 scheduleKey;
    u32 position;
    u32 size;
    void* destination;
    u32 id = 0;
    std::atomic<u8> done{0};
    u8 failed = 0;
    s32 bytesRead = 0;
};

// Maintenance of the asset cache, served on queue 1: selector 0 evicts the oldest data file,
// 1 every data file. The two live inside the input/output manager and are only ever queued.
class IOR_ReclaimCache final : public IOR_Base
{
public:
    explicit IOR_ReclaimCache(u32 which);

    u32 selector;
};

// Holds queue 0's thread: the thread signals "paused" when it reaches the request, then waits
// until the requester releases it (or gives way to a more urgent request and comes back).
class IOR_WaitablePause final : public IOR_Base
{
public:
    IOR_WaitablePause();
    ~IOR_WaitablePause() override;

    // 0 once released (waits up to 2 ms), else the queue priority.
    u32 WaitForRelease();
    void SignalPaused();
    void OnResumed() {}

    // The requester waits here for the thread to be held, then calls Release once; a pause
    // released before it is submitted runs straight through. Once the thread has it, Release is
    // the requester's last use of the pause.
    bool WaitUntilPaused(s32 timeoutMs);
    void Release();
    // The requester's Release and the thread's end of the pause each give up one hold; the last
    // frees it, so the thread never frees a pause whose Release is still running.
    void Drop();

    u32 sleepMs = 0;
    u32 id = 0;

private:
    std::atomic<s32> m_holders{2};
    Platform::SemaphoreObject* m_paused;
    Platform::SemaphoreObject* m_release;
};
