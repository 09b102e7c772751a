/*
 * Reads the monotonic clock in nanoseconds, so a counter difference divided by the frequency gives
 * seconds.
 */
#include "platform/PlatformTime.h"

#include <x86intrin.h>

#include <ctime>

namespace Platform
{
std::uint64_t QueryPerformanceCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000000000ull + std::uint64_t(now.tv_nsec);
}

std::uint64_t QueryPerformanceFrequency()
{
    return 1000000000ull;
}

std::uint64_t ReadTimeStampCounter()
{
    // Counts in processor ticks, which can't be mixed with QueryPerformanceCounter values.
    return __rdtsc();
}
} // namespace Platform
