/*
 * Holds what the kinds of resource file share: the path, the flags word with the first row, and
 * the step from read data to an instance. EnsureRegistered runs the virtual Refresh, which can
 * reserve a row through ReserveSingleRow. ConstructEntry counts from that first row, so it needs
 * the rows reserved beforehand.
 */
#include "resources/RsFile.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "core/String.h"
#include "resources/RsCacheHelper.h"
#include "resources/RsManager.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_InstanceMgr.h"

RsFile::~RsFile()
{
    SetPath(nullptr);
}

void* RsFile::operator new(size_t size)
{
    return Memory::Alloc(size, MemoryTag::RsrcSystem);
}

void RsFile::operator delete(void* block)
{
    Memory::SafeFree(block);
}

bool RsFile::EnsureRegistered(RsFile* file)
{
    if (file->IsRegistered())
        return true;
    file->m_flags &= ~kUnusable;
    const bool registered = file->Refresh();
    // A failed Refresh leaves the bit clear, so the next call tries again.
    if (registered)
        file->m_flags |= kRegistered;
    return registered;
}

void RsFile::SetFirstRow(u32 row)
{
    // Only the low 29 bits change: the initial flags 0x9FFFFFFF with row 5 become 0x80000005, and
    // the cacheable bit survives.
    m_flags = (m_flags & ~kFirstRowMask) | (row & kFirstRowMask);
    m_scheduleKey = s32(row);
}

void RsFile::SetPath(const char* path)
{
    // The old copy goes first, so path must not point into it.
    Memory::SafeFree(m_path);
    m_path = path ? Memory::StrDup(path, MemoryTag::RsrcPaths) : nullptr;
}

bool RsFile::ConstructEntry(u32 entry, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
                            File* const* buffers, u32 bufferCount)
{
    const u32 row = GetFirstRow() + entry;
    void* instance = nullptr;
    if (descriptor->manager)
    {
        // Whatever the manager logs while it builds names the resource; its references are
        // looked up through a helper that knows the row being built.
        char context[Log::kContextSize];
        Log::FormatContext(context, "Construct %s (%s)", descriptor->typeName, GetEntryName(entry));
        RsCacheHelper helper(row);
        instance = descriptor->manager->Construct(&helper, descriptor, header, preamble, buffers, bufferCount, this);
        Log::PopContext();
    }
    // Null is stored too when the type has no manager or its manager built nothing.
    Rs_InstanceMgr::Get()->SetInstance(row, instance);
    return instance != nullptr;
}

bool RsFile::IsUpToDate(u16 platform, String* error)
{
    (void)platform, (void)error;
    return false;
}

bool RsFile::GetMungedPath(String& out)
{
    out.Free();
    return false;
}

void RsFile::GetMungedCachePath(String& out, const RsTypeDescriptor* descriptor)
{
    (void)descriptor;
    out.Free();
}

bool RsFile::ReserveSingleRow(const RsTypeDescriptor* descriptor)
{
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (!manager)
        return false;
    const u32 row = manager->AddFile(1, this);
    if (row == Rs_InstanceMgr::kNoRow)
        return false;
    SetFirstRow(row);
    manager->SetRowType(row, descriptor);
    return true;
}
