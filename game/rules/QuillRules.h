#pragma once

#include "core/EntityRef.h"
#include "game/rules/GameRules.h"
#include "game/rules/QuillSpecialTextParser.h"
#include "game/rules/SaveGameData.h"

class NetProfile;
struct SaveSlotDetails;

// One party member's combined stat: a base value and the costume and pail modifiers, with the
// modifiers' raw forms.
class CombinedStat final : public RTTIObject
{
    QUILL_RTTI(CombinedStat)
public:
    float BaseValue = 0.0f;
    float CostumeMod = 0.0f;
    float PailMod = 0.0f;
    float RawCostumeMod = 0.0f;
    float RawPailMod = 0.0f;

    static void DeclareAttributes(AttributeArray& list);
};

// What the battle layer registers with the rules: its update and its reset.
struct QuillBattleHooks
{
    void (*update)(float dt) = nullptr;
    void (*reset)() = nullptr;
    // The game ends: the battle lets go of everything it keeps between battles.
    void (*shutdown)() = nullptr;
};

// What the monster encounters register: every idle monster of world 0 made passive (true: an
// interaction begins; false: a costume change), and every passive one idle again.
struct QuillEncounterHooks
{
    void (*makeAllPassive)(bool interaction) = nullptr;
    void (*endAllPassive)() = nullptr;
};

// The local player's inventory as saved text, reached through the characters' registration.
struct QuillInventoryHooks
{
    // The entity's inventory as text; false when it has none.
    bool (*write)(const Entity* player, String& text) = nullptr;
    // Reads a saved text into the entity's inventory and puts the saved costume on again.
    void (*read)(Entity* player, const String& text) = nullptr;
    // The front end's summary of a saved text: "Name:" (or "NameUpgrade:") per displayed
    // costume, and the item held most; false when the text does not read.
    bool (*summarize)(const String& text, String& costumes, String& topItem) = nullptr;
};

// The game's rules: the player made from the configured prototype, checkpoints that start with the
// level's name, and the automatic saves of the checkpoint to "auto.sav".
class QuillRules final : public GameRules
{
    QUILL_RTTI(QuillRules)
public:
    QuillRules();
    ~QuillRules() override;

    // Not ready while the game is still loading its level.
    bool IsReady() override { return m_started; }
    void SpawnPlayer(s32 team, const vec3& position, const quat& orientation, const PlayerSetupData& record,
                     s32 teamSlot, s32 carried, s32 playerIndex, s32 difficulty, Entity*& out) override;
    void WriteCheckpoint(OutputDataStream& stream, const SaveGameData& record) override;
    // The game's record (QuillSaveGameData) follows the checkpoint's save record. Reading takes
    // back the hero, candy, experience, time played and pterodactyl flaps and adds the saved quest
    // accomplishments to those held (a checkpoint reloaded in the same game keeps the marks made
    // since); a checkpoint without the record changes none of them. The saved inventory waits
    // for the player that the reload makes (ApplyExtraSaveData).
    void WriteExtraSaveData(OutputDataStream& stream) override;
    void ReadExtraSaveData(InputDataStream& stream) override;
    void ApplyExtraSaveData() override;
    // The time played in this game, in seconds: every fixed step of the rules, from the saved
    // time on when the game was continued.
    float GetTotalTime() override { return m_totalTime; }
    // What the front end shows of a save slot's text: its header, the checkpoint's save record
    // and the game's record, the inventory summed up through the registered inventory hooks.
    // False, with out untouched, for a text that does not read as a save.
    static bool ReadSlotDetails(const String& slotText, SaveSlotDetails& out);
    // Keeps the level's path for the saves' header.
    bool LoadLevel(const char* path, bool useCheckpoint) override;
    void OnGameStartFinished() override;
    void OnGameEnding() override;
    // The game's cutscene manager and helpers (HrCutsceneManager, HrCutsceneHelpers).
    void CreateCutsceneManager() override;
    void DestroyCutsceneManager() override;

    // Writes the checkpoint to "auto.sav" through the active profile when saving and autosaving
    // are enabled and the simulation runs; true when the write was queued.
    bool AutoSave();

    // The prototype every player is made from.
    static void SetPlayerPrototype(const char* name);
    // The process-wide autosave hook: set by each QuillRules made (null again once that one is
    // destroyed); runs AutoSave on it.
    static void (*AutosaveHook)();

    static void RegisterTypes();
    // The rules' functions of the "game" script library (teams and hints); once.
    static void RegisterScriptFunctions();

    // The current game session's rules when they are the game's, else null.
    static QuillRules* GetCurrentQuill();

    // Calls the battle's update in every fixed step of world 0, whether or not it simulates.
    void TickExtra(float dt) override;
    // Leaving the level ends a running battle first.
    void OnLevelUnloading() override;
    void OnLevelChange(const char* fileTitle) override;
    // The destroyed placements belong to their level: another level starts without them, the
    // same level loaded again (a checkpoint's reload) leaves them out.
    void OnLevelLoading(const char* fileTitle) override;
    bool IsPlacementDestroyed(s32 placementId) const override;

    // Candy, clamped to kMaxCandy; the gain is reported in the log.
    void AddCandy(s32 amount);
    s32 GetCandy() const { return m_candy; }
    static constexpr s32 kMaxCandy = 99999;
    // Experience points; a new level is logged (the celebration belongs to the world objects).
    void AddExperience(s32 amount, bool announce, bool celebrate);
    s32 GetExperience() const { return m_experience; }
    void SetExperience(s32 points) { m_experience = points; }
    // The party's level 1 to 12 from its points; `missing` gets the points to the next level (0 at
    // the top level).
    s32 ComputeExperienceLevel(s32* missing = nullptr) const;
    static s32 ExperienceLevelOf(s32 points, s32* missing);
    // The points at which the party reaches a level (1 to GetMaxLevel, clamped).
    static s32 LevelThreshold(s32 level);
    static s32 GetMaxLevel();

    // The three special-attack meters, each 0..1.
    void SetSpecialMeter(s32 index, float value);
    void AddSpecialMeter(s32 index, float amount);
    float GetSpecialMeter(s32 index) const { return index >= 0 && index < 3 ? m_specialMeters[index] : 0.0f; }
    // Doubles what AddSpecialMeter adds. The player's controller carries it from the rules, but
    // nothing in this program grants the bonus, so nothing here sets it and the meters grow as added.
    void SetMeterBonus(bool bonus) { m_meterBonus = bonus; }

    // Party health: member 0 is the player, 1 and 2 the companions.
    float GetMemberHealth(s32 member) const;
    float GetMemberMaxHealth(s32 member) const;
    void SetMemberHealth(s32 member, float value);
    void SetMemberMaxHealth(s32 member, float value);

    using CombinedStat = ::CombinedStat;
    // Member 0 or below is the local player, else companion member - 1; zeros when absent.
    void GetCombinedStats(s32 member, CombinedStat& health, CombinedStat& attack);
    // Stores the records of an entity type (keyed by its prototype name).
    void SetCombinedStats(const Name& typeName, const CombinedStat& health, const CombinedStat& attack);
    // The damage, truncated, times (1 + (attack raw costume + raw pail modifiers) / 100).
    float ApplyAttackModifiers(s32 member, float damage);
    // Companion i's entity (0 based: its cached handle, else the first entity of the main world
    // made from the member's prototype), or null; the list's count bounds the party.
    Entity* FindCompanionEntity(s32 index);
    // Hides (true) or shows (false) the player and every companion.
    void HideParty(bool hide);
    u32 GetCompanionCount() const { return m_companions.Count(); }
    // Makes a companion of the prototype beside the local player and enters it in the list (at
    // most two); null, with a log line naming it, when the prototype does not exist, the party
    // is full or there is no player to stand beside.
    Entity* AddCompanion(const Name& prototype);
    // Takes companion i out of the list and destroys its entity; false for no such companion.
    bool RemoveCompanion(s32 index);
    // The prototype companion i was made from; the empty name for no such companion.
    Name GetCompanionPrototype(s32 index) const;
    // Every companion's CoControllerAI follows the local player's trail (through the registered
    // hook); the number of companions set following.
    u32 FollowPlayer();
    using FollowHook = bool (*)(Entity* companion, Entity* leader);
    static void SetFollowHook(FollowHook follow) { s_followHook = follow; }
    // The alias of the costume a member wears, through the characters' registered answer; the
    // empty name while none is registered or for an entity without an outfit.
    using CostumeQuery = Name (*)(const Entity* member);
    static void SetCostumeQuery(CostumeQuery query) { s_costumeQuery = query; }
    static Name GetCostumeOf(const Entity* member) { return s_costumeQuery != nullptr ? s_costumeQuery(member) : Name(); }

    // Lasting progress.
    bool HasQuestAccomplishment(const Name& name) const { return m_questAccomplishments.Find(name) >= 0; }
    void AddQuestAccomplishment(const Name& name);
    void RemoveQuestAccomplishment(const Name& name) { (void)m_questAccomplishments.Remove(name); }
    const Array<Name>& GetQuestAccomplishments() const { return m_questAccomplishments; }
    // Appends the entity's placement to the current level's destroyed placements (none for an
    // entity that no level placed).
    void RecordDestroyedPlacement(Entity* entity);
    const Array<s32>& GetDestroyedPlacements() const { return m_destroyedPlacements; }
    // The costumes whose battle special the party has used, each once (achievement bookkeeping);
    // an empty alias is not recorded.
    void RecordCostumeSpecial(const Name& costumeAlias);
    const Array<Name>& GetCostumeSpecialsUsed() const { return m_costumeSpecialsUsed; }
    // The in-game modal screen up (kInGameModalGUIState_*): the HUD hides its main movie under the
    // pause screen and shows no subtitle under any screen.
    s32 GetInGameGuiState() const { return m_inGameGuiState; }
    void SetInGameGuiState(s32 state) { m_inGameGuiState = state; }
    // A pause screen asked for from inside the simulation (the player's start press while it
    // interacts); the application's frame takes the request and opens the pause state.
    void RequestPause() { m_pauseRequested = true; }
    bool TakePauseRequest()
    {
        const bool requested = m_pauseRequested;
        m_pauseRequested = false;
        return requested;
    }

    // The GUI's remembered pages and the pause switch the scripts set.
    s32 GetLastNotebookPage() const { return m_lastNotebookPage; }
    void SetLastNotebookPage(s32 page) { m_lastNotebookPage = page; }
    const String& GetPauseRootPage() const { return m_pauseRootPage; }
    // Whether the player's pause press opens the pause screen (scripts switch it off).
    bool IsPauseEnabled() const { return m_pauseEnabled; }
    void SetPauseEnabled(bool enabled) { m_pauseEnabled = enabled; }
    // While switched off AutoSave writes nothing.
    bool IsAutoSaveEnabled() const { return m_autoSaveEnabled; }
    void SetAutoSaveEnabled(bool enabled) { m_autoSaveEnabled = enabled; }
    void SetPauseRootPage(const char* page) { m_pauseRootPage.Assign(page); }
    // The script variables saved with the game.
    QuillScriptSaveData& GetScriptData() { return m_scriptData; }

    bool GetHardcorn() const { return m_hardcorn; }
    void SetHardcorn(bool on) { m_hardcorn = on; }
    // Bashed monsters: the names, and the count that feeds the "Achv_MonsterBash" statistic. With
    // report the platform statistic grows by the count's rise; past 9 the achievement of the same
    // name is unlocked, once.
    Array<Name>& GetBashedMonsterNames() { return m_bashedMonsters; }
    s32 GetMonsterBashCount() const { return m_monsterBashCount; }
    void SetMonsterBashCount(s32 count, bool report);
    // The pterodactyl flaps ("PterodactylFlaps"); past 9 the achievement "Achv_PterodactylFlaps"
    // is unlocked, once.
    s32 GetPterodactylFlaps() const { return m_pterodactylFlaps; }
    void SetPterodactylFlaps(s32 count);

    // The achievements of the session's platform profile: an achievement the data's id map names
    // is known to the platform by its id, any other by its name. Unlocking one that is unlocked
    // already sets nothing; true when this call unlocked it. Both answer false without a profile.
    static bool UnlockAchievement(const Name& achievement);
    static bool IsAchievementUnlocked(const Name& achievement);
    // The platform profile of the session manager's player profile; null without either.
    static NetProfile* GetPlatformProfile();

    // The world objects of the main world that battles switch: the entity disabler volumes and
    // the entities with a disabler listener, each collected once per level (by class name, so the
    // rules need not know the world objects' classes).
    const Array<EntityRef>& GetEntityDisablerVolumes();
    const Array<EntityRef>& GetEntityDisablerListeners();
    // Every map volume entity of the main world (collected once per level, like the disablers).
    const Array<EntityRef>& GetMapVolumes();
    // The map areas the players are in, in entry order; the first is the current area. Entering
    // one already listed changes nothing; leaving takes out its first occurrence.
    void EnterMapVolume(Entity* volume);
    void LeaveMapVolume(Entity* volume);
    bool IsInMapVolume(const Entity* volume) const;
    Entity* GetCurrentMapVolume();
    // The respawn point entities of the player and of party members 0 and 1; null clears one.
    void SetPlayerRespawnEntity(Entity* point) { EntityRef::FromObject(point, m_respawnEntities[0]); }
    void SetCompanionRespawnEntity(s32 member, Entity* point);
    Entity* GetPlayerRespawnEntity() { return m_respawnEntities[0].Get(); }
    Entity* GetCompanionRespawnEntity(s32 member);
    // Puts the player and each companion at its respawn point, where one is set; the number of
    // members moved.
    u32 RespawnPartyAtRespawnPoints();
    // Which child the player plays (saved with the game as "PlayerIsMirrow").
    bool GetPlayerIsMirrow() const { return m_playerIsMirrow; }
    void SetPlayerIsMirrow(bool mirrow) { m_playerIsMirrow = mirrow; }
    // Replaces the player entity by the chosen child through the registered replacement (the
    // player set-up's); nothing while none is registered.
    void ApplySelectedPlayer();
    // The local player's entity gives way to a new one of the prototype, made at its place and
    // rotation: the new one takes its player slot, team, input and cameras before the old one is
    // destroyed, so nothing is left pointing at the old one. The new entity; null (nothing
    // replaced) without a local player or when the entity cannot be made.
    Entity* ReplaceLocalPlayer(RTTIPrototype* prototype);
    using SelectedPlayerHook = void (*)(QuillRules& rules);
    static void SetSelectedPlayerHook(SelectedPlayerHook apply) { s_selectedPlayerHook = apply; }
    static SelectedPlayerHook GetSelectedPlayerHook() { return s_selectedPlayerHook; }

    // What the battle layer registers: its update and its reset.
    using BattleHooks = QuillBattleHooks;
    static void SetBattleHooks(const BattleHooks& hooks) { s_battleHooks = hooks; }
    // What the monster encounters register: every idle monster of world 0 passive (flag true: an
    // interaction begins; false: a costume change), and every passive one idle again.
    using EncounterHooks = QuillEncounterHooks;
    static void SetEncounterHooks(const EncounterHooks& hooks) { s_encounterHooks = hooks; }
    // The world objects' update in every fixed step of world 0, after the battle's.
    static void SetWorldObjectsUpdate(void (*update)()) { s_worldObjectsUpdate = update; }
    // The local player's level-up celebration, run when experience with celebration reaches a
    // new level; none until the celebration registers it.
    static void SetLevelUpHook(void (*celebrate)(Entity* player)) { s_levelUpHook = celebrate; }
    // The local player's inventory as saved text, filled by the characters' registration: none
    // is saved or shown while it is unset.
    using InventoryHooks = QuillInventoryHooks;
    static void SetInventoryHooks(const InventoryHooks& hooks) { s_inventoryHooks = hooks; }
    static void MakeAllPassive(bool interaction);
    static void EndAllPassive();

private:
    struct StatRecord
    {
        Name typeName;
        CombinedStat health;
        CombinedStat attack;
    };
    void CollectByClass(const char* className, Array<EntityRef>& out);
    // The game's record as the rules hold it, without the inventory and the accomplishments.
    void FillSaveRecord(QuillSaveGameData& record) const;
    void ForgetMapVolumes();
    // Takes back the party of the checkpoint read last (ApplyExtraSaveData).
    void RestoreParty();

    static inline BattleHooks s_battleHooks;
    static inline EncounterHooks s_encounterHooks;
    static inline void (*s_worldObjectsUpdate)() = nullptr;
    static inline void (*s_levelUpHook)(Entity* player) = nullptr;
    static inline void (*s_selectedPlayerHook)(QuillRules& rules) = nullptr;
    static inline InventoryHooks s_inventoryHooks;
    static inline FollowHook s_followHook = nullptr;
    static inline CostumeQuery s_costumeQuery = nullptr;

    struct CompanionRecord
    {
        Name prototype;
        EntityRef entity;
    };

    bool m_started = false;
    s32 m_inGameGuiState = 0; // kInGameModalGUIState_Hidden
    s32 m_lastNotebookPage = 0;
    bool m_pauseEnabled = true;
    bool m_autoSaveEnabled = true;
    String m_pauseRootPage;
    QuillScriptSaveData m_scriptData;
    bool m_pauseRequested = false;
    String m_levelPath;
    bool m_hardcorn = true;
    bool m_meterBonus = false;
    bool m_disablersCollected = false;
    bool m_listenersCollected = false;
    bool m_mapVolumesCollected = false;
    bool m_playerIsMirrow = true;
    s32 m_candy = 0;
    s32 m_experience = 0;
    // "/XP/" in the interface's texts, on the Flash layer while these rules live.
    QuillSpecialTextParser m_textParser{*this};
    s32 m_monsterBashCount = 0;
    s32 m_pterodactylFlaps = 0;
    float m_totalTime = 0.0f;
    // The inventory text of the checkpoint being read, until the reload's player takes it.
    String m_loadedInventory;
    bool m_inventoryLoaded = false;
    float m_specialMeters[3] = {0.0f, 0.0f, 0.0f};
    float m_memberHealth[3] = {100.0f, 100.0f, 100.0f};
    float m_memberMaxHealth[3] = {100.0f, 100.0f, 100.0f};
    Array<StatRecord> m_stats;
    Array<Name> m_questAccomplishments;
    Array<s32> m_destroyedPlacements;
    Array<Name> m_costumeSpecialsUsed;
    Array<Name> m_bashedMonsters;
    Array<EntityRef> m_disablerVolumes;
    Array<EntityRef> m_disablerListeners;
    Array<EntityRef> m_mapVolumes;
    Array<EntityRef> m_currentMapVolumes;
    EntityRef m_respawnEntities[3];
    Array<CompanionRecord> m_companions;
    // The companions of the checkpoint being read, until the reload's player takes them.
    Array<Name> m_loadedCompanions;
};
