/*
 * Tests that the listeners in a disabler volume are switched on while the player stands in that
 * volume and off when the player leaves, and that a battle switches them off until it ends. The
 * fixture sets up two separate boxes with their targets, and each move of the player is followed
 * by an update of both volumes, so the result can be read at once as a three-digit string. The
 * second test leaves the volumes aside and switches listeners directly, to follow what that does
 * to effects on the same entities.
 */
#include "effects/CoEffect.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/world/CoEntityDisablerListener.h"
#include "game/world/CoEntityDisablerVolume.h"
#include "game/world/WorldObjectsRegistration.h"
#include "tests/game/battle/BattleFixture.h"

namespace
{
class DisablerVolumeTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        m_player->AddComponent(new CoControllerQuillPlayer());
        m_volumeA = AddVolume("VolumeA", vec3(0.0f, 0.0f, 0.0f));
        m_volumeB = AddVolume("VolumeB", vec3(10.0f, 0.0f, 0.0f));
        // With half extents of 3, A spans x -3 to 3 and B spans 7 to 13, so these two targets lie
        // in A, the one at x = 11 lies in B, and the player can be in one volume at most.
        m_targetsA[0] = AddTarget("RockA1", vec3(1.0f, 0.0f, 0.0f));
        m_targetsA[1] = AddTarget("RockA2", vec3(-1.0f, 0.0f, 1.0f));
        m_targetB = AddTarget("RockB", vec3(11.0f, 0.0f, 0.0f));
    }

    CoEntityDisablerVolume* AddVolume(const char* name, const vec3& at)
    {
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->SetName(Name::Intern(name));
        auto* volume = new CoEntityDisablerVolume();
        entity->AddComponent(volume);
        // The box is relative to the volume's transform: the same corners give B its span of 7 to
        // 13 once it is placed at x = 10.
        volume->SetBox(Box3(vec3(-3.0f, -3.0f, -3.0f), vec3(3.0f, 3.0f, 3.0f)));
        volume->SetWorldTransform(at, quat());
        return volume;
    }

    CoEntityDisablerListener* AddTarget(const char* name, const vec3& at)
    {
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->SetName(Name::Intern(name));
        entity->AddComponent(new CoTransform());
        entity->GetTransform()->SetWorldTransform(at, quat());
        auto* listener = new CoEntityDisablerListener();
        entity->AddComponent(listener);
        return listener;
    }

    void MovePlayer(const vec3& at)
    {
        m_player->GetTransform()->SetWorldTransform(at, quat());
        // The volumes are updated by hand, so the states are settled on return without a world
        // tick.
        m_volumeA->UpdateContents();
        m_volumeB->UpdateContents();
    }

    // The switch states of A's two targets and B's one, as "AAB" with 1 for on.
    std::string States() const
    {
        std::string out;
        out += m_targetsA[0]->IsEntityEnabled() ? '1' : '0';
        out += m_targetsA[1]->IsEntityEnabled() ? '1' : '0';
        out += m_targetB->IsEntityEnabled() ? '1' : '0';
        return out;
    }

    CoEntityDisablerVolume* m_volumeA = nullptr;
    CoEntityDisablerVolume* m_volumeB = nullptr;
    CoEntityDisablerListener* m_targetsA[2] = {};
    CoEntityDisablerListener* m_targetB = nullptr;
};

TEST_F(DisablerVolumeTest, TargetsFollowThePlayerAndABattleSwitchesThemOffAndBack)
{
    // The listener's list depends on whether its class was known when the world was made.
    const u32 list = s_world->ListOf(CoEntityDisablerListener::StaticType());
    // Counted before the first volume update, as the baseline for the drop checked once B's target
    // goes off.
    const u32 ticking = s_world->GetTickList(list).Count();
    MovePlayer(vec3(0.5f, 0.0f, 0.0f)); // into A: B's targets go off
    EXPECT_EQ(States(), "110");
    EXPECT_EQ(m_volumeA->GetTargetCount(), 2u);
    EXPECT_EQ(m_volumeB->GetTargetCount(), 1u);
    EXPECT_LT(s_world->GetTickList(list).Count(), ticking) << "RockB left the tick lists";

    Run("game.StartBattle('Goblin')");
    // The player still stands at x = 0.5 inside A, so the battle overrides the volume rather than
    // the other way round.
    EXPECT_EQ(States(), "000");
    Run("game.StartBattle('Goblin')"); // a second start switches nothing twice
    EXPECT_EQ(States(), "000");
    Run("game.KillBattle()");
    EXPECT_EQ(States(), "110") << "only the volume holding the player turns its targets on";

    // x = 10 is outside A and inside B, so one move has to turn A's targets off and B's on.
    MovePlayer(vec3(10.0f, 0.0f, 0.0f)); // into B, out of A
    EXPECT_EQ(States(), "001");
    MovePlayer(vec3(20.0f, 0.0f, 0.0f)); // out of B
    EXPECT_EQ(States(), "000");

    // A listener that arrives later in a volume that already has targets is never switched.
    CoEntityDisablerListener* late = AddTarget("Late", vec3(0.0f, 0.0f, 2.0f));
    MovePlayer(vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(States(), "110");
    EXPECT_TRUE(late->IsEntityEnabled());
    MovePlayer(vec3(20.0f, 0.0f, 0.0f));
    EXPECT_TRUE(late->IsEntityEnabled());
}

TEST_F(DisablerVolumeTest, AnEffectThatPlayedEndsWithTheEntityAndStartsAgainWithIt)
{
    EffectManager::Create();
    EffectInstanceFactory factory;
    factory.create = [](const EffectSpawn&) -> EffectInstanceBase* { return new LoopingEffectInstance(); };
    EffectManager::SetFactory(factory);
    Entity* torch = m_targetsA[0]->GetOwner();
    Entity* idle = m_targetsA[1]->GetOwner();
    auto* flame = new CoEffect(RsRef<Effect>(RsHandle::FromRow(7)), kEB_DoNothingOnComplete, 1.0f);
    torch->AddComponent(flame);
    auto* unlit = new CoEffect(RsRef<Effect>(RsHandle::FromRow(7)), kEB_DoNothingOnComplete, 1.0f);
    idle->AddComponent(unlit);
    ASSERT_TRUE(flame->IsPlaying());
    // Fetched while the flame plays, so that the state of this very instance can be read after the
    // switch-off, not that of the one started later.
    const EffectInstanceBase* played = EffectManager::Get()->GetInstance(flame->GetInstanceHandle());
    // From here the two effects differ in one thing: whether they were playing when their entity
    // was switched off.
    unlit->StopAndDisable(false);

    m_targetsA[0]->SetEntityEnabled(false);
    m_targetsA[1]->SetEntityEnabled(false);
    EXPECT_FALSE(flame->IsPlaying());
    EXPECT_EQ(played->state, EffectInstanceBase::kReleased); // ended at once, not left to finish
    m_targetsA[0]->SetEntityEnabled(true);
    m_targetsA[1]->SetEntityEnabled(true);
    EXPECT_TRUE(flame->IsPlaying());
    EXPECT_FALSE(unlit->IsPlaying()); // it was not playing when its entity went off
    EXPECT_FALSE(unlit->GetEnabled());

    // The components are destroyed and flushed while the effect manager still exists. The manager
    // goes next, and the empty factory put back last keeps this test's factory from reaching later
    // ones.
    torch->DestroyComponent(flame);
    idle->DestroyComponent(unlit);
    Component::FlushPendingDestroys();
    EffectManager::Destroy();
    EffectManager::SetFactory(EffectInstanceFactory{});
}
} // namespace
