#pragma once

#include "input/Input.h"
#include "input/InputDeviceList.h"
#include "platform/input/DirectInput.h"
#include "resources/File.h"
#include "tests/resources/TempFolder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// A fresh device list over the scripted devices (one keyboard, one mouse unless told), a clock
// the test moves, and every event recorded.
class InputFixture : public ::testing::Test
{
public:
    static inline std::vector<InputEvent> s_events;
    static inline double s_now = 0.0;

protected:
    void StartDevices(bool mice = true, u32 keyboards = 1, u32 mouseCount = 1)
    {
        Platform::DirectInputStandIn::Reset(keyboards, mouseCount);
        s_events.clear();
        s_now = 0.0;
        InputDeviceList& list = InputDeviceList::Get();
        list.SetClock([] { return s_now; });
        list.SetCallback([](const InputEvent& event) { s_events.push_back(event); });
        list.Init(nullptr, mice);
        Input::Get().Start();
    }
    void SetUp() override
    {
        // The user's mapping file is created under the test's own folder.
        static const TempFolder s_userRoot;
        File::SetRoot(File::kUserRoot, s_userRoot.Path().c_str());
        StartDevices();
    }
    void TearDown() override
    {
        Input::Get().Shutdown();
        InputDeviceList::Get().Shutdown();
        InputDeviceList::Get().SetCallback(nullptr);
        InputDeviceList::Get().SetClock(nullptr);
    }
    // The main loop's drain of SDL's events into the device list, then a frame.
    void PadFrame()
    {
        SDL_JoystickUpdate();
        SDL_Event event;
        while (SDL_PollEvent(&event))
            InputDeviceList::Get().HandleSDLEvent(event);
        Frame();
    }
    // One application frame: the device poll with updates, then the input manager.
    void Frame(float dt = 1.0f / 60.0f)
    {
        s_now += dt;
        InputDeviceList::Get().Poll(dt, true);
        Input::Get().Update(dt);
    }
};
