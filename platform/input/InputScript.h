#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The scripted input of a whole-program check: a text file of timed events that the input
// stand-in plays as the main world's simulated time passes. One event per line:
//   <seconds> key <key code> <0|1>        key up or down on keyboard 0
//   <seconds> mouse <code> <value>         0 x motion, 1 y motion, 2 wheel, 3-7 buttons 0-4 (0|1)
//   <seconds> pad <code> <value>           0-20 controller buttons (0|1), 100-105 axes (-32768..32767)
// Blank lines and lines starting with '#' are skipped; a malformed line is logged and skipped.
// Pad events go to an SDL virtual controller that the player attaches on its first pad event.
namespace Platform::InputScript
{
struct Event
{
    double time = 0.0;
    enum class Device
    {
        Key,
        Mouse,
        Pad,
    } device = Device::Key;
    std::int32_t code = 0;
    std::int32_t value = 0;
};

// Attaches an SDL virtual joystick laid out as a game controller (every standard button and
// axis); answers SDL's device index, or -1.
int AttachVirtualController(const char* name);

// Parses the text; malformed lines are logged (with their line number) and counted.
std::vector<Event> Parse(const std::string& text, std::uint32_t* malformed = nullptr);

// Loads the file the environment variable QUILL_INPUT_SCRIPT names, when it is set; true when a
// script is active. Called once at input start-up.
bool LoadFromEnvironment();
// Starts a script from text (tests).
void Start(const std::string& text);
bool IsActive();
// Plays every event up to the simulated time, in time order (file order within one time).
void Advance(double seconds);
// Detaches the virtual controller and forgets the script.
void Stop();
} // namespace Platform::InputScript
