/*
 * Runs a turn-based battle as a state machine over one shared static record, with party members in
 * slots 0 to 2 and enemies in 3 to 5. Start resets the record and requests the fade-in; Update
 * then lets script coroutines finish, applies a requested state, runs that state's function and
 * closes the step with Tail. States normally move on by writing requestedState, but next actor,
 * begin turn and choose action call each other directly so that a turn passes within one update.
 * Combat decisions come from named script callbacks, which exchange slots as numbers one higher
 * than here. A requested state of -1 ends the battle.
 */
#include "game/battle/Battle.h"

#include "app/GameApp.h"
#include "core/Log.h"
#include "cutscene/CutsceneManager.h"
#include "game/battle/BattleCamera.h"
#include "game/battle/BattleEffects.h"
#include "game/battle/BattleScript.h"
#include "game/battle/CoBattleActor.h"
#include "game/hud/QuillHUD.h"
#include "game/rules/EnvironmentManager.h"
#include "game/rules/QuillRules.h"
#include "render/CoRenderMesh.h"
#include "render/PostProcess.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

namespace
{
// Indexed by the state's value, so the order must match the enum from kStateFadeIn to
// kStateFadeOut. State -1 has no entry; Update checks the range before it reads a name.
const char* const kStateNames[] = {"fade in", "set-up", "start", "begin turn", "choose action",
                                   "run action", "next actor", "victory", "defeat", "fade out"};

// The post-process fade heads for black (at 2.0 per second).
void StartScreenFade()
{
    if (PostProcess* post = PostProcess::Get())
        post->SetFadeout(true);
}

// The screen black at once.
void BlackScreen()
{
    if (PostProcess* post = PostProcess::Get())
    {
        post->SetFadeout(true);
        post->SetFadeLevel(1.0f);
    }
}

// The fade clears again, after holding black for at least a tenth of a second.
void ClearScreenFade()
{
    if (PostProcess* post = PostProcess::Get())
    {
        post->SetFadeout(false);
        post->RaiseFadeHold(0.1f);
    }
}

void SetWorldSimulating(s32 index, bool simulating)
{
    SimulationManager* manager = SimulationManager::Get();
    if (SimWorld* world = manager != nullptr ? manager->GetWorld(u32(index)) : nullptr)
        world->SetSimulating(simulating);
}

// The end of a battle keeps the music at full volume (app.EnableMusicFade(false)).
void SwitchMusicFadeOff()
{
    // Does nothing when the running application is not a GameApp.
    if (auto* app = dynamic_cast<GameApp*>(LWApp::Get()))
    {
        app->musicFadeEnabled = 0;
        app->musicFadeCompanion = 0;
    }
}

void ClearCutsceneSkip()
{
    if (CutsceneManager* cutscenes = CutsceneManager::Get())
        cutscenes->ClearStickySkip();
}

template <class M>
void SendToSlotEntity(CoBattleActor* actor)
{
    // An empty slot or an actor without an owner is skipped, so callers can pass any slot's
    // content.
    if (actor == nullptr || actor->GetOwner() == nullptr)
        return;
    Message::Deliver(new M(), *actor->GetOwner());
}
} // namespace

// False for an empty slot and for an index out of range, since GetActor answers null for both.
bool Battle::IsLiving(s32 slot)
{
    CoBattleActor* actor = GetActor(slot);
    return actor != nullptr && actor->IsAlive();
}

// An answer of -1 means the party is beaten; Update and StateNextActor turn it into the defeat
// state.
s32 Battle::FirstLivingPartySlot()
{
    for (s32 slot = 0; slot < kPartySlots; ++slot)
        if (IsLiving(slot))
            return slot;
    return -1;
}

s32 Battle::FirstLivingEnemySlot()
{
    for (s32 slot = kPartySlots; slot < kSlotCount; ++slot)
        if (IsLiving(slot))
            return slot;
    return -1;
}

void Battle::TurnToPartySlot()
{
    const s32 start = s_record.currentActor < 0 ? 0 : s_record.currentActor;
    for (s32 k = 0; k < kPartySlots; ++k)
    {
        // The modulo also folds an enemy slot into the party range: from actor 4 the slots tried
        // are 1, 2, 0. Only occupancy counts, so a fallen member can be chosen; StateChooseAction
        // then passes the turn on. With no member at all the current actor stays.
        const s32 slot = (start + k) % kPartySlots;
        if (s_record.slots[slot] != nullptr)
        {
            s_record.currentActor = slot;
            return;
        }
    }
}

void Battle::TurnToEnemySlot()
{
    for (s32 slot = kPartySlots; slot < kSlotCount; ++slot)
        if (s_record.slots[slot] != nullptr)
        {
            s_record.currentActor = slot;
            return;
        }
}

// The first two flags act in StateNextActor, where partyOnly wins if both are set; enemiesFirst is
// read once, in StateSetUp. Start's reset clears all three, so they have to be set after it.
void Battle::SetTurnOrder(bool partyOnly, bool enemyOnly, bool enemiesFirst)
{
    s_record.partyOnlyTurns = partyOnly;
    s_record.enemyOnlyTurns = enemyOnly;
    s_record.enemiesFirst = enemiesFirst;
}

void Battle::CheckDeaths()
{
    for (s32 slot = 0; slot < kSlotCount; ++slot)
    {
        CoBattleActor* actor = s_record.slots[slot];
        if (actor == nullptr || actor->GetHitPoints() > 0)
            continue;
        // A beaten enemy leaves its slot empty, whereas a beaten party member keeps its slot with
        // zero hit points and is only marked as not alive.
        if (slot >= kPartySlots)
        {
            RemoveEnemy(slot, true);
            continue;
        }
        actor->SetHitPoints(0);
        if (!actor->IsMegaphoneProp())
        {
            (void)actor->PlayBattleAnim(kBATTLEANIM_Fall, false, false);
            actor->SetAlive(false);
        }
    }
}

// Closing work of an update, also done while coroutines hold the state machine. Time is therefore
// added after a state has run, and a state's first run after a change made by Update sees
// timeInState at 0.
void Battle::Tail(float dt)
{
    CheckDeaths();
    s_record.battleTime += double(dt);
    s_record.timeInState += double(dt);
    BattleCamera::Update(dt);
    if (s_record.arenaLoaded)
        UpdatePresentation();
}

void Battle::Update(float dt)
{
    Record& r = s_record;
    if (r.state == -1 && r.requestedState == -1)
        return;
    BattleEffects::PruneFinished();
    // While a coroutine is still active the state function does not run and no state change is
    // applied. If the last one finishes in this call, the update carries on normally.
    if (BattleScript::HasActiveCoroutines())
    {
        BattleScript::RunCoroutines();
        if (BattleScript::HasActiveCoroutines())
        {
            Tail(dt);
            return;
        }
    }
    // Leaves before Tail, so battle time, the camera and the death check stand still as well.
    if (r.currentAction == String("inmenu"))
        return;

    if (r.requestedState != r.state)
    {
        // Any change requested during the turn states gives way to the outcome once a side has
        // nobody living: state 5 asking for 6 goes to 7 when the last enemy is down. Defeat is
        // tested first, so it wins if both sides have fallen.
        if (r.state >= kStateBeginTurn && r.state <= kStateNextActor)
        {
            if (FirstLivingPartySlot() == -1)
                r.requestedState = kStateDefeat;
            else if (FirstLivingEnemySlot() == -1)
                r.requestedState = kStateVictory;
        }
        if (r.requestedState != r.state)
        {
            // Only changes made here restart the state's clock; states that chain by writing
            // r.state themselves keep it running.
            r.timeInState = 0.0;
            r.state = r.requestedState;
            if (r.state >= 0 && r.state <= kStateFadeOut)
                Log::Get().Printf(kLogGame, kLogTrace, "battle state %d (%s)", r.state, kStateNames[r.state]);
        }
    }

    RunState(r.state, dt);

    // The end waits for running coroutines. Tail is left out after EndBattle because the record
    // has been reset by then and must not gather time again.
    if (r.requestedState == -1 && !BattleScript::HasActiveCoroutines())
        EndBattle();
    else
    {
        Tail(dt);
        // Stored after the state has run, so a state function recognises its first run by
        // previousState differing from its own value.
        r.previousState = r.state;
    }
    if (EnvironmentManager* environment = EnvironmentManager::Get())
        environment->SetInBattle(IsActive());
}

void Battle::RunState(s32 state, float dt)
{
    (void)dt;
    switch (state)
    {
    case kStateFadeIn:
        StateFadeIn();
        break;
    case kStateSetUp:
        StateSetUp();
        break;
    case kStateStart:
        StateStart();
        break;
    case kStateBeginTurn:
        StateBeginTurn(true);
        break;
    case kStateChooseAction:
        StateChooseAction();
        break;
    case kStateRunAction:
        StateRunAction();
        break;
    case kStateNextActor:
        StateNextActor();
        break;
    case kStateVictory:
        StateVictory();
        break;
    case kStateDefeat:
        StateDefeat();
        break;
    case kStateFadeOut:
        StateFadeOut();
        break;
    // Reached with state -1 when a coroutine outlasts the fade-out: the pending -1 is applied
    // first, and EndBattle follows.
    default:
        break;
    }
}

void Battle::StateFadeIn()
{
    Record& r = s_record;
    // The arena request and the blackout happen once, on entry.
    if (r.previousState != kStateFadeIn)
    {
        (void)RequestArena();
        BlackScreen();
    }
    // The comparison is strict: with steps of 0.25 s the runs see 0, 0.25, 0.5 and 0.75, and the
    // fourth one moves on.
    if (r.timeInState > 0.5)
    {
        ClearScreenFade();
        r.requestedState = kStateSetUp;
    }
    // Each run of the fade-in and the set-up puts the battle clock back to zero, undoing what Tail
    // added.
    r.battleTime = 0.0;
}

void Battle::StateSetUp()
{
    Record& r = s_record;
    if (r.previousState != kStateSetUp)
    {
        if (QuillHUD* hud = QuillHUD::GetLocalPlayerHud())
            hud->mode = 1;
        // The order matters: combatants are placed at markers in the arena's world, so the arena
        // is loaded first, and the script spawns its enemies before the others are placed.
        LoadArena();
        s32 ignored = 0;
        (void)BattleScript::InternalCallback("doSpawnEnemies", nullptr, &ignored);
        PlaceCombatants();
        BattleCamera::Setup();
        s32 first = 1;
        (void)BattleScript::InternalCallback("doInit", nullptr, &first);
        // The script answers with a number from 1 to 6: 4 means slot 3, the first enemy. A number
        // out of range or an empty slot falls back to slot 0.
        const s32 slot = first - 1;
        r.currentActor = slot >= 0 && slot < kSlotCount && r.slots[slot] != nullptr ? slot : 0;
        // Checked after doInit, so it overrides the actor the script chose.
        if (r.enemiesFirst)
            TurnToEnemySlot();
        StartIntroCutscene();
    }
    // The intro's end requests the start as well.
    if (!IsIntroRunning())
        r.requestedState = kStateStart;
    r.battleTime = 0.0;
}

void Battle::StateStart()
{
    Record& r = s_record;
    if (r.previousState != kStateStart)
        for (s32 slot = 0; slot < kPartySlots; ++slot)
            SendToSlotEntity<UnhideMessage>(r.slots[slot]);
    r.inputMode = 1;
    // Set before the callback, so a state that onStart requests replaces this one.
    r.requestedState = kStateBeginTurn;
    (void)BattleScript::InternalCallback("onStart");
    BattleScript::UpdateActors();
}

// The flag is true when Update runs the state and false when StateNextActor chains into it; the
// chained path leaves the cutscene skip untouched.
void Battle::StateBeginTurn(bool entered)
{
    Record& r = s_record;
    if (entered)
        ClearCutsceneSkip();
    BattleScript::UpdateActors();
    // The actor can be gone, for example an enemy removed since its slot was chosen. The turn then
    // passes on within the same update.
    if (GetActor(r.currentActor) == nullptr)
    {
        r.requestedState = kStateNextActor;
        r.state = kStateNextActor;
        StateNextActor();
        return;
    }
    r.requestedState = kStateChooseAction;
    r.comboInterrupted = false;
    (void)BattleScript::InternalCallback("onBeginTurn");
    // A counter charge lasts until a party member's turn begins. The slot is cleared after the
    // callback, which can still read it.
    if (r.counterChargeActor != -1 && r.currentActor < kPartySlots)
    {
        (void)BattleScript::InternalCallback("onStopBlockingNoAnim");
        r.counterChargeActor = -1;
    }
    // If the callbacks started a coroutine, the request for choose action stays pending and Update
    // applies it once the coroutine is done.
    if (BattleScript::HasActiveCoroutines())
        return;
    r.state = kStateChooseAction;
    StateChooseAction();
}

void Battle::StateChooseAction()
{
    Record& r = s_record;
    r.reticleProgress = -1.0f;
    r.menuChoice = 1;
    r.firstImpactResult = -1;
    r.lastImpactResult = -1;
    CoBattleActor* actor = GetActor(r.currentActor);
    // A fallen party member still fills its slot, so its turn is passed on here.
    if (actor == nullptr || !actor->IsAlive())
    {
        r.requestedState = kStateNextActor;
        r.state = kStateNextActor;
        StateNextActor();
        return;
    }
    String action = r.currentAction;
    const s32 defaultTarget = r.currentActor >= kPartySlots ? FirstLivingPartySlot() : FirstLivingEnemySlot();
    s32 target = defaultTarget;
    if (actor->GetAttack().TalkInsteadOfAttack)
        (void)BattleScript::InternalCallback("doTalk", &action, nullptr);
    else
    {
        // The script counts slots from 1 and finds the default target already filled in. With
        // party slot 0 fallen, an enemy's default is slot 1, passed as 2; an answer of 3 targets
        // slot 2. No living target is passed as 0 and comes back as -1 if left alone.
        s32 number = defaultTarget + 1;
        (void)BattleScript::InternalCallback("doThink", &action, &number);
        target = number - 1;
    }
    // The action and target are in the record before internalActionBegin runs. The run-action
    // state itself starts with a later update, because only the request is written.
    r.currentAction = action;
    r.currentTarget = target;
    r.requestedState = kStateRunAction;
    r.actionStarted = false;
    (void)BattleScript::InternalCallback("internalActionBegin");
}

void Battle::StateRunAction()
{
    Record& r = s_record;
    CoBattleActor* actor = GetActor(r.currentActor);
    // The action counts as over when its actor is no longer busy, has fallen or has left its slot.
    if (actor == nullptr || !actor->IsAlive() || !actor->IsBusy())
    {
        r.requestedState = kStateNextActor;
        (void)BattleScript::InternalCallback("internalActionEnd");
    }
    // Tested on each run, so during an enemy's turn a mode other than 6 or 10 is put back to 10.
    if (r.currentActor >= kPartySlots && r.inputMode != 10 && r.inputMode != 6)
        r.inputMode = 10;
}

void Battle::StateNextActor()
{
    Record& r = s_record;
    r.inputMode = 1;
    ClearCurrentAction();
    // Slow or fast motion left over from an action ends with it.
    if (r.previousState == kStateRunAction)
    {
        r.timeScale = 1.0f;
        r.targetTimeScale = 1.0f;
    }
    r.currentTarget = -1;
    r.menuChoice = -1;
    if (FirstLivingPartySlot() == -1)
    {
        r.requestedState = kStateDefeat;
        return;
    }
    if (FirstLivingEnemySlot() == -1)
    {
        r.requestedState = kStateVictory;
        return;
    }
    // A current actor that is not living passes the turn as an empty slot does, so a forced
    // action or a multi-turn flag never keeps the turn with a fallen actor (that would chain
    // 6 -> 3 -> 4 -> 6 inside one update for ever).
    CoBattleActor* actor = GetActor(r.currentActor);
    const bool keepsTurn = actor != nullptr && actor->IsAlive() && (r.forcedAction != -1 || actor->IsMultiTurn());
    if (!keepsTurn)
        for (s32 k = 1; k <= 5; ++k)
        {
            // Walks the other five slots in a ring: from actor 4 it tries 5, 0, 1, 2, 3. If all of
            // them are empty the turn stays where it is.
            const s32 slot = ((r.currentActor < 0 ? 0 : r.currentActor) + k) % kSlotCount;
            if (r.slots[slot] != nullptr)
            {
                r.currentActor = slot;
                break;
            }
        }
    // Applied after the normal step, which may have crossed to the other side. With party-only
    // turns, actor 2 steps to enemy slot 3, and TurnToPartySlot brings the turn back to slot 0.
    if (r.partyOnlyTurns)
    {
        if (r.currentActor >= kPartySlots)
            TurnToPartySlot();
    }
    else if (r.enemyOnlyTurns && r.currentActor < kPartySlots)
        TurnToEnemySlot();
    r.requestedState = kStateBeginTurn;
    if (BattleScript::HasActiveCoroutines())
        return;
    r.state = kStateBeginTurn;
    StateBeginTurn(false);
}

void Battle::StateVictory()
{
    Record& r = s_record;
    r.requestedState = kStateFadeOut;
    SwitchMusicFadeOff();
    // Set before the rewards are computed, so the victory callback finds the battle marked as won.
    // A defeat leaves the flag false, as Reset set it.
    r.won = true;
    ComputeVictoryRewards();
}

void Battle::StateDefeat()
{
    s_record.requestedState = kStateFadeOut;
    SwitchMusicFadeOff();
    (void)BattleScript::InternalCallback("onDefeat");
}

void Battle::StateFadeOut()
{
    Record& r = s_record;
    if (r.previousState != kStateFadeOut)
    {
        SwitchMusicFadeOff();
        StartScreenFade();
    }
    // At 2.0 per second a clear screen is black after half a second, so it stays black for about
    // another half before the battle ends.
    if (r.timeInState > 1.0)
    {
        ClearScreenFade();
        r.requestedState = -1;
    }
}

// Also the first step of Start, so it has to work on a record that is already idle. The enemy
// prototypes, the reward alias, the queued stamps, the solo flags and the count of battles without
// a reward are left as they are.
void Battle::Reset()
{
    Record& r = s_record;
    StopIntroCutscene();
    ClearCutsceneSkip();
    for (bool& shown : r.menuItemsShown)
        shown = true;
    BattleCamera::Shutdown();
    BattleScript::Shutdown();
    UnloadArena();
    // The HUD leaves the battle however the battle went: ended, killed or left with its level.
    if (QuillHUD* hud = QuillHUD::GetLocalPlayerHud())
    {
        hud->ClearTalkBubble(true);
        hud->mode = 0;
    }
    r.battleTime = 0.0;
    r.timeInState = 0.0;
    r.state = -1;
    // With -1 here, the next battle's fade-in sees a differing previous state and does its entry
    // work.
    r.previousState = -1;
    r.requestedState = -1;
    r.currentActor = -1;
    r.inputMode = 0;
    ClearCurrentAction();
    r.currentTarget = -1;
    r.partyTargetCursor = -1;
    r.enemyTargetCursor = -1;
    // Only the pointers are dropped here; the actors are not destroyed by this loop.
    for (CoBattleActor*& slot : r.slots)
        slot = nullptr;
    r.won = false;
    r.freeHit = false;
    r.noAmazing = false;
    r.forceCombo = false;
    r.partyOnlyTurns = false;
    r.enemyOnlyTurns = false;
    r.enemiesFirst = false;
    r.forcedAction = -1;
    r.experienceReward = 0;
    r.candyReward = 0;
    r.rewardItems.Free();
    r.rewardItemNames.Free();
    r.timeScale = 1.0f;
    r.targetTimeScale = 1.0f;
    r.paused = false;
    r.comboInterrupted = false;
    r.actionStarted = false;
    r.counterChargeActor = -1;
    r.chargeCounter = -1;
    // A battle that ends with the card chooser open or the reticle up leaves neither to the next.
    r.cardChooserVisible = false;
    r.cardCursor = -1;
    r.reticleProgress = -1.0f;
    r.reticleActor = -1;
    r.timingEffectsEnabled = true;
    if (EnvironmentManager* environment = EnvironmentManager::Get())
        environment->SetInBattle(false);
    ForEachDisablerVolume(s_worldHooks.restoreAfterBattle);
    SetWorldSimulating(0, true);
}

void Battle::Shutdown()
{
    Reset();
    for (PrototypeRef& prototype : s_record.enemyPrototypes)
        prototype.Reset();
    // The stamps no HUD has shown yet and the scripts' arena choices belong to one game: a battle
    // system started again shows no stamp and loads the default arena. The count of wins without an
    // item goes on across games, levels and saved games (it is never saved).
    s_record.battleStamps.Free();
    s_arenaLevel.Free();
    s_arenaCutscene.Free();
}

// A hook that was never set, or missing rules, makes this do nothing, and references that no
// longer resolve are skipped.
void Battle::ForEachDisablerVolume(void (*hook)(Entity* volume))
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules == nullptr || hook == nullptr)
        return;
    for (EntityRef volume : rules->GetEntityDisablerVolumes())
        if (Entity* entity = volume.Get())
            hook(entity);
}

void Battle::Start(const Name& rewardAlias, RTTIPrototype* enemy1, RTTIPrototype* enemy2, RTTIPrototype* enemy3,
                   bool freeHit)
{
    Record& r = s_record;
    // The state stays -1 until Update applies the first request, so a second Start before that
    // replaces the first one's enemies and reward.
    if (r.state == -1)
    {
        // Must come before the fields below are filled, since it clears freeHit, and before
        // BattleScript::Init, since it shuts the script down.
        Reset();
        r.freeHit = freeHit;
        r.rewardAlias = rewardAlias;
        BattleScript::Init();
        r.enemyPrototypes[0] = PrototypeRef(enemy1);
        r.enemyPrototypes[1] = PrototypeRef(enemy2);
        r.enemyPrototypes[2] = PrototypeRef(enemy3);
        r.requestedState = kStateFadeIn;
        // The HUD shows the battle HUD from the next time the loading screen goes down.
        if (QuillHUD* hud = QuillHUD::GetLocalPlayerHud())
            hud->mode = 1;
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: battle starts (reward alias \"%s\", free hit %d)",
                          rewardAlias.Text(), freeHit ? 1 : 0);
    }
    // Has to follow the reset above, which switches the volumes' entities back on and sets world 0
    // simulating again.
    ForEachDisablerVolume(s_worldHooks.disableForBattle);
    SetWorldSimulating(0, false);
}
