/*
 * Runs the battle script functions that act on combatants and the HUD through Eval, then checks
 * the engine state they leave behind. Most script calls number slots from 1 while Battle numbers
 * them from 0, so the ogre is 4 in a call and 3 in C++. Eval turns a script error into text
 * instead of failing, so a call cast to void is proved by the state checked after it. Effect
 * checks read s_effectSpawns and s_effectInstances, which the fixture's factory fills in order of
 * creation.
 */
#include "game/battle/BattleEffects.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "game/characters/Stance.h"
#include "tests/game/battle/BattleLibraryFixture.h"

namespace
{
class BattleLibraryActorsTest : public BattleLibraryFixture
{
protected:
    // Tests compare the result with null to see whether the manager still holds the effect behind
    // a handle.
    static EffectInstanceBase* Instance(const EffectHandle& handle) { return EffectManager::Get()->GetInstance(handle); }
    // Gives an empty handle both for an absent key and for a key that holds an empty handle; a
    // test that must tell the two apart calls BattleEffects::Find itself.
    static EffectHandle Named(const char* key)
    {
        const EffectHandle* handle = BattleEffects::Find(key);
        return handle != nullptr ? *handle : EffectHandle();
    }
};

TEST_F(BattleLibraryActorsTest, NamedEffectKeepsTheNewestUnderItsKeyAndStopsTheOldAtOnce)
{
    (void)Eval("PlayNamedEffect('Effects/Spark', 0)");
    // Copied by value, so it still names the old instance after the key is given a new one.
    const EffectHandle first = Named("Effects/Spark");
    ASSERT_NE(Instance(first), nullptr);
    EXPECT_EQ(s_effectSpawns.back().worldIndex, 3);
    EXPECT_EQ(s_effectSpawns.back().target, -1) << "the two-argument form has no owner";

    (void)Eval("PlayNamedEffect('Effects/Spark', 4, 'Effects/Glow')");
    // With three arguments the first is just the key: Glow now plays under 'Effects/Spark', which
    // in the two-argument form was key and effect name in one.
    const EffectHandle second = Named("Effects/Spark");
    EXPECT_EQ(Instance(first), nullptr) << "the first effect goes at once";
    ASSERT_NE(Instance(second), nullptr);
    EXPECT_EQ(BattleEffects::Count(), 1u);
    EXPECT_EQ(s_effectSpawns.back().target, m_ogre->GetOwner()->GetHandle());
    EXPECT_EQ(s_effectSpawns.back().parent, m_ogre->GetOwner()->GetTransform());
    EXPECT_EQ(s_effectSpawns.back().offset, vec3()) << "the three-argument form follows the actor's origin";

    // An empty slot stores an empty handle under the key, stopping what the key held.
    (void)Eval("PlayNamedEffect('Effects/Spark', 6, 'Effects/Glow')");
    EXPECT_EQ(Instance(second), nullptr);
    // The key is still listed although its handle is empty, so Find and IsEmpty have to be checked
    // separately.
    ASSERT_NE(BattleEffects::Find("Effects/Spark"), nullptr);
    EXPECT_TRUE(Named("Effects/Spark").IsEmpty());

    // Unresolvable names and a false attach flag leave the list alone.
    (void)Eval("PlayNamedEffect('other', 4, 'Effects/Missing')");
    (void)Eval("PlayNamedEffect('other', 4, 'Effects/Glow', false)");
    EXPECT_EQ(BattleEffects::Find("other"), nullptr);
    (void)Eval("PlayNamedEffect('raised', 4, 'Effects/Glow', true)");
    EXPECT_NE(BattleEffects::Find("raised"), nullptr);
    // Attached at the actor's effect height, which it keeps while it follows the actor.
    EXPECT_EQ(s_effectSpawns.back().parent, m_ogre->GetOwner()->GetTransform());
    EXPECT_EQ(s_effectSpawns.back().offset, vec3(0.0f, 1.5f, 0.0f));
    // The ogre stands at (4, 0, 0) and its prototype sets UIEffectOffset to 1.5, which gives (4,
    // 1.5, 0).
    EXPECT_EQ(s_effectSpawns.back().position, vec3(4.0f, 1.5f, 0.0f));
}

TEST_F(BattleLibraryActorsTest, StoppedNamedEffectFinishesOrGoesAtOnceAndLeavesTheList)
{
    (void)Eval("PlayNamedEffect('a', 1, 'Effects/Glow')");
    (void)Eval("PlayNamedEffect('b', 1, 'Effects/Glow')");
    ASSERT_EQ(s_effectInstances.size(), 2u);
    // A finishing instance still exists, so a plain pointer can follow it; b is released at once
    // and is followed by its handle instead.
    EffectInstanceBase* a = s_effectInstances[0];
    const EffectHandle b = Named("b");
    (void)Eval("StopNamedEffect('a', true)");
    EXPECT_EQ(a->state, EffectInstanceBase::kFinishing) << "left to finish";
    EXPECT_EQ(BattleEffects::Find("a"), nullptr);
    (void)Eval("StopNamedEffect('b')");
    EXPECT_EQ(Instance(b), nullptr);
    EXPECT_EQ(BattleEffects::Count(), 0u);
    (void)Eval("StopNamedEffect('unknown')");
}

TEST_F(BattleLibraryActorsTest, EffectsOnACombatantGoWithItEvenWhileFinishing)
{
    (void)Eval("PlayNamedEffect('hit', 4, 'Effects/Glow')");
    (void)Eval("StopNamedEffect('hit', true)");
    (void)Eval("PlayEffect(4, 'Effects/Spark')");
    (void)Eval("PlayEffect(1, 'Effects/Spark')");
    // In order of creation: Glow on the ogre, already stopped and gone from the named list; Spark
    // on the ogre; Spark on the hero. The first shows that cleanup does not depend on the named
    // list.
    ASSERT_EQ(s_effectInstances.size(), 3u);
    EXPECT_EQ(s_effectInstances[0]->state, EffectInstanceBase::kFinishing);
    Battle::RemoveEnemy(3, false);
    // Destruction is deferred, so the queues are emptied by hand: components, then the entities of
    // world 3, then components again for whatever the entity pass queued.
    Component::FlushPendingDestroys();
    m_manager->GetWorld(3)->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    // Released before the transform they follow is gone; the hero's effect plays on.
    EXPECT_EQ(s_effectInstances[0]->state, EffectInstanceBase::kReleased);
    EXPECT_EQ(s_effectInstances[1]->state, EffectInstanceBase::kReleased);
    EXPECT_EQ(s_effectInstances[2]->state, EffectInstanceBase::kRunning);
}

TEST_F(BattleLibraryActorsTest, HidePartySparesOneSlotAndShowingShowsAll)
{
    HideCounter counters[3];
    CoBattleActor* party[] = {m_hero, nullptr, m_second};
    // The fixture leaves slot 2 empty; filling it gives the spared slot an actor whose messages
    // can be counted.
    CoBattleActor* middle = Spawn("Hero", 1, vec3(), nullptr);
    party[1] = middle;
    for (int i = 0; i < 3; ++i)
        party[i]->GetOwner()->AddMessageListener(&counters[i]);
    (void)Eval("HideParty(true, 2)");
    EXPECT_EQ(counters[0].hides, 1);
    // The second argument is a script slot, so 2 spares index 1.
    EXPECT_EQ(counters[1].hides, 0);
    EXPECT_EQ(counters[2].hides, 1);
    (void)Eval("HideParty(false, 2)");
    // Showing ignores the spared slot: the middle actor gets an unhide too, although it was not
    // hidden.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(counters[i].unhides, 1) << i;
    HideCounter enemy;
    m_ogre->GetOwner()->AddMessageListener(&enemy);
    (void)Eval("HideEnemies(1)");
    EXPECT_EQ(enemy.hides, 1);
    // The counters live on the stack while the entities last until TearDown, so the listeners must
    // come off before the test returns.
    for (int i = 0; i < 3; ++i)
        party[i]->GetOwner()->RemoveMessageListener(&counters[i]);
    m_ogre->GetOwner()->RemoveMessageListener(&enemy);
}

TEST_F(BattleLibraryActorsTest, CutsceneBindsTheActorAtItsHomeOrThePartyAtTheOrigin)
{
    RegisterCutscene("Cutscenes/Taunt.ctsn");
    EXPECT_EQ(EvalText("PlayCutscene(1, 'Cutscenes/Missing.ctsn')"), "") << "an unresolvable path returns nothing";
    auto* tauntRef = static_cast<CutsceneRef*>(EvalObject("PlayCutscene(4, 'Cutscenes/Taunt.ctsn')"));
    ASSERT_NE(tauntRef, nullptr);
    Cutscene* taunt = tauntRef->instance;
    ASSERT_NE(taunt, nullptr);
    // The cutscene may still be waiting or may have started already; both count as accepted.
    EXPECT_TRUE(CutsceneManager::Get()->IsPending(tauntRef) || CutsceneManager::Get()->IsPlaying(tauntRef));
    EXPECT_EQ(taunt->FindActor(Name::Intern("$Costume")), m_ogre->GetOwner());
    EXPECT_FLOAT_EQ(taunt->GetOrigin().m[3][0], 4.0f) << "placed at the ogre's home";
    EXPECT_EQ(taunt->worldIndex, 3);

    // A path as first argument selects the party form, which binds $Party1 to $Party3 in place of
    // $Costume.
    auto* partyRef = static_cast<CutsceneRef*>(EvalObject("PlayCutscene('Cutscenes/Taunt.ctsn', true)"));
    ASSERT_NE(partyRef, nullptr);
    Cutscene* party = partyRef->instance;
    EXPECT_EQ(party->FindActor(Name::Intern("$Party1")), m_hero->GetOwner());
    // Party names keep their slot numbers: the member in slot 3 is $Party3 and does not move up
    // into the gap.
    EXPECT_EQ(party->FindActor(Name::Intern("$Party2")), nullptr) << "slot 2 is empty";
    EXPECT_EQ(party->FindActor(Name::Intern("$Party3")), m_second->GetOwner());
    EXPECT_EQ(party->FindActor(Name::Intern("$Costume")), nullptr);
    // The hero stands at x = -4, so 0 shows that the origin is not taken from a party member.
    EXPECT_FLOAT_EQ(party->GetOrigin().m[3][0], 0.0f);
}

TEST_F(BattleLibraryActorsTest, AnimationByNameHoldsItsLastFrameAndByConstantNot)
{
    // Enters the hero in the fake body's skeletal set. The ogre is not entered and is given no
    // animation, so IsAnimating(4) is false below.
    m_body.skeletal.insert(m_hero->GetOwner());
    (void)Eval("PlayAnim(1, 'Anims/Wave')");
    ASSERT_EQ(m_body.plays.size(), 1u);
    EXPECT_TRUE(m_body.plays.back().holdAtEnd);
    (void)Eval("PlayAnim(1.5, 2)");
    ASSERT_EQ(m_body.plays.size(), 2u);
    // Slot 1.5 is cut to 1 and 2 is an animation constant; holding is off here unless the third
    // argument asks for it.
    EXPECT_FALSE(m_body.plays.back().holdAtEnd);
    (void)Eval("PlayAnim(1, 2, true)");
    EXPECT_TRUE(m_body.plays.back().holdAtEnd);
    (void)Eval("PlayAnim(1, 'Missing/Anim')");
    EXPECT_EQ(m_body.plays.size(), 3u) << "an unresolvable name plays nothing";
    EXPECT_EQ(EvalText("IsAnimating(1)"), "true");
    EXPECT_EQ(EvalText("IsAnimating(4)"), "false");
    // Without a slot, one animating combatant is enough.
    EXPECT_EQ(EvalText("IsAnimating()"), "true");
}

TEST_F(BattleLibraryActorsTest, SpawnEnemyRefusesAFullSideAndReplaceEnemyKeepsThePlace)
{
    // The ogre and the goblin hold 4 and 5, so the new enemy gets 6, the last slot. The result is
    // a script slot, which leaves 0 free to mean failure.
    ASSERT_EQ(EvalText("SpawnEnemy('Goblin', 'Enemy3')"), "6");
    EXPECT_EQ(EvalText("SpawnEnemy('Goblin', 'Enemy3')"), "0") << "three enemies fill the side";

    // Below the maximum of 30, so a replacement that started with full hit points would be
    // noticed.
    m_ogre->SetHitPoints(12);
    // Kept because the slot will point to the replacement; the old entity is only marked for
    // destruction and can still be asked.
    Entity* old = m_ogre->GetOwner();
    (void)Eval("ReplaceEnemy(4, 'Goblin')");
    CoBattleActor* replacement = Battle::GetActor(3);
    ASSERT_NE(replacement, nullptr);
    ASSERT_NE(replacement, m_ogre);
    EXPECT_TRUE(old->IsDestroyPending());
    EXPECT_EQ(replacement->GetMaxHitPoints(), 30);
    EXPECT_EQ(replacement->GetHitPoints(), 12);
    vec3 home;
    quat rotation;
    ASSERT_TRUE(replacement->GetHome(home, rotation));
    EXPECT_FLOAT_EQ(home.x, 4.0f);
    EXPECT_FLOAT_EQ(replacement->GetOwner()->GetTransform()->GetWorldPosition().x, 4.0f);

    (void)Eval("ReplaceEnemy(1, 'Goblin')");
    EXPECT_EQ(Battle::GetActor(0), nullptr) << "a party slot is only emptied";
}

TEST_F(BattleLibraryActorsTest, TalkBubbleShowsTheLineWithTheEnemysNameAndClears)
{
    (void)Eval("TalkBubble(4, '*CHAR001TEXT')");
    // A reference, so the later calls are checked through it as well: the hero's line replaces the
    // ogre's in the same bubble.
    const QuillHUD::TalkBubble& bubble = s_hud->GetBubble(true);
    ASSERT_TRUE(bubble.active != 0);
    // The star marks a line code, which is looked up; 'plain' below is shown as it stands.
    EXPECT_STREQ(bubble.text.CStr(), "line CHAR001TEXT");
    EXPECT_STREQ(bubble.speakerName.CStr(), "line CHAR001TEXT") << "the ogre's MonsterName, a line code";
    EXPECT_EQ(const_cast<EntityRef&>(bubble.speaker).Get(), m_ogre->GetOwner());
    EXPECT_EQ(bubble.joint, Name::Intern("Head"));
    (void)Eval("TalkBubbleForceName(1, 'Wren', 'plain', true)");
    EXPECT_STREQ(bubble.speakerName.CStr(), "Wren");
    EXPECT_STREQ(bubble.text.CStr(), "plain");
    EXPECT_TRUE(bubble.showButton != 0);
    (void)Eval("TalkBubble()");
    EXPECT_FALSE(bubble.active != 0);
}

TEST_F(BattleLibraryActorsTest, HudQueuesAndTextsObeyTheirRanges)
{
    (void)Eval("PopupNumber(4)");
    (void)Eval("PopupNumber(7)");
    (void)Eval("ActivateItem(3)");
    (void)Eval("ActivateItem(2)"); // an empty slot
    (void)Eval("ActivateItem(4)");
    (void)Eval("AddBuffDisplay(2, 'IconA', 'TextA', 3.9)");
    (void)Eval("AddBuffDisplay(7, 'IconA', 'TextA', 3)");
    (void)Eval("ShowPlayerMenuItem(3, false)");
    (void)Eval("ShowPlayerMenuItem(4, false)");
    const BattlePresentation& p = Battle::GetPresentation();
    // Slot 4 is queued as index 3, and 7 lies past the six slots and is dropped.
    ASSERT_EQ(p.popupNumbers.Count(), 1u);
    EXPECT_EQ(p.popupNumbers[0], 3);
    // Just the 3 gets through, as index 2: slot 2 is empty and 4 is not a party slot.
    ASSERT_EQ(Battle::Get().battleStamps.Count(), 1u);
    EXPECT_EQ(Battle::Get().battleStamps[0], 2);
    // Unlike ActivateItem, the buff display accepts the empty slot 2. Its turn count 3.9 is cut to
    // 3.
    ASSERT_EQ(p.buffs[1].Count(), 1u);
    EXPECT_EQ(p.buffs[1][0].turns, 3);
    EXPECT_EQ(p.buffs[1][0].icon, Name::Intern("IconA"));
    // Menu items are not shifted by one: 3 hides index 3, and index 2 stays shown.
    EXPECT_FALSE(Battle::Get().menuItemsShown[3]);
    EXPECT_TRUE(Battle::Get().menuItemsShown[2]);
    (void)Eval("ClearBuffDisplay(2)");
    EXPECT_EQ(p.buffs[1].Count(), 0u);

    // The status text has a buffer of its own: a long text is cut and terminated.
    const std::string longText(300, 'x');
    (void)Eval("StatusText('" + longText + "', 2)");
    EXPECT_EQ(std::string(p.statusText), std::string(127, 'x'));
    (void)Eval("TutorialText('Press it', true)");
    EXPECT_STREQ(p.tutorialText.CStr(), "Press it");
    EXPECT_TRUE(p.tutorialOnTop);
    (void)Eval("TutorialText()");
    EXPECT_STREQ(p.tutorialText.CStr(), "");
    EXPECT_FALSE(p.tutorialOnTop);
}

TEST_F(BattleLibraryActorsTest, OverrideStanceResolvesByNameAndAnUnknownNameClears)
{
    // Static, so the resolver lambda can reach it without a capture.
    static Stance s_stance;
    // The lookup has two steps: the name gives row 21, and the resolver turns row 21 into s_stance
    // and any other row into null.
    s_extraNames["Stances/Brave"] = RsHandle::FromRow(21).GetWord();
    Stance::SetResolver([](RsRef<Stance> handle) { return handle.GetRow() == 21u ? &s_stance : nullptr; });
    auto* locomotion = new CoLocomotionSimpleAnimation();
    m_hero->GetOwner()->AddComponent(locomotion);
    ASSERT_NE(locomotion, nullptr);
    (void)Eval("SetOverrideStance(1, 'Stances/Brave', 0.5)");
    EXPECT_EQ(locomotion->GetOverrideStance(), &s_stance);
    (void)Eval("SetOverrideStance(1, 'Stances/Unknown')");
    EXPECT_EQ(locomotion->GetOverrideStance(), nullptr);
    // The resolver is global and the fixture's TearDown does not reset it.
    Stance::SetResolver(nullptr);
}
} // namespace
