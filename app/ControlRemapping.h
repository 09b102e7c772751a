#pragma once

#include "core/String.h"
#include "core/Types.h"

class AppFlashLayer;
class AppInputLayer;
struct AppInputEvent;

// A player's bindings as 70 words, each after the first the physical input bound to one logical
// input: word 0 the device index (the remapping never writes it), word 1 the analog input, words
// 2 to 53 the 52 buttons, and from word 54 four words per stick in the order up, down, left,
// right.
struct BindingWords
{
    static constexpr u32 kCount = 70;
    static constexpr u32 kAnalogWord = 1;
    static constexpr u32 kButtonWord = 2;
    static constexpr u32 kButtonCount = 52;
    static constexpr u32 kStickWord = 54;
    static constexpr u32 kStickCount = 4;
    static constexpr s32 kAllDirections = 4;

    s32 words[kCount] = {};

    // Each false, writing nothing, for an index outside its inputs.
    bool SetButton(s32 button, s32 physical);
    bool SetAnalog(s32 analog, s32 physical);
    // Direction 0 to 3, or kAllDirections for the stick's four words.
    bool SetStick(s32 stick, s32 direction, s32 physical);
};

// The application's control remapping: the working copy of the bindings while the controls
// screen is open, the device configuration it came from, whether a key press may switch the active
// device meanwhile, and a pending capture that binds the next input of one device type. Main
// thread only.
class ControlRemapping
{
public:
    struct Capture
    {
        bool active = false;
        s32 deviceType = -1;
        s32 button = -1;
        s32 analog = -1;
        s32 stick = -1;
        s32 direction = -1; // 0 to 3, or BindingWords::kAllDirections
    };

    // Binds the next input of the device type to the targets that are not -1; notifyMovie names
    // the movie told "g_bRemappedControl" once it is bound (none when empty).
    void StartCapture(s32 deviceType, s32 button, s32 analog, s32 stick, s32 direction, const char* notifyMovie);
    // The input-event step of the capture: a pressed input of the captured device type (or any
    // event of a device without press state) goes into each target that accepts it, the working
    // bindings are published, the movie hears of it and the capture ends. True when it took the
    // event.
    bool OnInputEvent(const AppInputEvent& event, AppInputLayer& input, AppFlashLayer* flash);

    const Capture& GetCapture() const { return m_capture; }

    BindingWords working;
    s32 configuration = -1; // the device whose bindings are being remapped, -1 for none
    bool switchingAllowed = true;

private:
    Capture m_capture;
    String m_notifyMovie;
};
