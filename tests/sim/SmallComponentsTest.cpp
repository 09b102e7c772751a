/*
 * Tests three small components: that a CoLocator serves as its entity's transform, when
 * CoDamageableBase lets a contact break it, and that its two settings can be written through
 * reflection. The contact test runs a table of colliders against one component, with friend or
 * enemy answered by TeamPartners from the entity's name. The fixture installs those partners for
 * each test and takes them out again.
 */
#include "core/Enum.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoDamageableBase.h"
#include "sim/CoInteraction.h"
#include "sim/CoLocator.h"
#include "sim/Entity.h"
#include "tests/sim/SimTestFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Entities named "Friend*" are friends of every other entity; the rest are enemies.
class TeamPartners final : public IInteractionPartners
{
public:
    Entity* GetPlayerInteractionTarget(Entity*) override { return nullptr; }
    bool HasPlayerController(Entity*) override { return false; }
    bool AcceptsInteractionFrom(Entity*, Entity*) override { return true; }
    void SetInteractionTarget(Entity*, Entity*) override {}
    void ClearInteractionTarget(Entity*, Entity*) override {}
    bool IsFalling(Entity*) override { return false; }
    bool IsEntityEnabled(Entity*) override { return true; }
    s32 GetTeamRelationship(Entity*, Entity* other) override
    {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: "FriendBuddy" gives 1, "Enemy" gives 2. The first entity is ignored.
        return std::string(other->GetName().Text()).rfind("Friend", 0) == 0 ? 1 : 2;
    }
    bool RouteInputToController(Entity*, const PlayerInput&) override { return false; }
    void FrameCamera(Entity*, Entity*, float, bool, const vec2*) override {}
    void RestoreCamera(Entity*) override {}
    InteractionSound PlaySound(const SoundCue&, const vec3&, bool) override { return InteractionSound(); }
    bool MoveSound(const InteractionSound&, const vec3&) override { return false; }
    void StopSound(const InteractionSound&) override {}
};

// The base has no factory; the test makes one through a class of its own.
class ProbeDamageable final : public CoDamageableBase
{
    QUILL_RTTI(ProbeDamageable)
};
QUILL_RTTI_DEFINE(ProbeDamageable, CoDamageableBase, MemoryTag::Entity, RTTICreate<ProbeDamageable>, nullptr, nullptr)

class SmallComponentsTest : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        // The results are dropped; the calls make sure the types exist before a test looks them up
        // by name.
        CoLocator::StaticType();
        ProbeDamageable::StaticType();
        CoInteraction::SetPartners(&m_partners);
    }
    void TearDown() override
    {
        // Cleared first, as the partners are a member of this fixture and the base may still tear
        // down entities after this.
        CoInteraction::SetPartners(nullptr);
        SimFixture::TearDown();
    }

    TeamPartners m_partners;
};

TEST_F(SmallComponentsTest, ALocatorIsTheEntitysTransform)
{
    const RTTIType* type = RTTIType::FindByName(Name::Intern("CoLocator"));
    ASSERT_EQ(type, CoLocator::StaticType());
    EXPECT_TRUE(RTTIType::IsKindOf(type, CoTransform::StaticType()));

    Entity* entity = MakeEntity("CutsceneOrigin");
    Component* locator = Component::CreateByClassName(Name::Intern("CoLocator"));
    ASSERT_NE(locator, nullptr);
    entity->AddComponent(locator);
    // Adding the component was enough to make it the transform. The position written through
    // GetTransform is then read back through CoTransform::Find, so both must reach the same
    // object.
    ASSERT_EQ(entity->GetTransform(), locator);
    entity->GetTransform()->SetWorldPosition(vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(CoTransform::Find(entity)->GetWorldPosition().y, 2.0f);
}

TEST_F(SmallComponentsTest, ContactBreakingFollowsTheCondition)
{
    EXPECT_EQ(Component::CreateByClassName(Name::Intern("CoDamageableBase")), nullptr); // abstract
    Entity* enemy = MakeEntity("Enemy");
    Entity* buddy = MakeEntity("FriendBuddy");
    ProbeDamageable* damageable = new ProbeDamageable();
    MakeEntity("Crate")->AddComponent(damageable);

    struct Case
    {
        const char* what;
        BreakableContactConditions condition;
        float minSpeed;
        // Going by the rows below, the braces hold the entity, the layer word, the size, whether
        // it is a vehicle, its velocity and whether it is an AI agent.
        ContactCollider collider;
        bool breaks;
    };
    // Limits are inclusive: size 1.0 is big and 0.99 is not, and velocity (0, 3, 0) meets a
    // minimum of 3. Speed is the vector's length, so (2, 2, 0), about 2.83, falls short although
    // its parts add up to 4. 0x108 is 256 + 8 and still counts as layer 8, so the higher bit plays
    // no part. An unknown condition breaks nothing, even for a fast vehicle with an agent.
    const Case kCases[] = {
        {"none", kBCC_None, 0.0f, {enemy, 0, 5.0f, true, vec3(9, 0, 0), true}, false},
        {"out of range", BreakableContactConditions(6), 0.0f, {enemy, 0, 5.0f, true, vec3(), true}, false},
        {"any contact", kBCC_AnyContact, 0.0f, {nullptr, 3, 0.0f, false, vec3(), false}, true},
        {"layer 8 never breaks", kBCC_AnyContact, 0.0f, {enemy, 0x108, 0.0f, false, vec3(), false}, false},
        {"big unit", kBCC_BigUnits, 0.0f, {enemy, 0, 1.0f, false, vec3(), false}, true},
        {"small unit", kBCC_BigUnits, 0.0f, {enemy, 0, 0.99f, false, vec3(), true}, false},
        {"vehicle, no minimum", kBCC_Vehicles, 0.0f, {enemy, 0, 0.0f, true, vec3(), false}, true},
        {"not a vehicle", kBCC_Vehicles, 0.0f, {enemy, 0, 2.0f, false, vec3(9, 0, 0), false}, false},
        {"vehicle at speed", kBCC_Vehicles, 3.0f, {enemy, 0, 0.0f, true, vec3(0, 3, 0), false}, true},
        {"slow vehicle", kBCC_Vehicles, 3.0f, {enemy, 0, 0.0f, true, vec3(2, 2, 0), false}, false},
        {"AI agent", kBCC_AnyAI, 0.0f, {enemy, 0, 0.0f, false, vec3(), true}, true},
        {"small player", kBCC_AnyAI, 0.0f, {enemy, 0, 0.5f, false, vec3(), false}, false},
        {"big player", kBCC_AnyAI, 0.0f, {enemy, 0, 1.0f, false, vec3(), false}, true},
        {"friend", kBCC_AnyFriend, 0.0f, {buddy, 0, 0.0f, false, vec3(), false}, true},
        {"enemy", kBCC_AnyFriend, 0.0f, {enemy, 0, 0.0f, false, vec3(), false}, false},
        {"friend without entity", kBCC_AnyFriend, 0.0f, {nullptr, 0, 0.0f, false, vec3(), false}, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // One component serves all the rows, so both settings are written each time; otherwise the
        // minimum speed of a vehicle row would carry over to the next.
        damageable->SetContactBreakCondition(c.condition);
        damageable->SetMinBreakableSpeed(c.minSpeed);
        EXPECT_EQ(CoDamageableBase::CanBreakOnContact(&c.collider, damageable), c.breaks);
    }
    // Without a collider the answer is false, whatever condition the last row left behind.
    EXPECT_FALSE(CoDamageableBase::CanBreakOnContact(nullptr, damageable));
}

TEST_F(SmallComponentsTest, DamageableAttributesReadTheirNames)
{
    ProbeDamageable damageable;
    // The cast gives null both when the attribute is missing and when it holds another type, so
    // the checks below cover either case.
    const auto* condition = dynamic_cast<const TypedAttribute<BreakableContactConditions>*>(
        ProbeDamageable::StaticType()->FindAttribute(Name::Intern("ContactBreakCondition")));
    const auto* speed = dynamic_cast<const TypedAttribute<float>*>(
        ProbeDamageable::StaticType()->FindAttribute(Name::Intern("MinBreakableSpeed")));
    ASSERT_NE(condition, nullptr);
    ASSERT_NE(speed, nullptr);
    // The value is looked up by its text name and then cast, so this also fails if the enum's
    // registered names and its constants disagree.
    condition->SetValue(
        &damageable, BreakableContactConditions(Enum::GetValue(typeid(BreakableContactConditions), "kBCC_AnyFriend")));
    speed->SetValue(&damageable, 2.5f);
    EXPECT_EQ(damageable.GetContactBreakCondition(), kBCC_AnyFriend);
    EXPECT_EQ(damageable.GetMinBreakableSpeed(), 2.5f);
}
} // namespace
