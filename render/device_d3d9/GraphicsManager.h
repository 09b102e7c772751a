#pragma once

#include "core/Types.h"

struct WindowRecord;

// The graphics manager over the software device: holds the device's presentation settings
// (size, flags, the window it presents to) and answers whether the device is usable. The
// device keeps no pixels yet; the renderer records what each frame would draw.
class GraphicsManager final
{
public:
    static constexpr u32 kFlagVSync = 0x1;
    static constexpr u32 kFlagFullScreen = 0x4;

    // Creates the device for the window; in full screen the device takes the display's size,
    // which is written back.
    GraphicsManager(s32& width, s32& height, u32 displayFlags, WindowRecord* window);
    ~GraphicsManager();
    GraphicsManager(const GraphicsManager&) = delete;
    GraphicsManager& operator=(const GraphicsManager&) = delete;

    // The one manager while it exists, else null.
    static GraphicsManager* Get() { return s_instance; }

    bool IsFullScreen() const { return (m_flags & kFlagFullScreen) != 0; }
    // True when the device is usable; a lost device is reset first.
    bool TestAndReset();
    void FreeFonts() { m_fontCount = 0; }

    s32 GetRenderWidth() const { return m_width; }
    s32 GetRenderHeight() const { return m_height; }
    u32 GetFlags() const { return m_flags; }
    WindowRecord* GetWindow() const { return m_window; }
    // Marks the device lost, as a full-screen switch away from the program would.
    void SetLost() { m_lost = true; }

private:
    static GraphicsManager* s_instance;

    s32 m_width;
    s32 m_height;
    u32 m_flags;
    WindowRecord* m_window;
    u32 m_fontCount = 0;
    bool m_lost = false;
};

// The head-mounted display adapter that does nothing: no display is attached.
class NullVRAdapter final
{
public:
    void Update() {}
};

// Registers the device layer with the application frame.
void RegisterGraphicsLayer();
