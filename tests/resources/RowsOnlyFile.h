/*
 * Takes up rows in the instance manager without having any data behind them: Refresh asks for
 * m_count rows and keeps the first one, while LockReader hands out no reader.
 */
#pragma once

#include "resources/RsFile.h"
#include "resources/Rs_InstanceMgr.h"

// A resource file of count untyped entries that is never read.
class RowsOnlyFile final : public RsFile
{
public:
    explicit RowsOnlyFile(u32 count) : m_count(count) { SetPath("rows-only"); }
    const char* GetEntryName(u32) override { return "entry"; }
    RsTypeDescriptor* GetEntryDescriptor(u32) override { return nullptr; }
    u32 GetEntryCount() override { return m_count; }
    bool IsOnHardDisk() override { return false; }
    File* LockReader(bool, u32, String*) override { return nullptr; }
    void UnlockReader(File*, u32) override {}
    RsEntryLocation GetEntryLocation(u32) override { return {}; }
    // Reports success but leaves the entry info as the caller passed it.
    bool ReadEntry(const u8*, const RsTypeDescriptor*, u32, RsEntryInfo&, u32, u32, u32, String*) override
    {
        return true;
    }
    bool Refresh() override
    {
        // Needs a running instance manager. If it has no rows to give, the first row is left
        // unset.
        const u32 first = Rs_InstanceMgr::Get()->AddFile(m_count, this);
        if (first == Rs_InstanceMgr::kNoRow)
            return false;
        SetFirstRow(first);
        return true;
    }

private:
    u32 m_count;
};
