#include "resources/RsFile.h"

#include "core/Memory.h"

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
