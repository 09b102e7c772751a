// The program in process on the demo level: the hurt player, standing at the health fountain on
// the tile the demo sessions teleport to, presses E (the input script) and drinks; the fountain's
// own glint (its effect component, off until then) is drawn while it heals, as the device
// stand-in's report shows its particle draws binding the glint's texture on the world ticks of the
// healing, and is no longer drawn once the healing is over, while the player's health is whole.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/rules/QuillRules.h"
#include "game/world/CoHealthFountain.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/EntityNames.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
// DIK_E is 0x12: pressed at 8 s of the main world's clock.
constexpr const char* kScript = "8.0 key 18 1\n"
                                "8.2 key 18 0\n";
constexpr const char* kGlintTexture = "=Textures/Puff.Txtr";

// The world ticks of the report's frames that drew a particle draw binding the glint's texture,
// and those of every frame.
struct GlintFrames
{
    std::set<long> glinting;
    std::set<long> drawn;
};

GlintFrames ReadGlintFrames(const std::string& report)
{
    GlintFrames frames;
    std::ifstream in(report);
    long tick = -1;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("frame ", 0) == 0)
        {
            const size_t at = line.find("#tick=");
            tick = at == std::string::npos ? -1 : std::strtol(line.c_str() + at + 6, nullptr, 10);
            if (tick >= 0)
                frames.drawn.insert(tick);
        }
        else if (tick >= 0 && line.rfind("draw ", 0) == 0 && line.find("[RenderParticle") != std::string::npos &&
                 line.find(kGlintTexture) != std::string::npos)
            frames.glinting.insert(tick);
    }
    return frames;
}

// Whether the report, read on from offset (moved to the end of what was read), holds a frame of
// the world (one that names its tick) yet.
bool WorldFrameReported(const std::string& report, std::streamoff& offset)
{
    std::ifstream in(report);
    in.seekg(offset);
    bool found = false;
    for (std::string line; std::getline(in, line) && !in.eof();)
    {
        offset = in.tellg();
        found = found || (line.rfind("frame ", 0) == 0 && line.find("#tick=") != std::string::npos);
    }
    return found;
}

// How many of the ticks in [from, to) were drawn, and how many of those glinted.
std::pair<size_t, size_t> Count(const GlintFrames& frames, long from, long to)
{
    size_t drawn = 0;
    size_t glinting = 0;
    for (auto it = frames.drawn.lower_bound(from); it != frames.drawn.end() && *it < to; ++it)
    {
        ++drawn;
        glinting += frames.glinting.count(*it);
    }
    return {drawn, glinting};
}

TEST(FountainHealsTest, TheFountainGlintsWhileItHealsAndStopsAfter)
{
    const std::string report =
        std::string(::testing::TempDir()) + "fountain_heals_" + std::to_string(getpid()) + "_report.txt";
    std::remove(report.c_str());
    setenv("QUILL_STANDIN_REPORT", report.c_str(), 1);
    setenv("QUILL_STANDIN_REPORT_TEXTURES", "1", 1);
    long drawnFrom = 0;
    long healed = 0;
    long ended = 0;
    long after = 0;
    float stepsPerSecond = 0.0f;
    {
        InProcessGame game(kScript, "test.drawEveryTick = true");
        ASSERT_TRUE(game.Start());
        const float period = LWApp::GetStepPeriod();
        stepsPerSecond = 1.0f / period;
        SimWorld* world = nullptr;
        Entity* player = nullptr;
        for (int frame = 0; frame < 600 && player == nullptr; ++frame)
        {
            game.DrawnFrame(period);
            if (SimulationManager* manager = SimulationManager::Get())
                world = manager->GetWorld(0);
            if (QuillRules* rules = QuillRules::GetCurrentQuill())
                player = rules->GetPlayerEntity(0);
        }
        ASSERT_NE(player, nullptr);
        ASSERT_LT(world->GetTime(), 5.0) << "the script's E comes at 8 s";
        Entity* marker = world->GetNames().Find(Name::Intern("TileMarker"));
        Entity* fountainEntity = world->GetNames().Find(Name::Intern("HealthFountain"));
        ASSERT_NE(marker, nullptr);
        ASSERT_NE(fountainEntity, nullptr);
        CoHealthFountain* fountain = fountainEntity->GetComponent<CoHealthFountain>();
        ASSERT_NE(fountain, nullptr);

        // Stood at the marker, facing the fountain two units ahead, and hurt.
        QuillRules* rules = QuillRules::GetCurrentQuill();
        player->GetComponent<CoControllerQuillPlayer>()->Teleport(marker->GetTransform()->GetWorldPosition(), quat(),
                                                                  0.0f, false);
        rules->SetMemberHealth(0, 10.0f);
        const float whole = float(s32(rules->GetMemberMaxHealth(0)));
        ASSERT_LT(10.0f, whole);

        // The world is drawn once the level around the player has loaded: until then its ticks are
        // slowed on the real clock, so that its frames come well before the script's E.
        std::streamoff read = 0;
        while (!WorldFrameReported(report, read) && world->GetTime() < 7.0)
        {
            game.DrawnFrame(period);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        ASSERT_LT(world->GetTime(), 7.0) << "the world was not drawn before the script's E";
        drawnFrom = world->GetTickCounter();

        // E at 8 s: the player drinks, healed at once, and the fountain heals for two seconds.
        while (rules->GetMemberHealth(0) < whole && world->GetTime() < 12.0)
            game.DrawnFrame(period);
        ASSERT_EQ(rules->GetMemberHealth(0), whole) << "the player did not drink";
        healed = world->GetTickCounter();
        EXPECT_TRUE(fountain->IsRefreshing());
        while (fountain->IsRefreshing() && world->GetTime() < 16.0)
            game.DrawnFrame(period);
        ASSERT_FALSE(fountain->IsRefreshing()) << "the healing did not end";
        ended = world->GetTickCounter();
        const double end = world->GetTime();
        while (world->GetTime() < end + 3.0)
            game.DrawnFrame(period);
        after = world->GetTickCounter();
        game.Stop(); // the render thread's last frame lines are written by now
    }
    unsetenv("QUILL_STANDIN_REPORT");
    unsetenv("QUILL_STANDIN_REPORT_TEXTURES");

    // On the world's clock: no glint from the first frames to the drink; a glint on most drawn ticks of
    // the healing (the glint's puff plays again as each one ends, and the camera's framing zoom
    // keeps the fountain in view); none once the last puff of the healing has faded (a puff lasts
    // under a second), a second and a half after its end.
    const GlintFrames frames = ReadGlintFrames(report);
    const long second = long(stepsPerSecond);
    const auto [drawnBefore, glintBefore] = Count(frames, drawnFrom, healed);
    const auto [drawnHealing, glintHealing] = Count(frames, healed, ended);
    const auto [drawnAfter, glintAfter] = Count(frames, ended + second * 3 / 2, after);
    std::ostringstream summary;
    summary << "ticks: drawn from " << drawnFrom << ", healed " << healed << ", ended " << ended << ", last " << after
            << "; drawn/glinting before " << drawnBefore << "/" << glintBefore << ", healing " << drawnHealing << "/"
            << glintHealing << ", after " << drawnAfter << "/" << glintAfter;
    ASSERT_GT(drawnBefore, 10u) << summary.str();
    ASSERT_GT(drawnHealing, 10u) << summary.str();
    ASSERT_GT(drawnAfter, 10u) << summary.str();
    EXPECT_EQ(glintBefore, 0u) << "the fountain glinted before it healed; " << summary.str();
    EXPECT_GT(glintHealing * 4, drawnHealing * 3)
        << "the glint was not drawn while the fountain healed; " << summary.str();
    EXPECT_EQ(glintAfter, 0u) << "the glint goes on after the healing; " << summary.str();
    if (!HasFailure())
        std::remove(report.c_str());
}
} // namespace
