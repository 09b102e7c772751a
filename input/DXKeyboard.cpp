/*
 * Reads the keyboard through DirectInput into an array indexed by scan code, keeping the state of
 * the poll before. The first Poll also builds the key names for the current layout, which
 * GetKeyName then serves.
 */
#include "input/DXKeyboard.h"

#include "platform/input/DirectInput.h"

#include <cstring>

namespace
{
// A device that keeps answering "input lost" is asked again this often per poll at most.
constexpr int kAcquireAttempts = 8;

struct ScanVk
{
    u8 scanCode;
    u8 virtualKey;
};

// Extended keys the layout's scan-code mapping leaves out.
const ScanVk kExtendedKeys[] = {{181, 111}, {197, 19}, {199, 36}, {200, 38}, {201, 33}, {203, 37},
                                {205, 39},  {207, 35}, {208, 40}, {209, 34}, {210, 45}, {211, 46}};

const char* const kKeypadNames[] = {"Num7", "Num8", "Num9", "Subtract", "Num4", "Num5", "Num6",
                                    "Add",  "Num1", "Num2", "Num3",     "Num0", "Decimal"};

const char* NameOfKey(u32 scanCode, Platform::KeyboardLayoutHandle layout)
{
    // Taken before the layout is asked, so keypad names do not vary with it: 82 gives index 11,
    // "Num0".
    if (scanCode >= 71 && scanCode <= 83)
        return kKeypadNames[scanCode - 71];
    u32 virtualKey = Platform::MapVirtualKeyEx(scanCode, Platform::MAPVK_VSC_TO_VK_EX, layout);
    // The table only fills gaps: 200 becomes 38 when the layout has no answer.
    if (virtualKey == 0)
        for (const ScanVk& key : kExtendedKeys)
            if (key.scanCode == scanCode)
                virtualKey = key.virtualKey;
    if (virtualKey >= 1 && virtualKey <= 254)
        if (const char* name = GetVirtualKeyName(virtualKey))
            return name;
    const u8 noModifiers[256] = {};
    u16 characters[2] = {};
    const int count = Platform::ToAsciiEx(virtualKey, scanCode, noModifiers, characters, 0, layout);
    if (count <= 0)
        return "Invalid";
    const char* name = GetKeyCharacterName(characters[count >= 2 ? 1 : 0]);
    return name ? name : "Invalid";
}
} // namespace

// Takes over the caller's reference to the device, which Release gives back.
DXKeyboard::DXKeyboard(Platform::DirectInput::Device* device)
    : Keyboard(kDEVICE_DXKeyboard, false), m_device(device)
{
}

DXKeyboard::~DXKeyboard()
{
    Release();
}

void DXKeyboard::Release()
{
    if (m_device)
    {
        m_device->Unacquire();
        m_device->Release();
        // Makes a repeated Release harmless and Poll skip the device.
        m_device = nullptr;
    }
}

void DXKeyboard::BuildKeyNames()
{
    m_layout = Platform::GetKeyboardLayout(0);
    m_keyNamesBuilt = true;
    // Slot 0 stays unused, and the last key is included, so the array needs kINPUT_KeyLast + 1
    // entries.
    for (u32 scanCode = 1; scanCode <= u32(kINPUT_KeyLast); ++scanCode)
        m_keyNames[scanCode] = NameOfKey(scanCode, m_layout);
}

void DXKeyboard::Poll()
{
    // Done ahead of the device test, so names exist without a device.
    if (!m_keyNamesBuilt)
        BuildKeyNames();
    if (!m_device)
        return;
    using namespace Platform::DirectInput;
    HRESULT result = m_device->Acquire();
    for (int attempt = 1; result == DIERR_INPUTLOST && attempt < kAcquireAttempts; ++attempt)
        result = m_device->Acquire();
    // Must come before the read, which overwrites m_keys.
    std::memcpy(m_previousKeys, m_keys, sizeof(m_keys));
    if (m_device->GetDeviceState(sizeof(m_keys), m_keys) != DI_OK)
        std::memset(m_keys, 0, sizeof(m_keys)); // a lost keyboard holds no key down
}

const char* DXKeyboard::GetKeyName(s32 scanCode) const
{
    // The null test covers calls made before the first Poll.
    if (scanCode < 1 || scanCode > kINPUT_KeyLast || !m_keyNames[scanCode])
        return "Invalid";
    return m_keyNames[scanCode];
}
