// The program in process on the demo level with the footstep walk's input: the particles that the
// walk's markers spawn belong to the walking player, with no offset from it; the dust puffs stay
// where the foot landed, while the trail spawned at the waist goes along with the player on the
// world's clock; the application's shut-down empties the process-wide table of animation events.

#include "InProcessGame.h"

#include "anim/data/AnimEventList.h"
#include "app/LWApp.h"
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleSystemInstance.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
// Where a particle system's emitter and the player stood when the system was first seen.
struct FirstSeen
{
    vec3 emitter;
    vec3 player;
    double time = 0.0;
};

float Horizontal(const vec3& v)
{
    return std::sqrt(v.x * v.x + v.z * v.z);
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(AnimEventOwnersTest, TheWalksParticlesBelongToThePlayerItsTrailGoesWithItAndShutDownEmptiesTheEventTable)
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

    // W is held from 7 s to 10 s of the main world's clock; the first step raises a puff and the
    // walk cycle's start a trail. A system the player carries has moved as far as the player (in
    // the ground plane) once the player has walked 0.3 units from where it was at the spawn.
    bool owned = false;
    bool anyPuff = false;
    bool offset = false;
    bool carried = false;
    float farthest = 0.0f;
    std::map<const ParticleSystemInstance*, FirstSeen> seen;
    for (int frame = 0; frame < 6000 && !(owned && carried) && world->GetTime() < 11.0; ++frame)
    {
        game.Frame(period);
        if (world->GetTime() < 7.0)
            continue;
        const vec3 at = player->GetTransform()->GetWorldPosition();
        std::map<const ParticleSystemInstance*, FirstSeen> live;
        for (const ParticleSystemInstance* system : ParticleManager::Get()->GetSystems())
        {
            anyPuff = true;
            if (system->goalEntity != handle)
                continue;
            owned = true;
            offset = offset || system->goalBase != vec3(0.0f, 0.0f, 0.0f);
            const auto known = seen.find(system);
            const FirstSeen first =
                known != seen.end() ? known->second : FirstSeen{system->emitterPosition, at, world->GetTime()};
            live[system] = first;
            const float walked = Horizontal(at - first.player);
            if (walked < 0.3f)
                continue;
            const float moved = Horizontal(system->emitterPosition - first.emitter);
            farthest = std::max(farthest, moved);
            carried = carried || Horizontal((system->emitterPosition - first.emitter) - (at - first.player)) < 0.15f;
        }
        seen.swap(live);
    }
    ASSERT_TRUE(anyPuff) << "the walk raised no particles\n" << game.GetLog();
    EXPECT_TRUE(owned) << "no particle system of the walk belongs to the player";
    EXPECT_FALSE(offset) << "a puff of the walk is offset from the player";
    EXPECT_TRUE(carried) << "no particle system of the walk went along with the player; the farthest an emitter "
                            "moved while the player walked 0.3 units or more was "
                         << farthest;

    game.Stop();
    EXPECT_TRUE(AnimEventList::Table().GetEvents().IsEmpty());
}
} // namespace
