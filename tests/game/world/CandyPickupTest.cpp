/*
 * Checks when a candy is collected, what it pays out and which collections the level remembers.
 * The fixture swaps the rumble and candy feedback outputs for recorders, puts the player at the
 * origin and builds candies by hand at chosen points. A test then ticks either the one pickup or
 * the whole world, and reads the result from the game rules, from the owner's pending destruction
 * and from the recorded calls. Collected entities stay in place until the world and component
 * queues are flushed, so the tests look at them before that step.
 */
#include "game/world/CoCandyPickup.h"
#include "game/world/WorldObjectsRegistration.h"
#include "input/camera/CameraShake.h"
#include "tests/game/battle/BattleFixture.h"
#include "world/Level.h"
#include "world/ObjectData.h"

#include <vector>

namespace
{
struct Rumble
{
    Entity* player;
    float low, high, duration, priority;
};
// Kept at namespace scope because the recording lambdas capture nothing. The lists outlive a
// single test, so SetUp has to empty them.
std::vector<Rumble> s_rumbles;
std::vector<std::pair<Entity*, s32>> s_feedback;

class CandyPickupTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        s_rumbles.clear();
        s_feedback.clear();
        RumbleData::SetPlayFunction(
            [](Entity* player, float low, float high, float duration, float priority)
            {
                s_rumbles.push_back({player, low, high, duration, priority});
                return true;
            });
        CoCandyPickup::SetCandyFeedbackFunction([](Entity* player, s32 level)
                                                { s_feedback.emplace_back(player, level); });
        ASSERT_NE(m_player->GetTransform(), nullptr);
        m_player->GetTransform()->SetWorldPosition(vec3(0.0f, 0.0f, 0.0f));
    }
    void TearDown() override
    {
        // The hooks are static, so they would go on recording into these lists after the test if
        // they were left set.
        RumbleData::SetPlayFunction(nullptr);
        CoCandyPickup::SetCandyFeedbackFunction(nullptr);
        BattleFixture::TearDown();
    }

    // A placement of -1 marks a candy that belongs to no level placement. The transform is added
    // and positioned before the pickup joins the entity, so the pickup never sits on an entity
    // without a position.
    CoCandyPickup* MakeCandy(const vec3& at, s32 placement = -1)
    {
        Entity* entity = Entity::Create(Name::Intern("Candy"), s_world, nullptr);
        entity->AddComponent(new CoTransform());
        entity->GetTransform()->SetWorldPosition(at);
        entity->SetLevelObjectId(placement);
        CoCandyPickup* candy = new CoCandyPickup();
        entity->AddComponent(candy);
        return candy;
    }
};

TEST_F(CandyPickupTest, DeclaresItsAttributesWithDefaults)
{
    CoCandyPickup candy;
    EXPECT_EQ(candy.GetCandyAmount(), 1u);
    EXPECT_EQ(candy.GetCollectDistance(), 0.5f);
    const RTTIType* type = CoCandyPickup::StaticType();
    EXPECT_EQ(type->GetParent(), Component::StaticType());
    EXPECT_NE(type->FindAttribute(Name::Intern("CandyAmount")), nullptr);
    EXPECT_NE(type->FindAttribute(Name::Intern("CollectDistance")), nullptr);
}

TEST_F(CandyPickupTest, CollectsOnlyWithinTheHorizontalRadiusAndVerticalReach)
{
    struct Case
    {
        vec3 at;
        bool collected;
    };
    // Both limits are exclusive: 3.0 up or down and 0.5 sideways are already too far. The
    // horizontal distance combines x and z, so 0.3 and 0.3 give 0.42 and pass, while 0.4 and 0.4
    // fail although each alone is below 0.5.
    const Case cases[] = {
        {vec3(0.3f, 2.9f, 0.3f), true},                                    // above, within the radius
        {vec3(0.0f, -2.9f, 0.0f), true},                                   // below
        {vec3(0.0f, 3.0f, 0.0f), false},                                   // exactly the vertical reach
        {vec3(0.0f, -3.0f, 0.0f), false}, {vec3(0.4f, 0.0f, 0.4f), false}, // 0.57 away horizontally
        {vec3(0.5f, 0.0f, 0.0f), false},                                   // exactly the radius
    };
    for (const Case& c : cases)
    {
        CoCandyPickup* candy = MakeCandy(c.at);
        Entity* owner = candy->GetOwner();
        const s32 before = m_rules->GetCandy();
        candy->Tick(kStep);
        // The collected entity is only queued for destruction here, so the second tick still
        // reaches the same pickup and would pay twice if it did not remember.
        candy->Tick(kStep); // collected once only
        EXPECT_EQ(owner->IsDestroyPending(), c.collected) << c.at.x << " " << c.at.y << " " << c.at.z;
        EXPECT_EQ(m_rules->GetCandy() - before, c.collected ? 1 : 0);
        if (!c.collected)
            owner->Destroy();
        s_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
    }
    // Two of the six cases are collected, and each gives one rumble and one feedback call.
    ASSERT_EQ(s_rumbles.size(), 2u);
    EXPECT_EQ(s_rumbles[0].player, m_player);
    EXPECT_EQ(s_rumbles[0].low, 0.0f);
    EXPECT_EQ(s_rumbles[0].high, 0.35f);
    EXPECT_EQ(s_rumbles[0].duration, 0.2f);
    EXPECT_EQ(s_rumbles[0].priority, 0.1f);
    ASSERT_EQ(s_feedback.size(), 2u);
    EXPECT_EQ(s_feedback[0], std::make_pair(m_player, 0));
}

TEST_F(CandyPickupTest, APlacedCandyIsRecordedAsDestroyedAndASpawnedOneIsNot)
{
    // Both candies lie within 0.5 of the player, so one world tick takes them both: 5 from this
    // one and the default 1 from the other make 6.
    CoCandyPickup* placed = MakeCandy(vec3(), 17);
    placed->SetCandyAmount(5);
    (void)MakeCandy(vec3(0.1f, 0.0f, 0.0f)); // spawned at run time: no placement id
    s_world->TickComponents(kStep);
    s_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    EXPECT_EQ(m_rules->GetCandy(), 6);
    ASSERT_EQ(m_rules->GetDestroyedPlacements().Count(), 1u);
    EXPECT_EQ(m_rules->GetDestroyedPlacements()[0], 17);
}

// The level leaves a collected candy's placement out when it creates the objects again (a tile
// that streams back in, a mission's objects), in the main world only.
TEST_F(CandyPickupTest, ACollectedPlacementIsNotCreatedAgain)
{
    GameRules::RegisterLevelServices();
    (void)MakeCandy(vec3(), 17);
    s_world->TickComponents(kStep);
    s_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    PrototypePlacement collected;
    collected.prototype = String("TestPlayer");
    collected.header.placementId = 17;
    // The copy differs in its placement id alone, so nothing else can explain why one is created
    // and the other is not.
    PrototypePlacement other = collected;
    other.header.placementId = 18;
    Array<PrototypePlacement*> placements(MemoryTag::Level);
    placements.Add(&collected);
    placements.Add(&other);
    for (s32 world : {0, 1})
    {
        Array<EntityRef> created(MemoryTag::Level);
        Level::CreatePlacedEntities(placements, vec3(), nullptr, world, &created);
        std::vector<s32> ids;
        for (EntityRef& ref : created)
            ids.push_back(ref.Get()->GetLevelObjectId());
        const std::vector<s32> expected = world == 0 ? std::vector<s32>{18} : std::vector<s32>{17, 18};
        EXPECT_EQ(ids, expected) << "world " << world;
    }
    // The same level loaded again keeps the record; another level starts without it.
    const char* const current = m_rules->GetLevelName().IsEmpty() ? "" : m_rules->GetLevelName().Text();
    m_rules->OnLevelLoading(current);
    EXPECT_TRUE(m_rules->IsPlacementDestroyed(17));
    m_rules->OnLevelLoading("SomewhereElse");
    EXPECT_FALSE(m_rules->IsPlacementDestroyed(17));
}

TEST_F(CandyPickupTest, AHugeAmountIsCappedRatherThanTakenAway)
{
    m_rules->AddCandy(10);
    CoCandyPickup* candy = MakeCandy(vec3());
    // This is 2147483648, one more than a signed 32-bit count can hold. Converted directly it
    // would turn negative and take candy away, so the test asks only that the 10 already held are
    // not reduced.
    candy->SetCandyAmount(0x80000000u);
    candy->Tick(kStep);
    EXPECT_GE(m_rules->GetCandy(), 10);
}

TEST_F(CandyPickupTest, WithoutALocalPlayerNothingHappens)
{
    // The player entity still stands at the candy's position. Only its slot in the rules is
    // emptied, which shows that the pickup finds its player through the rules.
    m_rules->SetPlayerEntity(0, nullptr);
    CoCandyPickup* candy = MakeCandy(vec3());
    candy->Tick(kStep);
    EXPECT_FALSE(candy->GetOwner()->IsDestroyPending());
    EXPECT_EQ(m_rules->GetCandy(), 0);
}
} // namespace
