#pragma once

#include "core/Types.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

// Channels of the process-wide log. Channels 1 and 29 print every message whatever their
// threshold; 30 is not a channel but means "every channel" to SetThreshold.
enum LogChannelIndex : u32
{
    kLogDefault = 0,
    kLogAlways = 1,
    kLogVerbose = 2,
    kLogGame = 3,
    kLogSAI,
    kLogAIAvatar,
    kLogCamera,
    kLogPhys,
    kLogAnim,
    kLogNet,
    kLogVoice,
    kLogRender,
    kLogSound,
    kLogVoiceEvent,
    kLogLua,
    kLogSim,
    kLogRsrc,
    kLogStream,
    kLogMsging,
    kLogParticle,
    kLogCollada,
    kLogVerlet,
    kLogGui,
    kLogMunge,
    kLogInput,
    kLogSPU,
    kLogTile,
    kLogEdit,
    kLogLeap,
    kLogAlwaysToo = 29,
    kLogChannelCount = 30,
    kLogAllChannels = 30,
};

// Level 0 is an error, 1 a warning, 2 and higher ever more detailed traces.
enum LogLevel : s32
{
    kLogError = 0,
    kLogWarning = 1,
    kLogTrace = 2,
};

// Receives each finished line (prefix included, no trailing line end). Called on the printing
// thread, so a sink must be safe to call from any thread.
using LogSinkFn = void (*)(void* context, u32 channel, s32 level, const char* line);

// Shows a blocking message. Buttons 0 asks for an acknowledgement, 17 for confirm-or-cancel.
// Answers 1 for confirmed, 16 for declined, 0 when no interactive handler answered; callers count
// only exactly 1 as consent.
using LogAlertFn = int (*)(int flag, const char* text, const char* caption, int buttons);
// The fatal-error hook: what must be saved or closed before the process ends.
using LogFatalFn = void (*)();

struct LogChannel
{
    const char* name = nullptr; // static text, set only by Init
    std::atomic<s32> threshold{1};
};

// The one diagnostic output of the process: 30 channels with thresholds, up to four sinks, an
// alert handler and, per thread, a small stack of context texts that long operations push.
//
// Any thread may print. Thresholds and the alert handler are words that start-up and the main
// thread's script calls change while other threads read them, so they are relaxed atomics; the
// sink list is read without a lock (see SinkList); the context stack belongs to the calling thread.
class Log final
{
public:
    static constexpr u32 kMaxSinks = 4;
    static constexpr u32 kContextDepth = 4;
    static constexpr u32 kContextSize = 128;

    // Resets the process-wide record to its start-up state (channel table, default alert handler,
    // no sinks) and answers it. Runs before main; tests call it again for a clean record.
    static Log* Init();

    // The process-wide record.
    static Log& Get();

    // A message above its channel's threshold is dropped before anything is formatted.
    void Print(u32 channel, s32 level, const char* format, va_list args);
    void Printf(u32 channel, s32 level, const char* format, ...) __attribute__((format(printf, 4, 5)));

    // True when a message at this level on this channel would print: one comparison.
    bool Accepts(u32 channel, s32 level) const
    {
        return level <= m_channels[channel].threshold.load(std::memory_order_relaxed) || channel == kLogAlways ||
               channel == kLogAlwaysToo;
    }

    // kLogAllChannels sets every channel.
    void SetThreshold(u32 channel, s32 threshold);
    s32 GetThreshold(u32 channel) const { return m_channels[channel].threshold.load(std::memory_order_relaxed); }
    const char* GetChannelName(u32 channel) const { return m_channels[channel].name; }

    // Both wait until the calls of sinks that other threads are inside return, so neither may be
    // called from inside a sink or while holding a lock that a sink takes.
    // At most kMaxSinks at a time; false (nothing stored) when the list is full.
    bool AddSink(LogSinkFn function, void* context);
    // Moves the last sink into the removed one's slot; nothing happens when the pair is unknown.
    // Once it returns no thread calls the removed sink, so its context may be freed.
    void RemoveSink(void* context, LogSinkFn function);
    u32 GetSinkCount() const;

    // Formats at most kContextSize - 1 characters into buffer (empty for a null format) and,
    // below kContextDepth, pushes it on the calling thread's context stack. The buffer must hold
    // kContextSize characters and live until the matching PopContext, which callers make exactly
    // once per push, also when the stack was full.
    static char* FormatContext(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void PopContext();
    static u32 GetContextDepth();
    // The context text at depth index (0 is the oldest), or null.
    static const char* GetContext(u32 index);

    // Calls the alert handler; 0 without one.
    int Alert(int flag, const char* text, const char* caption, int buttons);
    void SetAlertHandler(LogAlertFn handler) { m_alert.store(handler, std::memory_order_relaxed); }
    LogAlertFn GetAlertHandler() const { return m_alert.load(std::memory_order_relaxed); }

    // An error the process cannot go on from: the message at kLogError on the channel, then the
    // fatal-error hook (none until the application installs one), then the process ends.
    [[noreturn]] void Fatal(u32 channel, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void SetFatalErrorHook(LogFatalFn hook) { m_fatal.store(hook, std::memory_order_relaxed); }
    LogFatalFn GetFatalErrorHook() const { return m_fatal.load(std::memory_order_relaxed); }

    // The handler Init installs: shows nothing and answers 0.
    static int DefaultAlert(int flag, const char* text, const char* caption, int buttons);

    // Debug-only output that this build does not produce.
    static void DebugPrint(const char* /*format*/, ...) {}

private:
    // The sinks are kept twice. Printing threads call the copy that m_currentSinks names and count
    // themselves in that copy's reader count while they do; a change writes the other copy, makes it
    // current and waits until the old copy's readers have left, so no thread still calls a sink
    // that the change removed. A printing thread costs two atomic additions and takes no lock, so a
    // sink may print, and so may a thread that holds any lock.
    struct SinkList
    {
        LogSinkFn functions[kMaxSinks] = {};
        void* contexts[kMaxSinks] = {};
        u32 count = 0;
    };

    void Dispatch(u32 channel, s32 level, const char* line);
    // Called with m_sinkWriter held.
    void PublishSinks(const SinkList& list);

    LogChannel m_channels[kLogChannelCount];
    SinkList m_sinkLists[2];
    std::atomic<u32> m_currentSinks{0};
    std::atomic<u32> m_sinkReaders[2] = {};
    mutable std::mutex m_sinkWriter; // serialises AddSink and RemoveSink
    std::atomic<LogAlertFn> m_alert{nullptr};
    std::atomic<LogFatalFn> m_fatal{nullptr};
};

// The interactive alert the application installs: the system message box with an OK box, or
// OK/Cancel for button codes 3, 5, 7, 17, 19, 21 and 23. Answers 16 for a refusing button, 1 for
// any other answer, and 0 where no one can answer (this machine's stand-in).
int ShowSystemMessageBox(const char* text, const char* caption, int buttons);
