#pragma once

#include "core/Types.h"

#include "platform/PlatformThread.h"

class ThreadImpl;

// A named system thread, created suspended: it exists (with its id) when the constructor returns
// but runs nothing until Start. It runs its start closure, or an overridden Run, with the engine's
// floating-point mode. The creator of a subclass completes the object before it calls Start, so
// Run always reaches the most derived override.
//
// A Thread is created, started, joined and deleted by one owning thread; the started thread
// touches only its own closure and the calling-thread slot.
class Thread
{
public:
    // Work run by a thread; owned by the Thread and deleted with it.
    class StartClosure
    {
    public:
        virtual ~StartClosure() = default;
        virtual u32 Run(Thread* thread) = 0;
    };

    // A free function with a user pointer.
    class FreeStartClosureImpl final : public StartClosure
    {
    public:
        using Function = u32 (*)(Thread* thread, void* user);
        FreeStartClosureImpl(Function function, void* user) : m_function(function), m_user(user) {}
        u32 Run(Thread* thread) override { return m_function(thread, m_user); }

    private:
        Function m_function;
        void* m_user;
    };

    // A member function of an object the caller keeps alive while the thread runs.
    template <class T>
    class BoundStartClosureImpl final : public StartClosure
    {
    public:
        using Member = u32 (T::*)(Thread* thread);
        BoundStartClosureImpl(T* object, Member member) : m_object(object), m_member(member) {}
        u32 Run(Thread* thread) override { return (m_object->*m_member)(thread); }

    private:
        T* m_object;
        Member m_member;
    };

    // Closures allocated from the "Thread" tag, ready to hand to the constructor.
    static StartClosure* MakeClosure(FreeStartClosureImpl::Function function, void* user);
    template <class T>
    static StartClosure* MakeBoundClosure(T* object, typename BoundStartClosureImpl<T>::Member member);

    // Priority levels, idle to time critical.
    enum Priority : u32
    {
        kPriorityIdle = 0,
        kPriorityLowest,
        kPriorityBelowNormal,
        kPriorityNormal,
        kPriorityAboveNormal,
        kPriorityHighest,
        kPriorityTimeCritical,
        kPriorityCount,
    };

    static constexpr u32 kDefaultStackSize = 0x20000;
    static constexpr u32 kNameSize = 64;

    // Takes ownership of the closure (null for a subclass that overrides Run). A null name
    // becomes "Thread %p" with the object's address; longer names keep their first 63 characters.
    Thread(StartClosure* closure, const char* name);
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The thread's work; the base runs the start closure and answers its exit code, which must
    // not be 259 (that code reads as "still running").
    virtual u32 Run();

    // Resumes the thread. Without keepHandle the handle is closed at once and the thread can no
    // longer be joined.
    void Start(bool keepHandle = true);

    // The exit code once the thread has finished within timeoutMs (-1: no limit); -1 when the
    // wait times out or the thread cannot be joined.
    s32 Join(s32 timeoutMs);

    void SetPriority(u32 level);

    const char* GetName() const { return m_name; }
    u64 GetId() const;
    u32 GetPriority() const { return m_priority; }
    u32 GetStackSize() const { return m_stackSize; }
    bool IsAdopted() const { return m_adopt; }

    // 0 offers the processor to another ready thread.
    static void Sleep(u32 ms);

    // The calling thread's Thread. A thread the engine did not create gets, on its first call, an
    // adopting Thread named "Bootstrap id 0x%llx" that lives until the thread ends.
    static Thread* Current();

    // Names a thread for debuggers and system tools, which show its first 15 characters.
    static void SetDebuggerName(u64 threadId, const char* name);

    // Start-up of the main thread: marks the build stamp, records the main thread's id, names it
    // "Main", gives it its adopting Thread and its scratch area. Run once, on the main thread.
    static void InitMainThread();
    static bool IsMainThread();

private:
    friend class ThreadImpl;
    struct AdoptTag
    {
    };
    explicit Thread(AdoptTag);
    void InitCommon(const char* name);

    StartClosure* m_closure = nullptr;
    ThreadImpl* m_impl = nullptr;
    u32 m_stackSize = kDefaultStackSize;
    u32 m_priority = kPriorityNormal;
    bool m_adopt = false;
    char m_name[kNameSize] = {};
};

#include "core/Thread.inl"
