/*
 * Measures trigger occupancy tests and timer updates against minimal loops that compute the same
 * thing. OurTriggers builds a live world with rules, players and trigger components, while
 * PeerTriggers copies the same places and turns into flat glm arrays, both drawing on the shared
 * placement functions. After the timed steps the occupied counts of the two are compared, so a
 * change to the layout has to go through those functions. The timer benchmark needs no world and
 * sets a notification manager against a vector of floats.
 */
#include "bench/PairedRun.h"
#include "core/EntityHandleTable.h"
#include "game/rules/QuillRules.h"
#include "game/world/TriggerVolumes.h"
#include "game/world/WorldObjectsRegistration.h"
#include "net/game/GameSession.h"
#include "sim/Entity.h"
#include "sim/SimNotifications.h"
#include "sim/SimRegistration.h"
#include "sim/SimWorld.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <vector>

namespace
{
constexpr u32 kTriggers = 1000;
constexpr u32 kPlayers = 4;
constexpr u32 kTimers = 1000;

// Overriding CreateRules makes the session's rules object a QuillRules, which OurTriggers then
// fetches through GetCurrentQuill.
class BenchSession final : public GameSession
{
public:
    RTTIObject* CreateRules() override { return new QuillRules(); }
};

// Trigger i: a box of half extents (2, 3, 4) turned about the vertical by i degrees, on a grid;
// player j stands inside every fourth trigger of its own row.
vec3 TriggerPlace(u32 i)
{
    // The integer division picks the row before the conversion to float: trigger 85 has column 5
    // and row 2 and stands at (50, 0, 20). 1,000 triggers fill 25 rows of 40.
    return vec3(float(i % 40) * 10.0f, 0.0f, float(i / 40) * 10.0f);
}

quat TriggerTurn(u32 i)
{
    return quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), float(i));
}

vec3 PlayerPlace(u32 j)
{
    // Player j stands half a unit off the centre of trigger 44j on both axes: player 2 at (80.5,
    // 0, 20.5), trigger 88 at (80, 0, 20). That offset of about 0.71 is below the smallest half
    // extent, 2, so the player is inside whatever the turn.
    return vec3(float(j) * 40.0f + 0.5f, 0.0f, float(j) * 10.0f + 0.5f);
}

constexpr float kHalf[3] = {2.0f, 3.0f, 4.0f};

struct OurTriggers
{
    BenchSession session;
    SimWorld* world = nullptr;
    std::vector<CoPlayerTrigger*> triggers;
    std::vector<Entity*> entities;

    OurTriggers()
    {
        world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        world->Initialize();
        // The rules are created and the session made current before GetCurrentQuill is asked, as
        // its result is used without a null check. The current session then points into this
        // object, so it must stay in place until the destructor clears the pointer.
        session.CreateRulesObject();
        GameSession::SetCurrent(&session);
        QuillRules* rules = QuillRules::GetCurrentQuill();
        for (u32 j = 0; j < kPlayers; ++j)
        {
            Entity* player = Entity::Create(Name::Intern("Player"), world, nullptr);
            entities.push_back(player);
            auto* transform = new CoTransform();
            player->AddComponent(transform);
            transform->SetWorldPosition(PlayerPlace(j));
            rules->SetPlayerEntity(s32(j), player);
        }
        for (u32 i = 0; i < kTriggers; ++i)
        {
            Entity* entity = Entity::Create(Name::Intern("Gate"), world, nullptr);
            entities.push_back(entity);
            auto* trigger = new CoPlayerTrigger();
            // The box is centred on the entity's origin, which lets the peer test a local point
            // against the half extents alone.
            trigger->SetBox(Box3(vec3(-kHalf[0], -kHalf[1], -kHalf[2]), vec3(kHalf[0], kHalf[1], kHalf[2])));
            entity->AddComponent(trigger);
            trigger->SetWorldTransform(TriggerPlace(i), TriggerTurn(i));
            trigger->SetActive(true);
            triggers.push_back(trigger);
        }
    }
    ~OurTriggers()
    {
        // The current session is cleared before its rules go, so nothing can reach them through
        // it. The entities are destroyed and the pending destroys flushed while the world still
        // exists; the second component flush takes what deleting the world leaves pending. The
        // trigger pointers are not deleted here, since their entities had them added as
        // components.
        GameSession::SetCurrent(nullptr);
        session.DestroyRules();
        for (Entity* entity : entities)
            entity->Destroy();
        world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
        delete world;
        Component::FlushPendingDestroys();
    }
    void Step()
    {
        for (CoPlayerTrigger* trigger : triggers)
            trigger->UpdateContents();
    }
    // Counts triggers with someone inside, not the players in them. The benchmark also rejects a
    // count of zero, so two sides that both find nothing do not pass as agreeing.
    u32 Occupied() const
    {
        u32 count = 0;
        for (const CoPlayerTrigger* trigger : triggers)
            count += trigger->IsOccupied() ? 1u : 0u;
        return count;
    }
};

// The same point tests: each player's position brought into each box's frame by the inverse
// rotation, then the largest per-axis excess.
struct PeerTriggers
{
    std::vector<glm::vec3> places;
    std::vector<glm::quat> inverseTurns;
    std::vector<glm::vec3> players;
    std::vector<u32> inside;

    PeerTriggers()
    {
        for (u32 i = 0; i < kTriggers; ++i)
        {
            const vec3 at = TriggerPlace(i);
            const quat turn = TriggerTurn(i);
            places.emplace_back(at.x, at.y, at.z);
            // The conjugate equals the inverse only for a unit quaternion, which a pure rotation
            // is. The glm constructor takes w first.
            inverseTurns.push_back(glm::conjugate(glm::quat(turn.w, turn.x, turn.y, turn.z)));
        }
        for (u32 j = 0; j < kPlayers; ++j)
        {
            const vec3 at = PlayerPlace(j);
            players.emplace_back(at.x, at.y, at.z);
        }
        inside.assign(kTriggers, 0);
    }
    void Step()
    {
        for (u32 i = 0; i < kTriggers; ++i)
        {
            u32 count = 0;
            for (const glm::vec3& player : players)
            {
                const glm::vec3 local = inverseTurns[i] * (player - places[i]);
                // The largest excess decides: player 0 in trigger 0 has local (0.5, 0, 0.5),
                // giving -1.5, -3 and -3.5, so -1.5 and inside. Against trigger 1, ten units along
                // x, the excess is about 7.5. A point exactly on a face gives 0 and counts as
                // inside.
                const float excess = std::fmax(std::fabs(local.x) - kHalf[0],
                                               std::fmax(std::fabs(local.y) - kHalf[1], std::fabs(local.z) - kHalf[2]));
                count += excess <= 0.0f ? 1u : 0u;
            }
            inside[i] = count;
        }
        benchmark::DoNotOptimize(inside.data());
    }
    u32 Occupied() const
    {
        u32 count = 0;
        for (u32 n : inside)
            count += n != 0 ? 1u : 0u;
        return count;
    }
};

void BM_PlayerTriggersStep(benchmark::State& state)
{
    SimRegistration::Register();
    WorldObjectsRegistration::Register();
    // The handle table has to exist before the first entity, and the inner scope ends both sides
    // before the table is destroyed.
    EntityHandleTable::Create();
    {
        OurTriggers ours;
        PeerTriggers peer;
        RunPaired(state, PairedSide([&] { ours.Step(); }), PairedSide([&] { peer.Step(); }),
                  double(kTriggers * kPlayers));
        // Outside the timing: both sides found the same triggers occupied.
        if (ours.Occupied() != peer.Occupied() || ours.Occupied() == 0)
            state.SkipWithError("the two sides disagree on who is inside");
    }
    EntityHandleTable::Destroy();
}
BENCHMARK(BM_PlayerTriggersStep)->Unit(benchmark::kMicrosecond);

// 1,000 persistent timers of one second updated at 60 steps a second, beside a loop that counts
// as many floats down and re-arms them.
void BM_TimerNotificationsUpdate(benchmark::State& state)
{
    SimRegistration::Register();
    GameNotificationManager manager;
    for (u32 i = 0; i < kTimers; ++i)
    {
        auto* timer = new TimerNotification(1.0f, Name());
        // The timers must outlast their firing, or the load would shrink during the run. The count
        // after the timing confirms that none was dropped.
        timer->SetPersistent(true);
        manager.AddNotification(timer);
    }
    std::vector<float> remaining(kTimers, 1.0f);
    const float dt = 1.0f / 60.0f;
    RunPaired(state, PairedSide([&] { manager.Update(dt); }),
              PairedSide(
                  [&]
                  {
                      for (float& left : remaining)
                      {
                          // Adding one second, not assigning it, carries the overshoot over: 0.01
                          // left becomes about -0.0067 and then 0.9933. All the floats start
                          // equal, so they re-arm together, about once in 60 passes.
                          left -= dt;
                          if (left <= 0.0f)
                              left += 1.0f;
                      }
                      benchmark::DoNotOptimize(remaining.data());
                  }),
              double(kTimers));
    if (manager.GetCount() != kTimers)
        state.SkipWithError("a persistent timer went");
}
BENCHMARK(BM_TimerNotificationsUpdate)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
