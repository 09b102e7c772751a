/*
 * Shifts offsets by m_start on their way to and from the inner file, whose own position is the
 * only one kept.
 */
#include "resources/SubsetFile.h"

SubsetFile::SubsetFile(File* inner, s64 start, s64 length)
    : File(inner->GetName()), m_inner(inner), m_start(start), m_length(length)
{
    m_inner->Seek(start, kFromStart);
}

SubsetFile::~SubsetFile() { delete m_inner; }

s32 SubsetFile::Read(void* buffer, u32 length)
{
    const s64 rest = m_length - Tell();
    if (rest <= 0)
        return 0;
    // With a length of 100 and a position of 90, a request for 50 reads 10; rest fits u32 because
    // it is no larger than length there.
    return m_inner->Read(buffer, s64(length) < rest ? length : u32(rest));
}

s32 SubsetFile::Write(const void*, u32) { return -1; }

s64 SubsetFile::Seek(s64 offset, u32 origin)
{
    s64 base = m_start;
    // The inner position already includes m_start.
    if (origin == kFromCurrent)
        base = m_inner->Tell();
    else if (origin == kFromEnd)
        base = m_start + m_length;
    const s64 inner = m_inner->Seek(base + offset, kFromStart);
    return inner < 0 ? -1 : inner - m_start;
}

s64 SubsetFile::Tell() { return m_inner->Tell() - m_start; }

int SubsetFile::Flush() { return m_inner->Flush(); }

bool SubsetFile::IsComplete() { return m_inner->IsComplete(); }

s32 SubsetFile::WaitForCompletion() { return m_inner->WaitForCompletion(); }

s32 SubsetFile::GetScheduleKey() { return m_inner->GetScheduleKey(); }
