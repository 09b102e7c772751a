/*
 * Wraps an open source file and passes calls on to it, replacing it with the installed copy when
 * the installation allows. Among the file calls only Read tries the switch, through
 * SwitchIfInstalled; positioning and size calls use whichever file is current. Once m_switched is
 * set, no further lookup is made.
 */
#include "resources/HdInstalledFile.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "resources/HdInstall.h"

#include <cstring>

// kHdInstall is taken out of the stored flags, so the copy is later opened without the
// installation flag.
HdInstalledFile::HdInstalledFile(File* inner, HdInstall* install, u32 flags)
    : File(inner->GetName()), m_install(install), m_inner(inner), m_flags(flags & ~kHdInstall)
{
    m_kind = 1;
}

HdInstalledFile::~HdInstalledFile()
{
    // Null after TakeInner, which makes this a no-op.
    delete m_inner;
}

bool HdInstalledFile::SwitchIfInstalled()
{
    if (m_switched)
        return true;
    char copyPath[kMaxPath];
    switch (m_install->Lookup(m_inner->GetName(), copyPath))
    {
    case HdInstall::kNotFinished:
        return false;
    case HdInstall::kNotPart:
        m_switched = true;
        return true;
    case HdInstall::kInstalled:
        break;
    }
    // Set before the open, so a copy that fails to open is not tried again at each read.
    m_switched = true;
    File* copy = File::Open(copyPath, kAbsolute, m_flags);
    if (!copy)
    {
        // The source is still there and whole: keep reading it.
        Log::Get().Printf(kLogRsrc, kLogWarning, "installed copy \"%s\" does not open; reading \"%s\"", copyPath,
                          m_inner->GetName());
        return true;
    }
    // The reader does not notice the switch: the copy goes on where the source was.
    const s64 position = m_inner->Tell();
    if (position > 0)
        copy->Seek(position, kFromStart);
    delete m_inner;
    m_inner = copy;
    const size_t length = std::strlen(copyPath) + 1;
    // The wrapper's own name changes from the source's path to the copy's, terminator included.
    Memory::SafeFree(m_name);
    m_name = static_cast<char*>(Memory::Alloc(length, MemoryTag::String));
    std::memcpy(m_name, copyPath, length);
    return true;
}

s32 HdInstalledFile::Read(void* buffer, u32 length)
{
    SwitchIfInstalled();
    return m_inner->Read(buffer, length);
}

s32 HdInstalledFile::Write(const void*, u32)
{
    return -1;
}
s64 HdInstalledFile::Seek(s64 offset, u32 origin)
{
    return m_inner->Seek(offset, origin);
}
s64 HdInstalledFile::Tell()
{
    return m_inner->Tell();
}
s64 HdInstalledFile::GetSize()
{
    return m_inner->GetSize();
}
void HdInstalledFile::Reserve(s64)
{
}
int HdInstalledFile::Flush()
{
    return 1;
}
u32 HdInstalledFile::GetSectorSize()
{
    return 1;
}
bool HdInstalledFile::IsComplete()
{
    return m_inner->IsComplete();
}
s32 HdInstalledFile::WaitForCompletion()
{
    return m_inner->WaitForCompletion();
}
s32 HdInstalledFile::GetScheduleKey()
{
    return m_inner->GetScheduleKey();
}
