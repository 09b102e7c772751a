#pragma once

#include <cstdint>

// Stands for the system's keyboard-layout calls that name keys and translate them to characters.
// One fixed layout exists: the US layout.
namespace Platform
{
using KeyboardLayoutHandle = std::uintptr_t;

constexpr std::uint32_t MAPVK_VSC_TO_VK_EX = 3;

constexpr KeyboardLayoutHandle kUsKeyboardLayout = 0x04090409;

// The calling thread's layout (the US layout's handle for every thread, unless the stand-in's
// control below says otherwise).
KeyboardLayoutHandle GetKeyboardLayout(std::uint32_t threadId);
// MAPVK_VSC_TO_VK_EX: the virtual key of a scan code, left and right modifiers told apart; 0 for
// a scan code the layout leaves unmapped (codes of the extended set included).
std::uint32_t MapVirtualKeyEx(std::uint32_t code, std::uint32_t mapType, KeyboardLayoutHandle layout);
// The character the key types with the modifiers of keyState (bit 7 of the VK_SHIFT entry):
// the number of characters written to out (0 or 1 here; the US layout has no dead keys).
int ToAsciiEx(std::uint32_t virtualKey, std::uint32_t scanCode, const std::uint8_t* keyState, std::uint16_t* out,
              std::uint32_t flags, KeyboardLayoutHandle layout);
} // namespace Platform

// The stand-in's control: the handle GetKeyboardLayout answers from now on, e.g. 0 as the system
// answers for a thread that has no layout, or the US layout's again.
namespace Platform::KeyboardLayoutStandIn
{
void SetLayout(KeyboardLayoutHandle layout);
} // namespace Platform::KeyboardLayoutStandIn
