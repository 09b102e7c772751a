/*
 * Moves the current key state into the previous one at each poll, reading no key itself, and names
 * keys from their enum entries.
 */
#include "input/xinput/XInputKeyboard.h"

#include "core/Enum.h"

#include <cstring>
#include <typeinfo>

void XInputKeyboard::Poll()
{
    std::memcpy(m_previousKeys, m_keys, sizeof(m_keys));
}

const char* XInputKeyboard::GetKeyName(s32 scanCode) const
{
    static constexpr char kPrefix[] = "kINPUT_Key";
    constexpr std::size_t kPrefixLength = sizeof(kPrefix) - 1;
    if (scanCode < 1 || scanCode > kINPUT_KeyLast)
        return "Invalid";
    const char* name = Enum::GetName(typeid(PhysicalInputIds), scanCode);
    if (!name || std::strncmp(name, kPrefix, kPrefixLength) != 0)
        return "Invalid";
    // Points into the enum's own string, past the 10-character prefix.
    return name + kPrefixLength;
}
