// The program in process on the demo level: a storage error's dialog queued in play shows in the
// message box movie and takes the players' input from the HUD; Enter (the Accept button) pressed
// through the input script answers it from the movie's button, the HUD takes the input again and W
// walks the player on.

#include "InProcessGame.h"

#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/LWApp.h"
#include "game/hud/QuillHUD.h"
#include "game/profile/ModalDialog.h"
#include "game/rules/GameRules.h"
#include "platform/flash/GFxPlayer.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "ui/FlashManager.h"
#include "ui/flash/DUIMovie.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// DIK_RETURN is 0x1C and DIK_W 0x11: Enter at 6 s, W held from 8 s to 9.5 s of the main world.
constexpr const char* kScript = "6.0 key 28 1\n"
                                "6.2 key 28 0\n"
                                "8.0 key 17 1\n"
                                "9.5 key 17 0\n";

bool HudListed()
{
    const QuillHUD* hud = QuillHUD::GetLocalPlayerHud();
    DUIMovieInstance* movie = hud != nullptr ? hud->GetHudMovie() : nullptr;
    return movie != nullptr && FlashManager::Get()->GetInputFocusList().Find(movie) >= 0;
}

// The movie that holds the input focus, as the Flash stand-in has it.
GFxMovieView* FocusMovie()
{
    const Array<DUIMovieInstance*>& focus = FlashManager::Get()->GetInputFocusList();
    DUIMovieInstance* top = focus.IsEmpty() ? nullptr : focus[focus.Count() - 1];
    return top != nullptr && top->view != nullptr ? top->view->view : nullptr;
}

TEST(ModalDialogTest, TheMessageBoxButtonClosesAQueuedErrorAndPlayGoesOn)
{
    InProcessGame game(kScript);
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    SimWorld* world = nullptr;
    Entity* player = nullptr;
    for (int frame = 0; frame < 600 && !(player != nullptr && HudListed()); ++frame)
    {
        game.Frame(period, true);
        if (SimulationManager* manager = SimulationManager::Get())
            world = manager->GetWorld(0);
        if (GameRules* rules = GameRules::GetCurrent())
            player = rules->GetLocalPlayer();
    }
    ASSERT_NE(player, nullptr);
    ASSERT_NE(world, nullptr);
    ASSERT_TRUE(HudListed());
    ASSERT_LT(world->GetTime(), 5.0) << "the script's Enter comes at 6 s";

    // The program's storage error, as a corrupt save gives it.
    AppGameLayer* layer = AppLayers::Get().game;
    ASSERT_NE(layer, nullptr);
    layer->ShowStorageDialog();
    for (int frame = 0; frame < 5; ++frame)
        game.Frame(period, true);
    ASSERT_EQ(ModalDialogs::GetCount(), 1u);
    EXPECT_FALSE(HudListed()) << "the box holds the input";
    GFxMovieView* box = FocusMovie();
    ASSERT_NE(box, nullptr);
    const GFxValue* title = box->FindVariable("g_sModalTitle");
    ASSERT_NE(title, nullptr) << "the box shows the dialog";
    EXPECT_TRUE(title->type == GFxValue::VT_String || title->type == GFxValue::VT_WString);

    // Enter at 6 s: the box's button answers the dialog.
    for (int frame = 0; frame < 900 && world->GetTime() < 7.0; ++frame)
        game.Frame(period, true);
    ASSERT_GE(world->GetTime(), 7.0) << "the main world did not run";
    EXPECT_EQ(ModalDialogs::GetCount(), 0u) << "the button did not close the dialog";
    EXPECT_TRUE(HudListed()) << "the HUD takes the input again";

    // W from 8 s: the player walks on.
    const vec3 before = player->GetTransform()->GetWorldPosition();
    for (int frame = 0; frame < 900 && world->GetTime() < 10.0; ++frame)
        game.Frame(period, true);
    const vec3 after = player->GetTransform()->GetWorldPosition();
    EXPECT_GT(vec3::Distance(before, after), 1.0f) << "play did not go on";
}
} // namespace
