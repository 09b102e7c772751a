/*
 * Places one pigeon at a fixed home point, moves the player along X and checks the bird's state,
 * the playbacks it started and whether its mesh is shown. The fixture swaps the global action body
 * for a logging one, so a playback ends when a test calls Complete() and not after some time.
 * Tests set the distance first and then tick, because the bird reacts in the tick. The full cycle
 * runs from Idle through FlyAway, where the bird is hidden, and Land back to Idle.
 */
#include "game/world/CoAmbientPigeonAnimator.h"
#include "game/world/WorldObjectStates.h"
#include "game/world/WorldObjectsRegistration.h"
#include "render/CoRenderMesh.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/world/LoggingActionBody.h"

namespace
{
// The fixture resolves every "Anims/" name; the log tells the playbacks apart by layer and looping.
const char* const kPigeonPrototypes = R"(
Prototype Pigeon : BaseEntity { Add CoTransform {}; Add CoRenderMesh {}; Add CoAmbientPigeonAnimator {
    IdleAnimation = "Anims/Idle"; FlyAwayAnimation = "Anims/FlyAway"; LandAnimation = "Anims/Land"; }; };
Prototype PlainPigeon : BaseEntity { Add CoTransform {}; Add CoRenderMesh {}; Add CoAmbientPigeonAnimator {
    FlyAwayDistance = 2; }; };
)";

class AmbientPigeonTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        WorldObjectsRegistration::Register(); // before the worlds, for their tick lists
        (void)CoRenderMesh::StaticType();
        BattleFixture::SetUp();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kPigeonPrototypes)), m_defined, kPigeonPrototypes, false,
                                             "pigeons.proto"));
        m_savedBody = &ActionBodyHooks::Get();
        ActionBodyHooks::Set(&m_body);
        // At 50 units the player is beyond both the fly-away and the landing distance, so a new
        // bird starts in Idle undisturbed.
        PlacePlayer(50.0f);
    }
    void TearDown() override
    {
        // The fixture goes down while the logging body is still installed; the saved one comes
        // back before m_body is destroyed with the test object.
        BattleFixture::TearDown();
        ActionBodyHooks::Set(m_savedBody);
    }

    CoAmbientPigeonAnimator* Make(const char* prototype)
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, kHome, quat(), 1.0f);
        EXPECT_NE(entity, nullptr);
        return entity != nullptr ? entity->GetComponent<CoAmbientPigeonAnimator>() : nullptr;
    }
    // The player this far from the home point along X.
    void PlacePlayer(float distance) { m_player->GetTransform()->SetWorldPosition(kHome + vec3(distance, 0.0f, 0.0f)); }
    void Tick() { s_world->TickComponents(kStep); }
    static bool Shown(CoAmbientPigeonAnimator* pigeon)
    {
        return pigeon->GetOwner()->GetComponent<CoRenderMesh>()->GetActive();
    }
    static bool In(CoAmbientPigeonAnimator* pigeon, const RTTIType* state)
    {
        return WorldObjectStates::IsIn(*pigeon, state);
    }

    const vec3 kHome{20.0f, 0.0f, 4.0f};
    LoggingActionBody m_body;
    IActionBody* m_savedBody = nullptr;
};

TEST_F(AmbientPigeonTest, TheBirdFliesOffNearThePlayerHidesAndLandsAtHomeOnceThePlayerIsFar)
{
    CoAmbientPigeonAnimator* pigeon = Make("Pigeon");
    ASSERT_NE(pigeon, nullptr);
    EXPECT_EQ(CoAmbientPigeonAnimator::StaticType()->GetParent(), CoAmbientAnimator::StaticType());
    EXPECT_TRUE(In(pigeon, CoAmbientPigeonAnimator::Idle::StaticType()));
    EXPECT_EQ(m_body.Take(), "L1 loop;"); // the idle
    EXPECT_EQ(pigeon->GetHomePoint().x, kHome.x);
    // Its animations may carry it off; the distances stay measured from where it was placed.
    pigeon->GetOwner()->GetTransform()->SetWorldPosition(vec3(-100.0f, 0.0f, 0.0f));

    // The bird now stands at x = -100, but its home is at x = 20, so the player at 25.01 counts as
    // 5.01 away, just outside the limit of 5, which itself counts as near.
    PlacePlayer(5.01f);
    Tick();
    EXPECT_TRUE(In(pigeon, CoAmbientPigeonAnimator::Idle::StaticType()));
    PlacePlayer(5.0f);
    Tick();
    ASSERT_TRUE(In(pigeon, CoAmbientPigeonAnimator::FlyAway::StaticType()));
    EXPECT_EQ(m_body.Take(), "L7;");
    Tick();
    EXPECT_TRUE(Shown(pigeon)); // still taking off
    // The mesh stays shown until the take-off playback has ended; the next tick then hides it.
    m_body.Complete();
    Tick();
    EXPECT_FALSE(Shown(pigeon));

    PlacePlayer(9.99f); // between the two distances: stays away
    Tick();
    EXPECT_TRUE(In(pigeon, CoAmbientPigeonAnimator::FlyAway::StaticType()));
    // Landing also starts exactly at its limit. The gap between 5 and 10 keeps a player near one
    // limit from switching the bird back and forth.
    PlacePlayer(10.0f);
    Tick();
    ASSERT_TRUE(In(pigeon, CoAmbientPigeonAnimator::Land::StaticType()));
    EXPECT_EQ(m_body.Take(), "L7;");
    for (int tick = 1; tick <= 3; ++tick)
    {
        SCOPED_TRACE(tick);
        EXPECT_FALSE(Shown(pigeon));
        Tick();
    }
    EXPECT_TRUE(Shown(pigeon)); // the third landing tick shows it
    m_body.Complete();
    Tick();
    EXPECT_TRUE(In(pigeon, CoAmbientPigeonAnimator::Idle::StaticType()));
    EXPECT_EQ(m_body.Take(), "L1 loop;");
}

TEST_F(AmbientPigeonTest, ABirdWithoutAnimationsHidesAtOnceAndIsShownAgainAfterItsShortLanding)
{
    CoAmbientPigeonAnimator* pigeon = Make("PlainPigeon");
    ASSERT_NE(pigeon, nullptr);
    EXPECT_EQ(pigeon->GetFlyAwayDistance(), 2.0f); // from data, with its square
    // 2.5 would already be inside the other bird's limit of 5, so staying in Idle shows that the
    // distance from data is the one compared.
    PlacePlayer(2.5f);
    Tick();
    EXPECT_TRUE(In(pigeon, CoAmbientPigeonAnimator::Idle::StaticType()));
    PlacePlayer(2.0f);
    Tick();
    EXPECT_TRUE(In(pigeon, CoAmbientPigeonAnimator::FlyAway::StaticType()));
    // The hiding may come in the tick that enters FlyAway or in the one after it, so a second tick
    // runs only if needed.
    if (Shown(pigeon))
        Tick();
    EXPECT_FALSE(Shown(pigeon)); // the first think of the fly-away hides it

    pigeon->SetLandDistance(3.0f);
    EXPECT_EQ(pigeon->GetLandDistance(), 3.0f);
    PlacePlayer(3.0f);
    for (int i = 0; i < 3 && !In(pigeon, CoAmbientPigeonAnimator::Idle::StaticType()); ++i)
        Tick();
    ASSERT_TRUE(In(pigeon, CoAmbientPigeonAnimator::Idle::StaticType()));
    EXPECT_TRUE(Shown(pigeon)); // a landing shorter than its countdown does not leave it unseen
}

TEST_F(AmbientPigeonTest, WithoutAPlayerTheBirdStaysPut)
{
    CoAmbientPigeonAnimator* pigeon = Make("Pigeon");
    ASSERT_NE(pigeon, nullptr);
    m_rules->SetPlayerEntity(0, nullptr);
    // The entity now stands at distance 0, well inside 5, so the bird would leave if it still
    // counted as the player.
    PlacePlayer(0.0f); // no longer the rules' player
    Tick();
    EXPECT_TRUE(In(pigeon, CoAmbientPigeonAnimator::Idle::StaticType()));
}
} // namespace
