#pragma once

#include "core/Array.h"
#include "core/Types.h"

class NetSessionInfo;

// The sessions a lobby found, each under a handle that is never reused until the list is cleared. A session is
// keyed by its identifier for joining (its registration identifier).
class NetSessionList
{
public:
    NetSessionList() = default;
    ~NetSessionList();
    NetSessionList(const NetSessionList&) = delete;
    NetSessionList& operator=(const NetSessionList&) = delete;

    // Stores a copy under the next handle.
    s32 Add(const NetSessionInfo& info);
    void Remove(s32 handle);
    // Null when the handle is not listed.
    NetSessionInfo* Get(s32 handle) const;
    // -1 when no listed session has the key.
    s32 FindHandle(u64 key) const;
    // -1 past the end.
    s32 GetHandleAt(u32 position) const;
    u32 Count() const { return m_entries.Count(); }
    void Clear();

private:
    struct Entry
    {
        s32 handle;
        u64 key;
        NetSessionInfo* info;
    };
    Array<Entry> m_entries; // in the order added
    s32 m_nextHandle = 0;
};
