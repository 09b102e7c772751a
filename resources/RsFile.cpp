#include "resources/RsFile.h"

#include "core/Memory.h"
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
    if (registered)
        file->m_flags |= kRegistered;
    return registered;
}

void RsFile::SetFirstRow(u32 row)
{
    m_flags = (m_flags & ~kFirstRowMask) | (row & kFirstRowMask);
    m_scheduleKey = s32(row);
}

void RsFile::SetPath(const char* path)
{
    Memory::SafeFree(m_path);
    m_path = path ? Memory::StrDup(path, MemoryTag::RsrcPaths) : nullptr;
}

bool RsFile::ConstructEntry(u32 entry, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
                            File* const* buffers, u32 bufferCount)
{
    void* instance = descriptor->manager ? descriptor->manager->Construct(nullptr, descriptor, header, preamble,
                                                                          buffers, bufferCount, this)
                                         : nullptr;
    Rs_InstanceMgr::Get()->SetInstance(GetFirstRow() + entry, instance);
    return instance != nullptr;
}
