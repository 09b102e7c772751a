/*
 * Tests a volume that gives the player a looping effect on entering. A player who stands still
 * loses the effect at the volume's next tick, and one who leaves is dropped from its records, so a
 * new entry spawns a new effect. The player is tracked by entity name, which the fixture therefore
 * sets.
 */
#include "game/world/CoEffectVolume.h"
#include "game/world/WorldObjectsRegistration.h"
#include "tests/game/battle/BattleFixture.h"
#include "world/EffectManager.h"

namespace
{
class EffectVolumeTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        EffectManager::Create();
        EffectInstanceFactory factory;
        factory.create = [](const EffectSpawn&) -> EffectInstanceBase* { return new LoopingEffectInstance(); };
        EffectManager::SetFactory(factory);
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->SetName(Name::Intern("Sparkles"));
        m_volume = new CoEffectVolume();
        entity->AddComponent(m_volume);
        m_volume->SetBox(Box3(vec3(-2.0f, -2.0f, -2.0f), vec3(2.0f, 2.0f, 2.0f)));
        m_volume->SetLoopingEffect(RsRef<Effect>(RsHandle::FromRow(7)));
        m_player->SetName(Name::Intern("Player0"));
    }
    void TearDown() override
    {
        // The manager goes before its factory is emptied, so that later tests do not inherit this
        // one's.
        EffectManager::Destroy();
        EffectManager::SetFactory(EffectInstanceFactory{});
        BattleFixture::TearDown();
    }
    void MovePlayer(const vec3& at)
    {
        m_player->GetTransform()->SetWorldTransform(at, quat());
        m_volume->UpdateContents();
    }
    bool PlayerHasEffect()
    {
        // Asks for a live instance, not just a handle, so an effect that has ended counts as none.
        return EffectManager::Get()->GetInstance(m_volume->GetPlayerEffect(Name::Intern("Player0"))) != nullptr;
    }

    CoEffectVolume* m_volume = nullptr;
};

TEST_F(EffectVolumeTest, EnteringPlaysTheEffectStandingStillStopsItAndLeavingDropsIt)
{
    MovePlayer(vec3(5.0f, 0.0f, 0.0f));
    EXPECT_FALSE(PlayerHasEffect());
    MovePlayer(vec3(1.0f, 0.0f, 0.0f));
    EXPECT_TRUE(PlayerHasEffect());
    EXPECT_EQ(EffectManager::Get()->GetLiveCount(), 1u);
    m_volume->Tick(kStep); // the player has no velocity: it stands still
    EXPECT_FALSE(PlayerHasEffect());
    MovePlayer(vec3(5.0f, 0.0f, 0.0f));
    // Stronger than having no live effect: after leaving, the volume gives back an empty handle
    // for this name.
    EXPECT_TRUE(m_volume->GetPlayerEffect(Name::Intern("Player0")).IsEmpty());
    MovePlayer(vec3(0.0f, 0.0f, 0.0f)); // entering again spawns a new one
    EXPECT_TRUE(PlayerHasEffect());
}
} // namespace
