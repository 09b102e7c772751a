/*
 * Runs a health fountain in a battle world and follows a visit from the interaction back to idle.
 * SetUp defines the prototypes from text, installs an effect factory that records what is spawned,
 * and adds a script handler that writes to the log. A test then sets the party's health, calls
 * SetInteractor and steps the world with Tick. Full health leads to a spoken line and nothing
 * more, while low health leads to a walk, the heal and a timed refreshing state.
 */
#include "effects/CoEffect.h"
#include "game/world/CoHealthFountain.h"
#include "game/world/WorldObjectsRegistration.h"
#include "sim/CoActionQueue.h"
#include "tests/game/battle/BattleFixture.h"

namespace
{
// The tests rely on these numbers. The player starts at the origin and walks to the first slot,
// 4.5 units away, and that slot's 300 degree turn is large enough to wrap once the fountain's own
// 90 is added.
const char* const kFountainProps = R"(
Prototype Fountain : BaseEntity { Add CoTransform {}; Add CoHealthFountain {
    AllowEnemy = true; DrinkAnimationName = "Drink"; ThirstyAnimationName = "Thirsty";
    WaterEffect1 = "Effects/Water"; HealEndEffect = "Effects/Heal";
    AlignSlots = [ AlignSlotInfo { OffsetPos = <0, 0, 4.5>; OffsetOri = <0, 300, 0>; },
                   AlignSlotInfo { OffsetPos = <2, 0, 0>; IsRelative = true; } ]; }; };
Prototype Drinker : BaseEntity { Add CoTransform {}; };
)";

struct FountainEffect
{
    u32 row;
    LoopingEffectInstance* instance;
};
// Kept at file level because the factory's lambda captures nothing and still needs somewhere to
// record its spawns.
std::vector<FountainEffect> s_fountainEffects;

class HealthFountainTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        // The names are mapped before the base SetUp and before the prototype text that mentions
        // them is parsed. Rows 21 and 22 are what EffectsOf is asked for later.
        s_extraNames["Effects/Water"] = RsHandle::FromRow(21).GetWord();
        s_extraNames["Effects/Heal"] = RsHandle::FromRow(22).GetWord();
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kFountainProps)), m_defined, kFountainProps, false,
                                             "fountains.proto"));
        EffectManager::Create();
        EffectInstanceFactory factory;
        factory.create = [](const EffectSpawn& spawn) -> EffectInstanceBase*
        {
            LoopingEffectInstance* instance = new LoopingEffectInstance();
            s_fountainEffects.push_back({spawn.effect.GetRow(), instance});
            return instance;
        };
        EffectManager::SetFactory(factory);
        s_fountainEffects.clear();
        Run("function gQuill:OnHealthFountainHealed() log[#log + 1] = 'healed' end");
        // Drops whatever was logged during setup, so that a test's own TakeLog shows just what the
        // fountain caused.
        TakeLog();
        m_player->GetTransform()->SetWorldPosition(vec3());
        // The maximum has a fraction on purpose for the heal test: a full heal gives 80.0, not
        // 80.6.
        m_rules->SetMemberMaxHealth(0, 80.6f);
        m_rules->SetMemberHealth(0, 80.6f);
    }
    void TearDown() override
    {
        EffectManager::Destroy();
        EffectManager::SetFactory(EffectInstanceFactory{});
        BattleFixture::TearDown();
        s_extraNames.clear();
    }

    CoHealthFountain* Make(const vec3& at = vec3(), const quat& rotation = quat())
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName("Fountain"),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, at, rotation, 1.0f);
        EXPECT_NE(entity, nullptr);
        return entity->GetComponent<CoHealthFountain>();
    }
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            // Pending component destroys are flushed after each step, so a component removed
            // during a step is already gone when the test looks for it.
            s_world->TickComponents(kStep);
            Component::FlushPendingDestroys();
        }
    }
    // Counts spawns, not running effects: a released effect stays in the list, which is emptied
    // only in SetUp.
    size_t EffectsOf(u32 row) const
    {
        return size_t(std::count_if(s_fountainEffects.begin(), s_fountainEffects.end(),
                                    [row](const FountainEffect& e) { return e.row == row; }));
    }
};

TEST_F(HealthFountainTest, SlotsBecomeWorldPlacesAndThePromptFollowsTheHealth)
{
    const quat facing = Euler::ToQuat(Euler(0.0f, 90.0f, 0.0f));
    CoHealthFountain* fountain = Make(vec3(10.0f, 0.0f, 5.0f), facing);
    EXPECT_TRUE(fountain->GetCameraFraming());
    const Array<AlignSlotInfo>& slots = fountain->GetAlignSlots();
    ASSERT_EQ(slots.Count(), 2u);
    // Relative or not, every slot turns and moves with the fountain; 300 + 90 wraps to 30.
    EXPECT_EQ(slots[0].OffsetPos, vec3(10.0f, 0.0f, 5.0f) + quat::Rotate(facing, vec3(0.0f, 0.0f, 4.5f)));
    EXPECT_NEAR(slots[0].OffsetOri.y, 30.0f, 0.001f);
    EXPECT_EQ(slots[1].OffsetPos, vec3(10.0f, 0.0f, 5.0f) + quat::Rotate(facing, vec3(2.0f, 0.0f, 0.0f)));
    EXPECT_NEAR(slots[1].OffsetOri.y, 90.0f, 0.001f);

    Tick();
    EXPECT_EQ(fountain->GetHUDAnimationName(), Name::Intern("Drink"));
    m_rules->SetMemberHealth(0, 40.0f);
    Tick();
    EXPECT_EQ(fountain->GetHUDAnimationName(), Name::Intern("Thirsty"));
}

TEST_F(HealthFountainTest, ThePlayersHeightAgainstTheFountainDecides)
{
    struct Case
    {
        float limit;
        bool isMaximum;
        float playerY; // the fountain stands at 0
        bool accepted;
    };
    // The rows fit a test on the fountain's height minus the player's. With isMaximum the
    // difference may be at most the limit: a player at -0.5 gives 0.5, above 0, and is refused.
    // Without it the difference must reach the limit: a player at -1 gives 1, at least 0.5, and is
    // accepted.
    const Case cases[] = {
        {0.0f, true, -0.5f, false}, {0.0f, true, 0.0f, true},   {0.0f, true, 3.0f, true},
        {0.5f, false, -1.0f, true}, {0.5f, false, 0.0f, false},
    };
    CoHealthFountain* fountain = Make();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.playerY);
        fountain->SetPlayerY(c.limit, c.isMaximum);
        m_player->GetTransform()->SetWorldPosition(vec3(0.0f, c.playerY, 0.0f));
        EXPECT_EQ(fountain->CanInteract(m_player, 1.0f, false), c.accepted);
    }
}

TEST_F(HealthFountainTest, APartyAtFullHealthOnlyHearsTheFountain)
{
    CoHealthFountain* fountain = Make();
    // SetInteractor starts the visit and picks the branch at once. Health is at its maximum here,
    // so the fountain goes to its line and the checks below show that no walk, effect or script
    // call took place.
    fountain->SetInteractor(m_player);
    EXPECT_TRUE(fountain->IsSayingStuff());
    Tick(2); // no voice speaks the set: the line is over at once
    EXPECT_TRUE(fountain->IsIdle());
    EXPECT_EQ(fountain->GetInteractor(), nullptr);
    EXPECT_EQ(m_player->GetTransform()->GetWorldPosition(), vec3());
    EXPECT_EQ(m_player->GetComponent<CoActionQueue>(), nullptr);
    EXPECT_TRUE(s_fountainEffects.empty());
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(HealthFountainTest, AHurtPartyWalksToTheFountainIsHealedAndTheWaterStopsWithTheInteraction)
{
    m_rules->SetMemberHealth(0, 12.0f);
    CoHealthFountain* fountain = Make();
    CoEffect* glow = new CoEffect(RsRef<Effect>(), kEB_LoopOnComplete, 1.0f);
    fountain->GetOwner()->AddComponent(glow);
    // Switched off by hand, so that finding it on during the heal shows the fountain enabled it.
    glow->SetEnabled(false);
    ASSERT_TRUE(fountain->CanInteract(m_player, 1.0f, false));
    fountain->SetInteractor(m_player);
    EXPECT_TRUE(fountain->IsMovingToFountain());
    Tick();
    EXPECT_NE(m_player->GetComponent<CoActionQueue>(), nullptr); // the walk runs on a queue of its own
    EXPECT_FALSE(fountain->CanInteract(m_player, 1.0f, false));
    int steps = 1;
    // The count starts at 1 for the Tick above, and the limit of 60 keeps a walk that never
    // arrives from hanging the test.
    while (!fountain->IsRefreshing() && steps < 60)
    {
        Tick();
        ++steps;
    }
    ASSERT_TRUE(fountain->IsRefreshing());
    EXPECT_GE(steps, 30); // 4.5 units at 4.5 a second
    EXPECT_EQ(m_player->GetTransform()->GetWorldPosition(), vec3(0.0f, 0.0f, 4.5f));
    EXPECT_EQ(m_player->GetComponent<CoActionQueue>(), nullptr);
    EXPECT_EQ(m_rules->GetMemberHealth(0), 80.0f); // the whole part of the maximum
    EXPECT_EQ(EffectsOf(21), 1u);
    EXPECT_EQ(EffectsOf(22), 1u);
    EXPECT_EQ(TakeLog(), "healed");
    EXPECT_TRUE(glow->GetEnabled()) << "the fountain's own effect plays while it heals";

    // Two seconds are 60 steps of 1/30 s, so the state is checked one step before and one step
    // after that point.
    Tick(59);
    EXPECT_TRUE(fountain->IsRefreshing());
    Tick(2); // 2.0 s, give or take the rounding of the steps
    EXPECT_TRUE(fountain->IsIdle());
    EXPECT_FALSE(glow->GetEnabled()) << "and stops after";
    EXPECT_EQ(fountain->GetInteractor(), nullptr);
    for (const FountainEffect& e : s_fountainEffects)
        if (e.row == 21)
        {
            EXPECT_EQ(e.instance->state, EffectInstanceBase::kReleased);
        }
}

TEST_F(HealthFountainTest, ADrinkerWhoIsGoneLeavesTheFountainUsable)
{
    m_rules->SetMemberHealth(0, 12.0f);
    CoHealthFountain* fountain = Make();
    // Without slots there is nowhere to walk to, so two ticks are enough to reach the refreshing
    // state.
    fountain->SetAlignSlots(Array<AlignSlotInfo>());
    // A separate entity drinks, so it can be destroyed while m_player remains to ask the fountain
    // again at the end.
    Entity* drinker = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName("Drinker"),
                                              DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
    fountain->SetInteractor(drinker);
    Tick(2);
    ASSERT_TRUE(fountain->IsRefreshing());
    drinker->Destroy();
    s_world->FlushPendingDestroys();
    // The refreshing time has to run out with its interactor already destroyed.
    Tick(60);
    EXPECT_TRUE(fountain->IsIdle());
    EXPECT_TRUE(fountain->CanInteract(m_player, 1.0f, false));
}
} // namespace
