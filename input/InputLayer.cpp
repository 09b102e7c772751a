/*
 * Connects the application frame's input calls to the device list, the input manager and the
 * camera manager through a single AppInputLayer object. Device events arrive in ForwardEvent,
 * which gives the application's handler a reduced copy. While that handler runs, s_forwarding
 * keeps the original event within reach, so the handler can call back to offer it to the free
 * camera or to assign its device. Update drives the frame in a fixed order, and ReleaseDevices
 * undoes InitDevices in reverse. RegisterInputLayer installs the object together with the script
 * functions, script constants and resource type that belong to it.
 */
#include "input/InputLayer.h"

#include "app/AppLayers.h"
#include "app/GameApp.h"
#include "app/LWApp.h"
#include "app/script/ScriptLibraries.h"
#include "core/Log.h"
#include "input/Input.h"
#include "input/InputDeviceList.h"
#include "input/InputIds.h"
#include "input/InputScriptFunctions.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CameraSettings.h"
#include "input/camera/CoDebugCameraController.h"
#include "input/config/InputAliases.h"
#include "input/config/InputBindings.h"
#include "input/control/CoController.h"
#include "platform/input/DirectInput.h"
#include "platform/input/InputScript.h"
#include "sim/Entity.h"


namespace
{
// The object has no state of its own: the handler and the event being forwarded are static,
// because ForwardEvent goes to the device list as a plain function pointer with no object to reach
// them through.
class InputLayer final : public AppInputLayer
{
public:
    void SetEventHandler(EventHandler handler) override
    {
        // Stored before the callback is installed, so the first event already finds its handler. A
        // null handler removes the callback as well, and events then stop at the device list.
        s_handler = handler;
        InputDeviceList::Get().SetCallback(handler != nullptr ? &ForwardEvent : nullptr);
    }
    void RaiseTextCapture() override { Input::Get().AddKeyboardCapture(); }
    void LowerTextCapture() override { Input::Get().ReleaseKeyboardCapture(); }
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
        if (!Platform::InputScript::IsActive()) // scripted runs take no input from the window
            Platform::DirectInputStandIn::FeedSdlEvent(event);
        InputDeviceList::Get().HandleSDLEvent(event);
    }
    void InitKeyTables() override { RegisterInputEnums(); }
    void InitDevices(bool mice) override
    {
        const LWApp* app = LWApp::Get();
        // Demo mode writes nothing to the user folder.
        const GameApp* game = dynamic_cast<const GameApp*>(app);
        // The cast gives null when there is no application or it is not a GameApp, and the last
        // argument is then true. It is false only for a GameApp whose demoMode is set.
        InputDeviceList::Get().Init(app && app->window ? app->window->window : nullptr, mice,
                                    game == nullptr || !game->GetSettings().demoMode);
        Input::Get().Start();
        Platform::InputScript::LoadFromEnvironment();
        // The data's names of the logical inputs serve the whole run.
        const InputAliases* aliases = InputAliases::Load(InputAliases::kResourceName);
        // A failed load does not stop the start-up: null is set, the log line becomes a warning,
        // and GetRemappableInputs adds nothing while there are no aliases.
        Input::Get().SetAliases(aliases);
        Log::Get().Printf(kLogAlways, aliases ? kLogTrace : kLogWarning, "Start-up: input aliases \"%s\" %s",
                          InputAliases::kResourceName, aliases ? "loaded" : "not available");
    }
    // The scripted input of a whole-program check plays on the main world's simulated clock, so
    // a slow build sees the same input at the same ticks.
    static void PlayInputScript()
    {
        if (!Platform::InputScript::IsActive())
            return;
        const AppSimulationLayer* simulation = AppLayers::Get().simulation;
        // Without a simulation layer the count is -1 and the script does not move. Otherwise it
        // receives the total time since tick 0, not a frame's delta: 120 ticks of a 0.02 s step
        // give 2.4 s, however long the frames took.
        const s32 ticks = simulation ? simulation->GetMainWorldTickCount() : -1;
        if (ticks >= 0)
            Platform::InputScript::Advance(double(ticks) * double(LWApp::GetStepPeriod()));
    }
    void Update(float dt) override
    {
        // The order matters: scripted input moves forward first so that this frame's poll can pick
        // it up, and Input updates last, on what the poll delivered.
        PlayInputScript();
        InputDeviceList::Get().Poll(dt, true);
        Input::Get().Update(dt);
    }
    bool CreateFreeCamera(const vec3& position, const vec3& target) override
    {
        return CameraManager::Get().CreateFreeCamera(position, target);
    }
    void DestroyFreeCamera() override { CameraManager::Get().DestroyFreeCamera(); }
    bool HasFreeCamera() const override { return CameraManager::Get().GetFreeCamera() != nullptr; }
    void SetFreeCameraInversion(bool horizontal, bool vertical) override
    {
        CameraManager::Get().SetFreeCameraInversion(horizontal, vertical);
    }
    void SetFreeCameraViewport(u32 width, u32 height) override
    {
        CameraManager::Get().SetFreeCameraViewport(width, height);
    }
    // The device layer's own event, which the application's handler is offering around now: it
    // carries the mouse's motion that the application's copy leaves out.
    bool OfferToFreeCamera(const AppInputEvent&) override
    {
        Entity* camera = CameraManager::Get().GetFreeCamera();
        CoDebugCameraController* controller =
            camera != nullptr ? camera->GetComponent<CoDebugCameraController>() : nullptr;
        // False when there is no free camera, when its entity lacks the controller component, or
        // when no event is being forwarded, so a call from outside the handler has no effect. The
        // parameter goes unused because the original event is read instead.
        return controller != nullptr && s_forwarding != nullptr && controller->HandleInputEvent(*s_forwarding);
    }
    bool AssignEventDevice() override
    {
        // Works only from inside the event handler; at other times there is no event to tell which
        // device is meant.
        if (s_forwarding == nullptr)
            return false;
        // The kind and the id together pick the device. It may no longer be found, hence the null
        // test before assigning it.
        const PhysicalInputDevice* device =
            InputDeviceList::Get().FindById(s_forwarding->DeviceKind, s_forwarding->DeviceId, nullptr, nullptr);
        return device != nullptr && Input::Get().AssignDevice(*device);
    }
    s32 GetActiveDevice() const override { return Input::Get().GetActiveSlot(); }
    s32 GetDeviceType(s32 device) const override
    {
        const InputSlot* slot = Input::Get().GetSlot(device);
        return slot != nullptr ? slot->DeviceKind : kDEVICE_Invalid;
    }
    void ReadBindings(s32 device, BindingWords& out) const override
    {
        // A device number without a slot yields the words of a default-constructed
        // ControllerConfig, so out is filled in either case.
        const InputSlot* slot = Input::Get().GetSlot(device);
        (slot != nullptr ? slot->Config : ControllerConfig()).ToWords(out);
    }
    void GetRemappableInputs(RemappableKind kind, Array<RemappableInput>& out) const override
    {
        const InputAliases* aliases = Input::Get().GetAliases();
        if (aliases == nullptr)
            return;
        // Generic because the three alias lists are separate members whose element types may
        // differ. Entries are appended and out is not cleared first, so a caller that reuses the
        // array must empty it.
        const auto add = [&out](const auto& list)
        {
            for (const auto& alias : list)
                out.Add(RemappableInput{s32(alias.Input), alias.Text.GetCode(), alias.Order});
        };
        if (kind == kRemappableButton)
            add(aliases->ButtonInputAliases);
        else if (kind == kRemappableAnalog)
            add(aliases->AnalogInputAliases);
        else if (kind == kRemappableStick)
            add(aliases->StickInputAliases);
    }
    bool IsBindingAllowed(s32 physical, s32 direction) const override
    {
        // A negative direction means a button binding: (270, -1) goes to the button test, while
        // (270, 0) asks whether input 270 can serve direction 0 of a stick.
        return direction < 0 ? Input::IsButtonInputId(physical) : Input::IsStickInputId(physical, direction);
    }
    void PublishBindings(const BindingWords& bindings) override
    {
        // The words are unpacked into a local configuration that feeds the remapping; no slot's
        // Config is assigned here.
        ControllerConfig config;
        config.FromWords(bindings);
        Input::Remap(InputBindings::Get(), config, Input::Get().GetAliases());
    }
    void StopAllRumble() override { Input::Get().StopAllRumble(); }
    void SetRumbleAllowed(bool allowed) override { Input::Get().SetRumbleAllowed(allowed); }
    void SetScreenSize(u32 width, u32 height) override { CameraManager::Get().SetScreenSize(width, height); }
    bool CreateCameraManager() override
    {
        CameraManager::Get().Shutdown(); // a fresh manager: no sets, no cutscene camera
        RegisterCameraEnums();
        return true;
    }
    void BlockInputThisFrame() override { Input::Get().BlockThisFrame(); }
    void SetMouseCaptured(bool captured) override { InputDeviceList::Get().CaptureMouse(captured); }
    void ReleaseDevices() override
    {
        // Reverse of InitDevices: the script stops before Input shuts down, and the device list
        // goes last because Input is fed from it.
        CameraManager::Get().Shutdown();
        Platform::InputScript::Stop();
        Input::Get().Shutdown();
        InputDeviceList::Get().Shutdown();
    }

private:
    // Runs for each event of the device list while a handler is set. The event belongs to the
    // caller, so its address is kept only for the length of the handler call.
    static void ForwardEvent(const InputEvent& event)
    {
        if (s_handler == nullptr)
            return;
        AppInputEvent forwarded;
        forwarded.deviceKind = event.DeviceKind;
        forwarded.category = event.Category;
        forwarded.input = event.Input;
        forwarded.action = event.Action;
        forwarded.shift = event.Shift;
        forwarded.control = event.Control;
        forwarded.alt = event.Alt;
        // Only the kDEVICE_Keyboard kind is asked for a character; other kinds,
        // kDEVICE_SDLKeyboard among them, carry -1.
        forwarded.character = event.DeviceKind == kDEVICE_Keyboard ? Input::GetKeyCharacter(event) : -1;
        s_forwarding = &event;
        (void)s_handler(forwarded);
        // Cleared at once, since the pointer would otherwise outlive the event. OfferToFreeCamera
        // and AssignEventDevice take null as "no event in progress".
        s_forwarding = nullptr;
    }

    static inline EventHandler s_handler = nullptr;
    static inline const InputEvent* s_forwarding = nullptr;
};
} // namespace

void RegisterInputLayer()
{
    // Static because AppLayers keeps only its address, which must stay valid after this function
    // returns.
    static InputLayer s_layer;
    AppLayers::Get().input = &s_layer;
    CameraManager::RegisterScriptFunctions();
    CoControllerAgent::RegisterScriptFunctions();
    CoControllerPlayer::RegisterScriptFunctions();
    RegisterInputScriptFunctions();
    InstallInputScriptServices();
    Lua::SetInputConstantPublisher(&RegisterInputScriptGlobals);
    AppLayers::Get().AddTypeRegistration(&CameraSettings::RegisterResourceType);
}
