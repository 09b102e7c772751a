#include "anim/component/CoSkeleton.h"
#include "core/Random.h"
#include "game/characters/CoOutfit.h"
#include "game/world/CoCandyPickup.h"
#include "game/world/CoMultiHitDestructable.h"
#include "game/world/WorldObjectsRegistration.h"
#include "input/camera/CameraShake.h"
#include "tests/game/battle/BattleFixture.h"

#include <algorithm>

namespace
{
// Two steps: three bashes that each drop a shard of the first kind, then one that drops three of
// the second kind scattered within a unit of the statue.
const char* const kStatueProps = R"(
Prototype ShardA : BaseEntity { Add CoTransform {}; Add CoCandyPickup {}; };
Prototype ShardB : BaseEntity { Add CoTransform {}; Add CoCandyPickup {}; };
Prototype Statue : BaseEntity { Add CoTransform {}; Add CoOutfit {}; Add CoMultiHitDestructable {
    EndInteractionTime = 0.3; DroppingProtoOffsetMin = -1; DroppingProtoOffsetMax = 1;
    DestructableStates = [
        DestructableState { RequiredPailBashes = 3; DroppingProtoNames = [ "ShardA" ]; DestructionOutfit = "Anims/Cracked"; },
        DestructableState { DroppingProtoNames = [ "ShardB" ]; DroppingProtoAmount = 3; DestructionOutfit = "Anims/Broken"; } ]; }; };
Prototype SkeletalStatue : BaseEntity { Add CoTransform {}; Add CoSkeleton {}; Add CoMultiHitDestructable {
    DestructableStates = [ DestructableState { RequiredPailBashes = 2; DestructionEffect = "Effects/Dust"; } ]; }; };
Prototype EmptyStatue : BaseEntity { Add CoTransform {}; Add CoMultiHitDestructable {}; };
)";

int s_statuesDone = 0;
int s_statueRumbles = 0;
std::vector<u32> s_statueEffects;
void CountStatuesDone(Message* message, RTTIObject&)
{
    if (std::strcmp(message->GetType()->GetNameText(), "DestructionDoneMessage") == 0)
        ++s_statuesDone;
}

class MultiHitDestructableTest : public BattleFixture
{
protected:
    static constexpr vec3 kPlayerAt{0.0f, 0.0f, -40.0f};
    static constexpr vec3 kStatueAt{0.0f, 0.0f, 30.0f};

    void SetUp() override
    {
        s_extraNames["Effects/Dust"] = RsHandle::FromRow(9).GetWord();
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        // A prototype adds only registered classes: the skeletal statue's skeleton needs its type first, which
        // the program's start-up registers and a test run alone or first would not.
        CoSkeleton::StaticType();
        ASSERT_TRUE(
            RTTIPrototype::ParseText(u32(std::strlen(kStatueProps)), m_defined, kStatueProps, false, "statues.proto"));
        Outfit::SetResolver([](RsRef<Outfit>) -> Outfit* { return nullptr; });
        EffectManager::Create();
        EffectInstanceFactory factory;
        factory.create = [](const EffectSpawn& spawn) -> EffectInstanceBase*
        {
            s_statueEffects.push_back(spawn.effect.GetRow());
            return new LoopingEffectInstance();
        };
        EffectManager::SetFactory(factory);
        s_statueEffects.clear();
        s_statuesDone = 0;
        s_statueRumbles = 0;
        Message::SetGlobalHook(&CountStatuesDone);
        RumbleData::SetPlayFunction(
            [](Entity*, float, float, float, float)
            {
                ++s_statueRumbles;
                return true;
            });
        m_player->GetTransform()->SetWorldPosition(kPlayerAt);
    }
    void TearDown() override
    {
        RumbleData::SetPlayFunction(nullptr);
        Message::SetGlobalHook(nullptr);
        EffectManager::Destroy();
        EffectManager::SetFactory(EffectInstanceFactory{});
        Outfit::SetResolver(nullptr);
        BattleFixture::TearDown();
        s_extraNames.clear();
    }

    CoMultiHitDestructable* Make(const char* prototype, const char* name)
    {
        Entity* entity =
            Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                    DomainManager::GetKnownDomain(kKD_Player), true, kStatueAt, quat(), 1.0f);
        EXPECT_NE(entity, nullptr);
        entity->SetName(Name::Intern(name));
        return entity->GetComponent<CoMultiHitDestructable>();
    }
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            s_world->TickComponents(kStep);
            Component::FlushPendingDestroys();
        }
    }
    void Bash(CoMultiHitDestructable* statue)
    {
        ASSERT_TRUE(statue->CanInteract(m_player, 1.0f, true));
        statue->SetInteractor(m_player);
        ASSERT_TRUE(statue->IsReacting());
        EXPECT_FALSE(statue->CanInteract(m_player, 1.0f, true)); // within the end-interaction time
    }
    static std::vector<Entity*> Spawned(const char* prototype)
    {
        // Found by their candy, which the world lists by its class wherever the world files it
        // (a transform may sit in the list of a class derived from it).
        Array<Component*> candy;
        s_world->GetComponentsOfClass(CoCandyPickup::StaticType(), candy);
        std::vector<Entity*> out;
        for (Component* piece : candy)
            if (piece->GetOwner()->GetPrototypeName() == Name::Intern(prototype))
                out.push_back(piece->GetOwner());
        return out;
    }
    static u32 OutfitRow(const CoMultiHitDestructable* statue)
    {
        return CoOutfit::Find(statue->GetOwner())->GetOutfit().GetRow();
    }
};

TEST_F(MultiHitDestructableTest, StepsCountTheirBashesDropAtTheNextBashAndFinishOnce)
{
    CoMultiHitDestructable* statue = Make("Statue", "Statue1");
    EXPECT_EQ(CoMultiHitDestructable::StaticType()->GetParent(), CoInteraction::StaticType());
    EXPECT_EQ(CoMultiHitDestructable::StaticType()->FindAttribute(Name::Intern("DestructionAnims")), nullptr);
    EXPECT_EQ(statue->GetHUDAnimationName(), Name::Intern("PailBash"));
    const u32 cracked = 1 + u32(std::strlen("Anims/Cracked"));
    const u32 broken = 1 + u32(std::strlen("Anims/Broken"));

    struct Expected
    {
        s32 step, bashes;
        size_t shardsBefore; // the previous reaction's pending drop comes with this bash
    };
    const Expected bashes[] = {{0, 1, 0}, {0, 2, 1}, {1, 0, 2}, {2, 0, 3}};
    for (const Expected& e : bashes)
    {
        SCOPED_TRACE(e.shardsBefore);
        Bash(statue);
        EXPECT_EQ(statue->GetCurrentStep(), e.step);
        EXPECT_EQ(statue->GetBashCount(), e.bashes);
        EXPECT_EQ(Spawned("ShardA").size(), e.shardsBefore);
        Tick(); // the outfit comes at once and the statue turns to the player's heading plus 90
        EXPECT_EQ(OutfitRow(statue), e.step == 2 ? broken : cracked);
        const Euler turned = quat::ToEuler(statue->GetOwner()->GetTransform()->GetWorldRotation());
        EXPECT_NEAR(turned.y, 90.0f, 0.01f);
        Tick(9); // 0.33 s: the interaction has ended, before the 0.5 s drop
        EXPECT_EQ(statue->GetInteractor(), nullptr);
        EXPECT_EQ(s_statuesDone, 0);
    }
    EXPECT_FALSE(statue->CanInteract(m_player, 1.0f, true)); // no step left

    // The last step's three drops, each a draw of the name and two offsets from the world's generator.
    RandomGenerator probe = Component::GetRandomGenerator(statue);
    std::vector<std::pair<float, float>> expected;
    for (int i = 0; i < 3; ++i)
    {
        (void)probe.NextUInt32();
        const float a = float(-1.0 + 2.0 * double(probe.NextUInt32()) / 4294967296.0);
        const float b = float(-1.0 + 2.0 * double(probe.NextUInt32()) / 4294967296.0);
        expected.emplace_back(kStatueAt.x + b, kStatueAt.z + a);
    }
    Tick(6);
    std::vector<std::pair<float, float>> dropped;
    for (Entity* shard : Spawned("ShardB"))
    {
        const vec3 at = shard->GetTransform()->GetWorldPosition();
        EXPECT_LT(std::fabs(at.x - kStatueAt.x), 1.0f);
        EXPECT_LT(std::fabs(at.z - kStatueAt.z), 1.0f);
        dropped.emplace_back(at.x, at.z);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(dropped.begin(), dropped.end());
    EXPECT_EQ(dropped, expected);

    // The last reaction ends with its drop: the statue is finished and says so once.
    EXPECT_TRUE(statue->IsFinished());
    EXPECT_TRUE(statue->IsIdle());
    EXPECT_EQ(OutfitRow(statue), broken);
    EXPECT_TRUE(m_rules->HasQuestAccomplishment(Name::Intern("Statue1")));
    EXPECT_EQ(s_statuesDone, 1);
    Tick(30);
    EXPECT_EQ(s_statuesDone, 1);
    EXPECT_FALSE(statue->CanInteract(m_player, 1.0f, true));
}

TEST_F(MultiHitDestructableTest, AReloadedFinishedStatueTakesItsFinalLookWithoutReacting)
{
    m_rules->AddQuestAccomplishment(Name::Intern("Statue2"));
    CoMultiHitDestructable* statue = Make("Statue", "Statue2");
    Tick();
    EXPECT_TRUE(statue->IsFinished());
    EXPECT_TRUE(statue->IsIdle());
    EXPECT_EQ(OutfitRow(statue), 1 + u32(std::strlen("Anims/Broken")));
    EXPECT_FALSE(statue->CanInteract(m_player, 1.0f, true)); // interaction disabled
    Tick(30);
    EXPECT_EQ(s_statuesDone, 0);
    EXPECT_TRUE(Spawned("ShardA").empty());
    EXPECT_TRUE(Spawned("ShardB").empty());

    CoMultiHitDestructable* empty = Make("EmptyStatue", "Empty");
    EXPECT_FALSE(empty->CanInteract(m_player, 1.0f, true)); // no steps: every bash refused
}

TEST_F(MultiHitDestructableTest, AReactionShorterThanTheEndTimeStillEndsTheBashOnTime)
{
    CoMultiHitDestructable* statue = Make("SkeletalStatue", "Statue3");
    Bash(statue);
    Tick(7); // past the 0.2 s start: the reaction, with its rumble and dust
    EXPECT_EQ(s_statueRumbles, 1);
    ASSERT_EQ(s_statueEffects.size(), 1u);
    EXPECT_EQ(s_statueEffects[0], 9u);
    Tick(); // nothing plays on the skeleton: the reaction is over
    EXPECT_TRUE(statue->IsIdle());
    EXPECT_NE(statue->GetInteractor(), nullptr);
    EXPECT_FALSE(statue->CanInteract(m_player, 1.0f, true));
    Tick(8); // 0.53 s after the bash
    EXPECT_EQ(statue->GetInteractor(), nullptr);
    EXPECT_TRUE(statue->CanInteract(m_player, 1.0f, true));
    Bash(statue);
    Tick(8);
    EXPECT_TRUE(statue->IsFinished()); // the exit of the last step's reaction
    EXPECT_EQ(s_statuesDone, 1);
    Tick(10);
    EXPECT_EQ(statue->GetInteractor(), nullptr);
    EXPECT_EQ(s_statuesDone, 1);
}
} // namespace
