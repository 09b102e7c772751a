/*
 * Filters printf-style messages by channel and level, builds one prefixed line from each accepted
 * one and hands it to the registered sinks on the calling thread. Print builds the line and
 * Dispatch delivers it without a lock, holding one of two sink lists by a reader count. AddSink,
 * RemoveSink and Init change sinks under m_sinkWriter by passing an edited list to PublishSinks,
 * which switches lists and waits for readers of the old one. Context texts and the sink call depth
 * are kept per thread, so they need no synchronisation.
 */
#include "core/Log.h"

#include "core/Memory.h"

#include "platform/PlatformMessageBox.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
// Indexed by channel number, so the order must follow LogChannelIndex. Channels with a null entry
// print without a name.
const char* const kChannelNames[kLogChannelCount] = {
    nullptr,   nullptr,  nullptr, "Game",       "SAI",   "AIAvatar", "Camera", "Phys",   "Anim",   "Net",
    "Voice",   "Render", "Sound", "VoiceEvent", "Lua",   "Sim",      "Rsrc",   "Stream", "Msging", "Particle",
    "Collada", "Verlet", "Gui",   "Munge",      "Input", "SPU",      "Tile",   "Edit",   "Leap",   nullptr,
};

// Typical lines fit here and are built without touching the heap.
constexpr u32 kInlineLine = 1024;

// The calling thread's context stack. One stack per thread: the resource threads push and pop
// concurrently, and a shared stack would interleave their entries.
struct ContextStack
{
    const char* entries[Log::kContextDepth] = {};
    u32 depth = 0;
};

thread_local ContextStack t_context;

// How many sink calls the calling thread is inside: a sink that prints nests them.
thread_local u32 t_sinkCallDepth = 0;

// Must stay defined before g_logInitialised: objects in one source file are initialised in order,
// and Init writes into this one.
Log g_log;
Log* const g_logInitialised = Log::Init();
} // namespace

Log* Log::Init()
{
    for (u32 i = 0; i < kLogChannelCount; ++i)
    {
        g_log.m_channels[i].name = kChannelNames[i];
        // Threshold 1 lets errors and warnings through and drops traces from level 2 up.
        g_log.m_channels[i].threshold.store(1, std::memory_order_relaxed);
    }
    g_log.m_channels[kLogVerbose].threshold.store(2, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(g_log.m_sinkWriter);
        // Waits for sinks still running on other threads, so Init must not be called from inside a
        // sink either.
        g_log.PublishSinks(SinkList());
    }
    g_log.m_alert.store(&Log::DefaultAlert, std::memory_order_relaxed);
    g_log.m_fatal.store(nullptr, std::memory_order_relaxed);
    // Clears the calling thread's stack only; other threads keep their entries.
    t_context = ContextStack();
    return &g_log;
}

Log& Log::Get()
{
    return g_log;
}

void Log::Print(u32 channel, s32 level, const char* format, va_list args)
{
    // The range test comes first because Accepts indexes m_channels without checking.
    if (channel >= kLogChannelCount || !Accepts(channel, level))
        return;

    const char* levelWord = level == kLogError ? "ERROR" : level == kLogWarning ? "WARN" : "";
    const char* name = m_channels[channel].name;
    char inlineLine[kInlineLine];
    // An error on channel 3 starts with "ERROR Game: ", a trace there with "Game: ", and a warning
    // on an unnamed channel with "WARN: ". A trace on an unnamed channel has no prefix.
    int prefixLength = 0;
    if (*levelWord || name)
    {
        prefixLength = std::snprintf(inlineLine, sizeof(inlineLine), "%s%s%s: ", levelWord,
                                     *levelWord && name ? " " : "", name ? name : "");
    }
    else
    {
        inlineLine[0] = 0;
    }

    // The first formatting pass consumes its argument list. It works on a copy so that args is
    // still unread if a long line has to be formatted again.
    va_list measure;
    va_copy(measure, args);
    // The result is the full message length without the terminator, even when the buffer cut the
    // text short, so it doubles as the measurement for the heap line.
    const int messageLength =
        format ? std::vsnprintf(inlineLine + prefixLength, kInlineLine - u32(prefixLength), format, measure) : 0;
    va_end(measure);
    if (messageLength < 0)
        return;

    char* line = inlineLine;
    char* heapLine = nullptr;
    // The terminator needs a place too: a 6-character prefix with 1017 characters of text just
    // fits, while 1018 makes 1024 and goes to the heap.
    if (u32(prefixLength + messageLength) >= kInlineLine)
    {
        heapLine =
            static_cast<char*>(Memory::Alloc(size_t(prefixLength) + size_t(messageLength) + 1, MemoryTag::String));
        std::memcpy(heapLine, inlineLine, size_t(prefixLength));
        std::vsnprintf(heapLine + prefixLength, size_t(messageLength) + 1, format, args);
        line = heapLine;
    }

    // Sinks receive the line without trailing line ends; the prefix is never cut.
    u32 end = u32(prefixLength + messageLength);
    while (end > u32(prefixLength) && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    line[end] = 0;

    Dispatch(channel, level, line);
    Memory::SafeFree(heapLine);
}

void Log::Printf(u32 channel, s32 level, const char* format, ...)
{
    // Print tests the same again; testing here lets a dropped message return before its arguments
    // are touched.
    if (channel >= kLogChannelCount || !Accepts(channel, level))
        return;
    va_list args;
    va_start(args, format);
    Print(channel, level, format, args);
    va_end(args);
}

void Log::Dispatch(u32 channel, s32 level, const char* line)
{
    // The copy this thread counts itself in must still be current after it counted itself: a
    // change that published the other copy in between may already have found this copy without
    // readers, and may rewrite it next.
    u32 current = m_currentSinks.load(std::memory_order_seq_cst);
    for (;;)
    {
        m_sinkReaders[current].fetch_add(1, std::memory_order_seq_cst);
        const u32 confirmed = m_currentSinks.load(std::memory_order_seq_cst);
        if (confirmed == current)
            break;
        // The other list became current in between, so this thread gives up its count and tries
        // again with that one.
        m_sinkReaders[current].fetch_sub(1, std::memory_order_release);
        current = confirmed;
    }

    const SinkList& list = m_sinkLists[current];
    // Counts nested calls, which lets PublishSinks detect a change attempted from inside a sink on
    // this thread.
    ++t_sinkCallDepth;
    for (u32 i = 0; i < list.count; ++i)
        list.functions[i](list.contexts[i], channel, level, line);
    --t_sinkCallDepth;
    // Release order makes the list reads and sink calls above complete before a waiting
    // PublishSinks can see the count drop.
    m_sinkReaders[current].fetch_sub(1, std::memory_order_release);
}

void Log::PublishSinks(const SinkList& list)
{
    // Every reader of the other copy left it before the last change returned, and a thread that
    // counts itself in it from now on finds it not current and never reads it.
    assert(t_sinkCallDepth == 0 && "a sink waiting for the sinks in progress would wait for itself");
    const u32 old = m_currentSinks.load(std::memory_order_relaxed);
    // There are two lists, so old ^ 1 is the other one: 0 gives 1 and 1 gives 0.
    m_sinkLists[old ^ 1] = list;
    m_currentSinks.store(old ^ 1, std::memory_order_seq_cst);
    // The switch must come before this wait. Sequential consistency on both sides means that
    // either the reader sees the new index or this loop sees the reader's count.
    while (m_sinkReaders[old].load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

void Log::SetThreshold(u32 channel, s32 threshold)
{
    // kLogAllChannels equals kLogChannelCount and is no valid index, so it is handled before the
    // range test. Larger numbers are ignored.
    if (channel == kLogAllChannels)
    {
        for (LogChannel& c : m_channels)
            c.threshold.store(threshold, std::memory_order_relaxed);
    }
    else if (channel < kLogChannelCount)
    {
        m_channels[channel].threshold.store(threshold, std::memory_order_relaxed);
    }
}

bool Log::AddSink(LogSinkFn function, void* context)
{
    std::lock_guard<std::mutex> lock(m_sinkWriter);
    // Edits a private copy, because printing threads may be reading the current list. The same
    // pair added twice is stored twice and receives each line twice.
    SinkList list = m_sinkLists[m_currentSinks.load(std::memory_order_relaxed)];
    if (list.count >= kMaxSinks)
        return false;
    list.functions[list.count] = function;
    list.contexts[list.count] = context;
    ++list.count;
    PublishSinks(list);
    return true;
}

void Log::RemoveSink(void* context, LogSinkFn function)
{
    std::lock_guard<std::mutex> lock(m_sinkWriter);
    SinkList list = m_sinkLists[m_currentSinks.load(std::memory_order_relaxed)];
    for (u32 i = 0; i < list.count; ++i)
    {
        if (list.functions[i] != function || list.contexts[i] != context)
            continue;
        // Filling the gap with the last entry changes the call order: removing A from A, B, C
        // leaves C, B. If the removed entry is the last one, it is copied onto itself and then
        // cleared.
        const u32 last = --list.count;
        list.functions[i] = list.functions[last];
        list.contexts[i] = list.contexts[last];
        list.functions[last] = nullptr;
        list.contexts[last] = nullptr;
        PublishSinks(list);
        return;
    }
}

u32 Log::GetSinkCount() const
{
    std::lock_guard<std::mutex> lock(m_sinkWriter);
    return m_sinkLists[m_currentSinks.load(std::memory_order_relaxed)].count;
}

char* Log::FormatContext(char* buffer, const char* format, ...)
{
    buffer[0] = 0;
    if (format)
    {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, kContextSize, format, args);
        va_end(args);
    }
    ContextStack& stack = t_context;
    // The stack stores the pointer and not the text, so later changes to the buffer show through
    // GetContext.
    if (stack.depth < kContextDepth)
        stack.entries[stack.depth++] = buffer;
    return buffer;
}

void Log::PopContext()
{
    ContextStack& stack = t_context;
    // Popping an empty stack does nothing, so depth cannot wrap below zero.
    if (stack.depth > 0)
        stack.entries[--stack.depth] = nullptr;
}

u32 Log::GetContextDepth()
{
    return t_context.depth;
}

const char* Log::GetContext(u32 index)
{
    const ContextStack& stack = t_context;
    return index < stack.depth ? stack.entries[index] : nullptr;
}

void Log::Fatal(u32 channel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (GetSinkCount() == 0)
    {
        // Nobody would read the last words: they go to the error stream instead.
        va_list copy;
        // Print below still has to read args, so the error stream output uses its own copy.
        va_copy(copy, args);
        std::vfprintf(stderr, format, copy);
        std::fputc('\n', stderr);
        va_end(copy);
    }
    Print(channel, kLogError, format, args);
    va_end(args);
    // The hook runs after the message has reached the sinks and before the streams are flushed, so
    // what it writes through stdio is flushed too.
    if (LogFatalFn hook = GetFatalErrorHook())
        hook();
    // abort need not flush stdio buffers, so every open output stream is flushed first.
    std::fflush(nullptr);
    std::abort();
}

int Log::Alert(int flag, const char* text, const char* caption, int buttons)
{
    LogAlertFn handler = m_alert.load(std::memory_order_relaxed);
    return handler ? handler(flag, text, caption, buttons) : 0;
}

int Log::DefaultAlert(int /*flag*/, const char* /*text*/, const char* /*caption*/, int /*buttons*/)
{
    return 0;
}

int ShowSystemMessageBox(const char* text, const char* caption, int buttons)
{
    return Platform::ShowMessageBox(text, caption, buttons);
}
