#pragma once

#include "resources/RsFile.h"

// A loose file under the data root that holds exactly one resource, stored as it is: the
// fallback for names of types that keep their extension (flag 0x400) that no pack holds.
class RsIndieFile final : public RsFile
{
public:
    // Call under the name-index lock (the name is interned).
    RsIndieFile(const char* name, const RsTypeDescriptor* descriptor);
    ~RsIndieFile() override;

    const char* GetEntryName(u32 entry) override;
    RsTypeDescriptor* GetEntryDescriptor(u32 entry) override;
    bool IsValid() override { return m_exists; }
    u32 GetEntryCount() override { return 1; }
    bool IsOnHardDisk() override { return false; }
    File* LockReader(bool asynchronous, u32 device, String* error) override;
    // Closes the reader.
    void UnlockReader(File* reader, u32 device) override;
    RsEntryLocation GetEntryLocation(u32 entry) override;
    bool ReadEntry(const u8* firstBytes, const RsTypeDescriptor* descriptor, u32 entry, RsEntryInfo& info,
                   u32 storedSize, u32 headerSize, u32 flags, String* error) override;
    bool Refresh() override;

private:
    const char* m_entryName;
    const RsTypeDescriptor* m_descriptor;
    bool m_exists = false;
};
