/*
 * Creates named system threads and ties each Thread object to its system handle and to a
 * thread-local slot. A constructor passes through InitCommon to ThreadImpl::Create, which either
 * makes a suspended thread or opens the calling one. Start then lets StartRoutine run, which fills
 * the slot, calls Run and empties the slot again. Threads that did not come through StartRoutine
 * get an adopting Thread the first time they call Current.
 */
#include "core/Thread.h"

#include "core/BuildStamp.h"
#include "core/LineCode.h"
#include "core/Memory.h"
#include "core/ThreadScratch.h"

#include <atomic>
#include <cstdio>
#include <new>

// The system side of a Thread: its handle and id. Owned by the Thread.
class ThreadImpl final
{
public:
    static void Create(Thread* thread);
    static void SetPriority(Thread* thread, u32 level);
    ~ThreadImpl() { Platform::CloseThread(m_handle); }

    Platform::ThreadHandle* m_handle = nullptr; // null after a detaching start
    u64 m_id = 0;
    Thread* m_owner = nullptr;

private:
    static u32 StartRoutine(void* argument);
};

namespace
{
// System priorities of the levels, idle to time critical.
const int kSystemPriorities[Thread::kPriorityCount] = {-15, -2, -1, 0, 1, 2, 15};

// Frees the adopting Thread of a thread the engine did not create when that thread ends.
struct CurrentSlot
{
    Thread* thread = nullptr;
    ~CurrentSlot();
};

thread_local CurrentSlot t_current;
std::atomic<u64> s_mainThreadId{0};

// Counterpart of placement new on Memory::Alloc: runs the destructor, then returns the block.
// Closures given to a Thread end here too, so they must come from Memory::Alloc, as MakeClosure
// does.
template <class T>
void DeleteTagged(T* object)
{
    if (!object)
        return;
    object->~T();
    Memory::Free(object);
}

CurrentSlot::~CurrentSlot()
{
    if (thread && thread->IsAdopted())
        DeleteTagged(thread);
    thread = nullptr;
}
} // namespace

void ThreadImpl::Create(Thread* thread)
{
    ThreadImpl* impl = new (Memory::Alloc(sizeof(ThreadImpl), MemoryTag::Thread)) ThreadImpl;
    // StartRoutine reads the owner and id through impl, which works because the thread stays
    // suspended until Start.
    impl->m_owner = thread;
    if (thread->m_adopt)
        impl->m_handle = Platform::OpenCurrentThread(&impl->m_id);
    else
        impl->m_handle = Platform::CreateSuspendedThread(&StartRoutine, impl, thread->m_stackSize, &impl->m_id);
    // On failure m_impl stays null, so Start does nothing, Join answers -1 and GetId answers 0.
    if (!impl->m_handle)
    {
        DeleteTagged(impl);
        return;
    }
    thread->m_impl = impl;
}

void ThreadImpl::SetPriority(Thread* thread, u32 level)
{
    // The check keeps the table index in range: level 5 maps to system priority 2, level 7 is
    // ignored.
    if (level >= Thread::kPriorityCount)
        return;
    thread->m_priority = level;
    if (thread->m_impl && thread->m_impl->m_handle)
        Platform::SetThreadPriority(thread->m_impl->m_handle, kSystemPriorities[level]);
}

u32 ThreadImpl::StartRoutine(void* argument)
{
    ThreadImpl* impl = static_cast<ThreadImpl*>(argument);
    Thread* thread = impl->m_owner;
    t_current.thread = thread;
    // Also here, not only in the base Run, so that threads overriding Run share the mode.
    Platform::SetFloatingPointMode();
    Thread::SetDebuggerName(impl->m_id, thread->GetName());
    const u32 result = thread->Run();
    ThreadScratch::Release();
    // The Thread belongs to its owner, so the slot is emptied before its destructor runs at thread
    // end and looks at the pointer.
    t_current.thread = nullptr;
    return result;
}

Thread::StartClosure* Thread::MakeClosure(FreeStartClosureImpl::Function function, void* user)
{
    void* memory = Memory::Alloc(sizeof(FreeStartClosureImpl), MemoryTag::Thread);
    return new (memory) FreeStartClosureImpl(function, user);
}

Thread::Thread(StartClosure* closure, const char* name) : m_closure(closure)
{
    InitCommon(name);
}

// m_adopt is set before InitCommon because Create reads it to choose between opening and creating
// a thread.
Thread::Thread(AdoptTag) : m_adopt(true)
{
    char name[kNameSize];
    std::snprintf(name, sizeof(name), "Bootstrap id 0x%llx", (unsigned long long)Platform::GetCurrentThreadId());
    InitCommon(name);
}

void Thread::InitCommon(const char* name)
{
    m_impl = nullptr;
    m_stackSize = kDefaultStackSize;
    m_priority = kPriorityNormal;
    if (name)
    {
        std::snprintf(m_name, sizeof(m_name), "%s", name); // cut to the field, always terminated
    }
    else
    {
        std::snprintf(m_name, sizeof(m_name), "Thread %p", static_cast<void*>(this));
    }
    // Comes last, since Create reads the stack size set above and replaces the null m_impl.
    ThreadImpl::Create(this);
}

Thread::~Thread()
{
    // Nothing here waits for the thread, so a started one must have finished with this object and
    // its closure first.
    DeleteTagged(m_impl);
    DeleteTagged(m_closure);
}

u32 Thread::Run()
{
    Platform::SetFloatingPointMode();
    return m_closure ? m_closure->Run(this) : 0;
}

void Thread::Start(bool keepHandle)
{
    if (!m_impl || !m_impl->m_handle || m_adopt)
        return;
    Platform::ResumeThread(m_impl->m_handle);
    if (!keepHandle)
    {
        Platform::CloseThread(m_impl->m_handle);
        // The null handle makes a later Join answer -1, while the id stays readable.
        m_impl->m_handle = nullptr;
    }
}

s32 Thread::Join(s32 timeoutMs)
{
    if (!m_impl || !m_impl->m_handle)
        return -1;
    // The exit code is read again after each successful wait. An exit code of 0xFFFFFFFF also
    // comes back as -1, just like a timeout.
    for (;;)
    {
        const u32 code = Platform::GetThreadExitCode(m_impl->m_handle);
        if (code != Platform::kStillActive)
            return s32(code);
        if (!Platform::WaitForThread(m_impl->m_handle, timeoutMs))
            return -1;
    }
}

void Thread::SetPriority(u32 level)
{
    ThreadImpl::SetPriority(this, level);
}

u64 Thread::GetId() const
{
    return m_impl ? m_impl->m_id : 0;
}

void Thread::Sleep(u32 ms)
{
    Platform::SleepMs(ms);
}

Thread* Thread::Current()
{
    if (!t_current.thread)
    {
        void* memory = Memory::Alloc(sizeof(Thread), MemoryTag::Thread);
        t_current.thread = new (memory) Thread(AdoptTag{});
    }
    return t_current.thread;
}

void Thread::SetDebuggerName(u64 threadId, const char* name)
{
    // Only a thread can name itself here; every caller names the calling thread.
    if (threadId == u64(-1) || threadId == Platform::GetCurrentThreadId())
        Platform::SetCurrentThreadName(name);
}

void Thread::InitMainThread()
{
    BuildStamp::MarkStarted();
    const u64 id = Platform::GetCurrentThreadId();
    s_mainThreadId.store(id, std::memory_order_relaxed);
    SetDebuggerName(id, "Main");
    // Called for its effect: it creates the main thread's adopting Thread.
    Current();
    Languages::Register();
    ThreadScratch::Init();
}

bool Thread::IsMainThread()
{
    const u64 id = s_mainThreadId.load(std::memory_order_relaxed);
    // An id of 0 means InitMainThread has not stored one yet, and the answer is then false on
    // every thread.
    return id != 0 && Platform::GetCurrentThreadId() == id;
}
