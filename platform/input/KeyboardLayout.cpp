/*
 * Answers layout queries from two fixed US tables: one maps scan codes to virtual keys, the other
 * virtual keys to characters. A caller passes the handle from GetKeyboardLayout to MapVirtualKeyEx
 * and ToAsciiEx; both compare it with the US handle and return 0 for any other. SetLayout changes
 * only the handle GetKeyboardLayout hands out, so its effect reaches the translations through the
 * caller.
 */
#include "platform/input/KeyboardLayout.h"

#include <atomic>

namespace
{
constexpr Platform::KeyboardLayoutHandle kUsLayout = Platform::kUsKeyboardLayout;
// One value serves every thread, so it is atomic: it may be set on one thread while another reads
// it.
std::atomic<Platform::KeyboardLayoutHandle> s_threadLayout{kUsLayout};

// Virtual keys of the scan codes 0-127 on the US layout (number lock off for the keypad).
const std::uint8_t kUsScanToVk[128] = {
    0,    0x1B, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9',  '0',  0xBD, 0xBB, 0x08, 0x09, // 0-15
    'Q',  'W',  'E',  'R',  'T',  'Y',  'U',  'I',  'O',  'P',  0xDB, 0xDD, 0x0D, 0xA2, 'A',  'S',  // 16-31
    'D',  'F',  'G',  'H',  'J',  'K',  'L',  0xBA, 0xDE, 0xC0, 0xA0, 0xDC, 'Z',  'X',  'C',  'V',  // 32-47
    'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0xA1, 0x6A, 0xA4, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74, // 48-63
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23, // 64-79
    0x28, 0x22, 0x2D, 0x2E, 0,    0,    0xE2, 0x7A, 0x7B, 0,    0,    0,    0,    0,    0,    0,    // 80-95
    0,    0,    0,    0,    0x7C, 0x7D, 0x7E, 0,    0,    0,    0,    0,    0,    0,    0,    0,    // 96-111
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    // 112-127
};

struct VkChar
{
    std::uint8_t virtualKey;
    char plain;
    char shifted;
};

// Letters, digits and keypad digits are absent here because ToAsciiEx computes them before it
// searches.
const VkChar kUsCharacters[] = {
    {0x20, ' ', ' '},   {0x0D, '\r', '\r'}, {0x09, '\t', '\t'}, {0x08, '\b', '\b'}, {0x1B, 0x1B, 0x1B},
    {0xBA, ';', ':'},   {0xBB, '=', '+'},   {0xBC, ',', '<'},   {0xBD, '-', '_'},   {0xBE, '.', '>'},
    {0xBF, '/', '?'},   {0xC0, '`', '~'},   {0xDB, '[', '{'},   {0xDC, '\\', '|'},  {0xDD, ']', '}'},
    {0xDE, '\'', '"'},  {0xE2, '\\', '|'},  {0x6A, '*', '*'},   {0x6B, '+', '+'},   {0x6D, '-', '-'},
    {0x6E, '.', '.'},   {0x6F, '/', '/'},
};
} // namespace

namespace Platform
{
KeyboardLayoutHandle GetKeyboardLayout(std::uint32_t)
{
    return s_threadLayout.load();
}

std::uint32_t MapVirtualKeyEx(std::uint32_t code, std::uint32_t mapType, KeyboardLayoutHandle layout)
{
    if (mapType != MAPVK_VSC_TO_VK_EX || layout != kUsLayout || code >= 128)
        return 0;
    // Code 30, for example, gives 'A'; the check above keeps the index within the 128 entries.
    return kUsScanToVk[code];
}

int ToAsciiEx(std::uint32_t virtualKey, std::uint32_t, const std::uint8_t* keyState, std::uint16_t* out,
              std::uint32_t, KeyboardLayoutHandle layout)
{
    if (layout != kUsLayout)
        return 0;
    // A null keyState counts as unshifted; no other entry, caps lock included, is looked at.
    const bool shift = keyState && (keyState[0x10] & 0x80) != 0;
    if (virtualKey >= 'A' && virtualKey <= 'Z')
    {
        // 'A' is 65, and 65 + 32 = 97 is 'a'.
        out[0] = std::uint16_t(shift ? virtualKey : virtualKey + 32);
        return 1;
    }
    if (virtualKey >= '0' && virtualKey <= '9')
    {
        // Indexed by the digit, so '2' with shift gives '@'.
        static const char kShiftedDigits[] = ")!@#$%^&*(";
        out[0] = std::uint16_t(shift ? kShiftedDigits[virtualKey - '0'] : char(virtualKey));
        return 1;
    }
    if (virtualKey >= 0x60 && virtualKey <= 0x69)
    {
        out[0] = std::uint16_t('0' + (virtualKey - 0x60));
        return 1;
    }
    for (const VkChar& entry : kUsCharacters)
        if (entry.virtualKey == virtualKey)
        {
            out[0] = std::uint16_t(std::uint8_t(shift ? entry.shifted : entry.plain));
            return 1;
        }
    // Keys that type nothing, such as the arrows, end here with out untouched.
    return 0;
}
} // namespace Platform

void Platform::KeyboardLayoutStandIn::SetLayout(KeyboardLayoutHandle layout)
{
    s_threadLayout.store(layout);
}
