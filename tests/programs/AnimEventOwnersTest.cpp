// The program in process on the demo level with the footstep walk's input: the dust puffs that the
// walk's foot markers spawn belong to the walking player, with no offset from it (the demo's puffs
// stay where the foot landed: none of them attaches to the joint or seeks its owner); the
// application's shut-down empties the process-wide table of animation events.

#include "InProcessGame.h"

#include "anim/data/AnimEventList.h"
#include "app/LWApp.h"
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleSystemInstance.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(AnimEventOwnersTest, TheWalksPuffsBelongToThePlayerAndShutDownEmptiesTheEventTable)
{
    const std::string input = ReadText(std::string(QUILL_DATA_DIR) + "/Data/Config/AnimEvents.input");
    ASSERT_FALSE(input.empty());
    InProcessGame game(input);
    ASSERT_TRUE(game.Start()) << game.GetLog();
    EXPECT_FALSE(AnimEventList::Table().GetEvents().IsEmpty());
    const float period = LWApp::GetStepPeriod();
    Entity* player = game.WaitForLocalPlayer(period, 300);
    ASSERT_NE(player, nullptr) << game.GetLog();
    const s32 handle = player->GetHandle();
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    ASSERT_NE(world, nullptr);

    // W is held from 7 s to 10 s of the main world's clock; the first step raises a puff.
    bool owned = false;
    bool anyPuff = false;
    bool offset = false;
    for (int frame = 0; frame < 6000 && !owned && world->GetTime() < 11.0; ++frame)
    {
        game.Frame(period);
        if (world->GetTime() < 7.0)
            continue;
        for (const ParticleSystemInstance* system : ParticleManager::Get()->GetSystems())
        {
            anyPuff = true;
            if (system->goalEntity != handle)
                continue;
            owned = true;
            offset = offset || system->goalBase != vec3(0.0f, 0.0f, 0.0f);
        }
    }
    ASSERT_TRUE(anyPuff) << "the walk raised no particles\n" << game.GetLog();
    EXPECT_TRUE(owned) << "no particle system of the walk belongs to the player";
    EXPECT_FALSE(offset) << "a puff of the walk is offset from the player";

    game.Stop();
    EXPECT_TRUE(AnimEventList::Table().GetEvents().IsEmpty());
}
} // namespace
