#include "core/Log.h"

#include "core/Memory.h"

#include "platform/PlatformMessageBox.h"

#include <cstdio>
#include <cstring>

namespace
{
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

Log g_log;
Log* const g_logInitialised = Log::Init();
} // namespace

Log* Log::Init()
{
    for (u32 i = 0; i < kLogChannelCount; ++i)
    {
        g_log.m_channels[i].name = kChannelNames[i];
        g_log.m_channels[i].threshold.store(1, std::memory_order_relaxed);
    }
    g_log.m_channels[kLogVerbose].threshold.store(2, std::memory_order_relaxed);
    for (u32 i = 0; i < kMaxSinks; ++i)
    {
        g_log.m_sinkFunctions[i].store(nullptr, std::memory_order_relaxed);
        g_log.m_sinkContexts[i].store(nullptr, std::memory_order_relaxed);
    }
    g_log.m_sinkCount.store(0, std::memory_order_release);
    g_log.m_alert.store(&Log::DefaultAlert, std::memory_order_relaxed);
    t_context = ContextStack();
    return &g_log;
}

Log& Log::Get()
{
    return g_log;
}

void Log::Print(u32 channel, s32 level, const char* format, va_list args)
{
    if (channel >= kLogChannelCount || !Accepts(channel, level))
        return;

    const char* levelWord = level == kLogError ? "ERROR" : level == kLogWarning ? "WARN" : "";
    const char* name = m_channels[channel].name;
    char inlineLine[kInlineLine];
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

    va_list measure;
    va_copy(measure, args);
    const int messageLength =
        format ? std::vsnprintf(inlineLine + prefixLength, kInlineLine - u32(prefixLength), format, measure) : 0;
    va_end(measure);
    if (messageLength < 0)
        return;

    char* line = inlineLine;
    char* heapLine = nullptr;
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
    if (channel >= kLogChannelCount || !Accepts(channel, level))
        return;
    va_list args;
    va_start(args, format);
    Print(channel, level, format, args);
    va_end(args);
}

void Log::Dispatch(u32 channel, s32 level, const char* line)
{
    const u32 count = m_sinkCount.load(std::memory_order_acquire);
    for (u32 i = 0; i < count && i < kMaxSinks; ++i)
    {
        LogSinkFn function = m_sinkFunctions[i].load(std::memory_order_relaxed);
        if (function)
            function(m_sinkContexts[i].load(std::memory_order_relaxed), channel, level, line);
    }
}

void Log::SetThreshold(u32 channel, s32 threshold)
{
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
    const u32 count = m_sinkCount.load(std::memory_order_relaxed);
    if (count >= kMaxSinks)
        return false;
    m_sinkFunctions[count].store(function, std::memory_order_relaxed);
    m_sinkContexts[count].store(context, std::memory_order_relaxed);
    m_sinkCount.store(count + 1, std::memory_order_release);
    return true;
}

void Log::RemoveSink(void* context, LogSinkFn function)
{
    const u32 count = m_sinkCount.load(std::memory_order_relaxed);
    for (u32 i = 0; i < count; ++i)
    {
        if (m_sinkFunctions[i].load(std::memory_order_relaxed) != function ||
            m_sinkContexts[i].load(std::memory_order_relaxed) != context)
            continue;
        const u32 last = count - 1;
        m_sinkFunctions[i].store(m_sinkFunctions[last].load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_sinkContexts[i].store(m_sinkContexts[last].load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_sinkCount.store(last, std::memory_order_release);
        return;
    }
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
    if (stack.depth < kContextDepth)
        stack.entries[stack.depth++] = buffer;
    return buffer;
}

void Log::PopContext()
{
    ContextStack& stack = t_context;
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
