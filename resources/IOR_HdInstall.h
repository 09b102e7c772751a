#pragma once

#include "core/String.h"
#include "resources/IOR_Base.h"

class File;
class HdInstall;

// One file of the hard-disk installation: copied from its source to its destination by the
// "IO (DVD)" thread in chunks, giving way after each chunk to any more urgent request of the
// queue. The installation owns its jobs; the queue only borrows them while they are queued.
class IOR_HdInstall final : public IOR_Base
{
public:
    static constexpr u32 kQueuePriority = 20;
    static constexpr u32 kTransferAlign = 32768; // transfers and the reserved size are rounded up to this

    enum CopyState : u8
    {
        kNotOpened = 0,
        kCopying = 1,
        kDone = 2,
    };

    // Answers whether the queue holds a request more urgent than priority.
    using UrgencyTest = bool (*)(void* user, u32 priority);

    // source is a full path; the key orders the copies in the order they were made, the source's
    // schedule key below it.
    IOR_HdInstall(HdInstall* owner, const char* source, s32 sourceKey, u32 sourceSize);
    ~IOR_HdInstall() override;

    // Runs on the input/output thread with its two read buffers of bufferSize bytes. Copies until
    // the job is done (true) or a more urgent request waits (false: queue the job again; it resumes
    // at the source's position). The job is counted as completed as the last thing it does, after
    // which the installation may destroy it.
    bool Serve(u8* const buffers[2], u32 bufferSize, UrgencyTest moreUrgent, void* user);
    // Ends a job that will never be served (the thread stopped): the partial copy is deleted and
    // the job completes without a result.
    void Abandon();
    // Marks the job done without serving it (an installation that does not copy).
    void MarkDone(bool complete);

    HdInstall* install;
    String source;
    s32 scheduleKey;
    u32 size;
    String destination;
    u8 copyState = kNotOpened;
    File* sourceFile = nullptr;
    File* destinationFile = nullptr;
    bool result = false; // the copy finished and is whole

private:
    // Closes both files; on failure deletes the destination. Then completes the job.
    void End(bool success);
};
