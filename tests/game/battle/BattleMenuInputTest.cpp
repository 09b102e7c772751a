/*
 * Feeds hand-made player input to Battle::HandleInput one update at a time and checks what the
 * battle record becomes: the menu choice, target and card cursors, action, input mode and timing
 * grades. The record's inputMode decides how an update is read: 2 is the action menu, 3 to 6
 * choose or confirm a target, 8 is the first hit, 9 a combo hit, 10 the defence against an enemy
 * and 11 the card chooser. Timed tests read the attacker's animation frame, feed the input and
 * then tick the animation, so a press is graded against the frame read before it. Most tests run a
 * table of cases on one fixture, so each case first resets the record fields it depends on.
 */
#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "game/battle/BattleScript.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoOutfit.h"
#include "input/InputIds.h"
#include "input/PlayerInput.h"
#include "tests/game/battle/BattleLibraryFixture.h"

#include <limits>
#include <string>
#include <vector>

namespace
{
// The battle library's fighters (hero 0, second hero 2, ogre 3, goblin 4) with a member in slot 1
// whose second text pair names a special, at the menu of the hero's turn.
class BattleMenuInputTest : public BattleLibraryFixture
{
protected:
    // Each prototype varies one thing for the tests below: the action names, the impact timing,
    // card immunity or what the player's controller allows. A first text pair names the attack and
    // a second one the special; Bare has neither. They derive from Hero, Ogre, Goblin and
    // BaseEntity, which are not defined in this text and must already be known when it is parsed.
    static constexpr const char* kMenuPrototypes = R"(
Prototype Sparkler : Hero { Add CoBattleActor { ActionUITextPairs = [ <"zap", "Zap">, <"special_sparks", "Sparks"> ]; }; };
Prototype Candyman : Hero { Add CoBattleActor { ActionUITextPairs = [ <"attack", "Swing">, <"special_candycorn", "Candy"> ]; }; };
Prototype Bare : Hero { Add CoBattleActor { ActionUITextPairs = [ ]; }; };
Prototype CardCarrier : BaseEntity { Add CoTransform {}; Add CoInventory {}; };
Prototype Comboer : Hero { Add CoBattleActor { Anims = { kBATTLEANIM_ComboAttack = "Anims/Swing"; };
    ComboAttack = BattleActionData { ImpactEventFrame = 10; ImpactEventAmazingRange = 2; ImpactEventNiceRange = 4; }; }; };
Prototype Brute : Goblin { Add CoBattleActor { Anims = { kBATTLEANIM_Attack = "Anims/Smash"; };
    Attack = BattleActionData { ImpactEventFrame = 40; ImpactEventAmazingRange = 2; GameplayEventFrame = 60; }; }; };
Prototype Shielded : Ogre { Add CoBattleActor { IsImmuneToCards = true; }; };
Prototype Wearer : BaseEntity { Add CoTransform {}; Add CoOutfit {}; };
Prototype Defender : BaseEntity { Add CoTransform {}; Add CoControllerQuillPlayer { DefensiveCountersEnabled = true; }; };
Prototype ComboFighter : BaseEntity { Add CoTransform {}; Add CoControllerQuillPlayer { ComboAttacksEnabled = true; }; };
Prototype Striker : Hero { Add CoBattleActor { Anims = { kBATTLEANIM_Attack = "Anims/Swing"; }; Attack = BattleActionData { ImpactEventFrame = 40;
    ImpactEventAmazingRange = 2; ImpactEventNiceRange = 5; GameplayEventFrame = 45; }; }; };
)";

    void SetUp() override
    {
        // The base set-up comes first because it places the fighters and makes the parent
        // prototypes available to the text parsed next.
        BattleLibraryFixture::SetUp();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kMenuPrototypes)), m_defined, kMenuPrototypes, false,
                                             "menu.proto"));
        BattleScript::Init(); // the script bridge, as a battle start makes it
        (void)TakeLog();
        // Puts the battle at a freshly opened menu: -1 stands for no choice made yet and for no
        // forced action.
        Battle::Record& r = Battle::Edit();
        r.inputMode = 2;
        r.menuChoice = -1;
        r.forcedAction = -1;
    }

    // One update's input: nothing held, time step 1/30.
    static PlayerInput Idle()
    {
        PlayerInput input;
        input.FrameTime = kStep;
        return input;
    }
    static PlayerInput Press(s32 button)
    {
        // A button's first update: the press edge, the held state and a hold time of one step
        // agree with each other, since a press is read from the edge and a repeat from the held
        // time.
        PlayerInput input = Idle();
        input.Pressed[button] = 1;
        input.Down[button] = 1;
        input.HoldTime[button] = kStep;
        return input;
    }
    // The move stick deflected horizontally (x) or vertically for `hold` seconds.
    static PlayerInput Stick(float x, float y, float hold, float dt = kStep)
    {
        PlayerInput input = Idle();
        input.FrameTime = dt;
        input.State.Sticks[kSI_Move] = vec2(x, y);
        // Just a deflected axis gets a hold time; the idle one stays at zero so that it cannot
        // repeat. A NaN deflection compares unequal to zero and so also gets the hold time, which
        // makes the NaN menu case harder to pass.
        input.StickHoldTimes[kSI_Move][0] = x != 0.0f ? hold : 0.0f;
        input.StickHoldTimes[kSI_Move][1] = y != 0.0f ? hold : 0.0f;
        return input;
    }

    // Returns whether the battle took the input, which is a different matter from whether the
    // input changed anything: an ignored press still returns true while a battle runs.
    bool Feed(const PlayerInput& input) { return Battle::HandleInput(m_player, input); }

    // The striker in slot 1 begins its attack on the ogre in slot 3 (the first hit, input mode 8),
    // nothing graded yet.
    CoBattleActor* BeginStrike()
    {
        // The striker replaces whoever held slot 1 in the previous case. Its impact is at frame
        // 40, with an amazing range of 2 frames and a nice range of 5.
        CoBattleActor* striker = Spawn("Striker", 1, vec3(-4.0f, 0.0f, 2.0f), nullptr);
        m_body.skeletal.insert(striker->GetOwner());
        Battle::Record& r = Battle::Edit();
        r.currentActor = 1;
        r.currentTarget = 3;
        r.currentAction.Assign("attack");
        r.inputMode = 8;
        // Clears what an earlier case left in the shared record. A result of -1 means not graded,
        // 0 failed, 1 nice and 2 amazing, and a reticle progress of -1 means that no reticle is
        // shown.
        r.actionStarted = false;
        r.firstImpactResult = -1;
        r.lastImpactResult = -1;
        r.reticleProgress = -1.0f;
        EXPECT_TRUE(striker->PlayBattleAnim(kBATTLEANIM_Attack, false, false));
        return striker;
    }

    // The enemy of that prototype in slot 5 begins its attack on the hero in slot 0, nothing
    // graded or charged yet.
    CoBattleActor* BeginEnemyAttack(const char* prototype)
    {
        // Slot 5 is free in the fixture's line-up, so the ogre and the goblin keep their places.
        // The attack is aimed at slot 0, which makes the hero the member who has to block.
        CoBattleActor* enemy = Spawn(prototype, 5, vec3(4.0f, 0.0f, 8.0f), nullptr);
        m_body.skeletal.insert(enemy->GetOwner());
        Battle::Record& r = Battle::Edit();
        r.currentActor = 5;
        r.currentTarget = 0;
        r.inputMode = 10;
        // On defence the same field holds 3 for a block and 4 for a counter. The charge fields are
        // cleared too, so a charge begun in one case cannot count in the next.
        r.firstImpactResult = -1;
        r.counterChargeActor = -1;
        r.chargeCounter = -1;
        r.reticleProgress = -1.0f;
        (void)enemy->PlayBattleAnim(kBATTLEANIM_Attack, false, false);
        return enemy;
    }
};

TEST_F(BattleMenuInputTest, TheMenuStepsOverShownItemsOnly)
{
    // The items are numbered 0 for the special, 1 for the attack, 2 for the cards and 3 for the
    // retreat. A step wraps at both ends and passes over hidden items.
    struct Case
    {
        const char* actor; // the prototype in slot 1, the current actor
        float meter;
        bool retreatShown;
        s32 from;
        float x; // stick, or 0 for the toggle buttons below
        s32 toggle;
        s32 to;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // For example, with the meter at 0.5 and the retreat hidden, a step left from 1 passes 0 and 3
    // and lands on 2. A choice of -1 opens the menu on the attack even when the special is shown,
    // while other choices outside the menu go to the first shown item, 0 or 1 depending on the
    // meter.
    const Case cases[] = {
        {"Sparkler", 1.0f, true, 0, -1.0f, -1, 3},
        {"Sparkler", 1.0f, true, 1, -1.0f, -1, 0},
        {"Sparkler", 1.0f, true, 3, 1.0f, -1, 0},
        {"Sparkler", 1.0f, true, 0, 7.0f, -1, 1},             // a stick beyond 1 is a step right
        {"Sparkler", 1.0f, true, 2, 0.0f, kBI_ToggleLeft, 1}, // the toggle buttons step too
        {"Sparkler", 1.0f, true, 2, 0.0f, kBI_ToggleRight, 3},
        {"Sparkler", 0.5f, true, 1, -1.0f, -1, 3}, // a meter below 1 hides the special
        {"Sparkler", 0.5f, true, 3, 1.0f, -1, 1},
        {"Sparkler", 0.5f, false, 1, -1.0f, -1, 2},
        {"Candyman", 1.0f, true, 0, 1.0f, -1, 2},  // the candy corn special hides Attack
        {"Sparkler", 0.5f, true, 9, -1.0f, -1, 1}, // a choice outside the menu goes to the first shown item
        {"Sparkler", 1.0f, true, -4, 1.0f, -1, 0},
        {"Sparkler", 1.0f, true, -1, nan, -1, 1}, // NaN reads as an idle stick
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.actor) + " from " + std::to_string(c.from) + " x " + std::to_string(c.x));
        Spawn(c.actor, 1, vec3(-4.0f, 0.0f, 2.0f), nullptr);
        // The meter belongs to the slot, not to the actor, so it is set for slot 1 in each case; a
        // value left from the case before would show or hide the special wrongly.
        m_rules->SetSpecialMeter(1, c.meter);
        Battle::Record& r = Battle::Edit();
        r.currentActor = 1;
        r.inputMode = 2;
        r.menuItemsShown[3] = c.retreatShown;
        r.menuItemsShown[2] = true;
        r.menuChoice = c.from;
        EXPECT_TRUE(Feed(c.toggle >= 0 ? Press(c.toggle) : Stick(c.x, 0.0f, kStep)));
        EXPECT_EQ(r.menuChoice, c.to);
        EXPECT_EQ(r.inputMode, 2) << "moving chooses nothing";
    }
}

TEST_F(BattleMenuInputTest, AHeldDirectionRepeatsOnItsFirstUpdateAtHalfASecondAndThenFourTimesASecond)
{
    // With the usual step of 1/30 s the 15th update would fall right on 0.5 s and the result would
    // depend on rounding. Here 14 updates make 0.49 s and 15 make 0.525 s, clearly on either side.
    const float dt = 0.035f; // no hold lands on a quarter second
    for (const bool toggle : {false, true})
    {
        SCOPED_TRACE(toggle ? "toggle button" : "stick");
        Battle::Record& r = Battle::Edit();
        r.menuItemsShown[3] = true;
        r.menuChoice = 1;
        std::vector<int> steps;
        s32 last = r.menuChoice;
        for (int update = 1; update <= 44; ++update) // 1.54 s held right
        {
            PlayerInput input = Stick(toggle ? 0.0f : 1.0f, 0.0f, dt * float(update), dt);
            if (toggle)
            {
                // The press edge is set on the first update alone, so the later steps can come
                // only from the held state and its growing hold time.
                input.Pressed[kBI_ToggleRight] = update == 1 ? 1 : 0;
                input.Down[kBI_ToggleRight] = 1;
                input.HoldTime[kBI_ToggleRight] = dt * float(update);
            }
            ASSERT_TRUE(Feed(input));
            // The attack and the retreat are both shown, so a step right always lands on another
            // item and a changed choice is enough to detect it.
            if (r.menuChoice != last)
                steps.push_back(update);
            last = r.menuChoice;
        }
        // The first update, past 0.5 s (0.525 s), then past each quarter second: 0.77, 1.015, 1.26, 1.505 s.
        EXPECT_EQ(steps, (std::vector<int>{1, 15, 22, 29, 36, 43}));
    }
}

TEST_F(BattleMenuInputTest, TheActionButtonChoosesTheHighlightedItem)
{
    // In the table -1 means no button, no forced action or no target. Each member answers to one
    // button: slot 0 to the first team button and slot 1 to the second.
    struct Case
    {
        const char* actor; // in slot 1, or null for the hero in slot 0
        s32 choice;
        s32 button;
        s32 forced;
        bool retreatShown;
        const char* action; // the current action after the update
        s32 mode;
        s32 target;
    };
    // An attack takes its name from the actor's first text pair, so Sparkler's is "zap", and falls
    // back to "attack" when there are no pairs. Forced actions 0 and 1 start the attack and 5
    // starts the special, whatever item is highlighted and without a press.
    const Case cases[] = {
        {nullptr, 1, kBI_TeamMemberAction1, -1, true, "attack", 8, 3},
        {nullptr, 1, kBI_TeamMemberAction2, -1, true, "", 2, -1}, // another member's button
        {"Sparkler", 1, kBI_TeamMemberAction2, -1, true, "zap", 8, 3},
        {"Sparkler", 1, kBI_TeamMemberAction1, -1, true, "", 2, -1},
        {"Bare", 1, kBI_TeamMemberAction2, -1, true, "attack", 8, 3}, // no text pairs
        {"Sparkler", 0, kBI_TeamMemberAction2, -1, true, "special_sparks", 1, 3},
        {nullptr, 2, kBI_TeamMemberAction1, -1, true, "inmenu", 11, -1},
        {nullptr, 3, kBI_TeamMemberAction1, -1, true, "retreat", 1, 3},
        {nullptr, 3, kBI_TeamMemberAction1, -1, false, "", 2, -1}, // a hidden retreat
        {nullptr, 3, -1, 0, true, "attack", 8, 3},                 // forced attack, no press
        {"Sparkler", 3, -1, 1, true, "zap", 8, 3},
        {"Sparkler", 1, -1, 5, true, "special_sparks", 1, 3},
        {nullptr, 1, -1, 5, true, "", 2, -1},                     // a forced special without a special
        {nullptr, 1, -1, 2, true, "", 2, -1},                     // other forced actions wait for the press
        {nullptr, 7, kBI_TeamMemberAction1, -1, true, "", 2, -1}, // a choice outside the menu chooses nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.actor != nullptr ? c.actor : "hero") + " choice " + std::to_string(c.choice) +
                     " forced " + std::to_string(c.forced));
        const s32 slot = c.actor != nullptr ? 1 : 0;
        if (c.actor != nullptr)
            Spawn(c.actor, 1, vec3(-4.0f, 0.0f, 2.0f), nullptr);
        m_rules->SetSpecialMeter(slot, 1.0f);
        Battle::Record& r = Battle::Edit();
        r.currentActor = slot;
        r.currentTarget = -1;
        r.currentAction.Assign("");
        r.inputMode = 2;
        r.menuItemsShown[3] = c.retreatShown;
        r.menuChoice = c.choice;
        r.forcedAction = c.forced;
        // Stale grades from an earlier hit: beginning an attack must set both back to -1, or the
        // new hit would count as graded already.
        r.firstImpactResult = 2;
        r.lastImpactResult = 1;
        r.cardChooserVisible = false;
        r.cardCursor = -1;
        // The cursor starts on no enemy. It settles on the ogre in slot 3 during the same update
        // in which the action is chosen, which is why the cases expect target 3 at once.
        r.enemyTargetCursor = -1;
        EXPECT_TRUE(Feed(c.button >= 0 ? Press(c.button) : Idle()));
        EXPECT_STREQ(r.currentAction.CStr(), c.action);
        EXPECT_EQ(r.inputMode, c.mode);
        EXPECT_EQ(r.currentTarget, c.target);
        if (c.mode == 8)
        {
            EXPECT_EQ(r.firstImpactResult, -1);
            EXPECT_EQ(r.lastImpactResult, -1);
            EXPECT_EQ(r.menuChoice, -1);
        }
        EXPECT_EQ(r.cardChooserVisible, c.mode == 11);
        EXPECT_EQ(r.cardCursor, c.mode == 11 ? 0 : -1);
    }
}

TEST_F(BattleMenuInputTest, ATalkingActorGetsNoMenu)
{
    // A member that talks instead of attacking gives up the menu: the choice is cleared, the mode
    // falls back to 1 and the action button pressed in the same update starts nothing.
    m_hero->SetTalkInsteadOfAttack(true);
    Battle::Edit().menuChoice = 2;
    EXPECT_TRUE(Feed(Press(kBI_TeamMemberAction1)));
    EXPECT_EQ(Battle::Get().menuChoice, -1);
    EXPECT_EQ(Battle::Get().inputMode, 1);
    EXPECT_STREQ(Battle::Get().currentAction.CStr(), "");
}

TEST_F(BattleMenuInputTest, TheEnemyCursorSkipsFallenAndEmptySlotsAndWraps)
{
    Battle::Record& r = Battle::Edit();
    // Settling: a cursor off the enemies' slots starts at 3; a fallen ogre passes it to the goblin.
    r.enemyTargetCursor = 1;
    // An idle update is enough to settle the cursor, because it is checked before any movement is
    // read.
    ASSERT_TRUE(Feed(Idle()));
    EXPECT_EQ(r.enemyTargetCursor, 3);
    // Down goes to the next higher slot, past the empty slot 5 back to 3; up the other way.
    const struct
    {
        float y;
        s32 to;
    } moves[] = {{-1.0f, 4}, {-1.0f, 3}, {1.0f, 4}, {1.0f, 3}};
    for (const auto& move : moves)
    {
        ASSERT_TRUE(Feed(Stick(0.0f, move.y, kStep)));
        EXPECT_EQ(r.enemyTargetCursor, move.to) << move.y;
    }
    m_ogre->SetAlive(false);
    ASSERT_TRUE(Feed(Idle()));
    EXPECT_EQ(r.enemyTargetCursor, 4);
    ASSERT_TRUE(Feed(Stick(0.0f, -1.0f, kStep)));
    EXPECT_EQ(r.enemyTargetCursor, 4) << "the only enemy left keeps the cursor";
    m_goblin->SetAlive(false);
    // The choice was left at -1, which the earlier updates turned into the attack, so this press
    // does choose it. With both enemies fallen there is no slot to settle on and cursor and target
    // stay at -1.
    ASSERT_TRUE(Feed(Press(kBI_TeamMemberAction1)));
    EXPECT_EQ(r.enemyTargetCursor, -1);
    EXPECT_EQ(r.currentTarget, -1) << "an attack without a living enemy has no target";

    // The party cursor admits fallen members only while they may be chosen.
    m_hero->SetAlive(false);
    r.partyTargetCursor = -1;
    r.inputMode = 4;
    ASSERT_TRUE(Feed(Idle()));
    EXPECT_EQ(r.partyTargetCursor, 0);
    // Mode 4 let the cursor rest on the fallen hero in slot 0. In mode 1 he is passed over, and so
    // is the empty slot 1, which leaves the second hero in slot 2.
    r.inputMode = 1;
    ASSERT_TRUE(Feed(Idle()));
    EXPECT_EQ(r.partyTargetCursor, 2);
}

TEST_F(BattleMenuInputTest, TheFirstHitIsGradedByItsDistanceFromTheImpactFrame)
{
    // The result is the grade of the first hit, and -1 where the press was not graded or there was
    // none.
    struct Case
    {
        int press;       // the frame of the press, -1 for none
        bool pressAgain; // a second press on the next frame
        bool noAmazing;
        s32 result;
        const char* log;
    };
    // With the impact at frame 40, presses at 38 and 42 are 2 frames off and amazing, 36 is 4 off
    // and nice, and 33 is 7 off and fails. A press at 45 is too late to be graded, and with
    // noAmazing set even 38 gets no grade.
    const Case cases[] = {
        {38, false, false, 2, ""},
        {42, false, false, 2, ""},
        {36, false, false, 1, ""},
        {33, false, false, 0, "onAttackFailed"},
        {33, true, false, 0, "onAttackFailed"}, // the second press is ignored
        {38, false, true, -1, ""},
        {45, false, false, -1, ""}, // too late: only the fail sound
        {-1, false, false, -1, ""},
    };
    // Three seconds keep the animation running through the 50 updates of each case, which cover
    // about 1.7 s.
    m_body.length = 3.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE("press at " + std::to_string(c.press));
        CoBattleActor* striker = BeginStrike();
        Battle::Record& r = Battle::Edit();
        r.noAmazing = c.noAmazing;
        (void)TakeLog();
        int firstShown = -1;
        for (int update = 0; update < 50; ++update)
        {
            // Read before the input is fed and before the tick, so c.press names exactly the frame
            // that the grading sees.
            const s32 frame = striker->GetCurrentFrame();
            const bool press = c.press >= 0 && (frame == c.press || (c.pressAgain && frame == c.press + 1));
            ASSERT_TRUE(Feed(press ? Press(kBI_TeamMemberAction2) : Idle()));
            if (c.press == -1 && !c.noAmazing && r.reticleProgress >= 0.0f && firstShown == -1)
            {
                firstShown = frame;
                // The reticle runs over the 30 frames before the impact, from frame 10 to frame
                // 40. The nice range opens at 40 - 5 = 35, which is 25 frames in, and the amazing
                // range at 40 - 2 = 38, which is 28 frames in. Progress reaches 1 on the impact
                // frame.
                EXPECT_NEAR(r.reticleNiceMark, 25.0f / 30.0f, 1e-6f);
                EXPECT_NEAR(r.reticleAmazingMark, 28.0f / 30.0f, 1e-6f);
            }
            if (c.press == -1 && frame == 40)
            {
                EXPECT_NEAR(r.reticleProgress, 1.0f, 1e-6f);
            }
            if (c.noAmazing)
            {
                EXPECT_EQ(r.reticleProgress, -1.0f) << "no reticle without the amazing grade";
            }
            striker->Tick(kStep);
        }
        EXPECT_EQ(r.firstImpactResult, c.result);
        EXPECT_EQ(r.inputMode, 8) << "combo attacks are off";
        // Any press uses up the hit, even one that is too late or cannot be graded, so the player
        // gets one try for each attack.
        EXPECT_EQ(r.actionStarted, c.press != -1);
        if (c.press == -1)
        {
            EXPECT_EQ(firstShown, 11);
        }
        const std::string log = TakeLog();
        // Compares just the presence of the failure callback, since the running animation may log
        // events of its own.
        EXPECT_EQ(log.find("onAttackFailed") != std::string::npos, std::string(c.log) == "onAttackFailed") << log;
    }
}

TEST_F(BattleMenuInputTest, ComboHitsAreGradedOverTheirOwnReticle)
{
    struct Case
    {
        int press; // -1 for none
        bool interrupted;
        s32 result;
        const char* log;
        s32 mode;
    };
    // The combo impact is at frame 10 with ranges 2 and 4: presses at 8 and 10 are amazing, 7 is 3
    // off and nice, 3 is 7 off and fails. A press at 14 comes after the impact and is not graded.
    // An interrupted combo never shows its reticle and returns to mode 1.
    const Case cases[] = {
        {10, false, 2, "internalActionTrigger", 9},
        {8, false, 2, "internalActionTrigger", 9},
        {7, false, 1, "", 9}, // before the amazing window: no trigger
        {3, false, 0, "onAttackFailed", 9},
        {14, false, -1, "", 9}, // too late
        {-1, true, -1, "interruptCombo", 1},
    };
    m_body.length = 3.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE("press at " + std::to_string(c.press));
        CoBattleActor* comboer = Spawn("Comboer", 1, vec3(-4.0f, 0.0f, 2.0f), nullptr);
        m_body.skeletal.insert(comboer->GetOwner());
        Battle::Record& r = Battle::Edit();
        r.currentActor = 1;
        r.currentTarget = 3;
        r.inputMode = 9;
        r.comboInterrupted = c.interrupted;
        r.actionStarted = false;
        r.lastImpactResult = 1; // the previous hit's, cleared when the new hit begins
        r.reticleProgress = -1.0f;
        ASSERT_TRUE(comboer->PlayBattleAnim(kBATTLEANIM_ComboAttack, false, false));
        // Half a step also keeps the later samples in the middle of their frames, at 0.5, 1.5, 2.5
        // and so on, so rounding cannot move a press to a neighbouring frame.
        comboer->Tick(kStep * 0.5f); // onto frame 0
        ASSERT_EQ(comboer->GetCurrentFrame(), 0);
        (void)TakeLog();
        int firstShown = -1;
        for (int update = 0; update < 20; ++update)
        {
            const s32 frame = comboer->GetCurrentFrame();
            ASSERT_TRUE(Feed(frame == c.press ? Press(kBI_TeamMemberAction2) : Idle()));
            if (r.reticleProgress >= 0.0f && firstShown == -1)
                firstShown = frame;
            comboer->Tick(kStep);
        }
        EXPECT_EQ(r.lastImpactResult, c.result);
        EXPECT_EQ(r.inputMode, c.mode);
        EXPECT_EQ(TakeLog(), c.log);
        EXPECT_EQ(firstShown, c.interrupted ? -1 : 0) << "an impact at 10 shows its reticle from the hit's start";
    }
}

TEST_F(BattleMenuInputTest, TheTargetedMemberBlocksOnTheImpactOrChargesABlock)
{
    // Buttons are held on the frames from holdFrom up to but not including holdTo. A release is
    // fed as its own event at releaseAt; where that is -1, the button goes up without one.
    struct Case
    {
        const char* name;
        s32 holdFrom, holdTo; // frames over which buttons are held (from the first to before the last)
        s32 buttons[2];       // the held team buttons (0 to 2), -1 for none
        s32 releaseAt;        // the frame of the release of the first button, -1 for none
        s32 result;
        const char* callback; // must be in the log
        const char* absent;   // must not be
        s32 charger;          // the member that started the charge
        bool counters;        // the local player's controller allows defensive counters
    };
    // Brute's impact is at frame 40 with a range of 2. A press inside that range blocks at once; a
    // press outside it starts a charge that has to be released inside it. Released at 40, a charge
    // from frame 0 is full and counters if the controller allows it, while one from frame 20
    // merely blocks. When two buttons go down together, slot 1 is taken before slot 0 and slot 0
    // before slot 2.
    const Case cases[] = {
        {"last second", 39, 40, {0, -1}, -1, 3, "onLastSecondBlock", "onChargeCounterStart", -1, false},
        {"late press", 43, 44, {0, -1}, -1, -1, "onChargeCounterStart", "onLastSecondBlock", 0, false}, // a charge
        {"full charge", 0, 40, {0, -1}, 40, 3, "onBlock", "onStopBlocking", 0, false},
        {"full charge, counters", 0, 40, {0, -1}, 40, 4, "onCounter", "onBlock", 0, true},
        {"short charge", 20, 40, {0, -1}, 40, 3, "onBlock", "onChargeCounterFull", 0, false},
        {"short charge, counters", 20, 40, {0, -1}, 40, 3, "onBlock", "onCounter", 0, true},
        {"released early", 0, 31, {0, -1}, 31, -1, "onStopBlocking", "onBlock", 0, false},
        {"held on", 0, 66, {0, -1}, -1, -1, "onStopBlockingNoAnim", "onBlock", 0, false},
        {"slot 0 before 2", 5, 7, {2, 0}, -1, -1, "onChargeCounterStart", "onBlock", 0, false},
        {"slot 1 before 0", 5, 7, {0, 1}, -1, -1, "onChargeCounterStart", "onBlock", 1, false},
        {"another member", 5, 40, {2, -1}, -1, -1, "onChargeCounterStart", "onBlock", 2, false},
    };
    Entity* defender = Prototype::CreateEntity(m_manager->GetWorld(0), RTTIPrototype::FindByName("Defender"),
                                               DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
    ASSERT_NE(defender, nullptr);
    m_body.length = 3.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Whether counters are allowed is read from the local player's controller, so the cases
        // switch the player entity: the defender has DefensiveCountersEnabled set.
        m_rules->SetPlayerEntity(0, c.counters ? defender : m_player);
        // Slot 1 is empty in the fixture, and its button can start a charge once somebody stands
        // there.
        if (c.buttons[1] == 1)
            Spawn("Hero", 1, vec3(-4.0f, 0.0f, 2.0f), nullptr);
        CoBattleActor* brute = BeginEnemyAttack("Brute");
        const Battle::Record& r = Battle::Get();
        brute->Tick(kStep * 0.5f);
        ASSERT_EQ(brute->GetCurrentFrame(), 0);
        (void)TakeLog();
        s32 charger = -1;
        bool targetHighlightedInWindow = false;
        for (int update = 0; update < 66; ++update)
        {
            const s32 frame = brute->GetCurrentFrame();
            PlayerInput input = Idle();
            for (const s32 member : c.buttons)
                if (member >= 0 && frame >= c.holdFrom && frame < c.holdTo)
                {
                    input.Down[kBI_TeamMemberAction1 + member] = 1;
                    input.Pressed[kBI_TeamMemberAction1 + member] = frame == c.holdFrom ? 1 : 0;
                }
            if (frame == c.releaseAt)
                input.Released[kBI_TeamMemberAction1 + c.buttons[0]] = 1;
            ASSERT_TRUE(Feed(input));
            // Keeps the first member seen charging, so the check after the loop does not depend on
            // what the record holds once the charge has ended.
            if (charger == -1)
                charger = r.counterChargeActor;
            if (frame == 20 && c.holdFrom > 20)
            {
                EXPECT_TRUE(m_hero->IsHighlighted()) << "highlighted before the window";
            }
            // Samples frame 30, inside the 30 frames before the impact at 40, and needs the
            // highlight and the reticle in the same update.
            targetHighlightedInWindow |= frame == 30 && m_hero->IsHighlighted() && r.reticleProgress >= 0.0f;
            brute->Tick(kStep);
        }
        EXPECT_EQ(r.firstImpactResult, c.result);
        EXPECT_EQ(charger, c.charger);
        // The names are searched as parts of the log. Ruling out onStopBlocking therefore also
        // rules out onStopBlockingNoAnim, whereas onLastSecondBlock does not contain onBlock and
        // the two can be told apart.
        const std::string log = TakeLog();
        if (c.callback[0] != '\0')
        {
            EXPECT_NE(log.find(c.callback), std::string::npos) << log;
        }
        EXPECT_EQ(log.find(c.absent), std::string::npos) << log;
        if (c.result == -1 && c.holdFrom > 30)
        {
            EXPECT_TRUE(targetHighlightedInWindow) << "the target is highlighted while the reticle shows";
        }
    }
}

TEST_F(BattleMenuInputTest, TargetModesChooseCancelAndStep)
{
    struct Case
    {
        s32 mode;
        s32 button; // pressed, -1 for a step down
        s32 mode2;  // the mode after the update
        s32 target;
        s32 state;
    };
    // Modes 3 and 5 choose the member or enemy under their own cursor with the actor's team
    // button. Mode 6 already has its target and waits for Accept, so the team button does nothing
    // there. Cancel goes back to the beginning of the turn.
    const Case cases[] = {
        {3, kBI_TeamMemberAction1, 1, 0, Battle::kStateChooseAction},
        {5, kBI_TeamMemberAction1, 1, 3, Battle::kStateChooseAction},
        {3, kBI_Cancel, 1, 4, Battle::kStateBeginTurn}, // party targeting keeps the target
        {5, kBI_Cancel, 1, -1, Battle::kStateBeginTurn},
        {5, -1, 5, 4, Battle::kStateChooseAction},
        {6, kBI_Accept, 1, 4, Battle::kStateChooseAction},
        {6, kBI_TeamMemberAction1, 6, 4, Battle::kStateChooseAction},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " button " + std::to_string(c.button));
        Battle::Record& r = Battle::Edit();
        r.state = Battle::kStateChooseAction;
        r.requestedState = Battle::kStateChooseAction;
        r.inputMode = c.mode;
        // Differs from both cursors, 3 and 0, so the target after the update shows whether it was
        // taken from a cursor, kept or cleared.
        r.currentTarget = 4;
        r.enemyTargetCursor = 3;
        r.partyTargetCursor = 0;
        r.currentAction.Assign("treat");
        r.cardChooserVisible = true;
        EXPECT_TRUE(Feed(c.button >= 0 ? Press(c.button) : Stick(0.0f, -1.0f, kStep)));
        EXPECT_EQ(r.inputMode, c.mode2);
        EXPECT_EQ(r.state, c.state);
        if (c.button == kBI_Cancel)
        {
            // The state has gone back to the beginning of the turn while the requested state still
            // asks for the action choice, so the turn runs forward into a new choice.
            EXPECT_EQ(r.requestedState, Battle::kStateChooseAction);
            EXPECT_STREQ(r.currentAction.CStr(), "");
            EXPECT_FALSE(r.cardChooserVisible);
            EXPECT_EQ(r.cardCursor, -1);
        }
        EXPECT_EQ(r.currentTarget, c.button == -1 ? 4 : c.target);
        if (c.button == -1)
        {
            EXPECT_EQ(r.enemyTargetCursor, 4);
        }
    }
    // A card immune enemy under the cursor cannot be chosen.
    Spawn("Shielded", 5, vec3(4.0f, 0.0f, 8.0f), nullptr);
    // The immune enemy stands under the cursor, so the press must leave both the mode and the
    // missing target as they are.
    Battle::Record& r = Battle::Edit();
    r.inputMode = 5;
    r.currentTarget = -1;
    r.enemyTargetCursor = 5;
    EXPECT_TRUE(Feed(Press(kBI_TeamMemberAction1)));
    EXPECT_EQ(r.inputMode, 5);
    EXPECT_EQ(r.currentTarget, -1);
}

TEST_F(BattleMenuInputTest, TheCardChooserTakesAReadyCardAndCancelsBackToTheMenu)
{
    Battle::Record& r = Battle::Edit();
    // Opens the chooser afresh for each case. The target is cleared and the enemy cursor put on
    // slot 4, so a target of 4 afterwards can only have come from choosing a card.
    const auto open = [&r](s32 cursor)
    {
        r.inputMode = 11;
        r.currentAction.Assign("inmenu");
        r.cardChooserVisible = true;
        r.cardCursor = cursor;
        r.currentTarget = -1;
        r.enemyTargetCursor = 4;
    };
    // No inventory: nothing is chosen.
    open(0);
    // The fixture's player carries no cards at this point, so the chooser stays open and the press
    // has no effect.
    EXPECT_TRUE(Feed(Press(kBI_TeamMemberAction1)));
    EXPECT_EQ(r.inputMode, 11);

    Entity* carrier = Prototype::CreateEntity(m_manager->GetWorld(0), RTTIPrototype::FindByName("CardCarrier"),
                                              DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
    ASSERT_NE(carrier, nullptr);
    m_rules->SetPlayerEntity(0, carrier);
    CoInventory* inventory = CoInventory::Find(carrier);
    ASSERT_NE(inventory, nullptr);
    // The cards take the chooser's slots in the order in which they are equipped: CardFrost in
    // slot 0 and CardBolt in slot 1, with slot 2 left empty.
    for (const char* card : {"CardFrost", "CardBolt"})
    {
        (void)inventory->AddItemByAlias(Name::Intern(card));
        ASSERT_TRUE(inventory->SetCardEquipped(Name::Intern(card), true));
    }
    inventory->FindItem(Name::Intern("CardBolt"))->CoolDownTurnsLeft = 2;

    struct Case
    {
        s32 cursor;
        s32 button; // -1: a step right
        s32 mode;
        const char* action;
        s32 cursorAfter;
    };
    // There are three slots, so a step right from 2 wraps to 0. A cursor off the slots is first
    // brought back to 0, and that update chooses nothing even though slot 0 holds a ready card.
    // Cancel leads back to the menu with no action.
    const Case cases[] = {
        {0, kBI_TeamMemberAction1, 1, "CardFrost", 0},
        {1, kBI_TeamMemberAction1, 11, "inmenu", 1}, // cooling down
        {2, kBI_TeamMemberAction1, 11, "inmenu", 2}, // an empty slot
        {7, kBI_TeamMemberAction1, 11, "inmenu", 0}, // off the slots: back to the first
        {-1, kBI_TeamMemberAction1, 11, "inmenu", 0},
        {2, -1, 11, "inmenu", 0},
        {1, kBI_Cancel, 2, "", -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("cursor " + std::to_string(c.cursor) + " button " + std::to_string(c.button));
        open(c.cursor);
        EXPECT_TRUE(Feed(c.button >= 0 ? Press(c.button) : Stick(1.0f, 0.0f, kStep)));
        EXPECT_EQ(r.inputMode, c.mode);
        EXPECT_STREQ(r.currentAction.CStr(), c.action);
        EXPECT_EQ(r.cardCursor, c.cursorAfter);
        EXPECT_EQ(r.cardChooserVisible, c.mode == 11);
        EXPECT_EQ(r.currentTarget, c.mode == 1 ? 4 : -1);
    }
}

TEST_F(BattleMenuInputTest, InputIsTakenExactlyWhileABattleRuns)
{
    // Start and the action button arrive together: the press must not reach the menu, yet the
    // battle still reports the input as taken.
    PlayerInput pause = Press(kBI_TeamMemberAction1);
    pause.Pressed[kBI_UI_Start] = 1; // Start: the pause screen takes the update
    EXPECT_TRUE(Feed(pause));
    EXPECT_EQ(Battle::Get().inputMode, 2);
    EXPECT_STREQ(Battle::Get().currentAction.CStr(), "");
    Battle::Edit().state = -1;
    EXPECT_FALSE(Feed(Press(kBI_TeamMemberAction1)));
    EXPECT_EQ(Battle::Get().inputMode, 2) << "no battle, no menu";
}

TEST_F(BattleMenuInputTest, AGoodFirstHitOpensTheComboWhenTheControllerAllowsIt)
{
    struct Case
    {
        const char* name;
        int press;
        bool interrupted;
        s32 targetHitPoints;
        s32 mode;
        const char* action;
        const char* log;
    };
    // A nice or amazing hit moves on to mode 9, where the log shows the first hit's trigger before
    // the beginning of the combo action. A failed press, an interruption or a target with no hit
    // points left keeps the attack in mode 8; the beaten target still gets the trigger of the hit
    // that was graded.
    const Case cases[] = {
        {"amazing", 39, false, 30, 9, "comboattack", "internalActionTrigger internalActionBegin"},
        {"nice", 36, false, 30, 9, "comboattack", "internalActionTrigger internalActionBegin"},
        {"fail", 33, false, 30, 8, "attack", "onAttackFailed"},
        {"interrupted", 39, true, 30, 8, "attack", ""},
        {"target beaten", 39, false, 0, 8, "attack", "internalActionTrigger"},
    };
    Entity* fighter = Prototype::CreateEntity(m_manager->GetWorld(0), RTTIPrototype::FindByName("ComboFighter"),
                                              DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
    ASSERT_NE(fighter, nullptr);
    // The fighter must be the local player, because the permission for combos is read from that
    // entity's controller and not from the actor that strikes.
    m_rules->SetPlayerEntity(0, fighter);
    ASSERT_EQ(m_rules->GetLocalPlayer(), fighter);
    m_body.length = 3.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_ogre->SetHitPoints(c.targetHitPoints);
        CoBattleActor* striker = BeginStrike();
        Battle::Record& r = Battle::Edit();
        r.comboInterrupted = c.interrupted;
        (void)TakeLog();
        // Idle updates bring the animation up to the frame of the press, so the single press that
        // follows is the whole difference between the cases.
        while (striker->GetCurrentFrame() < c.press)
        {
            ASSERT_TRUE(Feed(Idle()));
            striker->Tick(kStep);
        }
        (void)TakeLog(); // the animation's own events
        ASSERT_TRUE(Feed(Press(kBI_TeamMemberAction2)));
        EXPECT_EQ(r.inputMode, c.mode);
        EXPECT_STREQ(r.currentAction.CStr(), c.action);
        EXPECT_EQ(r.actionStarted, c.mode != 9) << "the combo waits for its own press";
        EXPECT_EQ(TakeLog(), c.log);
    }
}

// The game layer's in-game screens as the pause reaches them: the open screen's state and the
// rules' screen lock, and the screens opened.
class PauseScreens final : public AppGameLayer
{
public:
    // The session, level and team functions are there to complete the interface and do nothing.
    // What the tests steer are the interface state and the screen lock further down.
    bool CreateSessionManager(const AppSettings&, u64, SessionManagerCallbacks*) override { return false; }
    void DestroySessionManager() override {}
    bool HasSessionManager() const override { return false; }
    void UpdateSessionManager(float) override {}
    bool HasCurrentSession() const override { return false; }
    s32 Host(bool) override { return 0; }
    bool Join() override { return false; }
    s32 GetPlayerCount() const override { return 1; }
    void SetMap(s32) override {}
    void SetMission(s32) override {}
    void SetLevelFile(const char*) override {}
    void SetMissionFile(const char*) override {}
    bool KnowsLevelFile(const char*) const override { return false; }
    bool KnowsMissionFile(const char*) const override { return false; }
    void SetSlot(s32, s32) override {}
    void AssignTeam(s32, s32) override {}
    void SetSaveName(const char*) override {}
    bool StartMatch() override { return false; }
    bool IsGameRunning() const override { return true; }
    void EndRules() override {}

    s32 GetInterfaceState() const override { return interfaceState; }
    s32 GetScreenLock() const override { return screenLock; }
    // Records the request without opening anything, so a case can count the screens opened and see
    // that there was at most one.
    void OpenScreen(const char* name) override { opened.push_back(name); }

    s32 interfaceState = 0;
    s32 screenLock = 0;
    std::vector<std::string> opened;
};

TEST_F(BattleMenuInputTest, StartOpensThePauseScreenUnlessAScreenIsOpenOrTheScreensAreLocked)
{
    // An update with Start pressed can open the pause screen, be used up without opening it, or go
    // on to the menu. opens and menuMoves together tell these three apart.
    struct Case
    {
        const char* name;
        s32 mode;
        s32 interfaceState;
        s32 screenLock;
        bool opens;
        bool menuMoves; // the update went on to the menu
    };
    // A locked screen uses up the update: nothing opens and the menu stays still. When a screen is
    // open already, Start is ignored and the stick moves the menu from 1 to 2. In mode 0 neither
    // happens.
    const Case cases[] = {
        {"menu", 2, 0, 0, true, false},      {"blocking", 10, 0, 0, true, false},
        {"locked", 2, 0, 1, false, false},   {"already paused", 2, 1, 0, false, true},
        {"no input", 0, 0, 0, false, false},
    };
    PauseScreens screens;
    // The game layer is a global pointer, so the old one is kept and put back at the end;
    // otherwise it would go on pointing at the local screens object.
    AppGameLayer* const saved = AppLayers::Get().game;
    AppLayers::Get().game = &screens;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        screens.interfaceState = c.interfaceState;
        screens.screenLock = c.screenLock;
        screens.opened.clear();
        Battle::Record& r = Battle::Edit();
        r.inputMode = c.mode;
        r.menuChoice = 1;
        // Start and a step right share one update, so a moved menu choice shows that the update
        // was not used up by the pause.
        PlayerInput input = Stick(1.0f, 0.0f, kStep);
        input.Pressed[kBI_UI_Start] = 1;
        EXPECT_TRUE(Feed(input));
        EXPECT_EQ(screens.opened, c.opens ? std::vector<std::string>{""} : std::vector<std::string>{});
        EXPECT_EQ(r.menuChoice, c.menuMoves ? 2 : 1);
    }
    AppLayers::Get().game = saved;
}

TEST_F(BattleMenuInputTest, AChosenSpecialIsRecordedOnceForTheCostumeItsMemberWears)
{
    Entity* wearer = Prototype::CreateEntity(m_manager->GetWorld(0), RTTIPrototype::FindByName("Wearer"),
                                             DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
    ASSERT_NE(wearer, nullptr);
    // The costume is put on through the same message that the outfit listens for. The check after
    // the delivery makes sure that the alias is in place before the battle reads it.
    CostumeChangedMessage* change = new CostumeChangedMessage();
    change->NewCostume = Name::Intern("Robot");
    Message::Deliver(change, *wearer);
    ASSERT_EQ(CoOutfit::Find(wearer)->GetCostumeAlias(), Name::Intern("Robot"));
    Spawn("Sparkler", 1, vec3(-4.0f, 0.0f, 2.0f), wearer);
    m_rules->SetSpecialMeter(1, 1.0f);
    Battle::Record& r = Battle::Edit();
    r.currentActor = 1;
    // The special is chosen twice in the same costume, and the list must still have a single
    // entry: it holds the costumes whose special was used, not the number of uses.
    for (int turn = 0; turn < 2; ++turn)
    {
        r.inputMode = 2;
        r.menuChoice = 0;
        ASSERT_TRUE(Feed(Press(kBI_TeamMemberAction2)));
        EXPECT_STREQ(r.currentAction.CStr(), "special_sparks");
    }
    ASSERT_EQ(m_rules->GetCostumeSpecialsUsed().Count(), 1u);
    EXPECT_EQ(m_rules->GetCostumeSpecialsUsed()[0], Name::Intern("Robot"));
    // An attack records nothing.
    r.inputMode = 2;
    r.menuChoice = 1;
    ASSERT_TRUE(Feed(Press(kBI_TeamMemberAction2)));
    EXPECT_EQ(m_rules->GetCostumeSpecialsUsed().Count(), 1u);
}

TEST_F(BattleMenuInputTest, AnUnblockableOrFramelessEnemyAttackShowsNoReticleAndCannotBeBlocked)
{
    m_body.length = 3.0f;
    // Two separate reasons make an attack impossible to block: the actor is marked unblockable
    // although Brute has an impact frame, or the goblin's attack has no impact frame to measure
    // against.
    for (const char* kind : {"unblockable", "frameless"})
    {
        SCOPED_TRACE(kind);
        const bool unblockable = std::string(kind) == "unblockable";
        CoBattleActor* enemy = BeginEnemyAttack(unblockable ? "Brute" : "Goblin");
        enemy->SetUnblockable(unblockable);
        const Battle::Record& r = Battle::Get();
        (void)TakeLog();
        for (int update = 0; update < 66; ++update)
        {
            // A fresh press in each of the 66 updates covers Brute's impact at frame 40 and its
            // gameplay event at 60, so no moment is left in which a block could have been
            // accepted.
            ASSERT_TRUE(Feed(Press(kBI_TeamMemberAction1)));
            EXPECT_EQ(r.reticleProgress, -1.0f);
            enemy->Tick(kStep);
        }
        EXPECT_EQ(r.firstImpactResult, -1);
        const std::string log = TakeLog();
        for (const char* success : {"onLastSecondBlock", "onBlock", "onCounter"})
            EXPECT_EQ(log.find(success), std::string::npos) << log;
    }
}

TEST_F(BattleMenuInputTest, WithForceComboEveryUpdateCountsAndTheAmazingRangeGrades)
{
    m_body.length = 3.0f;
    CoBattleActor* striker = BeginStrike();
    Battle::Record& r = Battle::Edit();
    // Set for the first update alone and taken back at the end of the loop body, which shows that
    // forceCombo outlives the forced action that switched it on.
    r.forcedAction = 1; // sets force combo, which stays set
    r.forceCombo = false;
    s32 gradedAt = -1;
    for (int update = 0; update < 50; ++update)
    {
        const s32 frame = striker->GetCurrentFrame();
        ASSERT_TRUE(Feed(Idle()));
        EXPECT_EQ(r.reticleProgress, -1.0f) << "no reticle with force combo";
        if (gradedAt == -1 && r.firstImpactResult != -1)
            gradedAt = frame;
        striker->Tick(kStep);
        r.forcedAction = -1;
    }
    EXPECT_TRUE(r.forceCombo);
    EXPECT_EQ(r.firstImpactResult, 2);
    // The amazing range opens at 40 - 2 = 38. Earlier updates are not graded as failures, although
    // a real press at frame 33 would be, so the first grade given is the amazing one.
    EXPECT_EQ(gradedAt, 38);
}

TEST_F(BattleMenuInputTest, WithoutTimingEffectsTheDefenceShowsNoReticleAndLeavesTheHighlights)
{
    m_body.length = 3.0f;
    // The two highlights start with opposite values, so a defence that switched highlights on or
    // off would change at least one of them. The 45 updates go past the impact at frame 40,
    // through the frames where the target would otherwise be highlighted.
    Battle::Edit().timingEffectsEnabled = false;
    m_hero->SetHighlighted(true);
    m_second->SetHighlighted(false);
    CoBattleActor* brute = BeginEnemyAttack("Brute");
    for (int update = 0; update < 45; ++update)
    {
        ASSERT_TRUE(Feed(Idle()));
        EXPECT_EQ(Battle::Get().reticleProgress, -1.0f);
        brute->Tick(kStep);
    }
    EXPECT_TRUE(m_hero->IsHighlighted());
    EXPECT_FALSE(m_second->IsHighlighted());
}

TEST_F(BattleMenuInputTest, AResetClosesTheCardChooserAndHidesTheReticle)
{
    // The reference stays bound to the battle's one record, so after Battle::Reset it reads the
    // reset values. Each field is first given a value that the reset must change.
    Battle::Record& r = Battle::Edit();
    r.inputMode = 11;
    r.cardChooserVisible = true;
    r.cardCursor = 2;
    r.reticleProgress = 0.5f;
    r.reticleActor = 1;
    Battle::Reset();
    EXPECT_FALSE(r.cardChooserVisible);
    EXPECT_EQ(r.cardCursor, -1);
    EXPECT_EQ(r.reticleProgress, -1.0f);
    EXPECT_EQ(r.reticleActor, -1);
}
} // namespace
