/*
 * Answers DirectInput 8 calls from state held in memory, so that keyboards, mice and game
 * controllers can be plugged, unplugged, fed and made to fail at will. The control functions at
 * the end, and SDL events passed to FeedSdlEvent, write into one shared StandInState; the Device
 * and Interface methods read it back as result codes, key bytes and mouse entries. A caller
 * creates an interface, then a device, sets a data format, acquires and only then reads. None of
 * these functions takes a lock, so callers on several threads must order their calls themselves.
 */
#include "platform/input/DirectInput.h"

#include <SDL.h>

#include <cstring>
#include <deque>
#include <vector>

namespace Platform::DirectInput
{
namespace
{
struct KeyboardState
{
    // One byte per key code, 0x80 while the key is down and 0 while it is up, as SetKey writes
    // them.
    std::uint8_t keys[256] = {};
    bool connected = true;
    // Acquire calls still to be answered with DIERR_INPUTLOST.
    std::uint32_t inputLost = 0;
};

// Entries wait here oldest first, whether or not a device is acquired, until GetDeviceData takes
// them out.
struct MouseState
{
    std::deque<DIDEVICEOBJECTDATA> entries;
    bool overflowed = false;
    bool connected = true;
};

struct StandInState
{
    std::vector<KeyboardState> keyboards = std::vector<KeyboardState>(1);
    std::vector<MouseState> mice = std::vector<MouseState>(1);
    // Empty at the start, so no game controller exists until Reset asks for some.
    std::vector<bool> gameControllersConnected;
    // Failures still owed, by call; Fails uses them up.
    std::uint32_t failures[std::size_t(DirectInputStandIn::Call::Count)] = {};
    std::uint32_t inputLostAnswers = 0;
    // Interfaces and devices together: each creation adds one and each Release takes one away.
    std::uint32_t live = 0;
    std::uint32_t sequence = 0;
    // Not owned: CreateDevice adds a device and its Release removes it, so that IsAcquired can
    // walk those alive.
    std::vector<Device*> devices;
};

StandInState& State()
{
    static StandInState s_state;
    return s_state;
}

// Kept outside StandInState; Reset leaves it in place.
DirectInputStandIn::KeyWatcher s_keyWatcher = nullptr;

// Takes one owed failure if there is any. After FailCalls(call, 2) the next two such calls fail
// and the third goes through. Most callers ask this before their other checks, so a call that
// would be refused anyway still uses one up.
bool Fails(DirectInputStandIn::Call call)
{
    std::uint32_t& count = State().failures[std::size_t(call)];
    if (count == 0)
        return false;
    --count;
    return true;
}

// Whether the index lies within its class's list, plugged in or not. A device can outlive its
// entry when Reset shortens the list.
bool Exists(const InstanceGuid& guid)
{
    const StandInState& state = State();
    if (guid.deviceClass == DI8DEVCLASS_KEYBOARD)
        return guid.index < state.keyboards.size();
    if (guid.deviceClass == DI8DEVCLASS_POINTER)
        return guid.index < state.mice.size();
    if (guid.deviceClass == DI8DEVCLASS_GAMECTRL)
        return guid.index < state.gameControllersConnected.size();
    return false;
}

bool IsConnectedGuid(const InstanceGuid& guid)
{
    // Must come first: it keeps the indexing below in range and leaves game controllers as the one
    // class that can reach the default case.
    if (!Exists(guid))
        return false;
    const StandInState& state = State();
    switch (guid.deviceClass)
    {
    case DI8DEVCLASS_KEYBOARD:
        return state.keyboards[guid.index].connected;
    case DI8DEVCLASS_POINTER:
        return state.mice[guid.index].connected;
    default:
        return state.gameControllersConnected[guid.index];
    }
}
} // namespace

HRESULT Device::SetDataFormat(DataFormat format)
{
    if (Fails(DirectInputStandIn::Call::SetDataFormat))
        return E_FAIL;
    const bool keyboard = m_guid.deviceClass == DI8DEVCLASS_KEYBOARD;
    // A keyboard takes the keyboard format and nothing else; the other classes take any format but
    // that one.
    if (keyboard != (format == DataFormat::Keyboard))
        return DIERR_INVALIDPARAM;
    m_formatSet = true;
    return DI_OK;
}

HRESULT Device::SetCooperativeLevel(const void*, std::uint32_t flags)
{
    if (Fails(DirectInputStandIn::Call::SetCooperativeLevel))
        return E_FAIL;
    const bool exclusive = (flags & DISCL_EXCLUSIVE) != 0, shared = (flags & DISCL_NONEXCLUSIVE) != 0;
    // Exactly one of the two flags must be set: with both or neither the two bools are equal and
    // the call is refused. The level itself is not kept.
    return exclusive == shared ? DIERR_INVALIDPARAM : DI_OK;
}

// The size asked for has no effect; the mouse queue is bounded by kMouseBufferEntries.
HRESULT Device::SetBufferSize(std::uint32_t)
{
    return Fails(DirectInputStandIn::Call::SetBufferSize) ? E_FAIL : DI_OK;
}

HRESULT Device::Acquire()
{
    if (Fails(DirectInputStandIn::Call::Acquire) || !m_formatSet)
        return E_FAIL;
    if (!IsConnectedGuid(m_guid))
        return DIERR_UNPLUGGED;
    StandInState& state = State();
    // Checked after the plug, so an unplugged keyboard does not use up its lost answers. With
    // LoseInput(0, 2), two calls return DIERR_INPUTLOST and the third acquires.
    if (m_guid.deviceClass == DI8DEVCLASS_KEYBOARD && state.keyboards[m_guid.index].inputLost > 0)
    {
        --state.keyboards[m_guid.index].inputLost;
        ++state.inputLostAnswers;
        return DIERR_INPUTLOST;
    }
    m_acquired = true;
    return DI_OK;
}

HRESULT Device::Unacquire()
{
    m_acquired = false;
    return DI_OK;
}

HRESULT Device::GetDeviceState(std::uint32_t size, void* out)
{
    if (Fails(DirectInputStandIn::Call::GetDeviceState) || m_guid.deviceClass != DI8DEVCLASS_KEYBOARD)
        return E_FAIL;
    if (!m_acquired)
        return DIERR_NOTACQUIRED;
    // Unplugging leaves m_acquired set, so a device that was acquired reports lost input here
    // rather than DIERR_NOTACQUIRED.
    if (!IsConnectedGuid(m_guid))
        return DIERR_INPUTLOST;
    // Copies at most the 256 key bytes; anything beyond them in a larger buffer is left as it was.
    std::memcpy(out, State().keyboards[m_guid.index].keys, size < 256 ? size : 256);
    return DI_OK;
}

// On entry `count` is the room in `out`, on return the entries written, 0 on failure. With 5
// queued and room for 3, it returns 3 and the last 2 wait for the next call.
HRESULT Device::GetDeviceData(DIDEVICEOBJECTDATA* out, std::uint32_t& count)
{
    if (Fails(DirectInputStandIn::Call::GetDeviceData) || m_guid.deviceClass != DI8DEVCLASS_POINTER)
    {
        count = 0;
        return E_FAIL;
    }
    if (!m_acquired || !IsConnectedGuid(m_guid))
    {
        count = 0;
        return m_acquired ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
    }
    MouseState& mouse = State().mice[m_guid.index];
    std::uint32_t moved = 0;
    while (moved < count && !mouse.entries.empty())
    {
        out[moved++] = mouse.entries.front();
        mouse.entries.pop_front();
    }
    count = moved;
    const bool overflowed = mouse.overflowed;
    // An overflow is reported once, by the first successful read after it, together with the
    // entries that were kept.
    mouse.overflowed = false;
    return overflowed ? DI_BUFFEROVERFLOW : DI_OK;
}

HRESULT Device::GetDeviceInfo(InstanceGuid& out) const
{
    if (!Exists(m_guid))
        return DIERR_DEVICENOTREG;
    out = m_guid;
    return DI_OK;
}

void Device::Release()
{
    StandInState& state = State();
    // The pointer has to leave the list before the delete, or IsAcquired would follow it into
    // freed memory.
    for (std::size_t i = 0; i < state.devices.size(); ++i)
        if (state.devices[i] == this)
        {
            state.devices.erase(state.devices.begin() + std::ptrdiff_t(i));
            break;
        }
    --state.live;
    delete this;
}

HRESULT Interface::EnumDevices(std::uint32_t deviceClass, EnumCallback callback, void* context)
{
    const StandInState& state = State();
    const std::size_t count = deviceClass == DI8DEVCLASS_KEYBOARD   ? state.keyboards.size()
                              : deviceClass == DI8DEVCLASS_POINTER  ? state.mice.size()
                              : deviceClass == DI8DEVCLASS_GAMECTRL ? state.gameControllersConnected.size()
                                                                    : 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const InstanceGuid guid{deviceClass, i};
        // Unplugged devices are skipped but keep their index: with keyboard 0 unplugged, the
        // callback first sees index 1. A false from the callback ends the walk, and the result is
        // still DI_OK.
        if (IsConnectedGuid(guid) && !callback(guid, context))
            break;
    }
    return DI_OK;
}

HRESULT Interface::CreateDevice(const InstanceGuid& guid, Device** out)
{
    *out = nullptr;
    if (Fails(DirectInputStandIn::Call::CreateDevice))
        return E_FAIL;
    // Existing is enough: a device can be created while unplugged, and its Acquire then answers
    // DIERR_UNPLUGGED.
    if (!Exists(guid))
        return DIERR_DEVICENOTREG;
    *out = new Device(guid);
    State().devices.push_back(*out);
    ++State().live;
    return DI_OK;
}

HRESULT Interface::GetDeviceStatus(const InstanceGuid& guid)
{
    if (Fails(DirectInputStandIn::Call::GetDeviceStatus))
        return E_FAIL;
    // An index that does not exist also counts as unplugged here.
    return IsConnectedGuid(guid) ? DI_OK : DIERR_UNPLUGGED;
}

void Interface::Release()
{
    --State().live;
    delete this;
}

HRESULT DirectInput8Create(std::uint32_t version, Interface** out)
{
    *out = nullptr;
    // Checked before Fails, so a wrong version does not use up an owed failure.
    if (version != 0x0800)
        return DIERR_INVALIDPARAM;
    if (Fails(DirectInputStandIn::Call::Create))
        return E_FAIL;
    *out = new Interface();
    ++State().live;
    return DI_OK;
}
} // namespace Platform::DirectInput

namespace Platform::DirectInputStandIn
{
using namespace Platform::DirectInput;

// Gives fresh devices, all plugged in, with keys up and queues empty; the key watcher is not told
// of keys that go up this way. Live objects, the device list and the mouse sequence carry on, so
// devices created earlier are still counted.
void Reset(std::uint32_t keyboards, std::uint32_t mice, std::uint32_t gameControllers)
{
    StandInState& state = State();
    state.keyboards.assign(keyboards, KeyboardState());
    state.mice.assign(mice, MouseState());
    state.gameControllersConnected.assign(gameControllers, true);
    std::memset(state.failures, 0, sizeof(state.failures));
    state.inputLostAnswers = 0;
}

void FailCalls(Call call, std::uint32_t times)
{
    State().failures[std::size_t(call)] = times;
}

// Replaces the number still owed rather than adding to it; 0 cancels it.
void LoseInput(std::uint32_t keyboard, std::uint32_t times)
{
    if (keyboard < State().keyboards.size())
        State().keyboards[keyboard].inputLost = times;
}

std::uint32_t GetInputLostAnswers()
{
    return State().inputLostAnswers;
}

void SetKey(std::uint32_t keyboard, std::uint32_t keyCode, bool down)
{
    if (keyboard >= State().keyboards.size() || keyCode >= 256)
        return;
    std::uint8_t& key = State().keyboards[keyboard].keys[keyCode];
    // The watcher hears changes only: a repeated key-down writes 0x80 again and stays silent. It
    // is called after the byte is stored, so it can already read the new state, and it is not told
    // which keyboard it was.
    const bool changed = (key != 0) != down;
    key = down ? 0x80 : 0;
    if (changed && s_keyWatcher != nullptr)
        s_keyWatcher(keyCode, down);
}

void SetKeyWatcher(KeyWatcher watcher)
{
    s_keyWatcher = watcher;
}

void QueueMouseEntry(std::uint32_t mouse, std::uint32_t offset, std::int32_t value)
{
    StandInState& state = State();
    if (mouse >= state.mice.size())
        return;
    MouseState& target = state.mice[mouse];
    // A full queue keeps its old entries and drops the new one, which takes no sequence number.
    if (target.entries.size() >= kMouseBufferEntries)
    {
        target.overflowed = true;
        return;
    }
    DIDEVICEOBJECTDATA entry;
    entry.dwOfs = offset;
    // Negative movement travels as its two's complement: -3 becomes 0xFFFFFFFD, and the reader
    // casts it back to signed.
    entry.dwData = std::uint32_t(value);
    // One sequence runs across all mice, so entries from different mice can be put in order.
    entry.dwSequence = ++state.sequence;
    target.entries.push_back(entry);
}

void SetConnected(std::uint32_t deviceClass, std::uint32_t index, bool connected)
{
    StandInState& state = State();
    if (deviceClass == DI8DEVCLASS_KEYBOARD && index < state.keyboards.size())
        state.keyboards[index].connected = connected;
    else if (deviceClass == DI8DEVCLASS_POINTER && index < state.mice.size())
        state.mice[index].connected = connected;
    else if (deviceClass == DI8DEVCLASS_GAMECTRL && index < state.gameControllersConnected.size())
        state.gameControllersConnected[index] = connected;
}

std::uint32_t GetLiveObjects()
{
    return State().live;
}

// Several devices may share a class and index; one acquired among them is enough. An unplugged
// device still counts until Unacquire or Release.
bool IsAcquired(std::uint32_t deviceClass, std::uint32_t index)
{
    for (const Device* device : State().devices)
    {
        const InstanceGuid guid = device->GetGuid();
        if (guid.deviceClass == deviceClass && guid.index == index && device->IsAcquired())
            return true;
    }
    return false;
}

// Returns 0 for a key without a code, which FeedSdlEvent takes as nothing to send.
std::uint32_t KeyCodeForSdlScancode(std::uint32_t scancode)
{
    // Letters in SDL's order A..Z, then 1..9, 0.
    static const std::uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                              49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    struct Pair
    {
        std::uint32_t sdl;
        std::uint8_t code;
    };
    // Searched in order, for keys whose codes do not run in step with SDL's; F11 and F12 are here
    // because 87 and 88 do not follow F10's 68.
    static const Pair kOthers[] = {
        {SDL_SCANCODE_RETURN, 28},    {SDL_SCANCODE_ESCAPE, 1},        {SDL_SCANCODE_BACKSPACE, 14},
        {SDL_SCANCODE_TAB, 15},       {SDL_SCANCODE_SPACE, 57},        {SDL_SCANCODE_MINUS, 12},
        {SDL_SCANCODE_EQUALS, 13},    {SDL_SCANCODE_LEFTBRACKET, 26},  {SDL_SCANCODE_RIGHTBRACKET, 27},
        {SDL_SCANCODE_BACKSLASH, 43}, {SDL_SCANCODE_SEMICOLON, 39},    {SDL_SCANCODE_APOSTROPHE, 40},
        {SDL_SCANCODE_GRAVE, 41},     {SDL_SCANCODE_COMMA, 51},        {SDL_SCANCODE_PERIOD, 52},
        {SDL_SCANCODE_SLASH, 53},     {SDL_SCANCODE_CAPSLOCK, 58},     {SDL_SCANCODE_F11, 87},
        {SDL_SCANCODE_F12, 88},       {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_SCROLLLOCK, 70},
        {SDL_SCANCODE_PAUSE, 197},    {SDL_SCANCODE_INSERT, 210},      {SDL_SCANCODE_HOME, 199},
        {SDL_SCANCODE_PAGEUP, 201},   {SDL_SCANCODE_DELETE, 211},      {SDL_SCANCODE_END, 207},
        {SDL_SCANCODE_PAGEDOWN, 209}, {SDL_SCANCODE_RIGHT, 205},       {SDL_SCANCODE_LEFT, 203},
        {SDL_SCANCODE_DOWN, 208},     {SDL_SCANCODE_UP, 200},          {SDL_SCANCODE_NUMLOCKCLEAR, 69},
        {SDL_SCANCODE_KP_DIVIDE, 181}, {SDL_SCANCODE_KP_MULTIPLY, 55}, {SDL_SCANCODE_KP_MINUS, 74},
        {SDL_SCANCODE_KP_PLUS, 78},   {SDL_SCANCODE_KP_ENTER, 156},    {SDL_SCANCODE_KP_1, 79},
        {SDL_SCANCODE_KP_2, 80},      {SDL_SCANCODE_KP_3, 81},         {SDL_SCANCODE_KP_4, 75},
        {SDL_SCANCODE_KP_5, 76},      {SDL_SCANCODE_KP_6, 77},         {SDL_SCANCODE_KP_7, 71},
        {SDL_SCANCODE_KP_8, 72},      {SDL_SCANCODE_KP_9, 73},         {SDL_SCANCODE_KP_0, 82},
        {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_NONUSBACKSLASH, 86}, {SDL_SCANCODE_LCTRL, 29},
        {SDL_SCANCODE_LSHIFT, 42},    {SDL_SCANCODE_LALT, 56},         {SDL_SCANCODE_LGUI, 219},
        {SDL_SCANCODE_RCTRL, 157},    {SDL_SCANCODE_RSHIFT, 54},       {SDL_SCANCODE_RALT, 184},
        {SDL_SCANCODE_RGUI, 220},     {SDL_SCANCODE_APPLICATION, 221},
    };
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return kLetters[scancode - SDL_SCANCODE_A];
    // SDL places 0 after 9, so the range is unbroken: 1 gives 2, 9 gives 10 and 0 gives 11.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0)
        return 2 + (scancode - SDL_SCANCODE_1);
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
        return 59 + (scancode - SDL_SCANCODE_F1);
    for (const Pair& pair : kOthers)
        if (pair.sdl == scancode)
            return pair.code;
    return 0;
}

// Everything goes to keyboard 0 and mouse 0; if Reset made none, SetKey and QueueMouseEntry drop
// it.
void FeedSdlEvent(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (std::uint32_t code = KeyCodeForSdlScancode(std::uint32_t(event.key.keysym.scancode)))
            SetKey(0, code, event.type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEMOTION:
        // Each axis is an entry of its own, so a diagonal move queues two; an axis that did not
        // move takes no room in the queue.
        if (event.motion.xrel != 0)
            QueueMouseEntry(0, DIMOFS_X, event.motion.xrel);
        if (event.motion.yrel != 0)
            QueueMouseEntry(0, DIMOFS_Y, event.motion.yrel);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        // SDL numbers left, middle, right, X1, X2; the device numbers left, right, middle, ...
        static const std::uint8_t kButtons[5] = {0, 2, 1, 3, 4};
        // The range check keeps the table index valid; further buttons are ignored. SDL's right
        // button, 3, reads kButtons[2] and goes out as button 1.
        if (event.button.button >= 1 && event.button.button <= 5)
            QueueMouseEntry(0, DIMOFS_BUTTON0 + kButtons[event.button.button - 1],
                            event.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0);
        break;
    }
    case SDL_MOUSEWHEEL:
        // Scaled by 120 a step: two steps back, y = -2, queue -240.
        if (event.wheel.y != 0)
            QueueMouseEntry(0, DIMOFS_Z, event.wheel.y * 120);
        break;
    default:
        break;
    }
}
} // namespace Platform::DirectInputStandIn
