// The program in process on the demo level: the HUD movie takes the players' input through the
// Flash layer's update list, and leaves it while a modal dialog's box shows.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "game/hud/QuillHUD.h"
#include "game/profile/ModalDialog.h"
#include "ui/FlashManager.h"

#include <gtest/gtest.h>

namespace
{
bool HudListed()
{
    const QuillHUD* hud = QuillHUD::GetLocalPlayerHud();
    DUIMovieInstance* movie = hud != nullptr ? hud->GetHudMovie() : nullptr;
    return movie != nullptr && FlashManager::Get()->GetInputFocusList().Find(movie) >= 0;
}

TEST(HudUpdateListTest, AModalDialogTakesTheHudOffTheUpdateListUntilItCloses)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start());
    ASSERT_NE(FlashManager::Get(), nullptr);
    const float period = LWApp::GetStepPeriod();
    for (int frame = 0; frame < 300 && !HudListed(); ++frame)
        game.Frame(period, true);
    ASSERT_TRUE(HudListed()) << "the HUD's movie is listed once it exists";

    ModalDialogs::Queue("title", "body", 1, nullptr, nullptr, -1.0f);
    game.Frame(period, true);
    EXPECT_FALSE(HudListed());
    game.Frame(period, true);
    EXPECT_FALSE(HudListed());
    ModalDialogs::Close(0);
    game.Frame(period, true);
    EXPECT_TRUE(HudListed());
}
} // namespace
