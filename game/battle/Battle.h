#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/String.h"
#include "game/battle/BattlePresentation.h"
#include "game/characters/Costume.h"
#include "reflection/RsRef.h"

#include <typeinfo>

class ClumpRef;
class CoBattleActor;
class CutsceneRef;
class DUIMovieInstance;
class Entity;
class InventoryItemResource;
class MonsterRewardTable;
class RTTIPrototype;
struct PlayerInput;

// The battle record: the turn loop's state, the six slots, the current turn and the rewards.
struct BattleRecord
{
    s32 state = -1;
    s32 requestedState = -1;
    s32 previousState = -1;
    double timeInState = 0.0;
    double battleTime = 0.0;
    CoBattleActor* slots[6] = {};
    s32 currentActor = -1;
    s32 currentTarget = -1;
    String currentAction;
    s32 inputMode = 0;
    s32 menuChoice = -1;
    s32 partyTargetCursor = -1;
    s32 enemyTargetCursor = -1;
    s32 counterChargeActor = -1;
    // Updates the block charge has lasted; -1 while nobody charges.
    s32 chargeCounter = -1;
    s32 firstImpactResult = -1;
    s32 lastImpactResult = -1;
    float reticleProgress = -1.0f;
    // The timing input's marks and cursors, as the battle HUD shows them; -1 for none.
    float reticleNiceMark = -1.0f;
    float reticleAmazingMark = -1.0f;
    s32 reticleActor = -1;
    s32 cardCursor = -1;
    bool cardChooserVisible = false;
    s32 forcedAction = -1;
    bool comboInterrupted = false;
    bool actionStarted = false;
    float timeScale = 1.0f;
    float targetTimeScale = 1.0f;
    bool paused = false;
    bool won = false;
    s32 experienceReward = 0;
    s32 candyReward = 0;
    Array<RsRef<InventoryItemResource>> rewardItems;
    Array<Name> rewardItemNames;
    u32 battlesWithoutReward = 0;
    bool freeHit = false;
    Name rewardAlias;
    PrototypeRef enemyPrototypes[3];
    bool soloRequest = false;
    bool soloBattle = false;
    bool partyOnlyTurns = false;
    bool enemyOnlyTurns = false;
    bool enemiesFirst = false;
    bool noAmazing = false;
    bool forceCombo = false;
    EntityRef fakeHero;
    bool timingEffectsEnabled = true;
    bool menuItemsShown[4] = {true, true, true, true};
    bool arenaLoaded = false;
    // Party members (0 to 2) whose battle stamp the HUD shows next.
    Array<s32> battleStamps;
};

// What the world objects (a later layer) do for a battle: an entity disabler volume switches its
// entities off at the start and back at the reset.
struct BattleWorldObjectHooks
{
    void (*disableForBattle)(Entity* volume) = nullptr;
    void (*restoreAfterBattle)(Entity* volume) = nullptr;
    // A trick-or-treat door starts its battle; false when the entity is no such door.
    bool (*startTrickOrTreatBattle)(Entity* door) = nullptr;
};

// The one battle of the process: the turn loop's record and its operations. The record is idle
// (state and requested state -1) between battles; Start fills it, Update runs the turn loop
// once per fixed step of world 0 (the rules' tick), Reset returns it to idle and undoes what the
// battle changed in the rest of the game. The rules of combat live in the battle script (see
// BattleScript). Main thread only.
class Battle
{
public:
    static constexpr s32 kSlotCount = 6;
    static constexpr s32 kPartySlots = 3;

    // States of the turn loop.
    enum : s32
    {
        kStateIdle = -1,
        kStateFadeIn = 0,
        kStateSetUp = 1,
        kStateStart = 2,
        kStateBeginTurn = 3,
        kStateChooseAction = 4,
        kStateRunAction = 5,
        kStateNextActor = 6,
        kStateVictory = 7,
        kStateDefeat = 8,
        kStateFadeOut = 9,
    };

    using Record = BattleRecord;

    static const Record& Get() { return s_record; }
    // The record as the battle script library's switches change it.
    static Record& Edit() { return s_record; }
    static bool IsActive() { return !(s_record.state == -1 && s_record.requestedState == -1); }

    // One step of the turn loop (dt in seconds).
    static void Update(float dt);
    // Idle values, and the battle's changes to the game undone.
    static void Reset();
    // The game ends: a reset, and the enemy prototypes the record keeps between battles released.
    static void Shutdown();
    // Starts a battle when none is past its first transition; in every case the entity disablers
    // switch their entities off and world 0 stops simulating.
    static void Start(const Name& rewardAlias, RTTIPrototype* enemy1, RTTIPrototype* enemy2, RTTIPrototype* enemy3,
                      bool freeHit);
    // Takes all of the player's input while a battle runs.
    static bool HandleInput(Entity* player, const PlayerInput& input);

    static s32 FirstLivingPartySlot();
    static s32 FirstLivingEnemySlot();
    static void CheckDeaths();
    static void TurnToPartySlot();
    static void TurnToEnemySlot();
    static void ClearCurrentAction() { s_record.currentAction.Assign(""); }
    static CoBattleActor* GetActor(s32 slot) { return slot >= 0 && slot < kSlotCount ? s_record.slots[slot] : nullptr; }

    // Removes an enemy: its experience joins the reward, its entity goes, the slot empties; with
    // the effect, a burst of candy plays where it stood.
    static void RemoveEnemy(s32 slot, bool withEffect);
    // A resource's handle word by its path through the resource naming; none for an empty path.
    static u32 ResourceWordByName(const char* path, const std::type_info& type);
    // An entity of the prototype in simulation world `world` (entity-ready operations done); null
    // without the prototype or the world.
    static Entity* CreateWorldEntity(u32 world, RTTIPrototype* prototype, const vec3& position, const quat& rotation);
    // Makes one combatant from a prototype at the marker of that name in world 3 (null when the
    // prototype is null or makes no battle actor).
    static Entity* SpawnActor(const char* markerName, s32 slot, RTTIPrototype* prototype, Entity* source);
    static void PlaceCombatants();
    // An enemy in that slot (3 to 5; -1 takes the first empty one) at the marker; the slot, or -1
    // when none is free or the slot is no enemy slot.
    static s32 SpawnEnemy(s32 slot, RTTIPrototype* prototype, const char* markerName);
    // The prototype a party member fights as: its outfit's costume's combat form when the local
    // player's inventory knows the costume, else "Superhero".
    static RTTIPrototype* GetCombatPrototype(s32 member, Name& costumeName);
    // The stand-in for the party leader in the intro cutscene, from the "FakeHero" prototype at
    // the origin of world 3; null without that prototype.
    static Entity* SpawnFakeHero(Entity* source);
    // Starts the party leader's transformation cutscene when its combat form has one.
    static void StartIntroCutscene();
    // True from the start of the intro cutscene until it finishes or is stopped.
    static bool IsIntroRunning() { return GetIntroCutscene() != nullptr; }
    static CutsceneRef* GetIntroCutscene();
    // Stops a running intro cutscene without telling its listener.
    static void StopIntroCutscene();
    // Queues the intro's stand-in for destruction and forgets it.
    static void ReleaseFakeHero();

    // The arena (world 3).
    static bool RequestArena();
    // The clump that keeps the arena level wanted, from the request to the unload; else null.
    static const ClumpRef* GetArenaClump();
    static void LoadArena();
    static void UnloadArena();
    // The arena level's resource name; an empty or unresolvable name changes nothing.
    static bool SetArenaLevelName(const char* name);
    static const String& GetArenaLevelName() { return s_arenaLevel; }
    // The arena's ambient cutscene when the level names none; an unresolvable path changes nothing.
    static bool SetArenaCutsceneName(const char* path);
    static const String& GetArenaCutsceneName() { return s_arenaCutscene; }
    // True while the arena's ambient cutscene plays.
    static bool IsArenaCutscenePlaying();
    // Queues a battle stamp for a party member (0 to 2) while the arena is loaded.
    static void TriggerBattleStamp(s32 member);
    // The battle of a trick-or-treat door; false when the entity is not one.
    static bool StartTrickOrTreatBattle(Entity* door);

    // What the script functions change.
    static void RequestState(s32 state) { s_record.requestedState = state; }
    static void SetInputMode(s32 mode) { s_record.inputMode = mode; }
    static void SetForcedAction(s32 action) { s_record.forcedAction = action; }
    static void SetSoloRequest(bool solo) { s_record.soloRequest = solo; }
    static void SetEnemyTargetCursor(s32 slot) { s_record.enemyTargetCursor = slot; }
    static void SetCurrentTurn(s32 actor, s32 target)
    {
        s_record.currentActor = actor;
        s_record.currentTarget = target;
    }
    static void SetTurnOrder(bool partyOnly, bool enemyOnly, bool enemiesFirst);

    // The victory step: the reward from the table, then "onVictory".
    static void ComputeVictoryRewards();
    // The end of the battle: grants, "OnBattleDone", reset, the result message.
    static void EndBattle();
    // The candy a record pays for a draw r: lower + r mod (upper - lower + 1), all 32-bit; the
    // whole range pays lower + r and an inverted range pays lower without a draw.
    static u32 RollCandy(u32 lower, u32 upper);

    // The script functions of the "game" and "battle" libraries of this layer.
    static void RegisterScriptFunctions();

    // The presentation (Battle_presentation.cpp, Battle_hud.cpp): what the battle shows besides its actors.
    static const BattlePresentation& GetPresentation() { return s_presentation; }
    // Once per turn-loop update while the arena is loaded: the music kept alive, the status text
    // expired, the time scale stepped toward its target and applied, the target marker placed.
    static void UpdatePresentation();
    // The whole battle picture as the battle HUD movie's variables (once per HUD update in the
    // battle mode); empties the popup and battle stamp queues.
    static void UpdateHudMovie(DUIMovieInstance* movie);
    // These do nothing while no arena is loaded; n is 1 to 6 (slot n - 1).
    static void QueuePopupNumber(s32 slot);
    static void ClearBuffDisplay(s32 n);
    static void AddBuffDisplay(s32 n, const Name& icon, const Name& text, s32 turns);
    // A non-empty text expires `seconds` of battle time from now; an empty or null one clears it.
    static void SetStatusText(const char* text, double seconds);
    static void SetTutorialText(const char* text, bool onTop);
    static void SetSpellText(const char* text);
    static void SetUIBorder(bool on) { s_presentation.uiBorder = on; }
    static void AddActorSound(const SoundHandle& sound);
    // The sound start hook of animation events: a sound the current actor's animation starts in
    // states 4 to 6 follows the battle's time scale.
    static void OnAnimationSound(const SoundHandle& sound, Entity* entity);
    // Where an actor's buttons anchor: its "Head", "Driver_Head" or "Root" joint, else its position.
    static vec3 GetActorHeadPosition(CoBattleActor* actor);
    // The slot the target marker (and the HUD's selected target) is on, -1 for none; the HUD's
    // variant takes an existing enemy under the cursor even while it attacks.
    static s32 ChooseMarkerSlot(bool forHud);
    // An effect in world 3 that follows the entity's transform (raised by the height), owned by
    // `owner`; at the origin without owner when there is no entity. The empty handle without
    // an effect manager or when nothing spawned.
    static EffectHandle SpawnAttachedEffect(RsHandle effect, Entity* at, Entity* owner, float height);
    // The music set the arena plays (a handle word, none before the first load).
    static u32 GetBattleMusic();

    using WorldObjectHooks = BattleWorldObjectHooks;
    static void SetWorldObjectHooks(const WorldObjectHooks& hooks) { s_worldHooks = hooks; }

private:
    static void RunState(s32 state, float dt);
    static void StateFadeIn();
    static void StateSetUp();
    static void StateStart();
    static void StateBeginTurn(bool entered);
    static void StateChooseAction();
    static void StateRunAction();
    static void StateNextActor();
    static void StateVictory();
    static void StateDefeat();
    static void StateFadeOut();
    static bool IsLiving(s32 slot);
    static void Tail(float dt);
    static void SetWorldPresence(s32 world, bool present);

    // Runs the hook on every disabler volume the rules collected.
    static void ForEachDisablerVolume(void (*hook)(Entity* volume));
    // The arena's unload: queues, texts and the marker emptied, the actor sounds at speed 1.0 again.
    static void ClearPresentation();

    static inline Record s_record;
    static inline BattlePresentation s_presentation;
    static inline WorldObjectHooks s_worldHooks;
    static inline String s_arenaLevel;
    static inline String s_arenaCutscene;
};
