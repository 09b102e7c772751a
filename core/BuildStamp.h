#pragma once

#include "core/Types.h"

// The stamp block compiled into the program's data: four consecutive 32-bit words that name
// the build in crash-dump names, scripts and crash reports. As built, words 0 and 3 hold the
// tags "pmts" and "PMTS"; `BuildStamp::MarkStarted` (run by the main thread's start-up)
// overwrites them with 1 and 2. The two numbers between them never change.
namespace BuildStamp
{
constexpr u32 kBuildNumber = 1;
constexpr u32 kChangeNumber = 743844;

// The four words, in order.
extern volatile u32 g_block[4];

u32 GetBuildNumber();
u32 GetChangeNumber();

// Overwrites the two tags; called once from the main thread's initialisation.
void MarkStarted();

// A change number of 1 marks a build that must not send crash reports.
inline bool AllowsCrashReport()
{
    return GetChangeNumber() != 1;
}
} // namespace BuildStamp
