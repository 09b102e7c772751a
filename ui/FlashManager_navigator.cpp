#include "ui/FlashManager.h"

#include "core/Name.h"
#include "input/Input.h"
#include "input/InputDeviceList.h"
#include "input/Mouse.h"
#include "platform/flash/GFxPlayer.h"
#include "ui/flash/DUIMovie.h"
#include "ui/flash_render/FlashDevice.h"

// The navigator: the focus movie of a group hears the group's logical input as key events, and
// reads its analogue values from the "g_Navigator" variables; pointer movies hear the mouse.

namespace
{
// The logical button of each row and the key code the movie hears for it; the row is also the
// element of "g_Navigator.buttons" that carries the button's analogue value.
struct NavigatorButton
{
    s32 button;
    s32 keyCode;
};
constexpr NavigatorButton kNavigatorButtonTable[] = {
    {14, 65},  // kBI_Accept
    {15, 66},  // kBI_Cancel
    {16, 67},  // kBI_Use
    {18, 69},  // kBI_Journal
    {19, 68},  // kBI_Status
    {20, 80},  // kBI_Map
    {21, 81},  // kBI_Quests
    {22, 82},  // kBI_Costumes
    {23, 83},  // kBI_CreepyTreats
    {24, 70},  // kBI_Interact
    {25, 71},  // kBI_PailBash
    {26, 72},  // kBI_CostumePower
    {27, 73},  // kBI_ChangeCostume
    {28, 74},  // kBI_Boost
    {29, 75},  // kBI_TeamMemberAction1
    {30, 76},  // kBI_TeamMemberAction2
    {31, 77},  // kBI_TeamMemberAction3
    {46, 78},  // kBI_NextPage
    {47, 79},  // kBI_PrevPage
    {32, 97},  // kBI_UI_ItemSlot1 .. 9: the numeric pad's 1 to 9
    {33, 98},  {34, 99}, {35, 100}, {36, 101}, {37, 102}, {38, 103}, {39, 104}, {40, 105},
    {41, 96},  // kBI_UI_ItemSlot10: the numeric pad's 0
    {42, 49},  // kBI_UI_ItemSlot11 .. 14: the digits 1 to 4
    {43, 50},  {44, 51}, {45, 52},
    {6, 38},   // kBI_UI_DPadUp
    {7, 40},   // kBI_UI_DPadDown
    {8, 37},   // kBI_UI_DPadLeft
    {9, 39},   // kBI_UI_DPadRight
    {17, 35},  // kBI_Pause
};
static_assert(sizeof(kNavigatorButtonTable) / sizeof(kNavigatorButtonTable[0]) == 38);

constexpr s32 kDPadUp = 6;
constexpr s32 kDPadDown = 7;
constexpr s32 kDPadLeft = 8;
constexpr s32 kDPadRight = 9;
constexpr float kRepeatDelay = 0.5f;
constexpr float kRepeatRate = 4.0f;
constexpr float kPointerStickScale = 15.0f;

// The sticks a movie is fed, by slot of the player's record.
constexpr s32 kNavigatorStick = 0;
constexpr s32 kNavigatorRightStick = 1;

bool Repeats(float holdTime, float frameTime)
{
    return Input::ShouldRepeat(holdTime, frameTime, kRepeatDelay, kRepeatRate);
}

void Press(GFxMovieView& view, s32 keyCode, s32 charCode)
{
    (void)view.HandleEvent(GFxEvent::Key(GFxEvent::KeyDown, keyCode, charCode));
    (void)view.HandleEvent(GFxEvent::Key(GFxEvent::KeyUp, keyCode, charCode));
}

// A stick axis repeats as a pair of keys, one for each direction.
void PressAxis(GFxMovieView& view, float value, float holdTime, float frameTime, s32 negative, s32 positive)
{
    if (Repeats(holdTime, frameTime))
        Press(view, value < 0.0f ? negative : positive, 0);
}

Mouse* FirstMouse()
{
    InputDeviceList& devices = InputDeviceList::Get();
    for (u32 i = 0; i < devices.GetDeviceCount(); ++i)
    {
        PhysicalInputDevice* device = devices.GetDevice(i);
        if (device != nullptr && device->GetKindClass() == kDEVICE_Mouse)
            return static_cast<Mouse*>(device);
    }
    return nullptr;
}
} // namespace

void FlashManager::FeedNavigator(DUIMovieInstance& instance)
{
    GFxMovieView* view = instance.view != nullptr ? instance.view->view : nullptr;
    if (view == nullptr || instance.group < 0 || instance.group >= s32(kGroupCount))
        return;
    const PlayerInput& input = m_groupInput[instance.group];
    // 1: an input frame is fed once, however often the group steps.
    if (input.UpdateCount == instance.view->lastInputSequence)
        return;
    instance.view->lastInputSequence = input.UpdateCount;

    // 2
    static const Name s_buttons = Name::Intern("g_Navigator.buttons");
    const float frameTime = input.FrameTime;
    s32 row = 0;
    for (const NavigatorButton& entry : kNavigatorButtonTable)
    {
        const s32 b = entry.button;
        const bool pressed = (input.Down[b] != 0 && Repeats(input.HoldTime[b], frameTime)) || input.Pressed[b] != 0;
        if (pressed)
            Press(*view, entry.keyCode, entry.keyCode);
        instance.SetArrayElementNumber(s_buttons, row++, input.Value[b]);
    }

    // 3
    instance.FeedMouse();

    // 4-7: the sticks' directions repeat like buttons, unless the pointer drives the stick.
    const bool arrows = instance.arrowKeyMode != 0;
    const vec2 left = input.State.Sticks[kNavigatorStick];
    const vec2 right = input.State.Sticks[kNavigatorRightStick];
    const bool leftFromMouse = input.State.StickFromMouse[kNavigatorStick] != 0;
    const bool rightFromMouse = input.State.StickFromMouse[kNavigatorRightStick] != 0;
    if (!leftFromMouse)
    {
        const float* holds = input.StickHoldTimes[kNavigatorStick];
        PressAxis(*view, left.x, holds[0], frameTime, arrows ? 37 : 45, arrows ? 39 : 47);
        PressAxis(*view, left.y, holds[1], frameTime, arrows ? 40 : 48, arrows ? 38 : 46);
    }
    if (!rightFromMouse)
    {
        const float* holds = input.StickHoldTimes[kNavigatorRightStick];
        PressAxis(*view, right.x, holds[0], frameTime, 41, 43);
        PressAxis(*view, right.y, holds[1], frameTime, 44, 42);
    }

    // 8: in arrow-key mode the d-pad stands for the left stick.
    float x0 = left.x, y0 = left.y;
    float x1 = right.x, y1 = right.y;
    if (arrows)
    {
        if (input.Value[kDPadDown] > 0.3f)
            y0 = -1.0f;
        else if (input.Value[kDPadUp] > 0.3f)
            y0 = 1.0f;
        if (input.Value[kDPadLeft] > 0.3f)
            x0 = -1.0f;
        else if (input.Value[kDPadRight] > 0.3f)
            x0 = 1.0f;
    }

    // 9: the left stick's direction as held keys, every fed frame.
    if (x0 < 0.0f)
        (void)view->HandleEvent(GFxEvent::Key(GFxEvent::KeyDown, 49, 0));
    else if (x0 > 0.0f)
        (void)view->HandleEvent(GFxEvent::Key(GFxEvent::KeyDown, 50, 0));
    if (y0 < 0.0f)
        (void)view->HandleEvent(GFxEvent::Key(GFxEvent::KeyDown, 52, 0));
    else if (y0 > 0.0f)
        (void)view->HandleEvent(GFxEvent::Key(GFxEvent::KeyDown, 51, 0));

    // 10-11
    if (leftFromMouse)
    {
        x0 *= kPointerStickScale;
        y0 *= kPointerStickScale;
    }
    if (rightFromMouse)
    {
        x1 *= kPointerStickScale;
        y1 *= kPointerStickScale;
    }
    static const Name s_stickX = Name::Intern("g_Navigator.stick_x");
    static const Name s_stickY = Name::Intern("g_Navigator.stick_y");
    static const Name s_stickRightX = Name::Intern("g_Navigator.stick_rt_x");
    static const Name s_stickRightY = Name::Intern("g_Navigator.stick_rt_y");
    instance.SetVariableNumber(s_stickX, x0);
    instance.SetVariableNumber(s_stickY, y0);
    instance.SetVariableNumber(s_stickRightX, x1);
    instance.SetVariableNumber(s_stickRightY, y1);
}

void DUIMovieInstance::FeedMouse()
{
    GFxMovieView* movie = view != nullptr ? view->view : nullptr;
    const Mouse* mouse = mouseInput != 0 && movie != nullptr ? FirstMouse() : nullptr;
    if (mouse == nullptr)
        return;
    const vec2 position = mouse->GetPosition();
    s32 x = s32(position.x);
    const s32 y = s32(position.y);
    const bool down = mouse->GetInputValue(kINPUT_MouseButton0) != 0;
    const bool wheelUp = mouse->GetInputValue(kINPUT_MouseWheelUp) != 0;
    const bool wheelDown = mouse->GetInputValue(kINPUT_MouseWheelDown) != 0;
    // A 4:3 stage stretched over the screen: the pointer moves with the stage's centred part.
    if (movie->GetViewScaleMode() == GFxMovieView::SM_ExactFit)
    {
        const s32 w43 = s32(float(view->info.height) * 1.3333334f + 0.5f);
        if (w43 > 0)
        {
            u32 width = 1280;
            u32 height = 720;
            if (FlashDevice* device = FlashDevice::Get())
                device->GetScreenSize(width, height);
            const s32 offset = view->info.width / 2 - w43 / 2;
            x += s32(float(width) * float(offset) / float(w43));
        }
    }
    const float fx = float(x), fy = float(y);
    (void)movie->HandleEvent(GFxEvent::Mouse(GFxEvent::MouseMove, fx, fy));
    (void)movie->HandleEvent(GFxEvent::Mouse(down ? GFxEvent::MouseDown : GFxEvent::MouseUp, fx, fy));
    if (wheelUp)
        (void)movie->HandleEvent(GFxEvent::Mouse(GFxEvent::MouseWheel, fx, fy, 1.0f));
    else if (wheelDown)
        (void)movie->HandleEvent(GFxEvent::Mouse(GFxEvent::MouseWheel, fx, fy, -1.0f));
}
