/*
 * Sends the reads of a wrapped file through one reusable request, to the input/output threads when
 * they run and otherwise on the calling thread. Read claims the file through m_owner, fills the
 * request and hands it over; WaitForCompletion takes the result, resets the request and gives up
 * the claim. A non-blocking read must therefore be collected by the same thread before it reads
 * again, while a blocking one collects itself.
 */
#include "resources/ScheduledFile.h"

#include "core/Memory.h"
#include "core/Thread.h"
#include "platform/PlatformThread.h"
#include "resources/HdInstalledFile.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"

ScheduledFile::ScheduledFile(File* inner, bool nonBlocking)
    : File(inner->GetName()), m_inner(inner), m_nonBlocking(nonBlocking),
      m_request(inner, nonBlocking, inner->GetScheduleKey(), 0, 0, nullptr)
{
    m_request.queue = kQueue;
    m_request.queuePriority = kPriority;
    MakeIdle();
}

ScheduledFile::~ScheduledFile()
{
    // A read still outstanding writes into its request: it is collected before the file goes.
    if (m_owner.load(std::memory_order_acquire) != kNoOwner && m_submitted)
        m_request.WaitUntilDone();
    delete m_inner;
}

// The request's plain fields are reset here, so this runs only in the constructor or while the
// caller still holds the claim.
void ScheduledFile::MakeIdle()
{
    m_request.position = 0xFFFFFFFFu;
    m_request.size = 0xFFFFFFFFu;
    m_request.bytesRead = -1;
    m_request.failed = 0;
    m_request.destination = nullptr;
    m_request.done.store(0, std::memory_order_release);
}

void ScheduledFile::SwitchToInstalledCopy()
{
    if (m_inner->GetKind() != 1)
        return;
    HdInstalledFile* installed = static_cast<HdInstalledFile*>(m_inner);
    if (!installed->SwitchIfInstalled())
        return;
    // The copy is taken out before its wrapper is deleted, and becomes the inner file.
    File* copy = installed->TakeInner();
    if (!copy)
        return;
    delete installed;
    m_inner = copy;
    Memory::SafeFree(m_name);
    m_name = copy->GetName() ? Memory::StrDup(copy->GetName(), MemoryTag::File) : nullptr;
    // The request has held the old file and its key since construction, so both must follow the
    // change.
    m_request.file = copy;
    m_request.scheduleKey = copy->GetScheduleKey();
}

s32 ScheduledFile::Read(void* buffer, u32 length)
{
    const u64 self = u64(Platform::GetCurrentThreadId());
    // A failed exchange writes the holder into owner, hence the reset each round; a spurious
    // failure leaves kNoOwner and retries without sleeping.
    for (u64 owner = kNoOwner; !m_owner.compare_exchange_weak(owner, self, std::memory_order_acq_rel);
         owner = kNoOwner)
    {
        if (owner == self)
            return -1; // this thread's last read was never collected
        if (owner != kNoOwner)
            Thread::Sleep(0);
    }
    SwitchToInstalledCopy();

    // The range is reserved in one atomic step before reading: at 100, a request for 50 reads from
    // 100 and leaves the position at 150.
    const s64 from = m_position.fetch_add(s64(length), std::memory_order_acq_rel);
    m_request.position = u32(from);
    m_request.size = length;
    m_request.destination = buffer;
    m_request.bytesRead = 0;
    m_request.failed = 0;
    m_request.done.store(0, std::memory_order_release);
    // The request carries a 32-bit position.
    const bool reachable = from >= 0 && from <= 0xFFFFFFFFll;

    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    Rs_IoMgr* io = rows ? rows->GetIoMgr() : nullptr;
    m_submitted = reachable && io && io->IsRunning();
    if (m_submitted)
        io->SubmitExternal(&m_request);
    else
    {
        const s32 count = reachable ? m_request.Perform() : -1;
        // Signalling here lets WaitForCompletion collect a direct or rejected read just like a
        // submitted one.
        m_request.SignalDone(count < 0, count);
    }
    return m_nonBlocking ? 0 : WaitForCompletion();
}

s32 ScheduledFile::Write(const void*, u32)
{
    return -1;
}

s64 ScheduledFile::Seek(s64 offset, u32 origin)
{
    switch (origin)
    {
    case kFromStart:
        m_position.store(offset, std::memory_order_release);
        return offset;
    case kFromCurrent:
        // fetch_add answers the old position, so the offset is added again for the result.
        return m_position.fetch_add(offset, std::memory_order_acq_rel) + offset;
    case kFromEnd:
    {
        const s64 target = m_inner->GetSize() + offset;
        m_position.store(target, std::memory_order_release);
        return target;
    }
    default:
        return 0;
    }
}

s32 ScheduledFile::WaitForCompletion()
{
    if (m_owner.load(std::memory_order_acquire) != u64(Platform::GetCurrentThreadId()))
        return 0;
    m_request.WaitUntilDone();
    // Taken before MakeIdle, which overwrites bytesRead with -1.
    const s32 result = m_request.failed ? -1 : m_request.bytesRead;
    MakeIdle();
    m_submitted = false;
    // Released last, since a waiting thread may claim and refill the request at once.
    m_owner.store(kNoOwner, std::memory_order_release);
    return result;
}
