/*
 * Turns script text into timed events and feeds them to keyboard 0, mouse 0 and a virtual game
 * controller. Start parses the text, sorts the events by time and keeps them in one static Player;
 * each Advance then plays those that have come due, and Stop clears the Player again.
 * LoadFromEnvironment is a second way in that reads a file and hands its text to Start. Values are
 * checked once, while parsing, so Play relies on codes and ranges that Recognised has accepted.
 */
#include "platform/input/InputScript.h"

#include "platform/PlatformWindow.h"
#include "platform/input/DirectInput.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace Platform::InputScript
{
namespace
{
// next is the index of the first event not yet played; padInstance stays -1 while no controller is
// open.
struct Player
{
    std::vector<Event> events;
    std::size_t next = 0;
    bool active = false;
    SDL_JoystickID padInstance = -1;
    SDL_Joystick* pad = nullptr;
};

Player& State()
{
    static Player s_player;
    return s_player;
}

bool IsSwitch(std::int32_t value)
{
    return value == 0 || value == 1;
}

// Codes and values the player can play: an unknown code or an out-of-range value makes the line
// malformed rather than a silent no-op (or an axis value wrapped to the other side).
bool Recognised(const Event& event)
{
    switch (event.device)
    {
    case Event::Device::Key:
        return event.code > 0 && event.code < 256 && IsSwitch(event.value);
    case Event::Device::Mouse:
        return event.code >= 0 && event.code <= 7 && (event.code <= 2 || IsSwitch(event.value));
    case Event::Device::Pad:
        if (event.code >= 0 && event.code < SDL_CONTROLLER_BUTTON_MAX)
            return IsSwitch(event.value);
        // The range is that of Sint16, to which Play casts the value: 40000 would arrive as
        // -25536.
        return event.code >= 100 && event.code < 100 + SDL_CONTROLLER_AXIS_MAX && event.value >= -32768 &&
               event.value <= 32767;
    }
    return false;
}

// Reads time, device, code and value: "1.5 key 30 1" gives time 1.5, Key, code 30, value 1. On
// false, out may be partly filled, so the caller has to discard it.
bool ParseLine(const std::string& line, Event& out)
{
    std::istringstream in(line);
    std::string device;
    if (!(in >> out.time >> device >> out.code >> out.value) || out.time < 0.0)
        return false;
    // A fifth field spoils the line; a trailing carriage return is whitespace and does not.
    std::string rest;
    if (in >> rest)
        return false;
    if (device == "key")
        out.device = Event::Device::Key;
    else if (device == "mouse")
        out.device = Event::Device::Mouse;
    else if (device == "pad")
        out.device = Event::Device::Pad;
    else
        return false;
    return Recognised(out);
}

bool AttachPad(Player& player)
{
    if (player.pad)
        return true;
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    const int index = AttachVirtualController("Scripted Pad");
    if (index < 0)
        return false;
    player.pad = SDL_JoystickOpen(index);
    // Kept because the device index can change later, while the instance id does not; Stop looks
    // the pad up by it.
    player.padInstance = player.pad ? SDL_JoystickInstanceID(player.pad) : -1;
    return player.pad != nullptr;
}

void Play(Player& player, const Event& event)
{
    using namespace Platform::DirectInput;
    switch (event.device)
    {
    case Event::Device::Key:
        // A typed key reaches both the keyboard's state and the window, as the system's does.
        DirectInputStandIn::SetKey(0, std::uint32_t(event.code), event.value != 0);
        (void)Platform::PostKeyMessage(std::uint32_t(event.code), event.value != 0);
        break;
    case Event::Device::Mouse:
        // Button codes are shifted onto the format's offsets: code 5 becomes DIMOFS_BUTTON0 + 2 =
        // 14, and a press is sent as 0x80 because bit 7 holds the button state.
        if (event.code == 0)
            DirectInputStandIn::QueueMouseEntry(0, DIMOFS_X, event.value);
        else if (event.code == 1)
            DirectInputStandIn::QueueMouseEntry(0, DIMOFS_Y, event.value);
        else if (event.code == 2)
            DirectInputStandIn::QueueMouseEntry(0, DIMOFS_Z, event.value);
        else if (event.code >= 3 && event.code <= 7)
            DirectInputStandIn::QueueMouseEntry(0, DIMOFS_BUTTON0 + std::uint32_t(event.code - 3),
                                                event.value ? 0x80 : 0);
        break;
    case Event::Device::Pad:
        if (!AttachPad(player))
        {
            std::fprintf(stderr, "input script: no virtual pad: %s\n", SDL_GetError());
            break;
        }
        if (event.code >= 0 && event.code < SDL_CONTROLLER_BUTTON_MAX)
            SDL_JoystickSetVirtualButton(player.pad, event.code, event.value ? 1 : 0);
        else if (event.code >= 100 && event.code < 100 + SDL_CONTROLLER_AXIS_MAX)
            SDL_JoystickSetVirtualAxis(player.pad, event.code - 100, Sint16(event.value));
        break;
    }
}
} // namespace

int AttachVirtualController(const char* name)
{
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // One bit per axis from bit 0 up: six axes give (1 << 6) - 1 = 0x3F.
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

std::vector<Event> Parse(const std::string& text, std::uint32_t* malformed)
{
    std::vector<Event> events;
    std::uint32_t bad = 0;
    std::istringstream in(text);
    std::string line;
    // number counts blank and comment lines too, so the logged number is the one an editor shows.
    for (std::uint32_t number = 1; std::getline(in, line); ++number)
    {
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        Event event;
        if (ParseLine(line, event))
            events.push_back(event);
        else
        {
            ++bad;
            std::fprintf(stderr, "input script: line %u is malformed and skipped: %s\n", number, line.c_str());
        }
    }
    if (malformed)
        *malformed = bad;
    return events;
}

void Start(const std::string& text)
{
    // Closes a former script's pad and empties the Player before the new events go in; doing it
    // later would wipe them.
    Stop();
    Player& player = State();
    player.events = Parse(text);
    // Events play at their times; lines of one time keep the file's order.
    std::stable_sort(player.events.begin(), player.events.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
    player.next = 0;
    player.active = true;
}

bool LoadFromEnvironment()
{
    const char* path = std::getenv("QUILL_INPUT_SCRIPT");
    if (!path || !*path)
        return false;
    // A file that opens but cannot be read (a folder, say) is refused too: an empty script would
    // run the program on no input at all without a word.
    std::FILE* file = std::fopen(path, "rb");
    std::string text;
    bool read = file != nullptr;
    if (file)
    {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
            text.append(buffer, got);
        // fread returns 0 at the end and on an error alike; ferror tells them apart and must be
        // asked before fclose.
        read = std::ferror(file) == 0;
        std::fclose(file);
    }
    if (!read)
    {
        std::fprintf(stderr, "input script: cannot read %s\n", path);
        return false;
    }
    Start(text);
    return true;
}

// Stays true after the last event has played, until Stop.
bool IsActive()
{
    return State().active;
}

// seconds is an absolute time, not a step. With events at 0.5, 1.0, 1.0 and 2.0, Advance(1.0)
// plays three and leaves next at 3; calling it again with 1.0 plays nothing.
void Advance(double seconds)
{
    Player& player = State();
    while (player.active && player.next < player.events.size() && player.events[player.next].time <= seconds)
        Play(player, player.events[player.next++]);
}

// May be called with nothing started: pad is then null and padInstance -1, so both steps are
// passed over.
void Stop()
{
    Player& player = State();
    if (player.pad)
        SDL_JoystickClose(player.pad);
    // Devices are renumbered as others come and go: find the pad's index now.
    for (int index = 0; player.padInstance >= 0 && index < SDL_NumJoysticks(); ++index)
        if (SDL_JoystickGetDeviceInstanceID(index) == player.padInstance)
        {
            SDL_JoystickDetachVirtual(index);
            break;
        }
    player = Player();
}
} // namespace Platform::InputScript
