#include "input/InputLayer.h"

#include "app/AppLayers.h"
#include "app/LWApp.h"
#include "input/Input.h"
#include "input/InputDeviceList.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CameraSettings.h"
#include "platform/input/DirectInput.h"

namespace
{
class InputLayer final : public AppInputLayer
{
public:
    void QueueKeyEvent(const AppKeyEvent& event) override
    {
        KeyMessage message;
        message.scanCode = event.scanCode;
        message.down = event.pressed;
        message.alt = event.system;
        message.shift = event.shift;
        message.control = event.control;
        Input::Get().QueueKeyMessage(message);
    }
    void ReadWindowMessage(u32 message, u64 wParam, s64 lParam) override
    {
        InputDeviceList::Get().HandleWindowMouseMessage(message, wParam, lParam);
    }
    void ReadSdlEvent(const SDL_Event& event) override
    {
        Platform::DirectInputStandIn::FeedSdlEvent(event);
        InputDeviceList::Get().HandleSDLEvent(event);
    }
    void InitKeyTables() override { RegisterInputEnums(); }
    void InitDevices(bool mice) override
    {
        const LWApp* app = LWApp::Get();
        InputDeviceList::Get().Init(app && app->window ? app->window->window : nullptr, mice);
        Input::Get().Start();
    }
    void Update(float dt) override
    {
        InputDeviceList::Get().Poll(dt, true);
        Input::Get().Update(dt);
    }
    void StopAllRumble() override { Input::Get().StopAllRumble(); }
    void SetRumbleAllowed(bool allowed) override { Input::Get().SetRumbleAllowed(allowed); }
    bool CreateCameraManager() override
    {
        CameraManager::Get().Shutdown(); // a fresh manager: no sets, no cutscene camera
        RegisterCameraEnums();
        return true;
    }
    void SetMouseCaptured(bool captured) override { InputDeviceList::Get().CaptureMouse(captured); }
    void ReleaseDevices() override
    {
        CameraManager::Get().Shutdown();
        Input::Get().Shutdown();
        InputDeviceList::Get().Shutdown();
    }
};
} // namespace

void RegisterInputLayer()
{
    static InputLayer s_layer;
    AppLayers::Get().input = &s_layer;
}
