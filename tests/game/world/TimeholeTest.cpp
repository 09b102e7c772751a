/*
 * Takes the player through time holes built from three prototypes: one with a jump sequence, one
 * with nothing to play and one with a cutscene. A test makes a hole, starts it through
 * SetInteractor or a script function, and ticks until it is idle. The action body is replaced by a
 * logging one whose animations TickUntilIdle completes by hand, so the timing does not depend on
 * real clips. A global hook collects the messages in s_messages, and the tests compare both logs
 * piece by piece, emptying them as they go.
 */
#include "game/world/CoTimehole.h"
#include "game/world/WorldObjectsRegistration.h"
#include "render/CoRenderMesh.h"
#include "sim/CoActionQueue.h"
#include "sim/SimScript.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/world/LoggingActionBody.h"

#include <cmath>

namespace
{
// The numbers here are what the tests expect back: JumpOutSlots gives the landing place and
// heading, and AlignSlots pairs a relative slot with a world slot at the same offset.
const char* const kHoleProps = R"(
Prototype JumpHole : BaseEntity { Add CoTransform {}; Add CoTimehole { AllowEnemy = true; JumpInAnim = "Anims/JumpIn";
    JumpOutAnim = "Anims/JumpOut"; JumpLandAnim = "Anims/Land"; PreJumpOutSleep = 0;
    JumpOutSlots = [ AlignSlotInfo { OffsetPos = <3, 0, 4>; OffsetOri = <0, 90, 0>; } ];
    AlignSlots = [ AlignSlotInfo { OffsetPos = <1, 0, 0>; OffsetOri = <0, 300, 0>; IsRelative = true; },
                   AlignSlotInfo { OffsetPos = <1, 0, 0>; } ]; }; };
Prototype BareHole : BaseEntity { Add CoTransform {}; Add CoTimehole { AllowEnemy = true; }; };
Prototype CutsceneHole : BaseEntity { Add CoTransform {}; Add CoTimehole { AllowEnemy = true;
    CutsceneToPlay = "Cutscenes/Missing.ctsn"; }; };
)";

// The time hole and hide messages, in order of delivery.
std::string s_messages;
// The receiver is ignored, so a message counts whoever gets it, and a second delivery shows up as
// a second entry.
void RecordMessages(Message* message, RTTIObject&)
{
    const RTTIType* type = message->GetType();
    if (type == AboutToJumpInTimeholeMessage::StaticType())
        s_messages += "About;";
    else if (type == TimeholeEnteredMessage::StaticType())
        s_messages += "Entered;";
    else if (type == TimeholeExitedMessage::StaticType())
        s_messages += "Exited;";
    else if (type == HideMessage::StaticType())
        s_messages += "Hide;";
    else if (type == UnhideMessage::StaticType())
        s_messages += "Unhide;";
}

class TimeholeTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        // The cutscene name in kHoleProps needs its handle before ParseText below reads it.
        s_extraNames["Cutscenes/Missing.ctsn"] = RsHandle::FromRow(51).GetWord();
        WorldObjectsRegistration::Register(); // before the worlds, for their tick lists
        Sim_RegisterScriptFunctions();       // entity names in script arguments
        BattleFixture::SetUp();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kHoleProps)), m_defined, kHoleProps, false,
                                             "holes.proto"));
        // Kept for TearDown: m_body belongs to the fixture and must not stay installed after the
        // test.
        m_savedBody = &ActionBodyHooks::Get();
        ActionBodyHooks::Set(&m_body); // every animation lasts 1 s
        s_messages.clear();
        Message::SetGlobalHook(&RecordMessages);
        // With a hole at the origin the player stands on its +x side, which fixes the heading the
        // jump test expects.
        m_player->GetTransform()->SetWorldPosition(vec3(5.0f, 0.0f, 0.0f));
    }
    void TearDown() override
    {
        Message::SetGlobalHook(nullptr);
        BattleFixture::TearDown();
        // Restored only after the base has torn the world down; until then actions that are still
        // running can reach m_body, which lives as long as the fixture.
        ActionBodyHooks::Set(m_savedBody);
        s_extraNames.clear();
    }

    // Every hole gets the same name, so a script can address a hole by name only while a single
    // one exists.
    CoTimehole* Make(const char* prototype, const vec3& at = vec3(), const quat& rotation = quat())
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, at, rotation, 1.0f);
        EXPECT_NE(entity, nullptr);
        entity->SetName(Name::Intern("Hole"));
        return entity != nullptr ? entity->GetComponent<CoTimehole>() : nullptr;
    }
    void Tick()
    {
        s_world->TickComponents(kStep);
        s_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
    }
    // Ticks until the hole is idle again, ending each animation that an action waits for; the ticks
    // taken, or -1 past the limit.
    int TickUntilIdle(CoTimehole* hole, int limit = 300)
    {
        for (int i = 1; i <= limit; ++i)
        {
            Tick();
            // A listener means that an action is waiting for its animation. It is completed in the
            // same pass, so the ticks counted come from sleeps, turns and moves rather than from
            // clip lengths.
            if (m_body.listener != nullptr)
                m_body.Complete();
            if (hole->IsIdle())
                return i;
        }
        // A success is at least 1, so callers tell the time-out apart with a check for greater
        // than 0.
        return -1;
    }
    static std::string TakeMessages()
    {
        std::string out;
        // The swap empties the log, so each expectation covers only what was sent since the
        // previous take.
        out.swap(s_messages);
        return out;
    }

    LoggingActionBody m_body;
    IActionBody* m_savedBody = nullptr;
};

TEST_F(TimeholeTest, OnlyAHoleWithASequenceOrDisabledTravelTakesAnInteraction)
{
    CoTimehole* jump = Make("JumpHole");
    CoTimehole* bare = Make("BareHole");
    CoTimehole* cutscene = Make("CutsceneHole");
    EXPECT_FALSE(jump->ShouldKickOutDuringCutscene());
    EXPECT_TRUE(jump->CanInteract(m_player, 1.0f, false));
    EXPECT_TRUE(cutscene->CanInteract(m_player, 1.0f, false));
    EXPECT_FALSE(bare->CanInteract(m_player, 1.0f, false));

    bare->SetTravelDisabled(true);
    ASSERT_TRUE(bare->CanInteract(m_player, 1.0f, false));
    bare->SetInteractor(m_player); // only the warning: the interaction is never begun
    EXPECT_EQ(TakeMessages(), "About;");
    EXPECT_EQ(bare->GetInteractor(), nullptr);
    EXPECT_TRUE(bare->IsIdle());

    jump->SetSkipEnterSequence(true);
    jump->SetInteractor(m_player);
    // With the enter sequence skipped, the entry is reported inside SetInteractor; there is
    // nothing to tick and the player never gets an action queue.
    EXPECT_EQ(TakeMessages(), "About;Entered;");
    EXPECT_EQ(jump->GetInteractor(), nullptr);
    EXPECT_TRUE(jump->IsIdle());
    EXPECT_EQ(m_player->GetComponent<CoActionQueue>(), nullptr);
}

TEST_F(TimeholeTest, RelativeAlignSlotsTurnAndMoveWithTheHoleOnce)
{
    const quat facing = Euler::ToQuat(Euler(0.0f, 90.0f, 0.0f));
    CoTimehole* hole = Make("JumpHole", vec3(10.0f, 0.0f, 5.0f), facing);
    const Array<AlignSlotInfo>& slots = hole->GetAlignSlots();
    ASSERT_EQ(slots.Count(), 2u);
    EXPECT_EQ(slots[0].OffsetPos, vec3(10.0f, 0.0f, 5.0f) + quat::Rotate(facing, vec3(1.0f, 0.0f, 0.0f)));
    // Applied a second time, the turn would give 120 instead of 30.
    EXPECT_NEAR(slots[0].OffsetOri.y, 30.0f, 0.001f); // 300 + 90 wraps once
    // The flag stays set after the conversion, so it does not tell whether the offsets are still
    // local.
    EXPECT_TRUE(slots[0].IsRelative);
    EXPECT_EQ(slots[1].OffsetPos, vec3(1.0f, 0.0f, 0.0f)); // a world slot stays
    EXPECT_EQ(slots[1].OffsetOri.y, 0.0f);
}

TEST_F(TimeholeTest, TheJumpSequenceTurnsJumpsInAndReportsTheEntryOnce)
{
    CoTimehole* hole = Make("JumpHole");
    hole->SetInteractor(m_player);
    EXPECT_EQ(TakeMessages(), "About;");
    EXPECT_EQ(hole->GetInteractor(), m_player);
    ASSERT_NE(m_player->GetComponent<CoActionQueue>(), nullptr);
    ASSERT_EQ(hole->GetJumpers().Count(), 1u);

    // Ten steps of 1/30 s make 0.33 s, enough for the turn to be over.
    for (int i = 0; i < 10; ++i) // the turn takes 0.25 s
        Tick();
    // Facing the hole, which lies along -x from the player.
    const vec3 forward = quat::GetZAxis(m_player->GetTransform()->GetWorldRotation());
    EXPECT_NEAR(forward.x, -1.0f, 0.001f);
    EXPECT_NEAR(forward.z, 0.0f, 0.001f);
    EXPECT_EQ(m_body.Take(), "L21;"); // the jump started at once on the cinematic layer

    // Sleep 0.1 s, a move of 1 - 0.1 s, then 1 s in the hole.
    const int ticks = TickUntilIdle(hole);
    // Those 2 s are 60 steps of 1/30 s. The bounds leave room for the steps already run above and
    // for the changes from one action to the next.
    EXPECT_GE(ticks, 55);
    EXPECT_LE(ticks, 66);
    EXPECT_EQ(TakeMessages(), "Entered;");
    const vec3 landed = m_player->GetTransform()->GetWorldPosition();
    // The player started at x = 5, so ending within 1 of the hole's centre shows that the move was
    // made.
    EXPECT_LE(std::fabs(landed.x), 1.0f);
    EXPECT_LE(std::fabs(landed.z), 1.0f);
    EXPECT_EQ(landed.y, 0.0f);
    EXPECT_EQ(hole->GetInteractor(), nullptr);
    EXPECT_EQ(m_player->GetComponent<CoActionQueue>(), nullptr);
    // Ticking on after the hole is idle shows that the entry is not reported a second time.
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(TakeMessages(), "");
}

TEST_F(TimeholeTest, AForcedJumpOutHidesThePartyInTheHoleAndLandsItOnItsSlot)
{
    struct Case
    {
        float preJumpOutSleep;
        bool withSlot;
        int hiddenTicks; // ticks with the jumper still hidden
        // The body log is taken twice: this is what has started by the tick that shows the jumper,
        // and landAnims is what starts from there until the hole is idle.
        const char* outAnims;
        const char* landAnims;
    };
    // Without a slot the jumper lands where it comes out, at once.
    const Case cases[] = {
        {0.0f, true, 0, "L7;", "L21;"}, {0.49f, true, 14, "L7;", "L21;"}, {0.0f, false, 0, "L7;L21;", ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.preJumpOutSleep);
        SCOPED_TRACE(c.withSlot);
        // Away from both the origin and the slot at (3, 0, 4), so the final position tells which
        // of them the jumper landed on.
        CoTimehole* hole = Make("JumpHole", vec3(1.0f, 0.0f, 1.0f));
        hole->SetPreJumpOutSleep(c.preJumpOutSleep);
        if (!c.withSlot)
            hole->SetJumpOutSlots(Array<AlignSlotInfo>(MemoryTag::Container)); // a jumper without a slot
        lua_pushstring(m_lua, "Hole");
        lua_setglobal(m_lua, "holeName");
        // The two calls together must begin one jump: the log below holds a single warning and a
        // single hide.
        Run("game.ForceJumpOutOfTimehole(holeName, 1) game.ForceJumpOutOfTimehole(holeName)");
        EXPECT_TRUE(hole->IsJumpingOut());
        EXPECT_EQ(TakeMessages(), "About;Hide;");
        EXPECT_EQ(m_player->GetTransform()->GetWorldPosition(), vec3(1.0f, 0.0f, 1.0f));

        // For 0.49 s, 14 steps make 0.467 s, still too short; the tick after the loop makes it 0.5
        // s and brings the unhide. With no sleep the loop is skipped and the first tick shows the
        // jumper.
        for (int i = 0; i < c.hiddenTicks; ++i)
            Tick();
        EXPECT_EQ(TakeMessages(), "");
        Tick();
        EXPECT_EQ(TakeMessages(), "Unhide;");
        EXPECT_EQ(m_body.Take(), c.outAnims); // the jump out starts at once
        ASSERT_GT(TickUntilIdle(hole), 0);
        EXPECT_EQ(m_body.Take(), c.landAnims);
        // The closing unhide is sent although the jumper is visible already, so hides and unhides
        // do not come in pairs.
        EXPECT_EQ(TakeMessages(), "Exited;Unhide;");
        EXPECT_FALSE(hole->IsJumpingOut());
        EXPECT_EQ(m_player->GetComponent<CoActionQueue>(), nullptr);
        const vec3 at = m_player->GetTransform()->GetWorldPosition();
        if (c.withSlot)
        {
            // The slot is not marked relative, so it is a world position: the hole at (1, 0, 1)
            // does not shift it to (4, 0, 5).
            EXPECT_NEAR(at.x, 3.0f, 0.001f);
            EXPECT_NEAR(at.z, 4.0f, 0.001f);
            EXPECT_NEAR(quat::ToEuler(m_player->GetTransform()->GetWorldRotation()).y, 90.0f, 0.01f);
        }
        else
            EXPECT_EQ(at, vec3(1.0f, 0.0f, 1.0f));
        // The next case makes another hole with this name, so this one has to be gone before the
        // script looks it up.
        hole->GetOwner()->Destroy();
        Tick();
    }
}

TEST_F(TimeholeTest, ACutsceneThatCannotBeMadeReleasesTheParty)
{
    CoTimehole* hole = Make("CutsceneHole");
    hole->SetInteractor(m_player);
    ASSERT_EQ(hole->GetInteractor(), m_player);
    // The walk to no slots ends at once; there is no cutscene manager to play the cutscene.
    const int ticks = TickUntilIdle(hole, 30);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(hole->GetInteractor(), nullptr);
    // No entry is reported, because the cutscene never played; the hole must still let go of the
    // player and accept a new interaction.
    EXPECT_EQ(TakeMessages(), "About;");
    EXPECT_TRUE(hole->CanInteract(m_player, 1.0f, false));
}
} // namespace
