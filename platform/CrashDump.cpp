#include "platform/CrashDump.h"

#include <execinfo.h>
#include <setjmp.h>
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace
{
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;
// Large enough to run the handler after the main thread's stack overflowed.
constexpr size_t kAltStackSize = 64 * 1024;

char s_dumpName[64];
alignas(16) char s_altStack[kAltStackSize];
std::atomic<bool> s_handling{false};
std::atomic<bool> s_handlerInstalled{false};
std::atomic<Platform::GuardFilter> s_guardFilter{nullptr};
std::atomic<pid_t> s_guardThread{0};
sigjmp_buf s_swallowJump;
std::atomic<pid_t> s_swallowThread{0};

// The handler formats into a buffer on its own stack and writes with write(2): no stdio, no
// allocation, nothing that takes a lock another thread may hold.
class DumpWriter
{
public:
    explicit DumpWriter(int fd) : m_fd(fd) {}
    ~DumpWriter() { Flush(); }

    void Text(const char* text)
    {
        while (*text)
            Char(*text++);
    }

    void Hex(std::uint64_t value)
    {
        Text("0x");
        for (int shift = 60; shift >= 0; shift -= 4)
            Char("0123456789abcdef"[(value >> shift) & 0xF]);
    }

    void Decimal(long value)
    {
        char digits[24];
        int count = 0;
        unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do
        {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0)
            Char('-');
        while (count > 0)
            Char(digits[--count]);
    }

    void Flush()
    {
        size_t done = 0;
        while (done < m_used)
        {
            ssize_t written = write(m_fd, m_buffer + done, m_used - done);
            if (written <= 0)
                break; // a full disk loses the rest of the dump, never the death by signal
            done += size_t(written);
        }
        m_used = 0;
    }

private:
    void Char(char c)
    {
        if (m_used == sizeof(m_buffer))
            Flush();
        m_buffer[m_used++] = c;
    }

    int m_fd;
    size_t m_used = 0;
    char m_buffer[512];
};

const char* SignalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void WriteRegisters(DumpWriter& out, const ucontext_t* context)
{
    struct Register
    {
        const char* name;
        int index;
    };
    static constexpr Register kRegisters[] = {
        {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
        {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
        {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
        {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL},
    };
    out.Text("registers:\n");
    for (const Register& reg : kRegisters)
    {
        out.Text("  ");
        out.Text(reg.name);
        out.Text(" ");
        out.Hex(std::uint64_t(context->uc_mcontext.gregs[reg.index]));
        out.Text("\n");
    }
}

void WriteDump(int signal, const siginfo_t* info, const ucontext_t* context)
{
    int fd = open(s_dumpName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    {
        DumpWriter out(fd);
        out.Text("signal ");
        out.Decimal(signal);
        out.Text(" ");
        out.Text(SignalName(signal));
        out.Text(" code ");
        out.Decimal(info ? info->si_code : 0);
        out.Text("\naddress ");
        out.Hex(info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
        out.Text("\nthread ");
        out.Decimal(long(gettid()));
        out.Text("\n");
        if (context)
            WriteRegisters(out, context);
        out.Text("backtrace:\n");
    }
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
}

void OnFault(int signal, siginfo_t* info, void* context)
{
    // A fault inside RunSwallowingFaults on its own thread returns there (with the signal mask
    // of its start), whether or not the handler was already running.
    if (s_swallowThread.load() == gettid())
    {
        s_swallowThread.store(0);
        siglongjmp(s_swallowJump, 1);
    }
    // A fault inside the handler, or on a second thread meanwhile, goes straight to the
    // default action: one dump, from the first fault.
    if (!s_handling.exchange(true))
    {
        // The entry's guard belongs to the outermost frame of its thread: its filter runs first.
        Platform::GuardFilter filter = s_guardFilter.load();
        if (filter != nullptr && s_guardThread.load() == gettid())
            filter(signal, info);
        if (s_dumpName[0] != 0)
            WriteDump(signal, info, static_cast<const ucontext_t*>(context));
        // Gives the system's own crash reporting time to attach before the process goes.
        timespec wait{0, 250 * 1000 * 1000};
        nanosleep(&wait, nullptr);
    }
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Pending until the handler returns (the signal is blocked while it runs); a hardware
    // fault would also recur at the faulting instruction, a raised or sent one would not.
    raise(signal);
}
// The handler is installed once, by the first of the dump filter and the entry's guard.
void InstallFaultHandler()
{
    if (s_handlerInstalled.exchange(true))
        return;
    // The first backtrace loads the unwinder, which allocates; do it now, not in the handler.
    void* frames[4];
    backtrace(frames, 4);

    stack_t altStack{};
    altStack.ss_sp = s_altStack;
    altStack.ss_size = sizeof(s_altStack);
    sigaltstack(&altStack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFaultSignals)
        sigaction(signal, &action, nullptr);
}
} // namespace

namespace Platform
{
void InstallCrashDumpFilter(std::uint32_t buildNumber, std::uint32_t changeNumber)
{
    std::snprintf(s_dumpName, sizeof(s_dumpName), "LWDump%c%d-%d.dmp", 'R', int(buildNumber), int(changeNumber));
    InstallFaultHandler();
}

void EnterMainGuard(GuardFilter filter)
{
    s_guardThread.store(gettid());
    s_guardFilter.store(filter);
    InstallFaultHandler();
}

void LeaveMainGuard()
{
    s_guardFilter.store(nullptr);
}

bool RunSwallowingFaults(void (*body)())
{
    InstallFaultHandler();
    sigset_t faults;
    sigemptyset(&faults);
    for (int signal : kFaultSignals)
        sigaddset(&faults, signal);
    sigset_t before;
    // Inside the handler the signal being handled is blocked, and a fault of a blocked signal
    // kills the process at once: unblock them for the body, and put the mask back after.
    pthread_sigmask(SIG_UNBLOCK, &faults, &before);
    volatile bool finished = false;
    if (sigsetjmp(s_swallowJump, 0) == 0)
    {
        s_swallowThread.store(gettid());
        body();
        s_swallowThread.store(0);
        finished = true;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return finished;
}

const char* GetCrashDumpName()
{
    return s_dumpName;
}
} // namespace Platform
