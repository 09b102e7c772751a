/*
 * Turns a full path and open flags into a concrete File object and gives the base class its
 * default answers. OpenNative maps the flags to a creation mode, opens a native handle and then
 * picks the class that wraps it. InitPlatformRoots replaces the root texts that path resolution
 * reads, so it has to come before the first resolved path.
 */
#include "resources/File.h"

#include "core/Array.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "platform/NativeFile.h"
#include "resources/Win32File.h"
#include "resources/Win32SequentialWriteFile.h"
#include "resources/Win32UnalignedAsyncReadFile.h"

#include <atomic>
#include <cstring>

namespace
{
constexpr MemoryTag kFileTag = MemoryTag::File;

u32 s_sectorSize = NativeFile::GetSectorSize();
// A count rather than a flag: with alerts up on two threads, the first one dismissed leaves 1, and
// IsModalErrorShown still answers true.
std::atomic<s32> s_alertsShowing{0};

NativeFile::Creation CreationOf(u32 flags)
{
    switch (flags & (File::kCreate | File::kTruncate))
    {
    case File::kCreate:
        return NativeFile::Creation::OpenAlways;
    case File::kTruncate:
        return NativeFile::Creation::TruncateExisting;
    case File::kCreate | File::kTruncate:
        return NativeFile::Creation::CreateAlways;
    default:
        return NativeFile::Creation::OpenExisting;
    }
}
} // namespace

File::File(const char* name)
{
    if (name)
    {
        const size_t length = std::strlen(name) + 1;
        m_name = static_cast<char*>(Memory::Alloc(length, kFileTag));
        std::memcpy(m_name, name, length);
    }
}

File::~File() { Memory::SafeFree(m_name); }

void* File::operator new(size_t size) { return Memory::Alloc(size, kFileTag); }

void File::operator delete(void* block) { Memory::Free(block); }

void File::Reserve(s64) {}
u64 File::GetModifiedTime() { return 0; }
u32 File::GetSectorSize() { return s_sectorSize; }
bool File::IsComplete() { return true; }
s32 File::WaitForCompletion() { return 0; }
s32 File::GetScheduleKey() { return -1; }

File* File::OpenNative(const char* path, u32 flags)
{
    const bool read = (flags & kRead) != 0;
    const bool write = (flags & kWrite) != 0;
    // kShareRead alone is refused here; File::Open adds kRead to it before calling.
    if (!read && !write)
        return nullptr;
    if ((flags & kUnalignedAsync) && write)
        return nullptr;

    const NativeFile::Creation creation = CreationOf(flags);
    NativeFile::Handle handle = NativeFile::Open(path, creation, read, write);
    // Only kCreate earns the retry, because the other modes need a file that already exists.
    // CreateFolders takes absolute paths only, so a relative path fails without a second attempt.
    if (handle == NativeFile::kInvalid && (flags & kCreate) && NativeFile::LastError() == NativeFile::Error::NotFound)
    {
        // The folder is missing: make it and try once more.
        if (CreateFolders(path))
            handle = NativeFile::Open(path, creation, read, write);
    }
    if (handle == NativeFile::kInvalid)
        return nullptr;

    // The order sets the priority when several class flags are given: kSequentialWrite wins over
    // kAsync, and kAsync over kUnalignedAsync.
    if (flags & kSequentialWrite)
        return new Win32SequentialWriteFile(path, handle);
    if (flags & kAsync)
        return new Win32AsyncFile(path, handle);
    if (flags & kUnalignedAsync)
        return new Win32UnalignedAsyncReadFile(path, handle);
    return new Win32File(path, handle);
}

bool File::ReadAll(Array<u8>& bytes, File* file)
{
    const u32 size = u32(file->GetSize());
    // The array keeps this size even when the read below fails, so callers must go by the result,
    // not by the count.
    bytes.Resize(size);
    if (size == 0)
        return true;
    return file->Read(bytes.Data(), size) == s32(size);
}

bool File::Exists(const char* path) { return NativeFile::Exists(path); }

void File::InitPlatformRoots()
{
    SetRoot(kPlatformRoot, "XboxDrive/D");
    SetRoot(kUserRoot, ".");
    SetRoot(kWriteRoot, "360fs/write");
    s_sectorSize = NativeFile::GetSectorSize();
}

void File::ReportReadError()
{
    s_alertsShowing.fetch_add(1);
    Log::Get().Alert(1, "Disk cannot be read.", "Error", 0);
    s_alertsShowing.fetch_sub(1);
}

bool File::IsModalErrorShown() { return s_alertsShowing.load() > 0; }
