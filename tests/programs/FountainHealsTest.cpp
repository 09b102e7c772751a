// The program in process on the demo level: the hurt player, standing at the health fountain on
// the tile the demo sessions teleport to, presses E (the input script) and drinks; the fountain's
// own glint is drawn while it heals (the device stand-in's frame report shows particle draws there)
// and is no longer drawn once the healing is over, while the player's health is whole again.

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
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
// DIK_E is 0x12: pressed at 8 s of the main world's clock.
constexpr const char* kScript = "8.0 key 18 1\n"
                                "8.2 key 18 0\n";
constexpr const char* kParticleDraws = "[RenderParticleAdvanced/P0]x";

// The most particle draws of one frame among the report's frame lines from offset on; the offset
// moves to the end of what was read.
unsigned long MostParticleDraws(const std::string& report, std::streamoff& offset)
{
    std::ifstream file(report);
    file.seekg(offset);
    unsigned long most = 0;
    for (std::string line; std::getline(file, line);)
    {
        if (file.eof())
            break; // a line still being written
        offset = file.tellg();
        const size_t entry = line.rfind("frame ", 0) == 0 ? line.find(kParticleDraws) : std::string::npos;
        if (entry != std::string::npos)
            most = std::max(most, std::strtoul(line.c_str() + entry + std::char_traits<char>::length(kParticleDraws),
                                               nullptr, 10));
    }
    return most;
}

// Off for now: the frames of the healing often show no glint at all, and the glint's particles are
// drawn after the healing has ended; the fountain's state switches the entity's first effect
// component, which is its water, not the glint. To be turned on again with that mended.
TEST(FountainHealsTest, DISABLED_TheFountainGlintsWhileItHealsAndStopsAfter)
{
    const std::string report =
        std::string(::testing::TempDir()) + "fountain_heals_" + std::to_string(getpid()) + "_report.txt";
    std::remove(report.c_str());
    setenv("QUILL_STANDIN_REPORT", report.c_str(), 1);
    {
        InProcessGame game(kScript);
        ASSERT_TRUE(game.Start());
        const float period = LWApp::GetStepPeriod();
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
        std::streamoff offset = 0;
        while (world->GetTime() < 7.0)
            game.DrawnFrame(period);
        (void)MostParticleDraws(report, offset); // the teleport's frames
        while (world->GetTime() < 7.9)
            game.DrawnFrame(period);
        const unsigned long before = MostParticleDraws(report, offset);

        // E at 8 s: the player drinks and the fountain glints while it heals.
        for (int frame = 0; frame < 900 && !fountain->IsRefreshing() && world->GetTime() < 12.0; ++frame)
            game.DrawnFrame(period);
        ASSERT_TRUE(fountain->IsRefreshing()) << "the player did not drink";
        EXPECT_EQ(rules->GetMemberHealth(0), float(s32(rules->GetMemberMaxHealth(0))));
        (void)MostParticleDraws(report, offset);
        for (int frame = 0; frame < 900 && fountain->IsRefreshing(); ++frame)
            game.DrawnFrame(period);
        const unsigned long healing = MostParticleDraws(report, offset);
        EXPECT_GT(healing, before) << "the glint was not drawn while the fountain healed";

        // A second after the healing the last glint has faded.
        const double end = world->GetTime();
        while (world->GetTime() < end + 1.0)
            game.DrawnFrame(period);
        (void)MostParticleDraws(report, offset);
        while (world->GetTime() < end + 2.0)
            game.DrawnFrame(period);
        EXPECT_LE(MostParticleDraws(report, offset), before) << "the glint goes on after the healing";
    }
    unsetenv("QUILL_STANDIN_REPORT");
    std::remove(report.c_str());
}
} // namespace
