#pragma once

#include <cstdint>

// Stands for the system's high-resolution performance counter and the processor's time-stamp
// counter. The performance counter counts nanoseconds of CLOCK_MONOTONIC.
namespace Platform
{
std::uint64_t QueryPerformanceCounter();
std::uint64_t QueryPerformanceFrequency();
std::uint64_t ReadTimeStampCounter();
} // namespace Platform
