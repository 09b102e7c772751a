// The program in process on the demo level: the level starts under a black screen. While the
// screen shows black every frame finishes each load first and the loading screen stays up; input
// is blocked while any fade shows. The shown fade follows the frames' time; the opening cutscene,
// which starts under the black screen, waits on the simulated fade, which follows the main world's
// ticks. A pause that stops the ticks therefore lets the screen clear but not the cutscene's wait,
// and the cutscene plays on the same tick however the frames ran. The game's end clears the fade.

#include "InProcessGame.h"

#include "app/AppGameLayer.h"
#include "app/LWApp.h"
#include "cutscene/CutsceneManager.h"
#include "input/Input.h"
#include "render/PostProcess.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The start's fade: black held for 0.66 s, then back at 0.8 a second.
constexpr float kStartHold = 0.66f;
constexpr float kFadeBackRate = 0.8f;

struct FrameRecord
{
    float time = 0.0f; // frame time since the first frame, at the frame's end
    float fade = 0.0f;
    bool inputBlocked = false;
    bool loadingScreen = false;
    s32 ticks = 0;
    bool introWaits = false;
    bool introPlays = false;
};

// The opening cutscene in cutscene mode, and whether it has begun to play: its entry waits for
// the fade until then, and an entry becomes skippable once it plays.
void ReadIntro(FrameRecord& record)
{
    const CutsceneManager* cutscenes = CutsceneManager::Get();
    if (cutscenes == nullptr || !cutscenes->IsCutsceneActive())
        return;
    const CutsceneRef* playing = cutscenes->FindSkippablePlaying();
    record.introPlays = playing != nullptr && cutscenes->GetState(playing) == CutsceneManager::kPlaying;
    record.introWaits = !record.introPlays;
}

TEST(LevelStartFadeTest, TheShownFadeGatesTheFrameAndTheIntroWaitsForTicks)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start());
    AppLayers& layers = AppLayers::Get();
    ASSERT_NE(layers.render, nullptr);
    ASSERT_NE(layers.game, nullptr);
    auto* app = static_cast<QuillApp*>(LWApp::Get());
    ASSERT_NE(SimulationManager::Get(), nullptr);
    const float dt = LWApp::GetStepPeriod();
    ASSERT_GT(dt, 0.0f);

    std::vector<FrameRecord> frames;
    auto frame = [&]()
    {
        game.Frame(dt);
        FrameRecord record;
        record.time = float(frames.size() + 1) * dt;
        record.fade = layers.render->GetFadeAmount();
        record.inputBlocked = Input::Get().IsBlockedThisFrame();
        record.loadingScreen = app->GetLoadingScreen().IsActive();
        const SimWorld* world = SimulationManager::Get()->GetWorld(0);
        record.ticks = world != nullptr ? world->GetTickCounter() : -1;
        ReadIntro(record);
        frames.push_back(record);
    };
    // The session starts the game over the first frames, behind the loading screen, and the
    // screen goes black in the frame that starts it; its time counts from that frame on.
    for (int i = 0; i < 100 && layers.render->GetFadeAmount() == 0.0f; ++i)
        game.Frame(dt);
    ASSERT_EQ(layers.render->GetFadeAmount(), 1.0f);
    frames.push_back(FrameRecord{dt, 1.0f, Input::Get().IsBlockedThisFrame(), app->GetLoadingScreen().IsActive(),
                                 SimulationManager::Get()->GetWorld(0)->GetTickCounter(), false, false});
    ReadIntro(frames.back());

    // A starting level loads whole while the screen is black: a load asked for now is done by
    // the end of the next frame.
    ASSERT_EQ(app->loadAllWhileFadedOut, 1);
    const RsTypeDescriptor* blob = &Rs_BuiltinType(RsBuiltinType::Blob);
    const u32 readme = RsHandleWord::FromName("Data/Readme.txt", blob);
    ASSERT_TRUE(RsHandleWord::IsValid(readme));
    Rs_InstanceMgr& rows = *Rs_InstanceMgr::Get();
    RsHandleWord::UnloadIfUnused(readme, blob);
    ASSERT_EQ(rows.Request(RsHandleWord::ToRow(readme), blob, 100, false, false, true), nullptr)
        << "the file is still loaded";
    (void)rows.Request(RsHandleWord::ToRow(readme), blob, 100, false, false, false);
    frame();
    EXPECT_NE(rows.Request(RsHandleWord::ToRow(readme), blob, 100, false, false, true), nullptr)
        << "a frame under the black screen did not finish the load";

    // A few ticks under black, then a pause long enough for the shown fade to end.
    for (int i = 0; i < 4; ++i)
        frame();
    ASSERT_TRUE(frames.back().introWaits) << "the opening cutscene does not wait under the black screen";
    const s32 pausedAt = frames.back().ticks;
    layers.game->PushPause();
    const float clearBy = kStartHold + 1.0f / kFadeBackRate + 0.5f;
    while (frames.back().time < clearBy)
        frame();
    layers.game->PopPause();
    const size_t resumed = frames.size();
    for (int i = 0; i < 120 && !frames.back().introPlays; ++i)
        frame();

    size_t firstMoving = frames.size();
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const FrameRecord& f = frames[i];
        // Step 7: input is blocked exactly while a fade shows; step 8: the loading screen is up
        // exactly while the screen is black.
        EXPECT_EQ(f.inputBlocked, f.fade > 0.00001f) << "frame " << i << " fade " << f.fade;
        EXPECT_EQ(f.loadingScreen, f.fade > 0.99999f) << "frame " << i << " fade " << f.fade;
        if (firstMoving == frames.size() && f.fade < 1.0f)
            firstMoving = i;
        // The fade moves by the frame's time at the start's rate.
        if (i > firstMoving && frames[i - 1].fade > 0.0f)
        {
            EXPECT_NEAR(frames[i - 1].fade - f.fade, std::fmin(kFadeBackRate * dt, frames[i - 1].fade), 1e-4f) << i;
        }
    }
    // Black for the hold, by the frames' time, though the simulation stood still for most of it.
    ASSERT_LT(firstMoving, resumed);
    EXPECT_GE(frames[firstMoving].time, kStartHold - 1e-4f);
    EXPECT_LT(frames[firstMoving].time - dt, kStartHold);
    EXPECT_EQ(frames[resumed - 1].fade, 0.0f);
    EXPECT_FALSE(frames[resumed - 1].inputBlocked);

    // No tick ran during the pause, and the cutscene kept waiting with the screen clear.
    EXPECT_EQ(frames[resumed - 1].ticks, pausedAt);
    EXPECT_TRUE(frames[resumed - 1].introWaits);
    // It plays once the simulated fade has held for its ticks: on the first tick whose predicted
    // step ends the hold, counted from the first tick of the mission.
    ASSERT_TRUE(frames.back().introPlays) << "the opening cutscene never played";
    const float tickPeriod = SimulationManager::Get()->GetWorld(0)->GetPeriod();
    EXPECT_EQ(frames.back().ticks, s32(std::ceil(kStartHold / tickPeriod)));
    EXPECT_TRUE(frames[frames.size() - 2].introWaits);

    // The game's end clears the fade on both clocks, a hold that has not run out among it, so
    // that the next game's fade starts from the same state in every process.
    layers.render->StartFade(1.0f, 0.0f, -0.8f, 5.0f);
    (void)app->ReturnToFrontEnd();
    PostProcess& post = *PostProcess::Get();
    EXPECT_EQ(post.FadeLevel(), 0.0f);
    EXPECT_EQ(post.TickFadeLevel(), 0.0f);
    post.StartFade(1.0f, 0.0f, -kFadeBackRate, kStartHold);
    EXPECT_LT(post.PredictFade(kStartHold + 0.1f), 1.0f);
    EXPECT_LT(post.PredictTickFade(kStartHold + 0.1f), 1.0f);
}
} // namespace
