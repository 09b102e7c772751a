#pragma once

#include <cstdint>

// Stands for the system queries and process switches the application frame makes at set-up:
// the processor count, COM initialisation, DPI awareness and desktop composition. This machine
// has no COM, DPI virtualisation or compositor switch, so those succeed and only record what
// they were asked; tests read the record and can make COM initialisation fail.
namespace Platform
{
// Processors the system reports (at least 1), or the count set by SetProcessorCountOverride.
std::uint32_t GetProcessorCount();
// 0 goes back to the system's count. For tests of code that behaves differently on one processor.
void SetProcessorCountOverride(std::uint32_t count);

// Succeeds and counts one level of initialisation, unless a failure is injected.
[[nodiscard]] bool CoInitialize();
void CoUninitialize();
// Levels initialised and not yet uninitialised.
int GetComInitCount();
void SetCoInitializeFails(bool fails);

// Succeeds; the process is marked aware for the rest of its life.
bool SetProcessDPIAware();
bool IsProcessDPIAware();

// Records the wanted state of desktop composition (on at start).
void DwmEnableComposition(bool enable);
bool IsDesktopCompositionEnabled();
} // namespace Platform
