/*
 * Plays the apple bobbing game without its HUD: a player interacts with a bucket, presses are
 * routed to it by hand, and the tests check slots, clock, apples and what listeners hear. A game
 * needs an interactor, a time and the end of the countdown, in the order StartGame() uses.
 * Animations end when the logging body is told to complete them, while the clock and the floating
 * of apples advance with the ticks. Caught and sunk apples come back through the listener as "+"
 * and "-".
 */
#include "game/world/CoAppleBobbing.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "game/world/GameNotifications.h"
#include "game/world/WorldObjectsRegistration.h"
#include "input/PlayerInput.h"
#include "sim/SimScript.h"
#include "sim/StateMachine.h"
#include "ui/UiResources.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/world/LoggingActionBody.h"
#include "tests/game/world/RobotWearer.h"

#include <vector>

namespace
{
// The fixture resolves every "Anims/" name; the logging body tells playbacks apart by layer.
const char* const kBobbingProps = R"(
Prototype Bucket : BaseEntity { Add CoTransform {}; Add CoAppleBobbingBucket { AllowEnemy = true;
    GotAppleAnim = "Anims/Got"; GotBadAppleAnim = "Anims/GotBad"; GotNoAppleAnim = "Anims/GotNone";
    ToLeftAnim = "Anims/Left"; ToRightAnim = "Anims/Right"; ExitLocName = "BobbingExit";
    SlotInfo = [ AppleBobbingSlotInfo { AppleSlotPos = <0, 0, 1>; PlayerSlotPos = <0, 0, -1>; },
                 AppleBobbingSlotInfo { AppleSlotPos = <2, 0, 1>; PlayerSlotPos = <2, 0, -1>; } ]; }; };
Prototype GoodApple : BaseEntity { Add CoTransform {}; Add CoBobbingApple { RiseAnim = "Anims/Rise";
    FloatAnim = "Anims/Float"; SinkAnim = "Anims/Sink"; FloatingTime = 1; IsGoodApple = true; }; };
Prototype Locator : BaseEntity { Add CoTransform {}; };
)";

// The apples the bucket reported, in order: "+" caught, "-" sunk.
class BobbedLog final : public AppleBobbedListener
{
public:
    void OnAppleBobbed(Entity* apple, bool bobbed) override
    {
        log += bobbed ? "+" : "-";
        // Keeps the bare pointer. The entity may be destroyed soon after the report, so compare it
        // but do not follow it.
        apples.push_back(apple);
    }
    std::string log;
    std::vector<Entity*> apples;
};

const UiResources::Hooks kNoMovies{[](const char*, const char*) { return RsHandle::kNone; }, nullptr, nullptr, nullptr};

// File-wide because the global message hook is a plain function with no object to count in; SetUp
// sets it back to 0 for each test.
u32 s_starts = 0;
void CountStarts(Message* message, RTTIObject&)
{
    if (message->GetType() == BobbingStartMessage::StaticType())
        ++s_starts;
}

class AppleBobbingTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        WorldObjectsRegistration::Register(); // before the worlds, for their tick lists
        Sim_RegisterScriptFunctions();       // entity names in script arguments
        UiResources::SetHooks(&kNoMovies);   // no movie to open: the game runs without its HUD
        BattleFixture::SetUp();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kBobbingProps)), m_defined, kBobbingProps, false,
                                             "bobbing.proto"));
        m_savedBody = &ActionBodyHooks::Get();
        ActionBodyHooks::Set(&m_body);
        s_starts = 0;
        Message::SetGlobalHook(&CountStarts);
        (void)DressAsRobot(m_player);
        m_bucket = Spawn("Bucket", vec3(10.0f, 0.0f, 0.0f))->GetComponent<CoAppleBobbingBucket>();
        m_bucket->GetOwner()->SetName(Name::Intern("Bucket"));
        m_bucket->AddListener(&m_listener);
    }
    void TearDown() override
    {
        // The hook goes first, so messages sent during the fixture's teardown are not counted; the
        // logging body and the movie hooks stay until that teardown is over.
        Message::SetGlobalHook(nullptr);
        BattleFixture::TearDown();
        ActionBodyHooks::Set(m_savedBody);
        UiResources::SetHooks(nullptr);
    }

    Entity* Spawn(const char* prototype, const vec3& at)
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, at, quat(), 1.0f);
        EXPECT_NE(entity, nullptr);
        return entity;
    }
    bool AddApple(float floatingTime = 0.0f)
    {
        return m_bucket->AddApple(RTTIPrototype::FindByName("GoodApple"), DomainManager::GetKnownDomain(kKD_Player),
                                  floatingTime);
    }
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            // Pending destroys are flushed after each step, entities before components, so an
            // apple removed in one tick is gone before the next begins.
            s_world->TickComponents(kStep);
            s_world->FlushPendingDestroys();
            Component::FlushPendingDestroys();
        }
    }
    // The interaction begins and the script's countdown ends; one tick starts the game.
    void StartGame(float seconds = 30.0f)
    {
        // The interactor comes first, as it puts the bucket into its bobbing state. The clock
        // stands still until the countdown is reported as ended, and the one tick below already
        // uses up a step of the time.
        m_bucket->SetInteractor(m_player);
        ASSERT_TRUE(m_bucket->IsBobbing());
        m_bucket->SetTime(seconds);
        m_bucket->SetCountdownEnded(true);
        Tick();
    }
    // Passing kBI_Num presses no button, which lets a test push the stick alone. The input goes
    // straight to the bucket, so its effect on the slot or on InputReady() can be read without a
    // tick.
    void Press(u32 button, float stickX = 0.0f)
    {
        PlayerInput input;
        if (button < kBI_Num)
            input.Pressed[button] = 1;
        input.State.Sticks[kSI_UI_Left].x = stickX;
        m_bucket->RouteInput(input);
    }
    bool InputReady() const
    {
        // The cast is unchecked: call this only while the bucket is in PlayerBobbing, which takes
        // an interactor and at least one slot.
        const LW::State* state = m_bucket->GetStateMachine()->GetCurrentState();
        return static_cast<const CoAppleBobbingBucket::PlayerBobbing*>(state)->IsInputReady();
    }
    // Ends the player's animation and lets the bucket re-arm.
    void FinishAnim()
    {
        Tick(); // the controller starts what was queued on it
        if (m_body.listener != nullptr)
            m_body.Complete();
        Tick(2);
    }

    LoggingActionBody m_body;
    IActionBody* m_savedBody = nullptr;
    BobbedLog m_listener;
    CoAppleBobbingBucket* m_bucket = nullptr;
};

TEST_F(AppleBobbingTest, TheStartingSlotIsTheMiddleOfFiveAndTheFirstOtherwise)
{
    for (u32 count = 0; count <= 6; ++count)
    {
        SCOPED_TRACE(count);
        Array<AppleBobbingSlotInfo> slots(MemoryTag::Container);
        // Slot i lies at x = i, so the player's position gives away the chosen slot: with five
        // slots x is 10 + 2 = 12, with four or six it is 10.
        for (u32 i = 0; i < count; ++i)
            slots[slots.AddDefault()].PlayerSlotPos = vec3(float(i), 0.0f, -1.0f);
        m_bucket->SetSlots(slots);
        m_bucket->SetInteractor(m_player);
        EXPECT_EQ(m_bucket->GetCurrentSlot(), count == 5 ? 2u : 0u);
        EXPECT_EQ(m_bucket->IsBobbing(), count > 0); // without slots the interaction runs idle
        if (count > 0)
        {
            EXPECT_EQ(m_player->GetTransform()->GetWorldPosition(),
                      vec3(10.0f + float(m_bucket->GetCurrentSlot()), 0.0f, -1.0f));
        }
        m_bucket->EndInteraction();
        EXPECT_TRUE(m_bucket->IsIdle());
    }
}

TEST_F(AppleBobbingTest, TheClockRunsFromTheCountdownWarnsNearTheEndAndStopsWhenCompleted)
{
    m_bucket->SetInteractor(m_player);
    m_bucket->SetTime(90.0f);
    Tick(5); // the countdown has not ended: no clock
    EXPECT_EQ(m_bucket->GetCurrentTime(), 90.0f);
    EXPECT_EQ(s_starts, 0u);
    m_bucket->SetCountdownEnded(true);
    Tick();
    EXPECT_EQ(s_starts, 1u);
    EXPECT_FLOAT_EQ(m_bucket->GetCurrentTime(), 90.0f - kStep);
    // The warning comes once 329/359 of the time has gone, with about 7.5 s left.
    while (m_bucket->GetCurrentTime() > 7.6f)
        Tick();
    // 90 * (1 - 329/359) is about 7.52 s. The loop stops just under 7.6, short of that point, and
    // six more steps cross it.
    EXPECT_FALSE(m_bucket->HasEndNearPlayed());
    Tick(6);
    EXPECT_TRUE(m_bucket->HasEndNearPlayed());
    Tick(300);
    EXPECT_EQ(m_bucket->GetCurrentTime(), 0.0f); // never below 0
    EXPECT_EQ(s_starts, 1u);

    m_bucket->SetTime(10.0f);
    m_bucket->SetGameCompleted(true);
    Tick(10);
    EXPECT_EQ(m_bucket->GetCurrentTime(), 10.0f); // completing stops the clock

    m_bucket->SetTime(0.0f);
    // The warning flag is still set from the run above, so finding it clear at the end shows both
    // that a new game resets it and that a time of zero does not set it again.
    m_bucket->SetInteractor(m_player);
    m_bucket->EndInteraction();
    m_bucket->SetInteractor(m_player); // a new game clears the warning; with no time it never plays
    m_bucket->SetCountdownEnded(true);
    Tick(30);
    EXPECT_FALSE(m_bucket->HasEndNearPlayed());
}

TEST_F(AppleBobbingTest, InputWaitsForTheGameThenBobsAndSlidesWithinTheSlots)
{
    m_bucket->SetInteractor(m_player);
    m_bucket->SetTime(30.0f);
    Tick();
    Press(kBI_UI_A); // before the countdown ends: nothing
    Tick();
    EXPECT_EQ(m_body.Take(), "");
    m_bucket->SetCountdownEnded(true);
    Tick();
    ASSERT_TRUE(InputReady());

    Press(kBI_UI_A); // nothing in front: the empty bob
    // The press blocks further input at once, while the playback starts in the next tick.
    EXPECT_FALSE(InputReady());
    Tick();
    EXPECT_EQ(m_body.Take(), "L21;");
    FinishAnim();
    ASSERT_TRUE(InputReady());

    // The pushes build on each other: 0.2 either way is too weak, -0.9 finds no slot left of 0,
    // 0.5 moves to slot 1 at x = 10 + 2 = 12, and 0.9 finds none to the right of it.
    const struct
    {
        float x;
        u32 slot;
        bool moved;
    } pushes[] = {{0.2f, 0, false}, {-0.2f, 0, false}, {-0.9f, 0, false}, {0.5f, 1, true}, {0.9f, 1, false}};
    for (const auto& push : pushes)
    {
        SCOPED_TRACE(push.x);
        Press(kBI_Num, push.x);
        EXPECT_EQ(m_bucket->GetCurrentSlot(), push.slot);
        EXPECT_EQ(InputReady(), !push.moved);
        if (push.moved)
            FinishAnim();
        EXPECT_EQ(m_player->GetTransform()->GetWorldPosition(), vec3(10.0f + 2.0f * float(push.slot), 0.0f, -1.0f));
    }
    m_body.Take();

    m_bucket->SetTime(0.0f); // no time left: no input
    Tick();
    Press(kBI_UI_A);
    // An accepted press would make this false, as the empty bob did above, so still being ready
    // means the press was dropped.
    EXPECT_TRUE(InputReady());
}

TEST_F(AppleBobbingTest, ACaughtAppleIsRemovedBobbedAndAnUncaughtOneSinks)
{
    StartGame();
    // With a single slot the player is certain to be in front of the apple. The apple lies at the
    // bucket's position plus the slot's offset, 10 + 0 along X and 0 + 1 along Z.
    Array<AppleBobbingSlotInfo> one(MemoryTag::Container);
    one.Add(m_bucket->GetSlots()[0]);
    m_bucket->SetSlots(one);
    ASSERT_TRUE(AddApple());
    EXPECT_FALSE(AddApple()); // the only slot is taken
    Entity* apple = m_bucket->GetAppleInSlot(0);
    ASSERT_NE(apple, nullptr);
    EXPECT_EQ(apple->GetTransform()->GetWorldPosition(), vec3(10.0f, 0.0f, 1.0f));
    CoBobbingApple* bobbing = apple->GetComponent<CoBobbingApple>();
    EXPECT_TRUE(bobbing->IsCatchable());
    EXPECT_FLOAT_EQ(bobbing->GetFloatingTime(), 1.0f); // 0 keeps the prototype's time
    Tick();
    EXPECT_EQ(m_body.Take(), "L7;"); // rising
    // Ends the rise so that the apple floats. Its 1 s of floating outlasts the roughly 0.7 s a
    // catch takes, so it does not sink first.
    FinishAnim();
    ASSERT_TRUE(InputReady());

    Press(kBI_UI_A);
    int ticks = 0;
    while (m_listener.log.empty() && ticks < 60)
    {
        Tick();
        ++ticks;
    }
    EXPECT_EQ(m_listener.log, "+");
    EXPECT_EQ(m_listener.apples.front(), apple);
    EXPECT_GE(ticks, 20); // about 0.7 s: 0.2 s to the head, 0.5 s there
    EXPECT_LE(ticks, 23);
    EXPECT_EQ(m_bucket->GetAppleInSlot(0), nullptr);

    m_listener.log.clear();
    FinishAnim();
    ASSERT_TRUE(AddApple(0.5f)); // the freed slot takes a new one, with its own floating time
    bobbing = m_bucket->GetAppleInSlot(0)->GetComponent<CoBobbingApple>();
    EXPECT_FLOAT_EQ(bobbing->GetFloatingTime(), 0.5f);
    Tick();
    m_body.Complete(); // risen
    // By the timing measured above, twenty steps are a little under 0.7 s, which is past the
    // floating time. The apple is then sinking and out of reach, but it keeps its slot and is not
    // reported until the sink playback ends.
    Tick(20);          // bobbed for 0.5 s
    EXPECT_FALSE(bobbing->IsCatchable());
    m_body.Take();
    m_body.Complete(); // sunk
    Tick(2);
    EXPECT_EQ(m_listener.log, "-");
    EXPECT_EQ(m_bucket->GetAppleInSlot(0), nullptr);
}

TEST_F(AppleBobbingTest, ABobbedNotificationFiresWithTheAppleAndLeavesTheBucketWhenDestroyed)
{
    StartGame();
    Array<AppleBobbingSlotInfo> one(MemoryTag::Container);
    one.Add(m_bucket->GetSlots()[0]);
    m_bucket->SetSlots(one);
    auto* manager = new GameNotificationManager;
    auto* notification = new AppleBobbedNotification(m_bucket);
    manager->AddNotification(notification);
    EXPECT_STREQ(notification->GetNotificationType().CStr(), "OnEvent");
    ASSERT_TRUE(AddApple());
    // A reference and not a pointer, since the caught apple has left the bucket by the time of the
    // comparison below.
    EntityRef apple;
    EntityRef::FromObject(m_bucket->GetAppleInSlot(0), apple);
    Tick();
    FinishAnim();
    ASSERT_TRUE(InputReady());
    Press(kBI_UI_A);
    for (int ticks = 0; m_listener.log.empty() && ticks < 60; ++ticks)
        Tick();
    ASSERT_EQ(m_listener.log, "+");
    EXPECT_TRUE(notification->GetApple() == apple);
    EXPECT_TRUE(notification->WasBobbed());
    EXPECT_FALSE(notification->IsActive()); // fired once: not persistent

    // Gone with its manager, it is no longer among the bucket's listeners when the next apple sinks.
    GameNotificationManager::Destroy(manager);
    m_listener.log.clear();
    FinishAnim();
    ASSERT_TRUE(AddApple(0.5f));
    Tick();
    m_body.Complete();
    Tick(20);
    m_body.Take();
    m_body.Complete();
    Tick(2);
    EXPECT_EQ(m_listener.log, "-");
}

TEST_F(AppleBobbingTest, EndingTheInteractionClearsTheApplesAndRestoresThePlayer)
{
    // The name matches ExitLocName in the Bucket prototype; the player is put at this place when
    // the interaction ends.
    Entity* exit = Spawn("Locator", vec3(-4.0f, 0.0f, 7.0f));
    exit->SetName(Name::Intern("BobbingExit"));
    CoInventory* inventory = CoInventory::Find(m_player);
    auto* legs = new CoLocomotionSimpleAnimation();
    // Has to be on the player before the game starts, because that is when the bucket switches the
    // idle off.
    m_player->AddComponent(legs);
    StartGame();
    EXPECT_TRUE(inventory->GetEquippedCostume().IsEmpty()); // the costume comes off to bob
    EXPECT_FALSE(legs->IsIdleEnabled());                   // and no idle plays while kneeling
    ASSERT_TRUE(AddApple());
    ASSERT_TRUE(AddApple());
    Entity* first = m_bucket->GetAppleInSlot(0);
    EntityRef held;
    EntityRef::FromObject(first, held);
    // The global holds the bucket's name, not the entity; the script functions find the entity by
    // that name, which SetUp gave it.
    lua_pushstring(m_lua, "Bucket");
    lua_setglobal(m_lua, "bucket");
    // The score 3.9 is cut to 3, not rounded. The second SetBobbingGameWon call passes no value
    // and the game still counts as won, whereas the explicit nil leaves the game not completed.
    Run("game.SetBobbingAppleScore(bucket, 3.9, 10) game.SetBobbingGameWon(bucket, 1) "
        "game.SetBobbingGameWon(bucket) game.SetBobbingGameCompleted(bucket, nil)");
    EXPECT_EQ(m_bucket->GetCurrentScore(), 3);
    EXPECT_EQ(m_bucket->GetTargetScore(), 10);
    EXPECT_TRUE(m_bucket->IsGameWon());
    EXPECT_FALSE(m_bucket->IsGameCompleted());

    m_bucket->EndInteraction();
    // This tick also flushes the pending destroys, after which the reference reads null.
    Tick();
    EXPECT_TRUE(m_bucket->IsIdle());
    EXPECT_EQ(held.Get(), nullptr); // every apple is gone, none reported
    EXPECT_EQ(m_listener.log, "");
    EXPECT_EQ(m_player->GetTransform()->GetWorldPosition(), vec3(-4.0f, 0.0f, 7.0f));
    EXPECT_EQ(inventory->GetEquippedCostume(), Name::Intern("Costume_Robot"));
    EXPECT_EQ(m_bucket->GetCurrentScore(), 3); // kept for the next game
    lua_getglobal(m_lua, "game");
    lua_getfield(m_lua, -1, "GetBobbingGameWon");
    lua_pushstring(m_lua, "Bucket");
    ASSERT_EQ(lua_pcall(m_lua, 1, 1, 0), 0);
    EXPECT_TRUE(lua_toboolean(m_lua, -1));
    lua_settop(m_lua, 0);
}
} // namespace
