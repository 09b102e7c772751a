#include "resources/RsAssetFile.h"

#include "core/Array.h"
#include "core/FixedBlockPool.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/String.h"
#include "platform/NativeFile.h"
#include "resources/CompressingWriter.h"
#include "resources/File.h"
#include "resources/FileHost.h"
#include "resources/MemFile.h"
#include "resources/RsCacheHelper.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/RsMungeParams.h"
#include "resources/RsMungedFormat.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"
#include "resources/Rs_NameIndex.h"

#include <cstdio>
#include <cstring>

namespace
{
FixedBlockPool* s_pool = nullptr;

void SetError(String* error, const char* text)
{
    if (error)
        error->Assign(text);
}

bool Fits(int n)
{
    return n > 0 && n < int(File::kMaxPath);
}

// The modification time of one dependency line; false when it cannot be found.
bool DependencyTime(char* line, u64& time)
{
    if (char* colon = std::strchr(line, ':'))
    {
        // "name:Type" names a source of that type; a line whose text after the first ':' is no
        // type name (a drive letter) is a file.
        if (const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(colon + 1))
        {
            *colon = 0;
            char source[File::kMaxPath];
            return RsAssetFile::FindFile(2, type, line, source) &&
                   File::GetPathModifiedTime(source, time, File::kDataRoot);
        }
    }
    return File::GetPathModifiedTime(line, time, File::kDataRoot);
}
} // namespace

void* RsAssetFile::operator new(size_t size)
{
    if (s_pool)
        return s_pool->Alloc(u32(size)); // the heap ("Rsrc System") once the pool is full
    return Memory::Alloc(size, MemoryTag::RsrcSystem);
}

void RsAssetFile::operator delete(void* block)
{
    if (s_pool && s_pool->Owns(block))
        s_pool->Free(block);
    else
        Memory::SafeFree(block);
}

void RsAssetFile::CreatePool(u32 blocks)
{
    if (s_pool)
        return;
    void* memory = Memory::Alloc(sizeof(FixedBlockPool), MemoryTag::RsrcSystem);
    s_pool = new (memory) FixedBlockPool(u32(sizeof(RsAssetFile)), true, blocks, "RsAssetFile pool");
}

void RsAssetFile::DestroyPool()
{
    if (!s_pool)
        return;
    s_pool->~FixedBlockPool();
    Memory::Free(s_pool);
    s_pool = nullptr;
}

RsAssetFile::RsAssetFile(const char* name, const RsTypeDescriptor* descriptor, const char* sourcePath)
    : m_name(Rs_PathTable::Intern(name, descriptor).name), m_descriptor(descriptor),
      m_absoluteName(File::IsAbsolutePath(name))
{
    SetFlags(kFirstRowMask); // no rows yet, and never offered to the asset cache
    char found[File::kMaxPath];
    if (m_absoluteName)
    {
        // An absolute name is its own source, resolved as it stands.
        if (FindFile(7, nullptr, name, found))
            SetPath(found);
    }
    else if (sourcePath)
        SetPath(sourcePath);
    if (!m_absoluteName && !descriptor->HasFlag(RsTypeFlag::kNeverMunged))
        LoadMungeParams();
}

RsAssetFile::~RsAssetFile()
{
    if (IsRegistered())
    {
        ScopedLock lock(Rs_NameIndex::GetLock());
        if (Rs_NameIndex::Find(m_name, m_descriptor) == uptr(static_cast<RsFile*>(this)))
            Rs_NameIndex::Remove(m_name, m_descriptor);
    }
    if (m_params)
    {
        m_params->~RsMungeParams();
        Memory::Free(m_params);
    }
}

bool RsAssetFile::FindFile(u32 folder, const RsTypeDescriptor* descriptor, const char* name, char* out)
{
    out[0] = 0;
    const char* root = Rs_GetDataRoot(folder);
    if (!root || !name)
        return false;
    char joined[File::kMaxPath];
    std::snprintf(joined, sizeof(joined), "%s%s%s", root, root[0] ? "/" : "", name);

    if (folder == 2 && descriptor)
    {
        // A source of the type: the name's extension gives way to each accepted one in turn.
        if (char* extension = const_cast<char*>(File::GetExtension(joined)))
            *extension = 0;
        for (const RsSourceExtension* node = descriptor->sourceExtensions; node; node = node->next)
        {
            char candidate[File::kMaxPath];
            if (Fits(std::snprintf(candidate, sizeof(candidate), "%s.%s", joined, node->extension)) &&
                File::ResolvePath(candidate, out, File::kDataRoot) && File::Exists(out))
                return true;
        }
        out[0] = 0;
        return false;
    }

    const u32 location = folder == 1 ? File::kWriteRoot : File::kDataRoot;
    if (File::ResolvePath(joined, out, location) && File::Exists(out))
        return true;
    out[0] = 0;
    return false;
}

bool RsAssetFile::MakeMungedName(const char* name, const RsTypeDescriptor* descriptor, char* out)
{
    const char* extension = File::GetExtension(name);
    const int stem = extension ? int(extension - name) : int(std::strlen(name));
    return Fits(std::snprintf(out, File::kMaxPath, "%.*s.%s~c", stem, name, descriptor->extension));
}

bool RsAssetFile::FindMunged(char* out) const
{
    out[0] = 0;
    char munged[File::kMaxPath];
    if (m_absoluteName || m_descriptor->HasFlag(RsTypeFlag::kNeverMunged) ||
        !MakeMungedName(m_name, m_descriptor, munged))
        return false;
    return FindFile(m_path ? 1 : 0, m_descriptor, munged, out);
}

bool RsAssetFile::GetOutputPath(char* out) const
{
    out[0] = 0;
    char munged[File::kMaxPath];
    char relative[File::kMaxPath];
    if (m_absoluteName || m_descriptor->HasFlag(RsTypeFlag::kNeverMunged) ||
        !MakeMungedName(m_name, m_descriptor, munged) ||
        !Fits(std::snprintf(relative, sizeof(relative), "%s/%s", Rs_GetDataRoot(1), munged)))
        return false;
    return File::ResolvePath(relative, out, File::kWriteRoot) != nullptr;
}

bool RsAssetFile::GetDependencyPath(char* out) const
{
    if (!GetOutputPath(out))
        return false;
    const size_t length = std::strlen(out);
    if (length >= 2 && out[length - 2] == '~')
    {
        out[length - 1] = 'd';
        return true;
    }
    return length + 4 < File::kMaxPath && std::strcat(out, ".dep") != nullptr;
}

const char* RsAssetFile::GetEntryName(u32 entry)
{
    (void)entry;
    return m_name;
}

RsTypeDescriptor* RsAssetFile::GetEntryDescriptor(u32 entry)
{
    (void)entry;
    return const_cast<RsTypeDescriptor*>(m_descriptor);
}

bool RsAssetFile::IsValid()
{
    if (m_path)
        return true;
    char found[File::kMaxPath];
    return Rs_GetSettings().useMungedData && FindMunged(found);
}

bool RsAssetFile::IsUpToDate(u16 platform, String* error)
{
    File* file = OpenMunged(false, error);
    if (!file)
        return false;
    u8 bytes[RsMungedHeader::kSize];
    const s32 read = file->Read(bytes, RsMungedHeader::kSize);
    delete file;
    if (read != s32(RsMungedHeader::kSize))
    {
        SetError(error, kBadHeader);
        return false;
    }
    return RsMungedHeader::Parse(bytes).IsValidFor(*m_descriptor, platform);
}

void RsAssetFile::DeleteMunged(bool alsoCrossPlatform)
{
    char munged[File::kMaxPath];
    if (!FindMunged(munged))
        return;
    char dependencies[File::kMaxPath];
    if (GetDependencyPath(dependencies))
        NativeFile::DeleteFile(dependencies);
    NativeFile::DeleteFile(munged);
    if (!alsoCrossPlatform)
        return;
    for (const char* suffix : {"xp~c", "xp~d"})
    {
        char relative[File::kMaxPath];
        char full[File::kMaxPath];
        if (Fits(std::snprintf(relative, sizeof(relative), "%s/%s.%s.%s", Rs_GetDataRoot(6), m_name,
                               m_descriptor->extension, suffix)) &&
            File::ResolvePath(relative, full, File::kDataRoot))
            NativeFile::DeleteFile(full);
    }
}

bool RsAssetFile::GetMungedPath(String& out)
{
    char munged[File::kMaxPath];
    if (!FindMunged(munged))
    {
        out.Free();
        return false;
    }
    out.Assign(munged);
    return true;
}

void RsAssetFile::GetMungedCachePath(String& out, const RsTypeDescriptor* descriptor)
{
    char munged[File::kMaxPath];
    char relative[File::kMaxPath];
    char full[File::kMaxPath];
    out.Free();
    if (!MakeMungedName(m_name, descriptor, munged) ||
        !Fits(std::snprintf(relative, sizeof(relative), "%s/%s", Rs_GetDataRoot(1), munged)))
        return;
    // Resolved as a name under the data root, whether or not the file exists yet.
    const char* root = File::GetRoot(File::kDataRoot);
    if (Fits(std::snprintf(full, sizeof(full), root[0] ? "%s/%s" : "%s%s", root, relative)))
        out.Assign(full);
}

File* RsAssetFile::OpenMunged(bool asynchronous, String* error)
{
    char path[File::kMaxPath];
    if (!FindMunged(path))
    {
        SetError(error, kMissing);
        return nullptr;
    }
    File* file =
        File::Open(path, File::kAbsolute, asynchronous ? u32(File::kAsync | File::kShareRead) : u32(File::kShareRead));
    if (!file)
    {
        SetError(error, kErrorOpening);
        return nullptr;
    }
    u64 sourceTime = 0;
    if (!m_path || !File::GetPathModifiedTime(m_path, sourceTime, File::kDataRoot))
        return file;

    const u64 mungedTime = file->GetModifiedTime();
    const char* failure = nullptr;
    if (sourceTime > mungedTime)
        failure = kSourceNewer;
    else if (m_paramsTime > mungedTime)
        failure = kParamsNewer;
    else if (m_params && !m_params->IsMungedFileCurrent(m_path, mungedTime))
        failure = kParamsOverride;
    if (!failure && Rs_GetSettings().useIntermediateData && DependenciesOlderThan(mungedTime))
        return file;
    delete file;
    if (failure)
        SetError(error, failure);
    return nullptr;
}

bool RsAssetFile::DependenciesOlderThan(u64 time) const
{
    char path[File::kMaxPath];
    Array<u8> bytes(MemoryTag::RsrcSystem);
    if (!GetDependencyPath(path) || !FileHost::ReadText(path, File::kAbsolute, bytes))
        return true; // no dependencies listed
    char* text = reinterpret_cast<char*>(bytes.Data());
    for (char* line = text; *line;)
    {
        char* end = std::strchr(line, '\n');
        char* next = end ? end + 1 : line + std::strlen(line);
        if (end)
            *end = 0;
        const size_t length = std::strlen(line);
        if (length > 0 && line[length - 1] == '\r')
            line[length - 1] = 0;
        u64 dependencyTime = 0;
        // A dependency of the same time counts as newer; one that cannot be found as older.
        if (line[0] && DependencyTime(line, dependencyTime) && dependencyTime >= time)
            return false;
        line = next;
    }
    return true;
}

File* RsAssetFile::LockReader(bool asynchronous, u32 device, String* error)
{
    (void)device;
    return OpenMunged(asynchronous, error);
}

void RsAssetFile::UnlockReader(File* reader, u32 device)
{
    (void)device;
    delete reader;
}

RsEntryLocation RsAssetFile::GetEntryLocation(u32 entry)
{
    (void)entry;
    return RsEntryLocation{0, -1, RsMungedHeader::kSize, -1};
}

bool RsAssetFile::ReadEntry(const u8* firstBytes, const RsTypeDescriptor* descriptor, u32 entry, RsEntryInfo& info,
                            u32 storedSize, u32 headerSize, u32 flags, String* error)
{
    (void)entry, (void)flags, (void)error;
    if (!firstBytes || headerSize < RsMungedHeader::kSize)
        return false;
    const RsMungedHeader header = RsMungedHeader::Parse(firstBytes);
    if (!header.IsValidFor(*descriptor, RsMungedHeader::kPlatform))
        return false;
    // The sizes must describe the bytes that follow, so the decoder is never fed past them.
    if (header.storedSize != storedSize ||
        (header.compression == RsMungedHeader::kStored && u64(header.mainSize) + header.tailSize != storedSize))
    {
        Log::Get().Printf(kLogRsrc, kLogError, "%s: munged sizes disagree with the file", m_name);
        return false;
    }
    info.compression = header.compression;
    info.loadedSize = header.mainSize;
    info.storedSize = header.storedSize;
    info.tailSize = header.tailSize;
    for (u32 i = 0; i < 4; ++i)
        info.header[i] = header.entryHeader[i];
    return true;
}

bool RsAssetFile::ConstructEntry(u32 entry, const RsTypeDescriptor* descriptor, const RsEntryHeader& header,
                                 File* preamble, File* const* buffers, u32 bufferCount)
{
    if (!IsRegistered() || (GetFlags() & kUnusable) != 0)
        return false;
    return RsFile::ConstructEntry(entry, descriptor, header, preamble, buffers, bufferCount);
}

bool RsAssetFile::BuildEntry(u32 entry, const RsTypeDescriptor* descriptor)
{
    if (!m_path)
        return false;
    char context[Log::kContextSize];
    Log::FormatContext(context, "Munge %s from %s", descriptor->typeName, m_name);

    const char* extension = File::GetExtension(m_path);
    const RsSourceExtension* node = descriptor->sourceExtensions;
    while (node && !(extension && File::ComparePath(node->extension, extension + 1, File::kMaxPath)))
        node = node->next;
    void* instance = node && node->munge ? node->munge(m_path, descriptor, m_params, this) : nullptr;
    if (!instance)
    {
        SetFlags(GetFlags() | kUnusable);
        Log::Get().Printf(kLogRsrc, kLogError, "%s: munge failed, the asset is unusable", m_path);
        Log::PopContext();
        return false;
    }
    Log::PopContext();

    WriteMunged(descriptor, instance);
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    const u32 row = GetFirstRow() + entry;
    manager->SetRowType(row, descriptor);
    manager->SetInstance(row, instance);
    return true;
}

bool RsAssetFile::WriteMunged(const RsTypeDescriptor* descriptor, const void* instance)
{
    char output[File::kMaxPath];
    if (descriptor->HasFlag(RsTypeFlag::kNeverMunged) || !descriptor->manager || !GetOutputPath(output))
        return false;
    File::CreateFolders(output);
    File* file = File::Open(output, File::kAbsolute, File::kCreate | File::kTruncate | File::kRead | File::kWrite);
    if (!file)
        return false;

    MemFile* main = MemFile::CreateGrowable("munged main");
    MemFile* tail = MemFile::CreateGrowable("munged tail");
    RsMungedHeader header = RsMungedHeader::ForType(*descriptor);
    RsEntryHeader entryHeader{};
    RsCacheHelper helper(GetFirstRow());
    descriptor->manager->Write(&helper, descriptor, m_params, instance, entryHeader, tail, main);
    for (u32 i = 0; i < 4; ++i)
        header.entryHeader[i] = entryHeader.words[i];
    header.mainSize = u32(main->GetSize());
    header.tailSize = u32(tail->GetSize());

    bool written = false;
    if (header.mainSize != 0)
    {
        header.compression =
            RsMungedHeader::ChooseCompression(header.mainSize, descriptor->kind, !m_params || m_params->Compression);
        CompressingWriter writer(header.compression, file);
        const bool streamed = file->Seek(RsMungedHeader::kSize, File::kFromStart) == s64(RsMungedHeader::kSize) &&
                              writer.Write(tail->GetData(), header.tailSize, true) == 0 &&
                              writer.Write(main->GetData(), header.mainSize, false) == 0;
        header.storedSize = writer.GetBytesOut();
        if (streamed && file->GetSize() == s64(RsMungedHeader::kSize) + header.storedSize)
        {
            u8 bytes[RsMungedHeader::kSize];
            header.Write(bytes);
            written = file->Seek(0, File::kFromStart) == 0 &&
                      file->Write(bytes, RsMungedHeader::kSize) == s32(RsMungedHeader::kSize);
        }
    }
    delete main;
    delete tail;
    delete file;
    if (!written)
        DeleteMunged(false); // output whose sizes do not add up is never left behind
    return written;
}

bool RsAssetFile::LoadMungeParams()
{
    if (Rs_GetSettings().useIntermediateData && !m_params && m_path)
        RsMungeParams::Lookup(m_path, m_descriptor, m_params, m_paramsTime);
    return false;
}

bool RsAssetFile::Refresh()
{
    return ReserveSingleRow(m_descriptor);
}

u32 RsAssetFile::GetHandle() const
{
    const u32 first = GetFirstRow();
    return first == kFirstRowMask ? RsHandleWord::kNull : RsHandleWord::FromRow(first);
}
