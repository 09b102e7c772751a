#pragma once

#include "resources/File.h"
#include "resources/IOR_Base.h"

#include <atomic>

// A read-only file whose reads are carried out by the resource input/output thread of the hard
// disk queue, in order with the resource loads, for the thread that reads. It owns the file it
// wraps. Its position changes atomically, so several threads may move it; one read at a time is
// outstanding (another thread's read waits for it to be collected). A non-blocking file's read
// answers 0 at once and the count arrives with WaitForCompletion. Without running input/output
// threads the read is made on the calling thread.
class ScheduledFile final : public File
{
public:
    // nonBlocking: the inner file was opened for overlapped reads, whose count the thread
    // collects with the inner WaitForCompletion.
    ScheduledFile(File* inner, bool nonBlocking);
    ~ScheduledFile() override;

    s32 Read(void* buffer, u32 length) override;
    s32 Write(const void* buffer, u32 length) override;
    // Origin 2 adds the offset to the size; another origin answers 0 and changes nothing.
    s64 Seek(s64 offset, u32 origin) override;
    s64 Tell() override { return m_position.load(std::memory_order_acquire); }
    s64 GetSize() override { return m_inner->GetSize(); }
    void Reserve(s64 size) override { m_inner->Reserve(size); }
    int Flush() override { return 1; }
    bool IsComplete() override { return true; }
    // Waits for the calling thread's outstanding read: the bytes moved, -1 when it failed, 0
    // when the thread has none.
    s32 WaitForCompletion() override;
    s32 GetScheduleKey() override { return m_inner->GetScheduleKey(); }

    File* GetInner() const { return m_inner; }

private:
    static constexpr u64 kNoOwner = ~0ull;
    static constexpr u32 kQueue = 1;
    static constexpr u32 kPriority = 1000;

    // Takes the copy of a hard-disk installation that has finished, in place of the wrapper.
    void SwitchToInstalledCopy();
    void MakeIdle();

    File* m_inner;
    std::atomic<s64> m_position{0};
    std::atomic<u64> m_owner{kNoOwner}; // the thread whose read is outstanding
    bool m_nonBlocking;
    bool m_submitted = false; // the request went to an input/output thread (else it was read here)
    IOR_External m_request;
};
