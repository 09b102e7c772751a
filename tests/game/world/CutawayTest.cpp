#include "effects/CoEffect.h"
#include "game/world/CoAbilityTarget.h"
#include "game/world/CoCutaway.h"
#include "game/world/WorldObjectsRegistration.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "tests/game/battle/BattleFixture.h"

namespace
{
// Roof stops at an opacity of 0.25, while Wall has no value of its own and fades to 0. Hedge
// answers only to id 2. Lamp has no cutaway, so it can fade only through a parent that has one.
const char* const kCutawayProps = R"(
Prototype Roof : BaseEntity { Add CoTransform {}; Add CoCutaway { ActivatedOpacity = 0.25; }; };
Prototype Wall : BaseEntity { Add CoTransform {}; Add CoRenderMesh {}; Add CoCutaway {}; };
Prototype Lamp : BaseEntity { Add CoTransform {}; Add CoRenderMesh {}; Add CoAbilityTarget {
    TargetableEffect = "Effects/Glow"; }; };
Prototype Hedge : BaseEntity { Add CoTransform {}; Add CoCutaway { ActivationId = 2; }; };
)";

// "H" for each HideMessage and "U" for each UnhideMessage any entity received, in order.
std::string s_hides;
void RecordHides(Message* message, RTTIObject&)
{
    if (message->GetType() == HideMessage::StaticType())
        s_hides += "H";
    else if (message->GetType() == UnhideMessage::StaticType())
        s_hides += "U";
}

class CutawayTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        // Entered before the prototypes are parsed, since Lamp refers to this effect by name.
        s_extraNames["Effects/Glow"] = RsHandle::FromRow(41).GetWord();
        WorldObjectsRegistration::Register(); // before the worlds, for their tick lists
        (void)CoRenderMesh::StaticType();
        BattleFixture::SetUp();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kCutawayProps)), m_defined, kCutawayProps, false,
                                             "cutaways.proto"));
        EffectManager::Create();
        EffectInstanceFactory factory;
        factory.create = [](const EffectSpawn&) -> EffectInstanceBase* { return new LoopingEffectInstance(); };
        EffectManager::SetFactory(factory);
        s_hides.clear();
        Message::SetGlobalHook(&RecordHides);
        // Far outside the volumes the tests build, so a new volume starts empty unless a test
        // moves the player in first.
        m_player->GetTransform()->SetWorldPosition(vec3(100.0f, 0.0f, 0.0f));
    }
    void TearDown() override
    {
        Message::SetGlobalHook(nullptr);
        EffectManager::Destroy();
        EffectManager::SetFactory(EffectInstanceFactory{});
        BattleFixture::TearDown();
        s_extraNames.clear();
    }

    Entity* Spawn(const char* prototype, const vec3& at)
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, at, quat(), 1.0f);
        EXPECT_NE(entity, nullptr);
        return entity;
    }
    CoCutaway* MakeCutaway(const char* prototype, const vec3& at)
    {
        Entity* entity = Spawn(prototype, at);
        return entity != nullptr ? entity->GetComponent<CoCutaway>() : nullptr;
    }
    // A volume of half extents 1 around the point.
    CoCutawayVolume* MakeVolume(const vec3& at, u32 id = 0)
    {
        // The id defaults to 0, which matches Roof and Wall because they leave ActivationId unset.
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        CoCutawayVolume* volume = new CoCutawayVolume();
        entity->AddComponent(volume);
        volume->SetBox(Box3(vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f)));
        volume->SetWorldPosition(at);
        volume->SetActivationId(id);
        return volume;
    }
    // Moves the entity, and lets each volume see who is inside now.
    static void MoveTo(Entity* player, const vec3& at, std::initializer_list<CoCutawayVolume*> volumes)
    {
        // The position is set once, before the first refresh, so all the volumes listed judge the
        // same place.
        player->GetTransform()->SetWorldPosition(at);
        for (CoCutawayVolume* volume : volumes)
            volume->UpdateContents();
    }
    static void Fade(CoCutaway* cutaway, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            cutaway->Tick(kStep);
    }
    // Swapping empties the record, so each call returns only the letters added since the call
    // before.
    static std::string TakeHides()
    {
        std::string out;
        out.swap(s_hides);
        return out;
    }
};

TEST_F(CutawayTest, OnlyCutawaysOfTheIdWithinRangeOfTheBoxAreActivated)
{
    CoCutawayVolume* volume = MakeVolume(vec3());
    // The box reaches x = 1; the default range is 5.
    CoCutaway* near = MakeCutaway("Roof", vec3(5.99f, 0.0f, 0.0f));
    // Here the distance is 6 - 1 = 5, exactly the range, and that is already too far. The one at
    // 5.99 is 4.99 away and is taken.
    CoCutaway* far = MakeCutaway("Roof", vec3(6.0f, 0.0f, 0.0f));
    // It stands in the middle of the box, so distance cannot rule it out and only its id can.
    CoCutaway* otherId = MakeCutaway("Hedge", vec3(0.0f, 0.0f, 0.0f));
    MoveTo(m_player, vec3(), {volume});
    EXPECT_EQ(near->GetActivationCount(), 1);
    EXPECT_EQ(far->GetActivationCount(), 0);
    EXPECT_EQ(otherId->GetActivationCount(), 0);
    EXPECT_EQ(volume->GetActivatedCutaways().Count(), 1u);

    Fade(near, 15); // 1.5 a second: 0.5 s takes it from 1 to 0.25
    EXPECT_FLOAT_EQ(near->GetOpacity(), 0.25f);
    MoveTo(m_player, vec3(100.0f, 0.0f, 0.0f), {volume});
    EXPECT_EQ(near->GetActivationCount(), 0);
    EXPECT_TRUE(volume->GetActivatedCutaways().IsEmpty());
    // One step of 1/30 s at 1.5 a second adds 0.05, which takes 0.25 to 0.3. The return runs at
    // the same speed as the fade.
    Fade(near, 1);
    EXPECT_FLOAT_EQ(near->GetOpacity(), 0.3f);
}

TEST_F(CutawayTest, ARotatedBoxReachesAlongItsTurnedAxes)
{
    // Half extents 4 x 1 x 0.5 turned a quarter about y: the box reaches 0.5 along x and 4 along z.
    CoCutawayVolume* volume = MakeVolume(vec3());
    OrientedBox3 box;
    // The angle is in degrees. Row 3 of the frame holds the box's position, set to the origin on
    // the next line.
    box.frame = quat::ToMatrix(quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 90.0f));
    box.frame.SetRow(3, vec3(), 1.0f);
    box.halfExtents = vec3(4.0f, 1.0f, 0.5f);
    volume->SetOrientedBox(box);
    // If the rotation were ignored, the results would swap: this one would be 7 - 4 = 3 away and
    // in range, and the one ahead 8.9 - 0.5 = 8.4 away and out of it.
    CoCutaway* beside = MakeCutaway("Roof", vec3(7.0f, 0.0f, 0.0f)); // 6.5 from the box's side
    CoCutaway* ahead = MakeCutaway("Roof", vec3(0.0f, 0.0f, 8.9f));  // 4.9 from its end
    MoveTo(m_player, vec3(), {volume});
    EXPECT_EQ(beside->GetActivationCount(), 0);
    EXPECT_EQ(ahead->GetActivationCount(), 1);
}

TEST_F(CutawayTest, OverlappingVolumesHoldItUntilBothAreLeftAndAnyLeavingPlayerReleasesAVolume)
{
    CoCutawayVolume* first = MakeVolume(vec3());
    // This box covers x from 0.5 to 2.5 and the first from -1 to 1. The player is therefore in
    // both at 0.8 and only in this one at 2.
    CoCutawayVolume* second = MakeVolume(vec3(1.5f, 0.0f, 0.0f));
    // Two units above the top of both boxes and so within range of each: the count shows how many
    // volumes hold it.
    CoCutaway* roof = MakeCutaway("Roof", vec3(1.0f, 3.0f, 0.0f));
    MoveTo(m_player, vec3(0.8f, 0.0f, 0.0f), {first, second});
    EXPECT_EQ(roof->GetActivationCount(), 2);
    MoveTo(m_player, vec3(2.0f, 0.0f, 0.0f), {first, second});
    EXPECT_EQ(roof->GetActivationCount(), 1);
    MoveTo(m_player, vec3(100.0f, 0.0f, 0.0f), {first, second});
    EXPECT_EQ(roof->GetActivationCount(), 0);

    Entity* friendPlayer = Spawn("TestPlayer", vec3());
    m_rules->SetPlayerEntity(1, friendPlayer);
    MoveTo(m_player, vec3(), {first});
    MoveTo(friendPlayer, vec3(), {first});
    EXPECT_EQ(roof->GetActivationCount(), 1); // a second player entering adds nothing already held
    MoveTo(m_player, vec3(100.0f, 0.0f, 0.0f), {first});
    EXPECT_EQ(roof->GetActivationCount(), 0); // the friend still inside does not hold it
    EXPECT_TRUE(first->IsOccupied());
}

TEST_F(CutawayTest, ACutawayMadeInsideAnOccupiedVolumeStartsFadedAndHidesOnce)
{
    CoCutawayVolume* volume = MakeVolume(vec3());
    // The player is inside before the wall exists, so the wall has to find the occupied volume
    // itself when it is made.
    MoveTo(m_player, vec3(), {volume});
    CoCutaway* wall = MakeCutaway("Wall", vec3(2.0f, 0.0f, 0.0f));
    Entity* lamp = Spawn("Lamp", vec3(2.0f, 1.0f, 0.0f));
    // The lamp hangs under the wall and the flame under the lamp, so the fade must pass through
    // two levels of parents to reach the flame.
    lamp->GetTransform()->SetParent(wall->GetOwner()->GetTransform(), nullptr);
    CoAbilityTarget* target = lamp->GetComponent<CoAbilityTarget>();
    CoRenderMesh* lampMesh = lamp->GetComponent<CoRenderMesh>();
    // Its flame has no effect to play; the fade still reaches it.
    Entity* flame = Entity::Create(Name::Intern(""), s_world, nullptr);
    flame->AddComponent(new CoTransform());
    flame->GetTransform()->SetParent(lamp->GetTransform(), nullptr);
    auto* flameEffect = new CoEffect(RsRef<Effect>(), kEB_DoNothingOnComplete, 1.0f);
    flame->AddComponent(flameEffect);
    EXPECT_EQ(wall->GetActivationCount(), 1);
    EXPECT_NEAR(wall->GetOpacity(), 0.00001f, 1e-7f);
    // Discards what was recorded while the objects were made, so the letters checked below come
    // from the ticks alone.
    TakeHides();

    Fade(wall, 1); // from just above 0 straight to 0: no fade in view
    EXPECT_EQ(wall->GetOpacity(), 0.0f);
    // One letter for the wall, lamp and flame together: the message goes out once, not again for
    // each attached object.
    EXPECT_EQ(TakeHides(), "H");
    EXPECT_EQ(lampMesh->opacity, 0.0f);
    EXPECT_TRUE(lampMesh->effectsFaded);
    EXPECT_EQ(flameEffect->GetFade(), 0.0f);
    Fade(wall, 5);
    // Staying at 0 sends nothing more; only the step that reaches it does.
    EXPECT_EQ(TakeHides(), "");

    MoveTo(m_player, vec3(100.0f, 0.0f, 0.0f), {volume});
    // The first step back raises the opacity from 0 to 0.05, and leaving 0 is what sends the
    // unhide message.
    Fade(wall, 1);
    EXPECT_EQ(TakeHides(), "U");
    EXPECT_FLOAT_EQ(lampMesh->opacity, 0.05f);
    EXPECT_FLOAT_EQ(flameEffect->GetFade(), 0.05f);
    // The target's effect stays away while the lamp is only partly visible, even though the unhide
    // message has gone out.
    EXPECT_EQ(EffectManager::Get()->GetInstance(target->GetTargetableInstance()), nullptr);
    // Twenty steps of 0.05 on top of 0.05 would make 1.05, so the value is held at 1 and can be
    // compared exactly.
    Fade(wall, 20);
    EXPECT_EQ(wall->GetOpacity(), 1.0f);
    EXPECT_EQ(lampMesh->opacity, 1.0f);
    EXPECT_FALSE(lampMesh->effectsFaded);
    EXPECT_EQ(flameEffect->GetFade(), 1.0f);
    // Back at full opacity the target shows again.
    EXPECT_NE(EffectManager::Get()->GetInstance(target->GetTargetableInstance()), nullptr);
    EXPECT_EQ(TakeHides(), "");
}
} // namespace
