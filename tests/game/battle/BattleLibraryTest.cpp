/*
 * Checks the general battle script functions: argument counts, slot ranges, rounding, random
 * draws, health, rewards, time scale and card cooldowns. Calls run as Lua text through the
 * fixture's Eval, and the tests compare either the returned text or the engine state afterwards.
 * In that text a number prints with %.9g, an integer script value as "#N", a nil as "nil" and no
 * result at all as "", so the last two stay distinct. Several tests change state step by step, and
 * later expectations build on what earlier calls left.
 */
#include "core/Random.h"
#include "game/characters/CoInventory.h"
#include "tests/game/battle/BattleLibraryFixture.h"

#include <cmath>

namespace
{
class BattleLibraryTest : public BattleLibraryFixture
{
protected:
    // What a call with a wrong argument count must leave alone.
    std::string Snapshot()
    {
        // Gathers the state into one string so that a single comparison covers it. A change
        // outside these fields goes unnoticed, so a function that alters something else needs its
        // field added here. Buffs and meters are read for the first slot, the one the short calls
        // in the test name.
        const Battle::Record& r = Battle::Get();
        const BattlePresentation& p = Battle::GetPresentation();
        // snprintf cuts what does not fit, and a cut would drop the last fields from the
        // comparison; enlarge this when adding long ones.
        char text[1024];
        std::snprintf(text, sizeof(text),
                      "state %d/%d actor %d mode %d paused %d rewards %d/%d turns %d%d%d flags %d%d%d%d menu %d%d%d%d "
                      "hp %d/%d %d/%d alive %d popups %u buffs %u status '%s' tutorial '%s' effects %u stamps %u "
                      "meters %g spawns %zu",
                      r.state, r.requestedState, r.currentActor, r.inputMode, r.paused, r.experienceReward,
                      r.candyReward, r.partyOnlyTurns, r.enemyOnlyTurns, r.enemiesFirst, r.noAmazing, r.forceCombo,
                      r.comboInterrupted, r.timingEffectsEnabled, r.menuItemsShown[0], r.menuItemsShown[1],
                      r.menuItemsShown[2], r.menuItemsShown[3], m_hero->GetHitPoints(), m_hero->GetMaxHitPoints(),
                      m_ogre->GetHitPoints(), m_ogre->GetMaxHitPoints(), m_hero->IsAlive(), p.popupNumbers.Count(),
                      p.buffs[0].Count(), p.statusText, p.tutorialText.CStr(), BattleEffects::Count(),
                      r.battleStamps.Count(), m_rules->GetSpecialMeter(0), s_effectSpawns.size());
        return text;
    }
};

TEST_F(BattleLibraryTest, WrongArgumentCountsReturnNothingAndChangeNothing)
{
    // Arguments that are present are mostly usable ones, such as slot 4 or 'Effects/Spark', so
    // that a refusal comes from the count. Some functions accept several counts: TalkBubble() is
    // valid and clears the bubble, while TalkBubble(4) is not.
    const char* const calls[] = {
        "LineCode()", "LineCode('a', 'b')", "Random(1)", "Round()", "Round(1, 2)", "RandomInt(1, 2)",
        "GetElapsedTime(1)", "Rumble(1, 2)", "GetCurrentActor(1)", "GetCurrentTarget(1)", "GetCurrentAction(1)",
        "GetTimeUntilAttackImpact()", "SetInputMode()", "SetInputMode('party', 1)", "SetPaused()",
        "SetPaused(true, true)", "GetPaused(1)", "WinBattle(1)", "LoseBattle(1)", "SetMultiTurnActorIndex(1)",
        "SetEnemyAttacksFirst()", "SetPermanentOffense()", "SetPermanentDefense(true, 1)", "SetTimeScale(1, 2)",
        "InterruptCombo(1)", "SetNoAmazing()", "EnableTimingEffects()", "SetForceCombo(true, 1)",
        "SetUnblockable(1)", "GetActorType()", "GetActorType(1, 2)", "GetActorWeakAgainstType()",
        "IsImmuneToCards()", "GetLevel()", "GetPlayerLevel(1)", "GetProtoName()", "GetUIName(4, 1)",
        "GetGameEntityName()", "GetEntity()", "GetMonsterAI()", "GetEquippedItem()", "GetActorStartingBuffs()",
        "GetAverageEnemyPosition(1)", "ModifyDamageByCostumeAndPail(0)", "GetHealth()", "SetHealth(1)",
        "SetHealth(1, 2, 3)", "GetMaxHealth()", "SetMaxHealth(1)", "SetPlayerHealth()", "SetCompanionHealth(1)",
        "IncrementSpecialSauce(1)", "SetSpecialSauceAmount(1)", "GetSpecialSauceAmount()", "SetRewards(1)",
        "SetRewards(1, 2, 3)", "GetRewardAmount(1)", "ElapseTreatCardTurns()", "PlayAnim(1)",
        "PlayAnim(1, 2, 3, 4, 5)", "IsAnimating(1, 2)", "SetOverrideHitReact()", "SetTalkInsteadOfAttack(1)",
        "SetOverrideStance(1)", "TeleportActor(1)", "SnapToActorOrigin()", "HideEnemies()", "HideParty()",
        "HideParty(true, 1, 2)", "SpawnEnemy('Goblin')", "KillEnemy()", "KillEnemy(4, true, 1)", "ReplaceEnemy(4)",
        "PlayCutscene()", "PlayCutscene(1)", "PlayCutscene(1, 'a', 'b', true, true, 1)", "IsCutsceneActive(1)",
        "PlaySound2D()", "PlaySound3D(1)", "PlayMusic('a')", "IsMusicPlaying(1)", "PlayEffect()",
        "PlayEffect(1, 'Effects/Spark', 3)", "PlayNamedEffect('k')", "PlayNamedEffect('k', 1, 'Effects/Spark', true, 1)",
        "StopNamedEffect()", "StatusText('a', 1, 2)", "TutorialText('a', true, 1)", "ShowSpellText()",
        "PopupNumber()", "ActivateItem()", "ClearBuffDisplay()", "AddBuffDisplay(1, 'a', 'b')", "ShowUIBorder(1, 2)",
        "ShowPlayerMenuItem()", "TalkBubble(4)", "TalkBubble(4, 'a', true, 1)", "TalkBubbleForceName(4, 'a')",
    };
    // Taken once, before the loop: after a call that changes something, the calls behind it fail
    // too, so the first trace reported is the one to look at.
    const std::string before = Snapshot();
    for (const char* call : calls)
    {
        SCOPED_TRACE(call);
        // A script error would read "error: ..." and a nil "nil", so "" proves that the call ran
        // and returned no values.
        EXPECT_EQ(EvalText(call), "");
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(BattleLibraryTest, SlotsRunFromOneToSixTruncatedAndAnEmptySlotTypesAsZero)
{
    struct SlotCase
    {
        const char* call;
        const char* result;
    };
    // Slots are cut toward zero before the range check: 4.9 reads slot 4, and 0.5 becomes 0 and is
    // refused. A numeric string converts, a table does not. GetActorType answers "#0" for an empty
    // or impossible slot, which is also the value of kBATTLEACTORTYPE_Monster, as the hero's
    // GetActorStrongAgainstType shows.
    const SlotCase cases[] = {
        {"GetHealth(4)", "30"},          {"GetHealth(4.9)", "30"},         {"GetHealth(0.5)", ""},
        {"GetHealth(0)", ""},            {"GetHealth(7)", ""},             {"GetHealth(-3)", ""},
        {"GetHealth('4')", "30"},        {"GetHealth({})", ""},            {"GetActorType(4)", "#1"},
        {"GetActorType(6)", "#0"},       {"GetActorType(9)", "#0"},        {"GetActorWeakAgainstType(1)", "#1"},
        {"GetActorStrongAgainstType(1)", "#0"}, {"IsImmuneToCards(6)", "false"}, {"GetLevel(4)", "4"},
        {"GetUIName(4)", "\"line CHAR001TEXT\""}, {"GetUIName(1)", "\"DastroCompanion\""}, {"GetUIName(3)", "\"\""},
        {"GetGameEntityName(4)", ""},    {"GetCurrentActor()", "1"},       {"GetCurrentTarget()", "nil"},
        {"GetTimeUntilAttackImpact(6)", "0"}, {"GetSpecialSauceAmount(4)", "0"}, {"GetEntity(6)", ""},
    };
    // GetUIName separates three cases: the ogre's line code is looked up, the hero takes the name
    // of the companion it was made from, and the actor in slot 3, made from no entity, gives an
    // empty string, which is still a result.
    for (const SlotCase& c : cases)
    {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(EvalText(c.call), c.result);
    }
}

TEST_F(BattleLibraryTest, GeneralFunctionsFollowTheirArithmetic)
{
    struct ResultCase
    {
        const char* call;
        const char* result;
    };
    // Halves round away from zero, so -2.5 gives -3 and 2.5 gives 3. A line code may have a star
    // and any case but needs its exact length: one letter fewer or more returns nothing. The enemy
    // average counts the two present, (4, 0, 0) and (4, 0, 4), which gives 4 0 2; dividing by
    // three slots would not.
    const ResultCase cases[] = {
        {"Round(-2.5)", "-3"},
        {"Round(2.5)", "3"},
        {"Round(2.4)", "2"},
        {"Round(-7.6)", "-8"},
        {"LineCode('*CHAR001TEXT')", "\"line CHAR001TEXT\""},
        {"LineCode('CHAR001TEXT')", "\"line CHAR001TEXT\""},
        {"LineCode('char001text')", "\"line CHAR001TEXT\""},
        {"LineCode('CHAR001TEX')", ""},
        {"LineCode('*CHAR001TEXTS')", ""},
        {"GetCounterChargeActor(5)", "0"},
        {"GetImpactEventResult()", "#-1"},
        {"GetBattleInputState()", "#0"},
        {"IsInputActive()", "false"},
        {"DidJustRetreat()", "false"},
        {"GetCurrentAction()", "nil"},
        {"GetAverageEnemyPosition()", "4 0 2"},
        {"GetActorStartingBuffs(4)[1]", "nil"},
    };
    for (const ResultCase& c : cases)
    {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(EvalText(c.call), c.result);
    }

    // Modes by their exact names only.
    struct ModeCase
    {
        const char* name;
        s32 mode;
    };
    // The mode carries over from one case to the next, so order matters: 'Party' expects the 3
    // left by 'party', and 'NOINPUT' and '' expect the 0 left by 'noinput'.
    const ModeCase modes[] = {{"party", 3}, {"Party", 3}, {"action", 2}, {"partydead", 4}, {"dialog", 6},
                              {"enemy", 5}, {"default", 1}, {"noinput", 0}, {"NOINPUT", 0}, {"", 0}};
    for (const ModeCase& c : modes)
    {
        SCOPED_TRACE(c.name);
        (void)Eval(std::string("SetInputMode('") + c.name + "')");
        EXPECT_EQ(Battle::Get().inputMode, c.mode);
    }
    // The action was empty until now, which read as nil above; DidJustRetreat follows this same
    // text.
    Battle::Edit().currentAction.Assign("retreat");
    EXPECT_EQ(EvalText("DidJustRetreat()"), "true");
    EXPECT_EQ(EvalText("GetCurrentAction()"), "\"retreat\"");
}

TEST_F(BattleLibraryTest, RandomDrawsFromTheGeneralGeneratorAndNBelowOneDrawsNothing)
{
    GetGeneralRandomGenerator().Reinit(77);
    // A copy of the seeded generator predicts the draws without advancing the real one. The calls
    // below must keep the same order as the draws from the copy.
    RandomGenerator expected = GetGeneralRandomGenerator();
    char text[64];
    // The cast to float repeats the loss of precision of a script number; large draws do not fit a
    // float exactly, and without the cast the texts would differ.
    std::snprintf(text, sizeof(text), "%.9g", double(float(expected.NextUInt32() % 2147483646u + 1u)));
    EXPECT_EQ(EvalText("RandomInt()"), text);
    // 6.7 is cut to 6; the remainder 0 to 5 plus 1 gives 1 to 6.
    std::snprintf(text, sizeof(text), "%.9g", double(float(expected.NextUInt32() % 6u + 1u)));
    EXPECT_EQ(EvalText("RandomInt(6.7)"), text);
    std::snprintf(text, sizeof(text), "%.9g", double(float(expected.NextUInt32()) * kRandomScale));
    EXPECT_EQ(EvalText("Random()"), text);
    // Peeking does not advance the generator, so an equal word afterwards proves that neither call
    // drew.
    const u32 next = GetGeneralRandomGenerator().PeekWord();
    EXPECT_EQ(EvalText("RandomInt(0)"), "1");
    EXPECT_EQ(EvalText("RandomInt(-4)"), "1");
    EXPECT_EQ(GetGeneralRandomGenerator().PeekWord(), next) << "no draw without a divisor";
}

TEST_F(BattleLibraryTest, ProtoNamesRunFromTheMostDerivedForAtMostSix)
{
    // Seven levels above Goblin, one more than the limit of six names, so the cut falls inside
    // this chain.
    const char* const chain = R"(
Prototype Deep1 : Goblin {}; Prototype Deep2 : Deep1 {}; Prototype Deep3 : Deep2 {}; Prototype Deep4 : Deep3 {};
Prototype Deep5 : Deep4 {}; Prototype Deep6 : Deep5 {}; Prototype Deep7 : Deep6 {};
)";
    ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(chain)), m_defined, chain, false, "deep.proto"));
    // Index 4 is the goblin's place, script slot 5; it is emptied first so that Deep7 can take it.
    Battle::RemoveEnemy(4, false);
    ASSERT_NE(Spawn("Deep7", 4, vec3(), nullptr), nullptr);
    // Deep1 and Goblin are bases too but come seventh and eighth, so they are left out.
    EXPECT_EQ(EvalText("GetProtoName(5)"), "\"Deep7\" \"Deep6\" \"Deep5\" \"Deep4\" \"Deep3\" \"Deep2\"");
    const std::vector<std::string> ogre = Eval("GetProtoName(4)");
    // At least two, because Goblin's own bases may follow.
    ASSERT_GE(ogre.size(), 2u);
    EXPECT_EQ(ogre[0], "\"Ogre\"");
    EXPECT_EQ(ogre[1], "\"Goblin\"");
}

TEST_F(BattleLibraryTest, HealthIsClampedRevivesAndTheMaximumStaysPositive)
{
    // Puts the hero in the fake body's skeletal set before the get-up animation is checked below.
    m_body.skeletal.insert(m_hero->GetOwner());
    (void)Eval("SetHealth(4, 500)");
    EXPECT_EQ(m_ogre->GetHitPoints(), 30);
    (void)Eval("SetHealth(4, -2)");
    // Negative values stop at 0 in an ordinary battle; with a forced action set, the floor becomes
    // 1.
    EXPECT_EQ(m_ogre->GetHitPoints(), 0);
    Battle::SetForcedAction(0);
    (void)Eval("SetHealth(4, 0)");
    EXPECT_EQ(m_ogre->GetHitPoints(), 1) << "a forced-action battle never lets a combatant fall";
    // -1 ends the forced action, so the steps below run under the ordinary rules.
    Battle::SetForcedAction(-1);

    // Hit points and the alive flag are separate state, so both are set to make the hero fallen.
    m_hero->SetHitPoints(0);
    m_hero->SetAlive(false);
    (void)Eval("SetHealth(1, 3.9)");
    EXPECT_EQ(m_hero->GetHitPoints(), 3);
    EXPECT_TRUE(m_hero->IsAlive());
    // Reviving also starts the get-up animation, which the Hero prototype lists among its Anims.
    EXPECT_EQ(m_hero->GetCurrentAnim(), kBATTLEANIM_GetUp);

    (void)Eval("SetMaxHealth(4, 0)");
    // A maximum of 0 is raised to 1. The ogre's hit points are still the 1 left by the
    // forced-action step.
    EXPECT_EQ(EvalText("GetMaxHealth(4)"), "1");
    EXPECT_EQ(EvalText("GetHealth(4)"), "1") << "the hit points stay";
}

TEST_F(BattleLibraryTest, RulesArithmeticOfDamageMetersRewardsAndCards)
{
    QuillRules::CombinedStat health;
    QuillRules::CombinedStat attack;
    // The two modifiers are percentages that add up: 20 + 5 gives a factor of 1.25, and 10 becomes
    // 12.5. Damage is cut to a whole number first, so 9.9 counts as 9 and gives 11.25 instead of
    // 12.375. This function counts party members from 0.
    attack.RawCostumeMod = 20.0f;
    attack.RawPailMod = 5.0f;
    m_rules->SetCombinedStats(m_player->GetPrototypeName(), health, attack);
    EXPECT_EQ(EvalText("ModifyDamageByCostumeAndPail(0, 10)"), "12.5");
    EXPECT_EQ(EvalText("ModifyDamageByCostumeAndPail(0, 9.9)"), "11.25");
    EXPECT_EQ(EvalText("ModifyDamageByCostumeAndPail(2, 10)"), "10") << "no companion: factor 1";

    // The bonus doubles what is added: 0.25 fills the meter to 0.5, then 0.5 counts as 1 and the
    // sum 1.5 is held at 1. The lower end is held at 0.
    m_rules->SetMeterBonus(true);
    (void)Eval("IncrementSpecialSauce(1, 0.25)");
    EXPECT_FLOAT_EQ(m_rules->GetSpecialMeter(0), 0.5f);
    (void)Eval("IncrementSpecialSauce(1, 0.5)");
    EXPECT_FLOAT_EQ(m_rules->GetSpecialMeter(0), 1.0f);
    (void)Eval("IncrementSpecialSauce(1, -3)");
    EXPECT_FLOAT_EQ(m_rules->GetSpecialMeter(0), 0.0f);
    (void)Eval("IncrementSpecialSauce(4, 0.5)");
    (void)Eval("SetSpecialSauceAmount(0, 0.5)");
    // Script slots 0 and 4 lie outside the party's 1 to 3 and are ignored.
    EXPECT_FLOAT_EQ(m_rules->GetSpecialMeter(2), 0.0f);
    (void)Eval("SetSpecialSauceAmount(3, 7)");
    EXPECT_EQ(EvalText("GetSpecialSauceAmount(3)"), "1");

    (void)Eval("SetRewards(40, 7)");
    EXPECT_EQ(EvalText("GetRewardAmount()"), "40 7");
    (void)Eval("SetRewards(-1, -5)");
    // The two amounts treat negatives differently: -1 leaves the first at 40, while -5 brings the
    // second to 0.
    EXPECT_EQ(EvalText("GetRewardAmount()"), "40 0");

    // Starts on an enemy's turn, so permanent offense has to move the turn to the party; permanent
    // defense then moves it back to index 3, the first enemy.
    Battle::SetCurrentTurn(4, -1);
    (void)Eval("SetPermanentOffense(true)");
    EXPECT_LT(Battle::Get().currentActor, Battle::kPartySlots);
    EXPECT_TRUE(Battle::Get().partyOnlyTurns);
    (void)Eval("SetPermanentDefense(true)");
    EXPECT_EQ(Battle::Get().currentActor, 3);
}

TEST_F(BattleLibraryTest, TimeScaleOfWorldsZeroOneAndThreeFollowsAndDefaultsToOne)
{
    (void)Eval("SetTimeScale(0.5)");
    for (u32 world : {0u, 1u, 3u})
    {
        // The new scale is read after the world applies its time settings, so this must come
        // before the check.
        m_manager->GetWorld(world)->ApplyTimeSettings();
        EXPECT_FLOAT_EQ(m_manager->GetWorld(world)->GetTimeScale(), 0.5f) << world;
    }
    // World 2 is left out by the call and keeps its scale of 1.
    m_manager->GetWorld(2)->ApplyTimeSettings();
    EXPECT_FLOAT_EQ(m_manager->GetWorld(2)->GetTimeScale(), 1.0f);
    EXPECT_FLOAT_EQ(m_manager->GetBaseTimeScale(), 0.5f);
    // Each round first sets 0.25, so a reset call that did nothing would show up as 0.25 instead
    // of 1.
    for (const char* call : {"SetTimeScale()", "SetTimeScale(-2)"})
    {
        (void)Eval("SetTimeScale(0.25)");
        (void)Eval(call);
        for (u32 world : {0u, 1u, 3u})
        {
            m_manager->GetWorld(world)->ApplyTimeSettings();
            EXPECT_FLOAT_EQ(m_manager->GetWorld(world)->GetTimeScale(), 1.0f) << call << " " << world;
        }
    }
}

TEST_F(BattleLibraryTest, TreatCardTurnsCountDownOnTheFirstPlayersCards)
{
    const char* const cardPlayer = "Prototype CardPlayer : BaseEntity { Add CoTransform {}; Add CoInventory {}; };";
    ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(cardPlayer)), m_defined, cardPlayer, false, "card.proto"));
    Entity* player = Prototype::CreateEntity(m_manager->GetWorld(0), RTTIPrototype::FindByName("CardPlayer"),
                                             DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
    ASSERT_NE(player, nullptr);
    // The cards counted down are those of player 0, so the new entity has to be registered there
    // before the call.
    m_rules->SetPlayerEntity(0, player);
    CoInventory* inventory = CoInventory::Find(player);
    const Name card = Name::Intern("TreatCard_Test");
    inventory->AddItemByAlias(card).CoolDownTurnsLeft = 5;
    ASSERT_TRUE(inventory->SetCardEquipped(card, true));
    (void)Eval("ElapseTreatCardTurns(2.7)");
    // 2.7 is cut to 2 turns, and 5 - 2 leaves 3.
    EXPECT_EQ(inventory->FindItem(card)->CoolDownTurnsLeft, 3);
    (void)Eval("ElapseTreatCardTurns(9)");
    // Nine turns exceed the 3 left; the count stops at 0 and does not go negative.
    EXPECT_EQ(inventory->FindItem(card)->CoolDownTurnsLeft, 0);
}
} // namespace
