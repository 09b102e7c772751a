/*
 * Fills the message ring of one of two keyboards and checks that a further message is lost there
 * but reaches the other, then that Update turns queued messages into key states and ReleaseDevices
 * clears them.
 */
#include "input/InputManager.h"

#include <gtest/gtest.h>

namespace
{
TEST(InputManagerTest, AFullRingLosesTheNewMessageOnlyForThatKeyboard)
{
    InputManager& input = InputManager::Get();
    input.InitDevices(true);
    KeyboardDevice* second = input.AddKeyboard();
    KeyboardDevice* first = input.GetKeyboard(0);
    // Codes stay within 0 to 199, so 200 can only be the late message.
    for (u32 i = 0; i < KeyboardDevice::kRingSize; ++i)
        ASSERT_TRUE(first->QueueMessage(KeyMessage{s32(i % 200), 1, 0, 0, 0}));

    input.QueueKeyMessage(KeyMessage{200, 1, 0, 0, 0});
    EXPECT_EQ(first->GetCount(), KeyboardDevice::kRingSize);
    ASSERT_EQ(second->GetCount(), 1u);
    KeyMessage taken;
    ASSERT_TRUE(second->TakeMessage(taken));
    EXPECT_EQ(taken.scanCode, 200);

    KeyMessage oldest;
    ASSERT_TRUE(first->TakeMessage(oldest)); // the ring keeps its order across the wrap
    EXPECT_EQ(oldest.scanCode, 0);
    // The message just taken made room; as the newest, this release overrides the earlier press of
    // 7.
    EXPECT_TRUE(first->QueueMessage(KeyMessage{7, 0, 0, 0, 0}));

    input.Update(0.0f); // the polled messages become key states
    EXPECT_FALSE(input.IsKeyDown(7));
    EXPECT_TRUE(input.IsKeyDown(199));
    input.ReleaseDevices();
    EXPECT_EQ(input.GetKeyboardCount(), 0u);
    EXPECT_FALSE(input.IsKeyDown(199));
}
} // namespace
