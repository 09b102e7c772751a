#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "core/Types.h"
#include "resources/RsFile.h"
#include "resources/RsManager.h"

#include <atomic>

namespace Platform
{
class SemaphoreObject;
}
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

// One resource load: created by a request of its row, read and unpacked by an input/output
// thread, then constructed and completed by the instance manager.
class IOR_Asset final : public IOR_Base
{
public:
    static constexpr u32 kReadChunk = 65536;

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
    s32 Read(u8* const chunks[2], Rs_Decompressor& decompressor);
    // A stored entry, read straight into the buffers the instance keeps; the reader stands at the
    // entry. Answers as Read.
    s32 ReadStored(File* reader, const RsEntryInfo& info);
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
    Array<RsBufferBlock> buffers;
    bool managerBuffersReady = false; // the owner thread made the data buffers already
    void* preamble = nullptr;
    u32 preambleSize = 0;
    u8 readDone = 0;
    u8 completed = 0;
    u8 secondChance = 0;
    RsEntryHeader header = {};
    String error;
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
