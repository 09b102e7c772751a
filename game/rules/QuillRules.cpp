/*
 * Implements the game's own rules on top of GameRules: spawning players, saving and restoring
 * progress, autosaving, and registering the script functions and types the rules rely on. Progress
 * lives in member fields and passes through a QuillSaveGameData record in both directions. Loading
 * takes two steps: ReadExtraSaveData fills the fields and sets aside the inventory text and
 * companions, and ApplyExtraSaveData hands those out once there is a player to receive them. The
 * level path kept by LoadLevel goes into the autosave header, so it must be set before AutoSave
 * runs. File-level pointers link the newest rules object to callbacks that carry no object of
 * their own.
 */
#include "game/rules/QuillRules.h"
#include "game/hud/GameUnlocks.h"
#include "game/profile/AchievementIdMap.h"

#include "app/AppGameLayer.h"
#include "app/SaveHeader.h"
#include "core/Log.h"
#include "input/Input.h"
#include "input/control/CoController.h"
#include "net/lockstep/SetupData.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneScriptFunctions.h"
#include "game/hud/QuillHUD.h"
#include "game/hud/TutorialCard.h"
#include "game/hud/TutorialCardManager.h"
#include "game/missions/Mission.h"
#include "game/profile/GameLeaderboard.h"
#include "game/profile/MatchHistory.h"
#include "game/profile/ProfileSaves.h"
#include "game/profile/SaveGameImpl.h"
#include "game/rules/CoTeam.h"
#include "game/rules/GameEnums.h"
#include "game/rules/HintTable.h"
#include "game/rules/LeveledUpMessage.h"
#include "game/profile/ModalDialog.h"
#include "game/rules/QuillProgressFunctions.h"
#include "net/game/LevelList.h"
#include "game/rules/ProfileScriptFunctions.h"
#include "game/rules/RespawnScriptFunctions.h"
#include "game/rules/RulesScriptFunctions.h"
#include "game/rules/SaveGameData.h"
#include "game/rules/TeamScriptFunctions.h"
#include "reflection/DataStream.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/RTTIType.h"
#include "reflection/TextInputDataStream.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimulationManager.h"
#include "ui/FlashManager.h"
#include "world/DomainManager.h"

namespace
{
String& PlayerPrototypeName()
{
    // A local static is built on first call, so the name is ready whatever order other files'
    // globals initialize in. The reference is writable, which is how SetPlayerPrototype changes
    // it.
    static String s_name("Player");
    return s_name;
}

// The rules object that installed the hook: the newest one made, until it is destroyed.
QuillRules* s_autosaveRules = nullptr;

// Slot files and the auto save are written only while a game runs with rules that are ready.
bool RulesReadyForSaving()
{
    GameRules* rules = GameRules::GetCurrent();
    return rules != nullptr && rules->IsReady();
}

// AutosaveHook is a plain function pointer with no context argument, so the object to save is
// found through s_autosaveRules. The result is dropped; a caller of the hook cannot tell whether a
// save was written.
void RunAutosaveOnCurrentRules()
{
    if (s_autosaveRules != nullptr)
        (void)s_autosaveRules->AutoSave();
}

// A click inside one of the interface's click areas is the interface's, not a click on the world.
bool IsInterfacePoint(float x, float y)
{
    // Without an interface manager no point is claimed, so every click goes to the world.
    const FlashManager* flash = FlashManager::Get();
    return flash != nullptr && flash->IsPointInClickArea(x, y);
}
} // namespace

// Null before the first rules object is made and again after the installing one is destroyed, so
// test it before calling.
void (*QuillRules::AutosaveHook)() = nullptr;

QuillRules::QuillRules()
{
    // A later rules object simply takes over from an earlier one; the destructor relies on this
    // pointer to know which of them still owns the hooks.
    s_autosaveRules = this;
    AutosaveHook = &RunAutosaveOnCurrentRules;
    Input::Get().SetPointerClaim(&IsInterfacePoint);
    // The parser is a member of this object, so the manager holds a pointer into it that must not
    // outlive the rules. If no manager exists yet, the parser is not installed here.
    if (FlashManager* flash = FlashManager::Get())
        flash->SetSpecialTextParser(&m_textParser);
}

QuillRules::~QuillRules()
{
    // Rules destroyed without the game's end still take the game's manager with them.
    HrCutsceneManager::DestroyGame();
    // Cleared only if it is still this object's parser, so one installed since by newer rules
    // stays in place.
    if (FlashManager* flash = FlashManager::Get())
        if (flash->GetSpecialTextParser() == &m_textParser)
            flash->SetSpecialTextParser(nullptr);
    // If rules A is made, then B, then A is destroyed, the pointer names B and this block is
    // skipped, leaving B's autosave and click handling working.
    if (s_autosaveRules == this)
    {
        s_autosaveRules = nullptr;
        AutosaveHook = nullptr;
        Input::Get().SetPointerClaim(nullptr);
    }
}

void QuillRules::SetPlayerPrototype(const char* name)
{
    // Affects later spawns only, since SpawnPlayer looks the prototype up by this name each time;
    // players already in the world are unchanged.
    PlayerPrototypeName().Assign(name);
}

void QuillRules::SpawnPlayer(s32 team, const vec3& position, const quat& orientation, const PlayerSetupData& record,
                             s32 teamSlot, s32 carried, s32 playerIndex, s32 difficulty, Entity*& out)
{
    (void)difficulty;
    // Cleared first so that both early returns below leave the caller with null rather than a
    // stale entity.
    out = nullptr;
    SimulationManager* manager = SimulationManager::Get();
    RTTIPrototype* prototype = RTTIPrototype::FindByName(PlayerPrototypeName().CStr());
    Domain* domain = DomainManager::GetKnownDomain(kKD_Player);
    if (manager == nullptr || manager->GetWorld(0) == nullptr)
    {
        Log::Get().Printf(kLogGame, kLogError, "player %d: no world to spawn in", playerIndex);
        return;
    }
    if (prototype == nullptr)
    {
        Log::Get().Printf(kLogGame, kLogError, "player %d: no prototype \"%s\"", playerIndex,
                          PlayerPrototypeName().CStr());
        return;
    }
    out = Prototype::CreateEntity(manager->GetWorld(0), prototype, domain, true, position, orientation, 1.0f);
    // The team and controller steps are each optional: a prototype lacking either component still
    // spawns, just without a team or without the name and carried value.
    if (CoTeam* teamComponent = out != nullptr ? CoTeam::Find(out) : nullptr)
        teamComponent->SetTeam(TeamType(team));
    if (CoControllerPlayer* controller = GetPlayerController(out))
    {
        controller->SetPlayerName(record.name);
        controller->SetCarriedValue(carried);
    }
    if (out != nullptr)
        Log::Get().Printf(kLogAlways, kLogTrace, "Game: player %d spawned for team %d (slot %d) at (%.2f, %.2f, %.2f)",
                          playerIndex, team, teamSlot, double(position.x), double(position.y), double(position.z));
}

void QuillRules::WriteCheckpoint(OutputDataStream& stream, const SaveGameData& record)
{
    // The level block leads, so a reader learns the level before the rest.
    stream.BeginBlock(nullptr);
    static const Name s_levelKey = Name::Intern("Level", Name::KeepText);
    stream.WriteName(s_levelKey);
    stream.WriteDelimiter(kDelimEquals);
    stream.WriteName(GetLevelName());
    stream.EndBlock();
    GameRules::WriteCheckpoint(stream, record);
}

// Shared by writing and reading. Companions and party health are appended, so the record passed in
// must be fresh or the entries would double. Quest accomplishments, destroyed placements and the
// inventory are left out, because each caller treats them differently.
void QuillRules::FillSaveRecord(QuillSaveGameData& record) const
{
    record.PlayerIsMirrow = m_playerIsMirrow;
    record.CandyAmount = m_candy;
    record.ExperiencePoints = m_experience;
    record.TotalTime = m_totalTime;
    record.PterodactylFlaps = m_pterodactylFlaps;
    record.ScriptData.ScriptStringVars = m_scriptData.ScriptStringVars;
    record.ScriptData.ScriptFloatVars = m_scriptData.ScriptFloatVars;
    record.ScriptData.ScriptBoolVars = m_scriptData.ScriptBoolVars;
    for (const CompanionRecord& companion : m_companions)
        record.Companions.Add(companion.prototype);
    for (float health : m_memberHealth)
        record.PartyHealth.Add(health);
}

void QuillRules::WriteExtraSaveData(OutputDataStream& stream)
{
    QuillSaveGameData record;
    FillSaveRecord(record);
    // The inventory comes from the player entity through a hook; with no hook or no local player
    // the record's inventory text stays as constructed.
    if (s_inventoryHooks.write != nullptr)
        if (const Entity* player = GetLocalPlayer())
            (void)s_inventoryHooks.write(player, record.InventoryString);
    record.QuestAccomplishments = m_questAccomplishments;
    record.DestroyedPlacements = m_destroyedPlacements;
    DataStream::WriteObject(stream, record);
}

void QuillRules::ReadExtraSaveData(InputDataStream& stream)
{
    // Reset before anything can fail, so an empty or unreadable stream leaves nothing pending and
    // ApplyExtraSaveData does nothing.
    m_loadedInventory = String();
    m_inventoryLoaded = false;
    if (stream.AtEnd())
        return;
    // Read over what the rules hold, so that a field the text leaves out keeps its value.
    QuillSaveGameData record;
    FillSaveRecord(record);
    RTTIObject* slot = &record;
    // The record is read in place: the slot only ever holds it or, for another type, nothing.
    if (!RTTIObject::CreateFromStream(stream, slot, QuillSaveGameData::StaticType()))
    {
        Log::Get().Printf(kLogGame, kLogWarning, "checkpoint: the game's record could not be read");
        return;
    }
    m_playerIsMirrow = record.PlayerIsMirrow;
    // Clamped because the text may hold any number: -5 becomes 0, and anything above kMaxCandy
    // becomes kMaxCandy.
    m_candy = record.CandyAmount < 0 ? 0 : (record.CandyAmount > kMaxCandy ? kMaxCandy : record.CandyAmount);
    m_experience = record.ExperiencePoints < 0 ? 0 : record.ExperiencePoints;
    // Written as a >= test so that NaN, which fails every comparison, also ends up as 0.
    m_totalTime = record.TotalTime >= 0.0f ? record.TotalTime : 0.0f;
    m_pterodactylFlaps = record.PterodactylFlaps;
    m_scriptData.ScriptStringVars = record.ScriptData.ScriptStringVars;
    m_scriptData.ScriptFloatVars = record.ScriptData.ScriptFloatVars;
    m_scriptData.ScriptBoolVars = record.ScriptData.ScriptBoolVars;
    // Accomplishments are added to those already held, not put in their place, unlike the script
    // variables above.
    for (const Name& name : record.QuestAccomplishments)
        AddQuestAccomplishment(name);
    // At most three health values are taken; with fewer in the record, the remaining members keep
    // what they had.
    for (u32 i = 0; i < record.PartyHealth.Count() && i < 3; ++i)
        m_memberHealth[i] = record.PartyHealth[i];
    // The placements gone at the checkpoint; a record written before they were saved has none, so
    // what went after the checkpoint (or in a text without the field) comes back with the level.
    m_destroyedPlacements = record.DestroyedPlacements;
    m_loadedCompanions = record.Companions;
    m_loadedInventory = record.InventoryString;
    // Set even when the inventory text is empty, because the flag also decides whether the party
    // is restored.
    m_inventoryLoaded = true;
}

void QuillRules::ApplyExtraSaveData()
{
    if (!m_inventoryLoaded)
        return;
    // Cleared before the work, so each successful read is applied once and a second call returns
    // at the check above.
    m_inventoryLoaded = false;
    Entity* player = GetLocalPlayer();
    if (player != nullptr && !m_loadedInventory.IsEmpty() && s_inventoryHooks.read != nullptr)
        s_inventoryHooks.read(player, m_loadedInventory);
    m_loadedInventory = String();
    RestoreParty();
}

void QuillRules::RestoreParty()
{
    // The saved party: a companion still in the world is taken back, a missing one is made again
    // beside the player; then they follow the player.
    const Array<Name> saved = m_loadedCompanions;
    // Both lists are emptied after the copy is taken, so the party is rebuilt from nothing and the
    // loop does not walk a list that is being changed.
    m_loadedCompanions.Free();
    m_companions.Free();
    for (const Name& prototype : saved)
    {
        // The party holds at most two companions besides the player; further saved names are
        // ignored.
        if (m_companions.Count() >= 2)
            break;
        // The entry is added provisionally because FindCompanionEntity searches by index into this
        // list. With A and B saved and only A in the world, A is found at index 0 and stays; B is
        // tried at index 1, not found, removed again, and handed to AddCompanion.
        CompanionRecord& record = m_companions[m_companions.AddDefault()];
        record.prototype = prototype;
        if (FindCompanionEntity(s32(m_companions.Count() - 1)) != nullptr)
            continue;
        m_companions.RemoveAt(m_companions.Count() - 1);
        (void)AddCompanion(prototype);
    }
    if (m_companions.Count() > 0)
        (void)FollowPlayer();
}

// Summarizes a slot's text without touching the running game's progress. Details are gathered in a
// local and copied to out only at the end, so on failure out is unchanged.
bool QuillRules::ReadSlotDetails(const String& slotText, SaveSlotDetails& out)
{
    String title;
    String level;
    if (!SaveHeader::Read(slotText, title, level))
        return false;
    const String body = SaveHeader::Body(slotText);
    TextInputDataStream stream(body.CStr(), s32(body.Length()));
    SaveGameData head;
    // The checkpoint's head comes before the game's record in the stream, so it has to be parsed
    // to reach the record, though its values are not used here.
    ParseCheckpointHead(stream, head);
    if (stream.AtEnd())
        return false;
    // Starts from a fresh record, not from current progress, so a field missing from the text
    // shows its default rather than the running game's value.
    QuillSaveGameData record;
    RTTIObject* slot = &record;
    if (!RTTIObject::CreateFromStream(stream, slot, QuillSaveGameData::StaticType()) || stream.HasErrors())
        return false;
    SaveSlotDetails details;
    // An empty inventory or an absent hook skips the summary and leaves its fields at their
    // defaults; a hook that rejects the text fails the whole slot.
    if (!record.InventoryString.IsEmpty() && s_inventoryHooks.summarize != nullptr &&
        !s_inventoryHooks.summarize(record.InventoryString, details.costumes, details.topItem))
        return false;
    details.hero.Assign(record.PlayerIsMirrow ? "mirrow" : "dastro");
    details.candy = record.CandyAmount;
    details.level = ExperienceLevelOf(record.ExperiencePoints, nullptr);
    // Whole seconds, the float's range kept inside the answer's.
    const float seconds = record.TotalTime;
    // 2147483520 is the largest float below 2^31, so the cast cannot overflow. For example 3725.9
    // gives 3725, while negative values and NaN give 0.
    details.seconds = !(seconds >= 0.0f) ? 0 : (seconds >= 2147483520.0f ? 2147483520 : s32(seconds));
    out = details;
    return true;
}

bool QuillRules::LoadLevel(const char* path, bool useCheckpoint)
{
    // Stored before the base class loads, with null kept as an empty path; AutoSave later writes
    // it into the header.
    m_levelPath.Assign(path != nullptr ? path : "");
    return GameRules::LoadLevel(path, useCheckpoint);
}

void QuillRules::OnGameStartFinished()
{
    m_started = true;
}

void QuillRules::OnGameEnding()
{
    m_started = false;
    if (s_battleHooks.shutdown != nullptr)
        s_battleHooks.shutdown();
}

void QuillRules::CreateCutsceneManager()
{
    (void)HrCutsceneManager::Create();
}

void QuillRules::DestroyCutsceneManager()
{
    HrCutsceneManager::DestroyGame();
}

bool QuillRules::AutoSave()
{
    ProfileSaves* saves = ProfileSaves::GetActive();
    const SimulationManager* manager = SimulationManager::Get();
    // Each condition is enough to refuse, and the refusal comes before SaveCheckpoint, so a
    // declined autosave leaves the stored checkpoint as it was.
    if (!m_autoSaveEnabled || !IsSavingEnabled() || saves == nullptr || manager == nullptr || !manager->IsRunning())
        return false;
    // Must come before GetCheckpointText below, otherwise the file would carry the previous
    // checkpoint's state.
    SaveCheckpoint(1);
    // The header names the level, so a continued game knows where to start before reading on.
    String text = SaveHeader::Write("Quill", m_levelPath.CStr());
    text.Append(GetCheckpointText());
    return saves->WriteAutoSave(text);
}

QUILL_RTTI_DEFINE(QuillRules, GameRules, MemoryTag::Misc, RTTICreate<QuillRules>, nullptr, nullptr)

void QuillRules::RegisterScriptFunctions()
{
    TeamScriptFunctions::Register();
    RespawnScriptFunctions::Register();
    RulesScriptFunctions::Register();
    RulesScriptFunctions::RegisterMissionFunctions();
    Mission::RegisterScriptFunctions();
    GameLeaderboard::RegisterScriptFunctions();
    TutorialCardManager::RegisterScriptFunctions();
    HintTable::RegisterScriptFunctions();
    ProfileScriptFunctions::Register();
    MatchHistory::RegisterScriptFunctions();
    QuillHUD::RegisterScriptFunctions();
    ModalDialogs::RegisterScriptFunctions();
    QuillProgressFunctions::Register();
    // The lambda captures nothing and looks up the current rules on each call, so the hook stays
    // valid when rules objects are replaced and does nothing when there are none.
    Cutscene_SetStartingHook(
        [](CutsceneRef* cutscene)
        {
            if (GameRules* rules = GameRules::GetCurrent())
                rules->OnCutsceneStarting(cutscene);
        });
}

void QuillRules::RegisterTypes()
{
    (void)GameRules::StaticType();
    (void)StaticType();
    (void)LeveledUpMessage::StaticType();
    (void)CombinedStat::StaticType();
    GameRules::RegisterLevelServices();
    Mission::RegisterTypes();
    // This getter and the two card callbacks below also ask for the current rules at call time, so
    // registering types needs no rules object to exist yet.
    MissionRules::SetCurrentGetter([]() -> MissionRules* { return GameRules::GetCurrent(); });
    TutorialCardSet::RegisterTypes();
    // The achievements' id map and the designers' unlock table: data may name either.
    AchievementIdMap::RegisterTypes();
    GameUnlocks::RegisterTypes();
    RegisterGameEnums();
    LevelList::RegisterTypes();
    TutorialCardManager::SetCardLookup(
        [](const Name& card) -> const TutorialCard*
        {
            GameRules* rules = GameRules::GetCurrent();
            return rules != nullptr ? rules->LookupRulesTableEntry(card) : nullptr;
        });
    TutorialCardManager::SetCurrentGetter(
        []() -> TutorialCardManager*
        {
            GameRules* rules = GameRules::GetCurrent();
            return rules != nullptr ? rules->GetTutorialCards() : nullptr;
        });
    Team::RegisterTypes();
    (void)CoTeam::StaticType();
    // The entity caches its team component by class.
    Entity::ForgetKnownClasses();
    RegisterSaveRecordTypes();
    // Lets the save code ask whether writing is allowed without holding a rules object: the answer
    // is no when there are no current rules or they are not ready.
    SaveGameImpl::SetCanSaveQuery(&RulesReadyForSaving);
}
