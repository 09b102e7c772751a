/*
 * Checks the life of a breakable object: who may bash it, what it drops, which reaction it plays
 * and how it disappears. A test sets an interactor on the object and ticks the world; the object
 * passes through its reaction, drops its prototypes, reports the destruction, then fades, goes at
 * once or becomes idle again, depending on its attributes. The fixture replaces the animation
 * body, the rumble output and the global message hook with recorders and puts them back
 * afterwards. Entities queued for destruction stay readable until Flush, and references are used
 * wherever a tick may delete the object.
 */
#include "game/characters/CoInventory.h"
#include "game/world/CoCandyPickup.h"
#include "game/world/CoDestructable.h"
#include "game/world/WorldObjectsRegistration.h"
#include "input/camera/CameraShake.h"
#include "render/CoFadeOut.h"
#include "sim/ActionBodyHooks.h"
#include "tests/game/battle/BattleFixture.h"

#include <set>

namespace
{
// Crate fades out and Bin is set not to, while Barrel survives its bashes. One of Barrel's two
// drop names has no prototype, and a draw of that name yields nothing. The pumpkins map the
// bearer's candy bag to an animation, and the bag of OtherBearer appears in neither map.
const char* const kBreakableProps = R"(
Prototype DroppedCandy : BaseEntity { Add CoTransform {}; Add CoCandyPickup {}; };
Prototype Crate : BaseEntity { Add CoTransform {};
    Add CoDestructable { DroppingProtoNames = [ "DroppedCandy" ]; DroppingProtoOffset = <0, 0, 2>; }; };
Prototype Bin : BaseEntity { Add CoTransform {}; Add CoDestructable { bFadeOnDestroy = false; }; };
Prototype Barrel : BaseEntity { Add CoTransform {};
    Add CoDestructable { DroppingProtoNames = [ "DroppedCandy", "NoSuchThing" ]; bDisableOnDestroy = false; }; };
Prototype Pumpkin : BaseEntity { Add CoTransform {}; Add CoDestructable {
    DestructionAnims = { CandyBag_PaperSack = "Anims/Sack"; CandyBag_Pumpkin = "Anims/PumpkinBag"; }; }; };
Prototype SacklessPumpkin : BaseEntity { Add CoTransform {}; Add CoDestructable {
    DestructionAnims = { CandyBag_Pumpkin = "Anims/PumpkinBag"; }; }; };
Prototype PumpkinBearer : BaseEntity { Add CoTransform {}; Add CoInventory { CandyBag = "CandyBag_Pumpkin"; }; };
Prototype OtherBearer : BaseEntity { Add CoTransform {}; Add CoInventory { CandyBag = "CandyBag_Tin"; }; };
)";

// Entities in `skeletal` have a skeleton; every playback is recorded and runs until the test
// completes it through the listener.
class BreakableSkeletons final : public IActionBody
{
public:
    bool HasSkeleton(Entity* entity) override { return skeletal.count(entity) != 0; }
    bool GetJointWorldTransform(Entity*, const Name&, Transform&) override { return false; }
    bool AttachToJoint(CoTransform*, Entity*, const Name&, const Transform&) override { return false; }
    // The address of a member serves as the playback handle, so that it is not null. The listener
    // is kept because completion comes only when a test calls it.
    void* PlayAnimation(Entity*, const AnimPlayback& playback, IAnimPlaybackListener* l) override
    {
        plays.push_back(playback);
        listener = l;
        return &node;
    }
    // Fading out or releasing a playback forgets the listener, so a test that finds it still set
    // knows that the playback has not been let go.
    void FadeOutAnimation(Entity*, void*, float) override { listener = nullptr; }
    void ReleaseAnimation(void*, bool) override { listener = nullptr; }
    float GetAnimationLength(RsRef<AnimResource>) override { return 1.0f; }
    bool IsPhysicsCharacter(CoTransform*) override { return false; }
    void ForceCharacterState(CoTransform*, bool) override {}
    float GetCharacterMass(CoTransform*) override { return 0.0f; }
    void AddCharacterVelocity(CoTransform*, const vec3&) override {}
    bool SetPhysicsVelocities(CoTransform*, const vec3&, const vec3&) override { return false; }

    std::set<Entity*> skeletal;
    std::vector<AnimPlayback> plays;
    IAnimPlaybackListener* listener = nullptr;
    int node = 0;
};

int s_destructionsDone = 0;
int s_bashRumbles = 0;
// The type is matched by its name text. Other messages pass through the same hook and are ignored.
void CountDestructionsDone(Message* message, RTTIObject&)
{
    if (std::strcmp(message->GetType()->GetNameText(), "DestructionDoneMessage") == 0)
        ++s_destructionsDone;
}

class DestructableTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kBreakableProps)), m_defined, kBreakableProps, false,
                                             "breakables.proto"));
        // The body in use before is remembered so that TearDown can put it back; the replacement
        // is a member and ends with the fixture.
        m_savedBody = &ActionBodyHooks::Get();
        ActionBodyHooks::Set(&m_body);
        s_destructionsDone = 0;
        s_bashRumbles = 0;
        Message::SetGlobalHook(&CountDestructionsDone);
        // The values are checked on each call, so an unexpected rumble in a test of this fixture
        // fails there. The lambda captures nothing, which is why the count is kept at namespace
        // scope.
        RumbleData::SetPlayFunction(
            [](Entity*, float low, float high, float duration, float priority)
            {
                EXPECT_EQ(low, 0.8f);
                EXPECT_EQ(high, 0.2f);
                EXPECT_EQ(duration, 0.2f);
                EXPECT_EQ(priority, 0.5f);
                ++s_bashRumbles;
                return true;
            });
        // Far from the drops, which are collected from 20 units away.
        m_player->GetTransform()->SetWorldPosition(kPlayerAt);
    }
    void TearDown() override
    {
        RumbleData::SetPlayFunction(nullptr);
        Message::SetGlobalHook(nullptr);
        ActionBodyHooks::Set(m_savedBody);
        BattleFixture::TearDown();
    }

    // The player faces the objects from beyond the reach of the candy they drop.
    static constexpr vec3 kPlayerAt{0.0f, 0.0f, -40.0f};
    // The objects are 70 units from the player. Bashes still work because the tests pass the
    // interaction distance as an argument and do not have it measured.
    static constexpr vec3 kAhead{0.0f, 0.0f, 30.0f};

    Entity* Make(const char* prototype, const vec3& at = kAhead)
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, at, quat(), 1.0f);
        EXPECT_NE(entity, nullptr);
        return entity;
    }
    static CoDestructable* Breakable(Entity* entity) { return entity->GetComponent<CoDestructable>(); }

    // Entities queued for destruction stay until Flush, so that the test can still ask them.
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            // Only the component queue is flushed here, not the world's queue of entities.
            s_world->TickComponents(kStep);
            Component::FlushPendingDestroys();
        }
    }
    void Flush()
    {
        s_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
    }
    // Finds every candy pickup in the world, not only those of one object. A test that repeats a
    // round must remove the old drops first.
    std::vector<CoCandyPickup*> Drops() const
    {
        Array<Component*> found;
        s_world->GetComponentsOfClass(CoCandyPickup::StaticType(), found);
        std::vector<CoCandyPickup*> out;
        for (Component* component : found)
            out.push_back(static_cast<CoCandyPickup*>(component));
        return out;
    }
    // Bashes and ticks until the object is idle again or gone (at most two seconds).
    void BashThrough(CoDestructable* object, Entity* by)
    {
        ASSERT_TRUE(object->CanInteract(by, 1.0f, true));
        object->SetInteractor(by);
        ASSERT_TRUE(object->IsReacting());
        // A destroyed object may be deleted within the tick that queues it.
        const EntityRef owner = Ref(object->GetOwner());
        // Sixty ticks of 1/30 s make the two seconds, and the limit keeps an object that never
        // finishes from hanging the test. The reference is tested before IsReacting because the
        // object may already be deleted.
        for (int i = 0; i < 60 && !Gone(owner) && object->IsReacting(); ++i)
            Tick();
    }
    // A reference answers null once its entity has been deleted, where a plain pointer would be
    // left dangling.
    static EntityRef Ref(Entity* entity)
    {
        EntityRef ref;
        EntityRef::FromObject(entity, ref);
        return ref;
    }
    // Done with its bash and on its way out.
    static bool Fading(const EntityRef& ref)
    {
        Entity* entity = EntityRef(ref).Get();
        // Both parts are needed: the fade component shows that the object is going, and the idle
        // state shows that the interaction ended before the fade did.
        return entity != nullptr && entity->GetComponent<CoFadeOut>() != nullptr &&
               !entity->GetComponent<CoDestructable>()->IsReacting();
    }
    static bool Gone(const EntityRef& ref)
    {
        Entity* entity = EntityRef(ref).Get();
        // Counts an entity that is only queued as gone too, since it stays readable until Flush.
        return entity == nullptr || entity->IsDestroyPending();
    }

    BreakableSkeletons m_body;
    IActionBody* m_savedBody = nullptr;
};

TEST_F(DestructableTest, RefusesWithoutTheBashFlagWhileReactingWithinTheCooldownFromBehindAndWhenGoing)
{
    Entity* crate = Make("Crate");
    CoDestructable* object = Breakable(crate);
    EXPECT_TRUE(object->IsIdle());
    EXPECT_EQ(object->GetHUDAnimationName(), Name::Intern("PailBash"));
    EXPECT_EQ(CoDestructable::StaticType()->GetParent(), CoInteraction::StaticType());
    EXPECT_TRUE(object->CanInteract(m_player, 1.0f, true));
    EXPECT_FALSE(object->CanInteract(m_player, 1.0f, false));
    EXPECT_FALSE(object->CanInteract(m_player, 9.0f, true)); // out of reach

    struct Facing
    {
        vec3 at;
        bool accepted;
    };
    // These are offsets from the player, who looks along +z. The accepted angle ends somewhere
    // between 110 and 130 degrees; the cases do not fix the exact limit.
    const Facing facings[] = {
        {vec3(0.0f, 0.0f, 1.0f), true},     {vec3(1.0f, 0.0f, 0.0f), true}, // 90 degrees off
        {vec3(0.94f, 0.0f, -0.34f), true},                                  // 110 degrees
        {vec3(0.77f, 0.0f, -0.64f), false},                                 // 130 degrees
        {vec3(0.0f, 0.0f, -1.0f), false},
    };
    for (const Facing& f : facings)
    {
        SCOPED_TRACE(f.at.x);
        crate->GetTransform()->SetWorldPosition(kPlayerAt + f.at);
        EXPECT_EQ(object->CanInteract(m_player, 1.0f, true), f.accepted);
    }
    // Put back ahead of the player, because the last offset left it behind, where interaction is
    // refused.
    crate->GetTransform()->SetWorldPosition(kAhead);

    object->SetInteractor(m_player);
    EXPECT_TRUE(object->IsReacting());
    EXPECT_FALSE(object->CanInteract(m_player, 1.0f, true));
    // Ending early still sends the done message and starts the cooldown, but the crate is not
    // destroyed: it can be bashed again afterwards.
    object->EndInteraction(); // kicked out early: idle at once, within the cooldown
    EXPECT_TRUE(object->IsIdle());
    EXPECT_EQ(s_destructionsDone, 1);
    EXPECT_FALSE(object->CanInteract(m_player, 1.0f, true));
    // Sixteen steps make 0.53 s. Fifteen would land exactly on 0.5, where rounding could decide
    // the result.
    Tick(16); // the 0.5 s cooldown has run out
    EXPECT_TRUE(object->CanInteract(m_player, 1.0f, true));
    // Only queued for destruction, with the object still readable, and that alone is enough to
    // refuse.
    crate->Destroy();
    EXPECT_FALSE(object->CanInteract(m_player, 1.0f, true));
}

TEST_F(DestructableTest, ADestroyedObjectDropsOnceReportsAndStaysGoneAfterAReload)
{
    Entity* crate = Make("Crate");
    // The id has to be set before the bash, because the destruction is recorded under it.
    crate->SetLevelObjectId(5);
    const EntityRef ref = Ref(crate);
    BashThrough(Breakable(crate), m_player);
    EXPECT_FALSE(Gone(ref)); // it fades out first
    EXPECT_EQ(s_bashRumbles, 1);
    EXPECT_EQ(s_destructionsDone, 1); // sent while the interaction ends, before the object goes
    // The record exists while the crate is still fading, so it does not wait for the entity to be
    // deleted.
    ASSERT_EQ(m_rules->GetDestroyedPlacements().Count(), 1u);
    EXPECT_EQ(m_rules->GetDestroyedPlacements()[0], 5);
    const std::vector<CoCandyPickup*> drops = Drops();
    ASSERT_EQ(drops.size(), 1u);
    // The object widens the reach of its drop: the DroppedCandy prototype sets no distance, and a
    // pickup's own default is 0.5.
    EXPECT_EQ(drops[0]->GetCollectDistance(), 20.0f);
    // The crate stands at z = 30 and the drop offset adds 2.
    EXPECT_EQ(drops[0]->GetOwner()->GetTransform()->GetWorldPosition(), vec3(0.0f, 0.0f, 32.0f));
    Tick();
    // Ticking on through the fade must not send the message a second time.
    EXPECT_EQ(s_destructionsDone, 1);
}

TEST_F(DestructableTest, ABrokenObjectFadesOutForHalfASecondAfterHalfASecondUnlessToldNotTo)
{
    Entity* crate = Make("Crate");
    Entity* bin = Make("Bin", vec3(2.0f, 0.0f, 30.0f));
    const EntityRef crateRef = Ref(crate);
    const EntityRef binRef = Ref(bin);
    BashThrough(Breakable(bin), m_player);
    // Without the fade the bin is queued as soon as its bash is over, so no further ticks are
    // needed.
    EXPECT_TRUE(Gone(binRef));
    Tick(10); // past the bash cooldown

    BashThrough(Breakable(crate), m_player);
    ASSERT_FALSE(Gone(crateRef));
    EXPECT_EQ(s_destructionsDone, 2); // the interaction is over before the fade
    const CoFadeOut* fade = crate->GetComponent<CoFadeOut>();
    ASSERT_NE(fade, nullptr);
    // BashThrough may already have used up part of the one second, half waiting and half fading,
    // so the rest is computed from the elapsed time. With 0.1 s elapsed, 0.9 s is about 27 steps:
    // one step short the crate must still be there, and two more ticks reach the end.
    const float left = 1.0f - fade->GetElapsed();
    Tick(int(left / kStep) - 1);
    EXPECT_FALSE(Gone(crateRef));
    Tick(2);
    EXPECT_TRUE(Gone(crateRef));
}

TEST_F(DestructableTest, AnObjectThatStaysDropsOnlyOnItsFirstBashUnlessDropsAreInfinite)
{
    for (bool infinite : {false, true})
    {
        SCOPED_TRACE(infinite);
        Entity* barrel = Make("Barrel");
        CoDestructable* object = Breakable(barrel);
        object->SetInfiniteProtoDrops(infinite);
        // The two names are drawn from the world's generator; the unknown one drops nothing.
        u32 expected = 0;
        for (int bash = 0; bash < 4; ++bash)
        {
            // A copy of the generator, so drawing from it does not advance the one the object will
            // use. It foretells the next draw: an even number picks the first name, which exists,
            // and an odd one the unknown name. This holds only if nothing else draws before the
            // object does.
            RandomGenerator probe = Component::GetRandomGenerator(object);
            const bool known = probe.NextUInt32() % 2 == 0;
            const bool drops = bash == 0 || infinite;
            // Availability and permission differ: once its drops are used up, the barrel is no
            // longer available, yet CanInteract still accepts the bash.
            if (drops)
                EXPECT_EQ(object->IsAvailableTo(m_player, 1.0f, true), true);
            else
                EXPECT_FALSE(object->IsAvailableTo(m_player, 1.0f, true));
            BashThrough(object, m_player);
            EXPECT_TRUE(object->IsIdle());
            EXPECT_FALSE(barrel->IsDestroyPending());
            // Counts up across the four bashes, because the earlier drops stay in the world; the
            // player is too far away to collect them.
            expected += drops && known ? 1u : 0u;
            EXPECT_EQ(Drops().size(), expected);
            // Set even when the unknown name was drawn and nothing appeared, so an unlucky first
            // bash is not made up for later.
            EXPECT_TRUE(object->HasDroppedProto());
            Tick(16);
            EXPECT_TRUE(object->CanInteract(m_player, 1.0f, true)); // CanInteract passes either way
        }
        // The barrel stays in the world after each bash, so no done message is sent in any of the
        // rounds.
        EXPECT_EQ(s_destructionsDone, 0);
        barrel->Destroy();
        // Drops from this round would otherwise be counted in the next, which starts again from
        // zero.
        for (CoCandyPickup* drop : Drops())
            drop->GetOwner()->Destroy();
        Flush();
    }
}

TEST_F(DestructableTest, TheCandyBagChoosesTheReactionAndThePaperSackStandsIn)
{
    struct Case
    {
        const char* object;
        const char* bearer;
        const char* anim; // null: none plays
    };
    // A bag with its own entry picks that animation, and a bag without one falls back to the paper
    // sack's entry. If that entry is missing too, no animation plays.
    const Case cases[] = {
        {"Pumpkin", "PumpkinBearer", "Anims/PumpkinBag"},
        {"Pumpkin", "OtherBearer", "Anims/Sack"},
        {"SacklessPumpkin", "OtherBearer", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.object) + " " + c.bearer);
        m_body.plays.clear();
        // The set holds plain entity pointers, and those of the case before belong to entities
        // already flushed.
        m_body.skeletal.clear();
        Entity* bearer = Make(c.bearer, vec3());
        Entity* pumpkin = Make(c.object);
        const EntityRef ref = Ref(pumpkin);
        m_body.skeletal.insert(pumpkin);
        CoDestructable* object = Breakable(pumpkin);
        object->SetInteractor(bearer);
        // Seven steps make 0.23 s, while six would only just reach 0.2.
        Tick(7); // past the 0.2 s start
        if (c.anim == nullptr)
        {
            EXPECT_TRUE(m_body.plays.empty());
            Tick(2); // the think steps follow the reaction at once
            EXPECT_TRUE(Fading(ref));
        }
        else
        {
            ASSERT_EQ(m_body.plays.size(), 1u);
            // The expected row follows the length of the name: 16 characters give row 17 for the
            // pumpkin bag and 10 give row 11 for the sack. The two names must therefore differ in
            // length for this to tell them apart.
            EXPECT_EQ(m_body.plays[0].animation.GetRow(), 1 + std::strlen(c.anim));
            EXPECT_EQ(m_body.plays[0].layer, 7);
            // Thirty steps are a full second, the length the body reports for an animation. The
            // object still waits, so it goes by the completion call and not by the length.
            Tick(30); // the reaction plays on: the object waits for it
            EXPECT_TRUE(object->IsReacting());
            ASSERT_NE(m_body.listener, nullptr);
            // Stands for the end of the animation. A few ticks later the object must have finished
            // its bash and begun to fade.
            m_body.listener->OnPlaybackCompleted();
            Tick(3);
            EXPECT_TRUE(Fading(ref));
        }
        // Removes the object in the middle of its fade, so that the next case begins without it.
        pumpkin->Destroy();
        bearer->Destroy();
        Flush();
    }
}
} // namespace
