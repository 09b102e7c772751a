#pragma once

#include "resources/File.h"

// A window (start, length) of another file, which it owns. Positions are relative to the window; writes are
// refused.
class SubsetFile final : public File
{
public:
    SubsetFile(File* inner, s64 start, s64 length);
    ~SubsetFile() override;

    // Reads at most the rest of the window.
    s32 Read(void* buffer, u32 length) override;
    s32 Write(const void* buffer, u32 length) override;
    s64 Seek(s64 offset, u32 origin) override;
    s64 Tell() override;
    s64 GetSize() override { return m_length; }
    int Flush() override;
    bool IsComplete() override;
    s32 WaitForCompletion() override;
    s32 GetScheduleKey() override;

private:
    File* m_inner;
    s64 m_start;
    s64 m_length;
};
