/*
 * Owns a heap copy of each session added, and searches them in order by handle or by key.
 */
#include "net/lobby/NetSessionList.h"

#include "net/session/NetSessionInfo.h"

NetSessionList::~NetSessionList() { Clear(); }

// The key is taken once, here, so a later change to the stored session does not alter what
// FindHandle matches.
s32 NetSessionList::Add(const NetSessionInfo& info)
{
    Entry entry = {m_nextHandle++, info.GetSessionId(), new NetSessionInfo(info)};
    m_entries.Add(entry);
    return entry.handle;
}

void NetSessionList::Remove(s32 handle)
{
    for (u32 i = 0; i < m_entries.Count(); ++i)
        if (m_entries[i].handle == handle)
        {
            delete m_entries[i].info;
            m_entries.RemoveAt(i);
            return;
        }
}

NetSessionInfo* NetSessionList::Get(s32 handle) const
{
    for (const Entry& entry : m_entries)
        if (entry.handle == handle)
            return entry.info;
    return nullptr;
}

s32 NetSessionList::FindHandle(u64 key) const
{
    for (const Entry& entry : m_entries)
        if (entry.key == key)
            return entry.handle;
    return -1;
}

s32 NetSessionList::GetHandleAt(u32 position) const
{
    return position < m_entries.Count() ? m_entries[position].handle : -1;
}

void NetSessionList::Clear()
{
    for (Entry& entry : m_entries)
        delete entry.info;
    m_entries.Free();
    // Handles start at 0 again, so one kept from before the clear may name a different session.
    m_nextHandle = 0;
}
