#pragma once

#include "resources/File.h"

class HdInstall;

// A file of the hard-disk installation opened before the installation finished: it reads from
// the source, and once the installation has finished with a verified copy of it, switches to the
// copy at the same position. It owns the file it wraps. Writes are refused.
class HdInstalledFile final : public File
{
public:
    // flags are the open flags, used again to open the copy.
    HdInstalledFile(File* inner, HdInstall* install, u32 flags);
    ~HdInstalledFile() override;

    // Asked before each read: true once the file reads from where it will stay (the copy, or the
    // source when the file is not part of the installation); false while the installation runs.
    bool SwitchIfInstalled();

    s32 Read(void* buffer, u32 length) override;
    s32 Write(const void* buffer, u32 length) override;
    s64 Seek(s64 offset, u32 origin) override;
    s64 Tell() override;
    s64 GetSize() override;
    void Reserve(s64 size) override;
    int Flush() override;
    u32 GetSectorSize() override;
    bool IsComplete() override;
    s32 WaitForCompletion() override;
    s32 GetScheduleKey() override;

    File* GetInner() const { return m_inner; }
    // Gives up the wrapped file (the copy once switched) to the caller, who deletes this wrapper.
    File* TakeInner()
    {
        File* inner = m_inner;
        m_inner = nullptr;
        return inner;
    }

private:
    HdInstall* m_install;
    File* m_inner;
    u32 m_flags;
    bool m_switched = false;
};
