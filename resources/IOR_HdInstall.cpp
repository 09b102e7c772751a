#include "resources/IOR_HdInstall.h"

#include "core/Log.h"
#include "platform/NativeFile.h"
#include "resources/File.h"
#include "resources/HdInstall.h"

#include <atomic>
#include <cstring>

namespace
{
std::atomic<u32> s_sequence{0};

u32 RoundUp(u32 count, u32 step)
{
    return (count + step - 1) / step * step;
}

// One transfer; an overlapped transfer that is still under way is waited for.
s32 Transfer(File* file, bool read, void* buffer, u32 length)
{
    s32 moved = read ? file->Read(buffer, length) : file->Write(buffer, length);
    if (moved == 0)
        moved = file->WaitForCompletion();
    return moved;
}
} // namespace

IOR_HdInstall::IOR_HdInstall(HdInstall* owner, const char* sourcePath, s32 sourceKey, u32 sourceSize)
    : IOR_Base(kInstall), install(owner), source(MemoryTag::RsrcSystem), scheduleKey(sourceKey), size(sourceSize),
      destination(MemoryTag::RsrcSystem)
{
    source.Assign(sourcePath);
    queuePriority = kQueuePriority;
    // Copies sort before every other kind of request, in the order they were made.
    const u32 sequence = s_sequence.fetch_add(1) + 1;
    const u32 high = ((sequence - 1) >> 8) & 0x3FFFFF;
    const u32 low = ((sequence - 1) << 24) | (u32(scheduleKey) & 0xFFFFFF);
    key = (u64(high) << 32) | low;
}

IOR_HdInstall::~IOR_HdInstall()
{
    delete sourceFile;
    delete destinationFile;
}

void IOR_HdInstall::MarkDone(bool complete)
{
    copyState = kDone;
    result = complete;
}

bool IOR_HdInstall::Serve(u8* const buffers[2], u32 bufferSize, UrgencyTest moreUrgent, void* user)
{
    if (copyState == kDone)
        return true; // nothing to do; it was counted when it was done
    if (copyState == kNotOpened)
    {
        sourceFile = File::Open(source.CStr(), File::kAbsolute, File::kAsync | File::kShareRead | File::kRead);
        if (sourceFile)
            destinationFile = File::Open(destination.CStr(), File::kAbsolute,
                                         File::kAsync | File::kWrite | File::kTruncate | File::kCreate);
        if (!sourceFile || !destinationFile)
        {
            Log::Get().Printf(kLogRsrc, kLogError, "installing \"%s\": cannot open \"%s\"", source.CStr(),
                              sourceFile ? destination.CStr() : source.CStr());
            End(false);
            return true;
        }
        destinationFile->Reserve(s64((u64(size) + kTransferAlign - 1) / kTransferAlign * kTransferAlign));
        copyState = kCopying;
    }

    // The padding of a rounded-up transfer is written too and cut off at the end.
    const u32 step = bufferSize / kTransferAlign * kTransferAlign;
    u32 current = 0;
    for (;;)
    {
        const s64 position = sourceFile->Tell();
        if (position < 0 || u64(position) >= size)
            break;
        const u64 left = size - u64(position);
        const u32 wanted = left < step ? u32(left) : step;
        u8* buffer = buffers[current];
        const s32 read = Transfer(sourceFile, true, buffer, RoundUp(wanted, kTransferAlign));
        // A source that became shorter than its size cannot give a whole copy.
        if (read < s32(wanted))
        {
            Log::Get().Printf(kLogRsrc, kLogError, "installing \"%s\": reading failed at %lld (%d)", source.CStr(),
                              (long long)position, read);
            End(false);
            return true;
        }
        const u32 padded = RoundUp(wanted, kTransferAlign);
        std::memset(buffer + wanted, 0, padded - wanted);
        if (Transfer(destinationFile, false, buffer, padded) != s32(padded))
        {
            Log::Get().Printf(kLogRsrc, kLogError, "installing \"%s\": writing \"%s\" failed", source.CStr(),
                              destination.CStr());
            End(false);
            return true;
        }
        if (read > s32(wanted))
            sourceFile->Seek(position + s64(wanted), File::kFromStart); // the source grew: copy what was listed
        install->AddCopiedBytes(wanted);
        current ^= 1;
        if (u64(position) + wanted < size && moreUrgent && moreUrgent(user, queuePriority))
            return false;
    }
    End(true);
    return true;
}

void IOR_HdInstall::Abandon()
{
    if (copyState != kDone)
        End(false);
}

void IOR_HdInstall::End(bool success)
{
    delete sourceFile;
    sourceFile = nullptr;
    if (success && destinationFile && destinationFile->GetSize() != s64(size))
    {
        // The last transfer was rounded up: the copy gets the source's exact size.
        delete destinationFile;
        destinationFile = File::Open(destination.CStr(), File::kAbsolute, File::kWrite);
        if (destinationFile)
        {
            destinationFile->Reserve(s64(size));
            success = destinationFile->GetSize() == s64(size);
        }
        else
            success = false;
    }
    delete destinationFile;
    destinationFile = nullptr;
    if (!success && !destination.IsEmpty())
        NativeFile::DeleteFile(destination.CStr());

    copyState = kDone;
    result = success;
    install->CompleteJob(); // the last use of this job on this thread
}
