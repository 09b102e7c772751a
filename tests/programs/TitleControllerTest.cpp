// The program in process on the demo level: the title's SetAssignedControllerWithStartOrA gives the
// local player the device whose confirm button is held, in place of the one it had.

#include "InProcessGame.h"

#include "app/AppGameLayer.h"
#include "app/LWApp.h"
#include "input/Input.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

namespace
{
// DIK_RETURN (28) confirms on the keyboard; the pad's stick line only brings the pad in.
constexpr const char* kScript = "0.1 pad 101 0\n"
                                "1.0 key 28 1\n"
                                "4.0 key 28 0\n";

s32 FirstSlotOfKind(s32 kind)
{
    Input& input = Input::Get();
    for (u32 slot = 0; slot < input.GetSlotCount(); ++slot)
        if (input.GetSlot(s32(slot))->DeviceKind == kind)
            return s32(slot);
    return -1;
}

TEST(TitleControllerTest, TheDeviceWhoseConfirmIsHeldBecomesTheLocalPlayers)
{
    InProcessGame game(kScript);
    ASSERT_TRUE(game.Start());
    AppGameLayer* layer = AppLayers::Get().game;
    ASSERT_NE(layer, nullptr);
    const float period = LWApp::GetStepPeriod();
    auto seconds = []
    {
        const SimWorld* world = SimulationManager::Get() ? SimulationManager::Get()->GetWorld(0) : nullptr;
        return world != nullptr ? double(world->GetTickCounter()) * double(LWApp::GetStepPeriod()) : 0.0;
    };
    for (int frame = 0; frame < 600 && seconds() < 0.5; ++frame)
        game.Frame(period);
    EXPECT_EQ(layer->AssignPlayerWithStartOrConfirm(), -1) << "nobody presses yet";

    for (int frame = 0; frame < 600 && seconds() < 2.0; ++frame)
        game.Frame(period);
    const s32 keyboard = FirstSlotOfKind(kDEVICE_Keyboard);
    const s32 pad = FirstSlotOfKind(kDEVICE_Gamepad);
    ASSERT_GE(keyboard, 0);
    ASSERT_GE(pad, 0);
    Input::Get().SetActiveDevice(pad);
    EXPECT_EQ(layer->AssignPlayerWithStartOrConfirm(), 0);
    EXPECT_EQ(Input::Get().GetActiveSlot(), keyboard);
}
} // namespace
