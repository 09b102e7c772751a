/*
 * Answers the processor count and keeps the remaining switches as process-wide atomics, which the
 * setters write and the getters read back without touching the system.
 */
#include "platform/PlatformSystem.h"

#include <unistd.h>

#include <atomic>

namespace
{
std::atomic<std::uint32_t> s_processorOverride{0};
std::atomic<int> s_comInitCount{0};
std::atomic<bool> s_comFails{false};
std::atomic<bool> s_dpiAware{false};
std::atomic<bool> s_composition{true};
} // namespace

namespace Platform
{
std::uint32_t GetProcessorCount()
{
    // An override of 4 is answered as 4 whatever the machine has; 0 falls through to the system's
    // count.
    if (std::uint32_t count = s_processorOverride.load())
        return count;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 when it can't tell, and that counts as one processor.
    return online > 0 ? std::uint32_t(online) : 1;
}

void SetProcessorCountOverride(std::uint32_t count)
{
    s_processorOverride = count;
}

bool CoInitialize()
{
    if (s_comFails)
        return false;
    ++s_comInitCount;
    return true;
}

void CoUninitialize()
{
    // A call with no level open leaves the count at 0.
    if (s_comInitCount > 0)
        --s_comInitCount;
}

int GetComInitCount()
{
    return s_comInitCount;
}

void SetCoInitializeFails(bool fails)
{
    s_comFails = fails;
}

bool SetProcessDPIAware()
{
    s_dpiAware = true;
    return true;
}

bool IsProcessDPIAware()
{
    return s_dpiAware;
}

void DwmEnableComposition(bool enable)
{
    s_composition = enable;
}

bool IsDesktopCompositionEnabled()
{
    return s_composition;
}
} // namespace Platform
