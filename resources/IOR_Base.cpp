/*
 * Carries out the work of input/output requests: reading an asset entry into buffers, reading a
 * range for an outside caller, and holding a thread in a pause. Stored asset bytes with no header
 * and no read-ahead go straight into their final buffers; other entries pass through two
 * alternating chunks into the decompressor, and both ways can fill the cache as they go. Finished
 * external reads wake their waiters through one shared counter, while a pause uses two semaphores
 * and a count of holders.
 */
#include "resources/IOR_Base.h"

#include "core/Memory.h"
#include "platform/PlatformSync.h"
#include "resources/File.h"
#include "resources/RsHandleWord.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_Decompressor.h"

#include <cstdio>
#include <cstring>

namespace
{
u32 RoundUp16(u64 size)
{
    return u32((size + 15) & ~u64(15));
}

// Reads count bytes at the reader's position; false when fewer arrive.
bool ReadFully(File* reader, u8* buffer, u32 count)
{
    if (count == 0)
        return true;
    // Read may deliver part now and the rest through WaitForCompletion, so the two counts are
    // added: 0 + 100 satisfies a count of 100, while 100 + -1 does not.
    s32 got = reader->Read(buffer, count);
    if (got >= 0)
        got += reader->WaitForCompletion();
    return got == s32(count);
}

// Advanced whenever an external read finishes; its waiters sleep on it.
std::atomic<u32> s_externalDone{0};

u32 FinishLabel(char* buffer, u32 size, int written)
{
    if (size == 0)
        return 0;
    if (written < 0)
    {
        buffer[0] = 0;
        return 0;
    }
    // snprintf returns the length it wanted: a text of 20 characters in a buffer of 16 leaves 15,
    // and that is returned.
    return u32(written) < size ? u32(written) : size - 1;
}
} // namespace

void* IOR_Base::operator new(size_t size)
{
    return Memory::Alloc(size, MemoryTag::RsrcSystem);
}

void IOR_Base::operator delete(void* block)
{
    Memory::Free(block);
}

u32 IOR_Base::Describe(char* buffer, u32 size) const
{
    return FinishLabel(buffer, size, std::snprintf(buffer, size, "IOR_%d p%d", int(kind), int(queuePriority)));
}

IOR_Asset::IOR_Asset(u32 assetRow, u32 priority, u64 requestFrame, const RsTypeDescriptor* type, RsFile* source)
    : IOR_Base(kAsset), row(assetRow), requestPriority(priority), frame(requestFrame), descriptor(type), file(source),
      buffers(m_inlineBlocks, 2, MemoryTag::RsrcSystem)
{
}

IOR_Asset::~IOR_Asset()
{
    FreeBuffers(false);
}

u32 IOR_Asset::Describe(char* buffer, u32 size) const
{
    const char* name = file ? file->GetEntryName(GetEntry()) : nullptr;
    return FinishLabel(buffer, size,
                       std::snprintf(buffer, size, "IOR_Ass p%d %s", int(requestPriority), name ? name : ""));
}

u64 IOR_Asset::MakeKey(u32 entry, s32 fileNumber)
{
    // The entry's low 30 bits are split across both halves, followed by the file number plus one
    // in 24 bits, so -1 becomes 0. Entry 0x123 in file 4 gives high 0x20000001 and low 0x23000005.
    entry &= 0x3FFFFFFF;
    const u32 high = 0x20000000u | (entry >> 8);
    const u32 low = (entry << 24) | (u32(fileNumber + 1) & 0xFFFFFF);
    return (u64(high) << 32) | low;
}

void IOR_Asset::AllocateBuffers(const RsEntryInfo& info)
{
    preambleSize = info.tailSize;
    if (info.tailSize != 0)
        preamble = Memory::Alloc(RoundUp16(info.tailSize), MemoryTag::RsrcSystem);
    if (descriptor->HasFlag(RsTypeFlag::kManagerBuffers) && descriptor->manager)
    {
        // The manager is asked once, until FreeBuffers clears the flag. It is given the header, so
        // callers fill header.words before coming here.
        if (!managerBuffersReady)
            descriptor->manager->AllocateBuffers(RsHandleWord::FromRow(row), header, info.loadedSize, buffers);
        managerBuffersReady = true;
        return;
    }
    // An empty entry still gets a real 16-byte block, though its recorded size is 0; 20 bytes get
    // a capacity of 32 and a size of 20.
    const u32 capacity = info.loadedSize == 0 ? 16 : RoundUp16(info.loadedSize);
    buffers.Add(RsBufferBlock{Memory::Alloc(capacity, MemoryTag::RsrcSystem), info.loadedSize});
}

// keep makes a difference only for buffers of a manager; blocks allocated here go to SafeFree
// either way. The list is empty afterwards, so the destructor's later call finds no blocks to
// release.
void IOR_Asset::FreeBuffers(bool keep)
{
    if (!buffers.IsEmpty())
    {
        if (descriptor->HasFlag(RsTypeFlag::kManagerBuffers) && descriptor->manager)
        {
            if (keep)
                descriptor->manager->KeepBuffers(buffers);
            else
                descriptor->manager->FreeBuffers(buffers);
        }
        else
        {
            for (RsBufferBlock& block : buffers)
                Memory::SafeFree(block.data);
        }
        buffers.Free();
    }
    managerBuffersReady = false;
    Memory::SafeFree(preamble);
    preamble = nullptr;
    preambleSize = 0;
}

bool IOR_Asset::IsReadWhole(RsEntryInfo& info)
{
    // The size limits come first, so the cast to u32 is exact when ReadEntry runs. An unknown size
    // (below 0) or a leading header gives false. The two parts must add up to the stored size,
    // such as 16 + 100 = 116.
    return location.headerSize == 0 && location.storedSize >= 0 && location.storedSize <= 0x7FFFFFFF &&
           file->ReadEntry(nullptr, descriptor, GetEntry(), info, u32(location.storedSize), 0, secondChance ? 1 : 0,
                           &error) &&
           info.compression == Rs_Decompressor::kStored && info.storedSize == u64(location.storedSize) &&
           u64(info.tailSize) + info.loadedSize == info.storedSize;
}

// Has to match the calculation in Read, which takes a chunk read ahead as holding exactly these
// bytes. A header of 64 with 1000 stored bytes gives 1064, or kReadChunk if that is smaller.
u32 IOR_Asset::GetFirstChunkSize(File* reader) const
{
    s64 stored = location.storedSize;
    if (stored < 0)
        stored = reader->GetSize() - s64(location.headerSize);
    const u64 total = u64(location.headerSize) + u64(stored < 0 ? 0 : stored);
    const u32 first = u32(total < kReadChunk ? total : kReadChunk);
    return stored < 0 || stored > 0x7FFFFFFF || location.headerSize > first ? 0 : first;
}

// Returns 0 on success, -1 when bytes cannot be read or fed, -2 when the decompressor reports an
// error at its end or the buffers are too small, and -3 when the reader or the entry's description
// is unusable.
s32 IOR_Asset::Read(u8* const chunks[2], Rs_Decompressor& decompressor, const IOR_ReadContext& context)
{
    if (cacheState == s32(Rs_CacheMgr::kCachedReadable))
        return -1; // this cache hands out no copies to read: the row is read from its own file
    Rs_CacheMgr* cache = context.cache;
    // The first chunk may have been read ahead; the reader is locked for this request then.
    IOR_ReadAhead* ahead = context.ahead && context.ahead->request == this ? context.ahead : nullptr;
    File* reader = ahead ? ahead->reader : file->LockReader(false, queue, nullptr);
    u32 current = ahead ? ahead->chunk : 0;
    // The slot is emptied once its reader and chunk are taken, keeping only next, so one
    // read-ahead is not used twice.
    if (ahead)
        *ahead = IOR_ReadAhead{ahead->next};
    if (!reader)
        return -3;
    auto readAheadNow = [&](u32 freeChunk)
    {
        if (context.readAhead)
            context.readAhead(context.owner, freeChunk);
    };

    s32 result = 0;
    s64 stored = location.storedSize;
    if (stored < 0)
        stored = reader->GetSize() - s64(location.headerSize);
    const u64 total = u64(location.headerSize) + u64(stored < 0 ? 0 : stored);
    const u32 first = u32(total < kReadChunk ? total : kReadChunk);
    // The header has to lie wholly in the first chunk, because ReadEntry is given no more than
    // that. A reader used ahead is already past its first chunk and is not moved.
    if (stored < 0 || stored > 0x7FFFFFFF || location.headerSize > first)
        result = -3;
    else if (!ahead && reader->Seek(s64(location.offset), File::kFromStart) != s64(location.offset))
        result = -1;

    RsEntryInfo info;
    Rs_CacheMgr::CacheWriteCtx* writer = nullptr;
    // Only whole sectors of queue 0's medium are copied into the cache.
    auto offerToCache = [&]()
    {
        if (!cache || queue != 0 || cacheState != 0 || location.offset % kDiscSector != 0)
            return;
        u32 status = 0;
        writer = cache->BeginWrite(reader, descriptor, row, info, u32(total), status);
        cacheFull = !writer && status == Rs_CacheMgr::kCacheFull;
    };
    if (result == 0 && location.headerSize == 0)
    {
        // Nothing precedes the data, so the file knows how it decodes before a byte is read; stored
        // bytes then go straight into the buffers the instance keeps.
        if (!file->ReadEntry(nullptr, descriptor, GetEntry(), info, u32(stored), 0, secondChance ? 1 : 0, &error))
            result = -3;
        else if (!ahead && IsReadWhole(info))
        {
            offerToCache();
            result = ReadStored(reader, info, writer);
            if (writer)
                cache->EndWrite(writer, row, result == 0);
            if (result == 0)
                readAheadNow(0); // both read buffers are free
            file->UnlockReader(reader, queue);
            return result;
        }
    }
    if (result == 0 && !ahead && !ReadFully(reader, chunks[current], first))
        result = -1;
    if (result == 0 && location.headerSize != 0 &&
        !file->ReadEntry(chunks[current], descriptor, GetEntry(), info, u32(stored), location.headerSize,
                         secondChance ? 1 : 0, &error))
        result = -3;
    if (result == 0 && info.storedSize != u64(stored))
        result = -3; // the header and the table disagree on what to feed
    if (result == 0)
    {
        offerToCache();
        if (writer)
            writer->Write(chunks[current], first);
        std::memcpy(header.words, info.header, sizeof(header.words));
        AllocateBuffers(info);
        decompressor.Begin(info.compression, info.storedSize, info.tailSize + info.loadedSize);
        decompressor.AddOutput(preamble, info.tailSize);
        // Outputs are added in stream order, the preamble first. With tailSize 16, loadedSize 100
        // and two blocks of 64, they take 16, 64 and 36 bytes.
        u32 left = info.loadedSize;
        for (RsBufferBlock& block : buffers)
        {
            const u32 size = block.size < left ? block.size : left;
            decompressor.AddOutput(block.data, size);
            left -= size;
        }

        u64 done = first;
        if (done >= total)
            readAheadNow(current ^ 1);
        if (first > location.headerSize &&
            decompressor.Feed(chunks[current] + location.headerSize, first - location.headerSize) != 0)
            result = -1;
        while (result == 0 && done < total)
        {
            const u32 count = u32(total - done < kReadChunk ? total - done : kReadChunk);
            // Swapping keeps the chunk just read apart from the one given to readAheadNow, which
            // may be overwritten while this one is still to be fed.
            current ^= 1;
            if (!ReadFully(reader, chunks[current], count))
                result = -1;
            else if (writer)
                writer->Write(chunks[current], count);
            done += count;
            if (result == 0 && done >= total)
                readAheadNow(current ^ 1); // the last chunk is in; the other buffer is free
            if (result == 0 && decompressor.Feed(chunks[current], count) != 0)
                result = -1;
        }
        // Finish runs after a failure too, since Begin has been called; its own error counts only
        // if nothing failed before.
        if (decompressor.Finish() != 0 && result == 0)
            result = -2;
    }
    if (writer)
        cache->EndWrite(writer, row, result == 0);
    file->UnlockReader(reader, queue);
    return result;
}

// The preamble comes first in the file and the loaded data after it; the writer receives the same
// bytes in the same order. An empty tail reads nothing, as ReadFully returns at once for 0.
s32 IOR_Asset::ReadStored(File* reader, const RsEntryInfo& info, Rs_CacheMgr::CacheWriteCtx* writer)
{
    std::memcpy(header.words, info.header, sizeof(header.words));
    AllocateBuffers(info);
    if (!ReadFully(reader, static_cast<u8*>(preamble), info.tailSize))
        return -1;
    if (writer && info.tailSize != 0)
        writer->Write(preamble, info.tailSize);
    u32 left = info.loadedSize;
    for (RsBufferBlock& block : buffers)
    {
        const u32 size = block.size < left ? block.size : left;
        if (!ReadFully(reader, static_cast<u8*>(block.data), size))
            return -1;
        if (writer)
            writer->Write(block.data, size);
        left -= size;
    }
    return left == 0 ? 0 : -2; // the buffers could not take the whole entry
}

IOR_External::IOR_External(File* source, bool asynchronousFile, s32 sourceScheduleKey, u32 readPosition, u32 readSize,
                           void* readDestination)
    : IOR_Base(kExternal), file(source), asynchronous(asynchronousFile), scheduleKey(sourceScheduleKey),
      position(readPosition), size(readSize), destination(readDestination)
{
}

u32 IOR_External::Describe(char* buffer, u32 bufferSize) const
{
    const char* name = file ? file->GetName() : nullptr;
    name = name ? name : "";
    if (const char* slash = std::strrchr(name, '\\'))
        name = slash + 1;
    return FinishLabel(buffer, bufferSize,
                       std::snprintf(buffer, bufferSize, "IOR_Ext p%d %s", int(queuePriority), name));
}

u64 IOR_External::MakeKey(u32 id, u32 position, s32 scheduleKey)
{
    // id keeps 7 bits above the position's low 30, and the schedule key plus one fills the last
    // 24. For id 1, position 0x1234 and schedule key 0, high is 0x40400012 and low is 0x34000001.
    const u32 high = 0x40000000u | ((id << 22) & 0x1FFFFFFF) | ((position >> 8) & 0x3FFFFF);
    const u32 low = (position << 24) | (u32(scheduleKey + 1) & 0xFFFFFF);
    return (u64(high) << 32) | low;
}

s32 IOR_External::Perform()
{
    if (file->Seek(s64(position), File::kFromStart) == -1)
        return -1;
    s32 count = file->Read(destination, size);
    if (count >= 0 && asynchronous)
    {
        const s32 completed = file->WaitForCompletion();
        count = completed < 0 ? -1 : count + completed;
    }
    return count;
}

void IOR_External::SignalDone(bool failedRead, s32 count)
{
    // Both results are written before done, whose release store publishes them.
    failed = failedRead ? 1 : 0;
    bytesRead = count;
    // The waiter may free the request as soon as it sees it done: the wake goes through a word
    // that outlives every request.
    done.store(1, std::memory_order_release);
    s_externalDone.fetch_add(1, std::memory_order_acq_rel);
    s_externalDone.notify_all();
}

void IOR_External::WaitUntilDone()
{
    for (;;)
    {
        // The counter is read before the test: if the request finishes in between, the counter has
        // moved on and wait returns at once, so the wake is not lost. A wake for another request
        // only goes round the loop again.
        const u32 seen = s_externalDone.load(std::memory_order_acquire);
        if (IsDone())
            return;
        s_externalDone.wait(seen, std::memory_order_acquire);
    }
}

IOR_ReclaimCache::IOR_ReclaimCache(u32 which) : IOR_Base(kReclaimCache), selector(which)
{
    queue = 1;
    queuePriority = 0xFFFFFFFF;
    key = u64(which == 0 ? 0x60000000u : 0x60400000u) << 32;
}

// Both semaphores start at 0, so each side blocks until the other signals: m_paused for the one
// that asked, m_release for the held thread.
IOR_WaitablePause::IOR_WaitablePause()
    : IOR_Base(kPause), m_paused(Platform::CreateSemaphoreObject(0, 0x7FFFFFFF)),
      m_release(Platform::CreateSemaphoreObject(0, 0x7FFFFFFF))
{
    queue = 0;
    queuePriority = 0xFFFFFFFF;
}

IOR_WaitablePause::~IOR_WaitablePause()
{
    Platform::CloseWaitObject(m_paused);
    Platform::CloseWaitObject(m_release);
}

u32 IOR_WaitablePause::WaitForRelease()
{
    // Gives 0 once released, else the priority 0xFFFFFFFF, so a non-zero result means the pause
    // still holds.
    return m_release->Wait(2) ? 0 : queuePriority;
}

void IOR_WaitablePause::SignalPaused()
{
    m_paused->Release(1);
}

bool IOR_WaitablePause::WaitUntilPaused(s32 timeoutMs)
{
    return m_paused->Wait(timeoutMs);
}

void IOR_WaitablePause::Release()
{
    // Signal first, drop second: the drop may delete this object, semaphores included.
    m_release->Release(1);
    Drop();
}

void IOR_WaitablePause::Drop()
{
    // fetch_sub returns the value before the subtraction, so 1 marks the last holder. A holder may
    // drop only once; acq_rel lets the deleting thread see what the others did before.
    if (m_holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}
