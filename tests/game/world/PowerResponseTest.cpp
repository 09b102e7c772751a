/*
 * Tests objects that react to a costume power, created from prototypes parsed out of the text
 * below. A reaction starts from a delivered activation message, from a direct TryReact call or,
 * for a continuous object, from its own tick while the power is on in range. A logging action body
 * replaces the real one, so a test decides when the reaction's animation ends. Effects are then
 * read from the candy in the world, the quest state in the rules and a string of recorded
 * messages.
 */
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/world/CoCandyPickup.h"
#include "game/world/CoDestructable.h"
#include "game/world/CoPowerResponse.h"
#include "game/world/WorldObjectsRegistration.h"
#include "physics/CoPhysicsRigidBody.h"
#include "render/CoFadeOut.h"
#include "sim/GameplayMessages.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/world/LoggingActionBody.h"
#include "tests/game/world/RobotWearer.h"

namespace
{
// Totem takes one costume and is destroyed after reacting. Chime takes two costumes and stays, so
// it can react again. DeafTotem lists no costume at all. The tests check against the offset,
// costumes and accomplishment names given here.
const char* const kPowerProps = R"(
Prototype PowerCandy : BaseEntity { Add CoTransform {}; Add CoCandyPickup {}; };
Prototype Totem : BaseEntity { Add CoTransform {}; Add CoPowerResponse { ReactAnim = "Anims/Shake";
    CostumeAliasToRespondTo = [ "Costume_Robot" ]; DroppingProtoNames = [ "PowerCandy" ];
    DroppingProtoOffset = <0, 0, 2>; AccomplishmentToAdd = "TotemWoken"; }; };
Prototype Chime : BaseEntity { Add CoTransform {}; Add CoPowerResponse { DestroyAfterReact = false;
    CostumeAliasToRespondTo = [ "Costume_Pterodactyl", "Costume_Robot" ]; DroppingProtoNames = [ "PowerCandy" ];
    AccomplishmentToAdd = "ChimeRung"; }; };
Prototype DeafTotem : BaseEntity { Add CoTransform {}; Add CoPowerResponse {}; };
)";

// The power response messages each entity received, in order.
std::string s_messages;
// Keeps the order of the two message types but not their receiver, so messages of different
// entities run together in one string. Other types are ignored.
void RecordMessages(Message* message, RTTIObject&)
{
    const RTTIType* type = message->GetType();
    if (type == PowerResponseAccomplishmentAddedMessage::StaticType())
        s_messages += "Accomplished;";
    else if (type == DestructionDoneMessage::StaticType())
        s_messages += "Done;";
}

class PowerResponseTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        WorldObjectsRegistration::Register(); // before the worlds, for their tick lists
        BattleFixture::SetUp();
        ASSERT_TRUE(
            RTTIPrototype::ParseText(u32(std::strlen(kPowerProps)), m_defined, kPowerProps, false, "powers.proto"));
        m_savedBody = &ActionBodyHooks::Get();
        ActionBodyHooks::Set(&m_body);
        s_messages.clear();
        Message::SetGlobalHook(&RecordMessages);
        // Keeps the player beyond the candy's collect distance of 20 from whatever drops near the
        // origin: candy landing at x = 3 is about 47 away, so the candy counts stay steady.
        m_player->GetTransform()->SetWorldPosition(vec3(50.0f, 0.0f, 0.0f));
    }
    void TearDown() override
    {
        Message::SetGlobalHook(nullptr);
        BattleFixture::TearDown();
        ActionBodyHooks::Set(m_savedBody);
    }

    CoPowerResponse* Make(const char* prototype, const vec3& position = vec3())
    {
        Entity* entity =
            Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                    DomainManager::GetKnownDomain(kKD_Player), true, position, quat(), 1.0f);
        EXPECT_NE(entity, nullptr);
        return entity != nullptr ? entity->GetComponent<CoPowerResponse>() : nullptr;
    }
    // Delivers the message straight to the object, so neither distance nor a worn costume plays a
    // part.
    static void Activate(CoPowerResponse* response, const char* costume)
    {
        CostumePowerActivatedMessage* message = new CostumePowerActivatedMessage();
        message->Costume = Name::Intern(costume);
        Message::Deliver(message, *response->GetOwner());
    }
    // Both kinds of pending destroy are flushed after each step, so whatever a step removed is
    // gone before the next step and before a test looks.
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            s_world->TickComponents(kStep);
            s_world->FlushPendingDestroys();
            Component::FlushPendingDestroys();
        }
    }
    // Ticks a reaction through: the reaction, its animation (ended by the test) and both thinks.
    void RunReaction()
    {
        Tick();
        if (m_body.listener != nullptr)
            m_body.Complete();
        Tick(3);
    }
    u32 CandyCount() const
    {
        Array<Component*> candies(MemoryTag::Temp1);
        s_world->GetComponentsOfClass(CoCandyPickup::StaticType(), candies);
        return candies.Count();
    }
    std::string TakeMessages()
    {
        // The swap returns the messages and empties the record at once, so each check sees just
        // those sent since the last one.
        std::string out;
        out.swap(s_messages);
        return out;
    }

    LoggingActionBody m_body;
    IActionBody* m_savedBody = nullptr;
};

TEST_F(PowerResponseTest, OnlyItsCostumesTriggerIt)
{
    CoPowerResponse* totem = Make("Totem");
    CoPowerResponse* deaf = Make("DeafTotem");
    EXPECT_EQ(CoPowerResponse::StaticType()->GetParent(), Component::StaticType());
    ASSERT_TRUE(totem->IsIdle());
    // Three refusals: a costume on neither list, an empty name, and one that Chime accepts but
    // Totem does not list.
    for (const char* costume : {"Costume_Witch", "", "Costume_Pterodactyl"})
    {
        SCOPED_TRACE(costume);
        Activate(totem, costume);
        EXPECT_TRUE(totem->IsIdle());
    }
    Activate(deaf, "Costume_Robot"); // an empty list: inert
    EXPECT_TRUE(deaf->IsIdle());
    EXPECT_TRUE(totem->TryReact(Name::Intern("Costume_Robot")));
    EXPECT_TRUE(totem->IsReacting());
    EXPECT_FALSE(totem->TryReact(Name::Intern("Costume_Robot"))); // only Idle takes a reaction
}

TEST_F(PowerResponseTest, AReactionGhostsTheBodyDropsCandyAndTheObjectGoesForGoodOnce)
{
    CoPowerResponse* totem = Make("Totem", vec3(1.0f, 0.0f, 3.0f));
    Entity* entity = totem->GetOwner();
    // The id is what the rules store when a placed object is destroyed for good; 42 turns up again
    // in the destroyed placements below.
    entity->SetLevelObjectId(42);
    CoPhysicsRigidBody* body = new CoPhysicsRigidBody();
    entity->AddComponent(body);
    // This is a quarter turn about Y, since 0.7071 is the sine and cosine of 45 degrees. It
    // carries the drop offset (0, 0, 2) to (2, 0, 0), so the candy must land at x = 3, z = 3.
    entity->GetTransform()->SetWorldTransform(vec3(1.0f, 0.0f, 3.0f), quat(0.0f, 0.70710677f, 0.0f, 0.70710677f));
    // Starts on a layer other than Ghost, so the change made by the reaction can be seen.
    body->SetCollisionLayer(kLAYER_Building);
    EntityRef held;
    EntityRef::FromObject(entity, held);

    Activate(totem, "Costume_Robot");
    ASSERT_TRUE(totem->IsReacting());
    Tick(); // the reaction: animation on layer 7, and the player may walk through
    EXPECT_EQ(m_body.Take(), "L7;");
    EXPECT_EQ(body->GetCollisionLayer(), u32(kLAYER_Ghost));
    EXPECT_EQ(CandyCount(), 0u); // the drop waits for its countdown
    Tick(15);
    ASSERT_EQ(CandyCount(), 1u);
    Array<Component*> candies(MemoryTag::Temp1);
    s_world->GetComponentsOfClass(CoCandyPickup::StaticType(), candies);
    const vec3 dropped = candies[0]->GetOwner()->GetTransform()->GetWorldPosition();
    const vec3 at = entity->GetTransform()->GetWorldPosition();
    EXPECT_NEAR(dropped.x, at.x + 2.0f, 1e-5f); // the offset, turned by the object's quarter turn
    EXPECT_NEAR(dropped.z, at.z, 1e-5f);
    EXPECT_EQ(static_cast<CoCandyPickup*>(candies[0])->GetCollectDistance(), 20.0f);
    EXPECT_EQ(TakeMessages(), ""); // the animation still plays

    m_body.Complete();
    Tick(3);
    EXPECT_EQ(TakeMessages(), "Accomplished;Done;");
    EXPECT_TRUE(m_rules->HasQuestAccomplishment(Name::Intern("TotemWoken")));
    // The loss is already recorded while the object is still fading, before the entity itself
    // goes.
    ASSERT_EQ(m_rules->GetDestroyedPlacements().Count(), 1u);
    EXPECT_EQ(m_rules->GetDestroyedPlacements()[0], 42);
    ASSERT_NE(held.Get(), nullptr); // it fades out first
    EXPECT_NE(entity->GetComponent<CoFadeOut>(), nullptr);
    // Enough ticks for the fade to run out, after which the weak reference reads null.
    Tick(40);
    EXPECT_EQ(held.Get(), nullptr);
    // The candy is an entity of its own: it outlives the totem, and the totem's end drops no
    // second one.
    EXPECT_EQ(CandyCount(), 1u);
}

TEST_F(PowerResponseTest, ARepeatingObjectReactsEachTimeDropsOnceAndAddsItsAccomplishmentOnce)
{
    CoPowerResponse* chime = Make("Chime");
    CoPowerResponse* twin = Make("Chime", vec3(4.0f, 0.0f, 0.0f));
    // A reaction is accepted only from Idle, so each round has to play to its end before the next
    // activation.
    for (int flap = 1; flap <= 10; ++flap)
    {
        SCOPED_TRACE(flap);
        Activate(chime, "Costume_Pterodactyl");
        ASSERT_TRUE(chime->IsReacting());
        EXPECT_EQ(m_rules->GetPterodactylFlaps(), flap);
        RunReaction();
        ASSERT_TRUE(chime->IsIdle());
    }
    // Ten reactions leave one candy and one accomplishment message, and with no Done, because this
    // object is not destroyed.
    EXPECT_EQ(CandyCount(), 1u);
    EXPECT_EQ(TakeMessages(), "Accomplished;");

    Activate(twin, "Costume_Robot"); // the same accomplishment: nothing added, nothing sent
    RunReaction();
    EXPECT_TRUE(twin->IsIdle());
    EXPECT_EQ(TakeMessages(), "");
    // The twin was activated by the robot costume, so the count stays at the ten Pterodactyl
    // activations.
    EXPECT_EQ(m_rules->GetPterodactylFlaps(), 10);
}

TEST_F(PowerResponseTest, AContinuousObjectReactsWhileThePowerIsOnInRangeAndAPlainOneWaitsForAnActivation)
{
    CoControllerQuillPlayer* controller = DressAsRobot(m_player);
    // The same 5 is passed to the ActivateCostumePower calls below, so the costume's distance and
    // the activation's distance agree.
    CoInventory::Find(m_player)->GetCurrentCostume()->DistToSendActivateMsg = 5.0f;
    CoPowerResponse* plain = Make("Totem", vec3(0.0f, 0.0f, 1.0f));
    CoPowerResponse* continuous = Make("Totem", vec3(0.0f, 0.0f, -1.0f));
    continuous->SetContinuousCostumePower(true);
    // The player still stands at x = 50, so this turns the power on without starting anything. The
    // power stays on for the steps that follow.
    controller->ActivateCostumePower(Name::Intern("Costume_Robot"), 5.0f); // far away: no message reaches
    Tick();
    EXPECT_TRUE(plain->IsIdle());
    EXPECT_TRUE(continuous->IsIdle());

    m_player->GetTransform()->SetWorldPosition(vec3(0.0f, 0.0f, 4.5f)); // 5.5 from the second
    Tick();
    EXPECT_TRUE(continuous->IsIdle());
    // Now 4.9 from the continuous object at z = -1, just inside the 5, and 2.9 from the plain one
    // at z = 1.
    m_player->GetTransform()->SetWorldPosition(vec3(0.0f, 0.0f, 3.9f));
    Tick();
    EXPECT_TRUE(continuous->IsReacting());
    EXPECT_TRUE(plain->IsIdle()); // in range with the power on, but no new activation
    // The second activation reaches the plain object within the call, so no tick is needed before
    // the check.
    controller->ActivateCostumePower(Name::Intern("Costume_Robot"), 5.0f);
    EXPECT_TRUE(plain->IsReacting());
}
} // namespace
