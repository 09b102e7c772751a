/*
 * Combines keyboards, mice and pads into per-slot player input. Update adds a slot for each newly
 * listed device, reads the bound inputs into an InputState, passes it to the slot's player and
 * merges it into one combined player. GetActivePlayerInput then picks the combined player or a
 * single slot, while GetSlotState reads the devices afresh. The active slot index, where -1 means
 * combined, and the block counts that move with it are shared by the selection methods. The rest
 * turns key events into characters, times key repeats and passes rumble, resets and dead zones on
 * to the devices.
 */
#include "input/Input.h"

#include "core/Log.h"
#include "input/Gamepad.h"
#include "input/InputDeviceList.h"
#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "platform/PlatformTime.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kSmall = 0.00001f;

// A signed byte -127..127 as an axis value in [-1, 1].
float ToAxis(s32 c)
{
    // Gives -1 for -127, 0 for 0 and 1 for 127. One step is about 0.008, far above kSmall, so the
    // snap to 0 removes rounding noise and no real deflection.
    const float value = -1.0f + float(c + 127) * 2.0f / 254.0f;
    return std::fabs(value) < kSmall ? 0.0f : value;
}

// Several inputs may drive one component, so each contribution is added and the sum is clamped at
// once.
void AddClamped(float& component, float amount)
{
    component = std::clamp(component + amount, -1.0f, 1.0f);
}

// Characters of the keys whose display name is one character long, by key code.
char ShortKeyName(s32 id)
{
    static const char kDigits[] = "1234567890";
    static const char kTopRow[] = "QWERTYUIOP";
    static const char kMiddleRow[] = "ASDFGHJKL";
    static const char kBottomRow[] = "ZXCVBNM";
    if (id >= 2 && id <= 11)
        return kDigits[id - 2];
    if (id >= 16 && id <= 25)
        return kTopRow[id - 16];
    if (id >= 30 && id <= 38)
        return kMiddleRow[id - 30];
    if (id >= 44 && id <= 50)
        return kBottomRow[id - 44];
    switch (id)
    {
    case 12: return '-';
    case 13: return '=';
    case 39: return ';';
    case 40: return '\'';
    case 41: return '`';
    case 43: return '\\';
    case 51: return ',';
    case 52: return '.';
    case 53: return '/';
    case 146: return ':';
    case 147: return '_';
    default: return 0;
    }
}

char ShiftedUs(char c)
{
    // Indexed by the digit itself, so the shifted 0 comes first, unlike the key-code order in
    // ShortKeyName, which starts at 1.
    static const char kShiftedDigits[] = ")!@#$%^&*(";
    if (c >= '0' && c <= '9')
        return kShiftedDigits[c - '0'];
    switch (c)
    {
    case '\'': return '"';
    case ',': return '<';
    case '-': return '_';
    case '.': return '>';
    case '/': return '?';
    case ';': return ':';
    case '=': return '+';
    case '\\': return '|';
    case '`': return '~';
    default: return c;
    }
}
} // namespace

Input& Input::Get()
{
    static Input s_input;
    return s_input;
}

// Prepares the player that GetActivePlayerInput returns when the active slot number lies beyond
// the existing slots.
void Input::Start()
{
    m_fallback.Reset();
    m_fallback.Update(0.0f);
}

void Input::Shutdown()
{
    m_slots.Free();
    m_keyboardCapture = 0;
    m_activeSlot = m_lastPressedSlot = -1;
    m_defaultKeyboard.Reset();
    m_defaultGamepad.Reset();
    m_keyboardConfigSet = m_gamepadConfigSet = 0;
    m_gamepadMode = 1;
    m_xboxController = 0;
    m_blockedThisFrame = false;
    m_combined = PlayerInput();
}

// Slots run parallel to the device list and are only appended, so the list must keep its order.
// Existing slots are walked just to count their kinds, which gives a new device its index within
// its kind: with keyboard, mouse, pad, pad the two pads get 0 and 1. A mouse gets a slot too,
// keeping the numbers aligned, but no binding, because it is read through the keyboard slot of the
// same index.
void Input::GrowSlots()
{
    const InputDeviceList& devices = InputDeviceList::Get();
    s32 pads = 0, keyboards = 0;
    for (u32 i = 0; i < devices.GetDeviceCount(); ++i)
    {
        const s32 kind = devices.GetDevice(i)->GetKindClass();
        if (i < m_slots.Count())
        {
            pads += kind == kDEVICE_Gamepad;
            keyboards += kind == kDEVICE_Keyboard;
            continue;
        }
        InputSlot slot;
        slot.Config.Reset();
        slot.Player.Reset();
        if (kind == kDEVICE_Gamepad)
        {
            slot.DeviceKind = kDEVICE_Gamepad;
            slot.Config = m_defaultGamepad;
            slot.DeviceIndex = pads++;
            slot.Configured = m_gamepadConfigSet;
        }
        else if (kind == kDEVICE_Keyboard)
        {
            slot.DeviceKind = kDEVICE_Keyboard;
            slot.Config = m_defaultKeyboard;
            slot.DeviceIndex = keyboards++;
            slot.Configured = m_keyboardConfigSet;
        }
        m_slots.Add(slot);
    }
}

// Adds to the sticks already in out, so callers pass a fresh or cleared state. An unconfigured or
// disconnected slot leaves out as it was. Although const, it also updates the shared flags that
// tell whether a pad or a keyboard was used last.
void Input::BuildSlotState(const InputSlot& slot, InputState& out, bool ignoreKeyboard, u32 mouseAccumulator) const
{
    if (!slot.Configured)
        return;
    const InputDeviceList& list = InputDeviceList::Get();
    const s32 kind = slot.DeviceKind;
    if (slot.DeviceIndex < 0 || kind < 0 || kind > 2 || slot.DeviceIndex >= list.Count(kind) ||
        !list.IsConnected(kind, slot.DeviceIndex))
        return;
    PhysicalInputDevice* keyboard = nullptr;
    Mouse* mouse = nullptr;
    Gamepad* pad = nullptr;
    if (kind == kDEVICE_Keyboard)
    {
        if (!ignoreKeyboard)
            keyboard = list.Find(kDEVICE_Keyboard, slot.DeviceIndex);
        mouse = static_cast<Mouse*>(list.Find(kDEVICE_Mouse, slot.DeviceIndex));
    }
    else if (kind == kDEVICE_Gamepad)
        pad = list.GetGamepad(slot.DeviceIndex);
    // Finds the device by the id's range. An id outside these ranges, or one whose device is
    // absent or ignored, reads 0.
    auto valueOf = [&](s32 id) -> s32 {
        PhysicalInputDevice* owner = id >= 1 && id <= kINPUT_KeyLast                  ? keyboard
                                     : id >= kINPUT_MouseMove && id <= kINPUT_Finger9 ? static_cast<PhysicalInputDevice*>(mouse)
                                     : id >= kINPUT_GamepadLeftStick && id <= kINPUT_DPadUpLeft ? pad
                                                                                               : nullptr;
        return owner ? owner->GetInputValue(id) : 0;
    };
    auto setMode = [this](u8 on) { m_gamepadMode = m_xboxController = on; };

    const ControllerConfig& config = slot.Config;
    for (s32 b = 0; b < kBI_Num; ++b)
    {
        const s32 id = config.ButtonInputs[b];
        const s32 value = valueOf(id);
        out.Buttons[b] = u8(value);
        // Only a full 255 switches the mode, so a half-pulled trigger bound to a button does not.
        if (value == 255 && pad && pad->HandlesInput(id))
            setMode(1);
        else if (value == 255 && keyboard && keyboard->HandlesInput(id))
            setMode(0);
    }
    const s32 analog = valueOf(config.AnalogInputs[0]);
    out.Analog = u8(analog);
    if (pad && analog > 100)
        setMode(1);

    for (s32 s = 0; s < kSI_Num; ++s)
    {
        const AxisInputs& ids = config.StickInputs[s];
        vec2& stick = out.Sticks[s];
        out.StickFromMouse[s] = 0;
        // Ids that are all equal to one of these three mean a whole stick or the mouse, handled
        // below; otherwise each direction has its own key.
        if (keyboard && !ids.AllEqual(kINPUT_MouseMove) && !ids.AllEqual(kINPUT_GamepadLeftStick) &&
            !ids.AllEqual(kINPUT_GamepadRightStick))
        {
            for (s32 direction = kAXIS_DIR_Up; direction < kAXIS_DIR_Num; ++direction)
            {
                // A full key value of 255 becomes 127, or -127 for down and left, so opposite keys
                // held together cancel to 0.
                s32 c = valueOf(ids.Get(direction)) * 127 / 255;
                if (direction == kAXIS_DIR_Down || direction == kAXIS_DIR_Left)
                    c = -c;
                AddClamped(direction <= kAXIS_DIR_Down ? stick.y : stick.x, ToAxis(c));
            }
        }
        if (ids.AllEqual(kINPUT_MouseMove) && mouse)
        {
            const vec2 moved = mouse->GetMovement(mouseAccumulator);
            // A movement of 4000 units is full deflection, so 1000 gives 0.25. The y part is
            // negated to turn downward mouse movement into a negative stick value.
            AddClamped(stick.x, std::clamp(moved.x, -4000.0f, 4000.0f) / 4000.0f);
            AddClamped(stick.y, std::clamp(-moved.y, -4000.0f, 4000.0f) / 4000.0f);
            out.StickFromMouse[s] = 1;
        }
        const bool left = ids.AllEqual(kINPUT_GamepadLeftStick), right = ids.AllEqual(kINPUT_GamepadRightStick);
        if ((left || right) && pad)
        {
            const s32 bx = valueOf(left ? kINPUT_GamepadLeftStickX : kINPUT_GamepadRightStickX);
            const s32 by = valueOf(left ? kINPUT_GamepadLeftStickY : kINPUT_GamepadRightStickY);
            // Flips y so that up is positive. A byte of 0 is special because its negation would be
            // 128, one beyond the range ToAxis expects.
            const s32 cy = by - 128 == -128 ? 127 : -(by - 128);
            AddClamped(stick.x, ToAxis(bx - 128));
            AddClamped(stick.y, ToAxis(cy));
            if (left && (bx != 128 || by != 128))
                setMode(1);
        }
    }
}

// Reads the mouse through accumulator 1, while GetSlotState uses 0. Block counts are not consulted
// here. If several slots have a press in the same update, the highest slot number is remembered.
void Input::Update(float dt)
{
    m_blockedThisFrame = false;
    GrowSlots();
    InputState combined;
    for (u32 i = 0; i < m_slots.Count(); ++i)
    {
        InputSlot& slot = m_slots[i];
        InputState state;
        BuildSlotState(slot, state, m_keyboardCapture > 0, 1);
        combined.MergeFrom(state);
        slot.Player.State = state;
        slot.Player.Update(dt);
        if (slot.Player.AnyPressed())
            m_lastPressedSlot = s32(i);
    }
    m_combined.State = combined;
    m_combined.Update(dt);
}

// The order of the tests matters: a block for this frame hides the combined player as well as a
// single slot.
const PlayerInput& Input::GetActivePlayerInput() const
{
    if (m_blockedThisFrame)
        return m_idle;
    if (m_activeSlot < 0)
        return m_combined;
    if (u32(m_activeSlot) >= m_slots.Count())
        return m_fallback;
    return m_slots[u32(m_activeSlot)].Player;
}

// A slot number past the end may belong to a device not yet given a slot, so Update runs once to
// add it. That also reads the devices again and lifts a block set for this frame.
void Input::SelectDevice(s32 slot)
{
    if (slot < 0)
        return;
    if (u32(slot) >= m_slots.Count())
        Update(0.0f);
    if (u32(slot) < m_slots.Count())
        SetActiveDevice(slot);
}

// The block count follows the active slot, with -1 standing for slot 0. Going from slot 0 with
// count 2 to slot 1 with count 0 leaves 0 and 2, so input that was blocked stays blocked after the
// switch.
void Input::SetActiveDevice(s32 slot)
{
    if (slot < -1 || (slot >= 0 && u32(slot) >= m_slots.Count()))
        return;
    const s32 from = m_activeSlot < 0 ? 0 : m_activeSlot;
    const s32 to = slot < 0 ? 0 : slot;
    if (from != to && u32(from) < m_slots.Count() && u32(to) < m_slots.Count())
        std::swap(m_slots[u32(from)].BlockCount, m_slots[u32(to)].BlockCount);
    m_activeSlot = slot;
}

void Input::ClearActiveDevice()
{
    const s32 old = m_activeSlot < 0 ? 0 : m_activeSlot;
    m_activeSlot = -1;
    if (old != 0 && u32(old) < m_slots.Count() && m_slots.Count() > 0)
        std::swap(m_slots[0].BlockCount, m_slots[u32(old)].BlockCount);
}

// Cleared first because BuildSlotState adds to the sticks and may return early; a blocked slot
// therefore reads as all at rest.
void Input::GetSlotState(InputState& out, s32 slot) const
{
    out.Clear();
    if (m_blockedThisFrame || slot < 0 || u32(slot) >= m_slots.Count() || m_slots[u32(slot)].BlockCount != 0)
        return;
    BuildSlotState(m_slots[u32(slot)], out, m_keyboardCapture > 0, 0);
    DropClaimedClicks(m_slots[u32(slot)], out);
}

// When the claim callback accepts the pointer's position, bindings to the five mouse buttons read
// 0. Keys and mouse movement pass through unchanged.
void Input::DropClaimedClicks(const InputSlot& slot, InputState& out) const
{
    if (m_pointerClaim == nullptr || !slot.Configured || slot.DeviceKind != kDEVICE_Keyboard)
        return;
    const Mouse* mouse = static_cast<const Mouse*>(InputDeviceList::Get().Find(kDEVICE_Mouse, slot.DeviceIndex));
    if (mouse == nullptr)
        return;
    const vec2 at = mouse->GetPosition();
    if (!m_pointerClaim(at.x, at.y))
        return;
    const auto isClick = [](s32 id) { return id >= kINPUT_MouseButton0 && id < kINPUT_MouseButton0 + 5; };
    for (s32 b = 0; b < kBI_Num; ++b)
        if (isClick(slot.Config.ButtonInputs[b]))
            out.Buttons[b] = 0;
    if (isClick(slot.Config.AnalogInputs[0]))
        out.Analog = 0;
}

s32 Input::FirstSlotWithHeldButton() const
{
    for (u32 i = 0; i < m_slots.Count(); ++i)
        if (m_slots[i].Player.AnyDown())
            return s32(i);
    return -1;
}

// Makes the first slot that reads the device active and answers whether the active slot changed.
// From the combined state it selects slot 0 first, so it can answer true even when slot 0 already
// reads the device. A mouse outside the active slot does not switch it, as SlotsOfDevice finds
// nothing for a mouse.
bool Input::AssignDevice(const PhysicalInputDevice& device)
{
    const s32 before = m_activeSlot;
    if (m_activeSlot < 0)
        SelectDevice(0);
    Array<PhysicalInputDevice*> activeDevices(MemoryTag::Input);
    DevicesOfSlot(m_activeSlot < 0 ? 0 : m_activeSlot, activeDevices);
    bool read = false;
    for (const PhysicalInputDevice* used : activeDevices)
        read = read || used == &device;
    if (!read)
    {
        Array<s32> slots(MemoryTag::Input);
        SlotsOfDevice(slots, &device);
        if (slots.IsEmpty())
        {
            Update(0.0f);
            SlotsOfDevice(slots, &device);
        }
        if (!slots.IsEmpty() && slots[0] != m_activeSlot)
        {
            SetActiveDevice(slots[0]);
            RemapActiveDevice();
        }
    }
    return m_activeSlot != before;
}

// Appends without clearing out. A keyboard slot gives up to two devices, the keyboard and the
// mouse of the same index.
void Input::DevicesOfSlot(s32 slot, Array<PhysicalInputDevice*>& out) const
{
    if (slot < 0 || u32(slot) >= m_slots.Count())
        return;
    const InputSlot& s = m_slots[u32(slot)];
    const InputDeviceList& list = InputDeviceList::Get();
    if (s.DeviceKind == kDEVICE_Keyboard)
    {
        if (PhysicalInputDevice* keyboard = list.Find(kDEVICE_Keyboard, s.DeviceIndex))
            out.Add(keyboard);
        if (PhysicalInputDevice* mouse = list.Find(kDEVICE_Mouse, s.DeviceIndex))
            out.Add(mouse);
    }
    else if (s.DeviceKind == kDEVICE_Gamepad)
        if (PhysicalInputDevice* pad = list.Find(kDEVICE_Gamepad, s.DeviceIndex))
            out.Add(pad);
}

// One connected device is enough, so a keyboard slot counts as connected through its mouse alone.
bool Input::IsSlotConnected(s32 slot) const
{
    Array<PhysicalInputDevice*> devices;
    DevicesOfSlot(slot, devices);
    for (PhysicalInputDevice* device : devices)
        if (InputDeviceList::Get().IsDeviceConnected(device))
            return true;
    return false;
}

void Input::SlotsOfDevice(Array<s32>& out, const PhysicalInputDevice* device) const
{
    if (device->GetKindClass() == kDEVICE_Mouse)
        return;
    for (u32 i = 0; i < m_slots.Count(); ++i)
        if (m_slots[i].DeviceKind == device->GetKindClass() && m_slots[i].DeviceIndex == device->GetIndex())
            out.Add(s32(i));
}

// Stored as the default for slots that GrowSlots adds later, and copied over the bindings of
// existing slots of that kind. Every kind but the keyboard writes the pad default.
void Input::ApplyDefaultConfig(s32 kind, const ControllerConfig& config)
{
    (kind == kDEVICE_Keyboard ? m_defaultKeyboard : m_defaultGamepad) = config;
    (kind == kDEVICE_Keyboard ? m_keyboardConfigSet : m_gamepadConfigSet) = 1;
    for (InputSlot& slot : m_slots)
        if (slot.DeviceKind == kind)
        {
            slot.Config = config;
            slot.Configured = 1;
        }
}

void Input::QueueKeyMessage(const KeyMessage& message)
{
    const InputDeviceList& list = InputDeviceList::Get();
    for (u32 i = 0; i < list.GetDeviceCount(); ++i)
        if (list.GetDevice(i)->GetKindClass() == kDEVICE_Keyboard)
            (void)static_cast<Keyboard*>(list.GetDevice(i))->QueueMessage(message);
}

// Answers -1 for keys without a character. Shift follows the US layout: key code 3 gives '2', or
// '@' with shift, and code 30 gives 'a' or 'A'.
s32 Input::GetKeyCharacter(const InputEvent& event)
{
    if (event.Input == kINPUT_KeyReturn)
        return '\n';
    if (event.Input == kINPUT_KeySpace)
        return ' ';
    const char c = ShortKeyName(event.Input);
    if (c == 0)
        return -1;
    if (!event.Shift)
        return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    return (c >= 'A' && c <= 'Z') ? c : ShiftedUs(c);
}

bool Input::ShouldRepeat(float t, float dt, float d, float r)
{
    // The held time equals one frame on the frame of the press itself, which fires even when the
    // rate is 0.
    if (std::fabs(t - dt) <= kSmall)
        return true;
    if (std::fabs(r) <= kSmall || t <= d)
        return false;
    // The frame that reaches the delay fires, also when the previous frame ended on it exactly
    // (at 30 Hz fifteen frames make 0.5 s).
    if (t - dt <= d)
        return true;
    // Fires when the time past the delay crosses a multiple of 1 / r. With d 0.5, r 10 and dt
    // 0.02, t = 0.61 goes from 0.9 to 1.1 and fires, while t = 0.63 goes from 1.1 to 1.3 and does
    // not. A long frame crossing several multiples fires once.
    return std::trunc((t - d) * r) != std::trunc((t - d - dt) * r);
}

bool Input::SetRumble(s32 padIndex, float low, float high, float duration, float priority)
{
    Gamepad* pad = InputDeviceList::Get().GetGamepad(padIndex);
    if (!pad || !m_rumbleAllowed)
        return false;
    Gamepad::Rumble& rumble = pad->GetRumble();
    // An equal priority replaces the stored request; a lower one leaves it, and the stored request
    // is then applied again.
    if (priority >= rumble.priority)
    {
        rumble.low = low;
        rumble.high = high;
        rumble.duration = duration;
        rumble.priority = priority;
    }
    return pad->ApplyRumble();
}

bool Input::SetRumbleEnabled(s32 padIndex, bool enabled)
{
    Gamepad* pad = InputDeviceList::Get().GetGamepad(padIndex);
    if (!pad)
        return false;
    pad->GetRumble().enabled = enabled ? 1 : 0;
    return pad->ApplyRumble();
}

s32 Input::StopAllRumble()
{
    const InputDeviceList& list = InputDeviceList::Get();
    for (s32 i = 0; i < list.Count(kDEVICE_Gamepad); ++i)
    {
        Gamepad* pad = list.GetGamepad(i);
        Gamepad::Rumble& rumble = pad->GetRumble();
        rumble.enabled = 0;
        pad->ApplyRumble();
        // Requests above priority 1 keep their values though disabled. The others are zeroed and
        // left at priority 1, so SetRumble afterwards ignores requests below 1.
        if (rumble.priority <= 1.0f)
        {
            rumble.low = rumble.high = rumble.duration = 0.0f;
            rumble.priority = 1.0f;
        }
        pad->ApplyRumble();
    }
    return list.Count(kDEVICE_Gamepad);
}

void Input::ResetDevices()
{
    static const char* const kKinds[] = {"keyboard", "mouse", "pad"};
    const InputDeviceList& list = InputDeviceList::Get();
    for (u32 i = 0; i < list.GetDeviceCount(); ++i)
    {
        PhysicalInputDevice* device = list.GetDevice(i);
        const u64 stamp = Platform::QueryPerformanceCounter();
        device->SetPollTime(stamp);
        device->Reset();
        const s32 kind = device->GetKindClass();
        Log::Get().Printf(kLogAlways, kLogTrace, "input device %u (%s %d) reset, time stamp %llu", i,
                          kind >= 0 && kind < 3 ? kKinds[kind] : "device", device->GetIndex(),
                          (unsigned long long)stamp);
    }
}

void Input::ClearMouseMovement(u32 index)
{
    const InputDeviceList& list = InputDeviceList::Get();
    for (s32 i = 0; i < list.Count(kDEVICE_Mouse); ++i)
        static_cast<Mouse*>(list.Find(kDEVICE_Mouse, i))->ClearMovement(index);
}

void Input::ClearMouseButton(u32 button)
{
    const InputDeviceList& list = InputDeviceList::Get();
    for (s32 i = 0; i < list.Count(kDEVICE_Mouse); ++i)
        static_cast<Mouse*>(list.Find(kDEVICE_Mouse, i))->ClearButton(button);
}

// Reaches the pads listed now and takes effect at their next poll; a pad added later starts with
// its own default.
void Input::SetDeadZone(float deadZone)
{
    const InputDeviceList& list = InputDeviceList::Get();
    for (s32 i = 0; i < list.Count(kDEVICE_Gamepad); ++i)
        list.GetGamepad(i)->SetDeadZone(deadZone);
}
