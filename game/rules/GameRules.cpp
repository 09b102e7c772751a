/*
 * Runs a game from its setup to its teardown. OnGameStart publishes the setup's statistics,
 * chooses between a saved checkpoint and a fresh start, loads the level, spawns the players and
 * then reloads the checkpoint, creates the root mission or waits behind a warning. Tick advances
 * environment, effects, missions and respawners, serves reload requests and counts down to the
 * autosave. OnGameEnd ends the missions while the level still exists and only then takes the level
 * apart. Function pointers set from outside supply ground heights and volume tests, with defaults
 * when they are null. The rules own the root mission and refer to players by slot.
 */
#include "game/rules/GameRules.h"

#include "app/DebugConsole.h"
#include "app/QuillApp.h"
#include "audio/Audio.h"
#include "core/Log.h"
#include "core/Utf.h"
#include "cutscene/CutsceneManager.h"
#include "effects/particles/ParticleManager.h"
#include "effects/particles/ParticleRenderer.h"
#include "game/hud/TutorialCardManager.h"
#include "sim/Component.h"
#include "ui/UiResources.h"
#include "sim/State.h"
#include "sim/StateMachine.h"
#include "reflection/RTTIPrototype.h"
#include "game/hud/TutorialCard.h"
#include "game/missions/Mission.h"
#include "game/profile/ModalDialog.h"
#include "game/rules/CoTeam.h"
#include "game/rules/EnvironmentManager.h"
#include "game/profile/LuaFormatCall.h"
#include "game/profile/ProfileSaves.h"
#include "game/rules/HintTable.h"
#include "net/game/MapRegistry.h"
#include "net/game/StatList.h"
#include "game/rules/QuillRules.h"
#include "input/Input.h"
#include "input/camera/CameraManager.h"
#include "input/config/InputStream.h"
#include "input/config/PlayerInputTable.h"
#include "input/control/CoController.h"
#include "net/game/GameSession.h"
#include "net/lockstep/DeterministicGateway.h"
#include "net/lockstep/SetupData.h"
#include "net/session/NetPlayerTable.h"
#include "net/session/NetSession.h"
#include "reflection/DataStream.h"
#include "reflection/RTTIType.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "reflection/WorldType.h"
#include "render/PostProcess.h"
#include "sim/Prototype.h"
#include "resources/Rs_InstanceMgr.h"
#include "render/SceneGraph.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "ui/localization/SystemLineCodes.h"
#include "world/CoPlayerStart.h"
#include "world/Domain.h"
#include "world/DomainManager.h"
#include "world/Level.h"
#include "world/LevelData.h"
#include "world/LevelServices.h"

#include "world/EffectManager.h"
#include <cstring>

#include <lua.hpp>

namespace
{
// These pointers are shared by every GameRules object and outlive each of them. They stay null
// until the setters run, so each use tests them first.
GameRules::GroundQuery s_groundQuery = nullptr;
GameRules::PlayerSpawnedHook s_playerSpawnedHook = nullptr;
GameRules::VolumeContainsTest s_volumeContainsTest = nullptr;
lua_State* s_rulesScriptState = nullptr;

// The setup counts teams from 0 and the rules from 1: a record's team 0 becomes 1 here and team 1
// becomes 2.
constexpr s32 kTeamPlayer0 = 1;
constexpr s32 kTeamPlayer1 = 2;
// How far apart the players stand that the level gives no start of their own.
constexpr float kBesideStartStep = 1.5f;

// Every occurrence replaced, growing as needed.
String ReplaceEvery(const String& text, const char* pattern, const char* replacement)
{
    // The pattern must not be empty, since strstr would then match at p for ever. The search goes
    // on behind each hit in the source text, so a replacement that contains the pattern is not
    // replaced again.
    String out;
    const size_t patternLength = std::strlen(pattern);
    const char* p = text.CStr();
    while (const char* hit = std::strstr(p, pattern))
    {
        out.Append(p, s32(hit - p));
        out.Append(replacement);
        p = hit + patternLength;
    }
    out.Append(p);
    return out;
}

// The current session's lock-step gateway holds its ticks while the mark is set: the rules load or
// unload a level, or spawn the players.
void SetGatewayLoadingMark(bool loading)
{
    // The session is looked up on each call, and without a session or a gateway the call does
    // nothing, so setting and clearing may be called at any time.
    GameSession* session = GameSession::GetCurrent();
    if (DeterministicGateway* gateway = session != nullptr ? session->GetGateway() : nullptr)
        gateway->SetLoadingMark(loading);
}

// The mark for as long as one of these lives.
class GatewayLoadingMark
{
public:
    // The mark is a plain on or off, not a count, so these objects should follow one another and
    // not nest: the inner one's end would clear the mark for the outer. OnGameStart keeps to this,
    // as LoadLevel has returned before ApplySetup takes its own.
    GatewayLoadingMark() { SetGatewayLoadingMark(true); }
    ~GatewayLoadingMark() { SetGatewayLoadingMark(false); }
    GatewayLoadingMark(const GatewayLoadingMark&) = delete;
    GatewayLoadingMark& operator=(const GatewayLoadingMark&) = delete;
};

// A wide name as UTF-8; empty when it is not valid UTF-16.
String NarrowName(const WString& name)
{
    Array<char> buffer(MemoryTag::Gameplay);
    // Four bytes for each UTF-16 unit are more than enough: one unit needs at most three, and a
    // surrogate pair needs four for its two units. The extra byte is for the terminator, so a name
    // of 5 units gets 21 bytes.
    buffer.Resize(name.Length() * 4 + 1);
    const s32 written = Utf16ToUtf8(name.CStr(), name.Length(), buffer.Data(), buffer.Count());
    return written > 0 ? String(buffer.Data()) : String();
}

bool LevelFileExists(const char* path)
{
    return File::ExistsAt(File::kDataRoot, path);
}

bool CameraSettingsExist(const char* name)
{
    return RsHandleWord::IsValid(RsHandleWord::FromName(name, &Rs_BuiltinType(RsBuiltinType::CameraSettings)));
}

// The file part of a path, cut at its first ".".
String FileTitle(const char* path)
{
    // Both kinds of slash count, and the last one wins. The cut is at the first dot after it, so
    // "Scenes/Forest/Forest.LevelData" gives "Forest" and "a/b.c.d" gives "b", while dots in
    // folder names have no effect.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    const char* dot = std::strchr(name, '.');
    String title;
    title.Append(name, dot != nullptr ? s32(dot - name) : -1);
    return title;
}

void ResumeAfterFailedRead(s32, void*)
{
    // Answers the warning that OnGameStart queues after a failed read by taking back the pause
    // pushed there. The session may have ended while the dialog was open, so session and rules are
    // looked up again.
    GameSession* session = GameSession::GetCurrent();
    if (session != nullptr && session->GetRules() != nullptr)
        session->PopPause(false);
}

} // namespace

void GameRules::FlushDeletions()
{
    (void)DomainManager::FlushDeletedDomains();
    // Domains go first, then the entities waiting for destruction in the first world; the other
    // worlds are not flushed here.
    SimulationManager* manager = SimulationManager::Get();
    if (SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr)
        world->FlushPendingDestroys();
}

void GameRules::PlaceOnGround(Entity* entity, const vec3& position)
{
    float height = 0.0f;
    CoTransform* transform = entity != nullptr ? CoTransform::Find(entity) : nullptr;
    // Only the height comes from the query, x and z stay those asked for. When the entity has no
    // transform, no query is set or the query finds no ground, the entity stays where it was
    // spawned.
    if (transform != nullptr && s_groundQuery != nullptr && s_groundQuery(position, height))
        transform->SetWorldPosition(vec3(position.x, height, position.z));
}

u32 GameRules::FindEntitiesOfPrototype(const RTTIPrototype* prototype, Array<Entity*>& out)
{
    // A null prototype leaves the type null, which lets every live entity through. A prototype
    // whose type can't be resolved is a different case and adds nothing, as otherwise it would
    // match everything too.
    const RTTIType* type = nullptr;
    if (prototype != nullptr)
    {
        type = prototype->GetOwnType() != nullptr ? prototype->GetOwnType() : prototype->FindClass();
        if (type == nullptr)
            return out.Count();
    }
    SimulationManager* manager = SimulationManager::Get();
    Array<Entity*> live(MemoryTag::Entity);
    for (u32 index = 0; manager != nullptr && index < manager->GetWorldCount(); ++index)
        if (const SimWorld* world = manager->GetWorld(index))
            world->GetNames().CollectLive(live);
    for (Entity* entity : live)
        if (type == nullptr || RTTIType::IsKindOf(entity->GetType(), type))
            out.Add(entity);
    // The count covers the whole array, entries the caller had in it before included. Callers that
    // want only the new matches pass an empty array, as FindFirstEntityOfPrototype does.
    return out.Count();
}

Entity* GameRules::FindFirstEntityOfPrototype(const RTTIPrototype* prototype)
{
    Array<Entity*> found(MemoryTag::Entity);
    return FindEntitiesOfPrototype(prototype, found) != 0 ? found[0] : nullptr;
}

void GameRules::GotoState(Component* component, const Name& stateClass)
{
    StateMachine* machine = component != nullptr ? component->GetStateMachine() : nullptr;
    if (machine == nullptr)
        return;
    // The timer and a pending switch belong to the state being left and could otherwise move the
    // machine on right after this change. Both are cleared even when stateClass isn't found and
    // the machine stays in its present state.
    machine->SetTimer(0.0f);
    machine->SetSwitchPending(false);
    if (LW::State* state = machine->FindState(stateClass))
        machine->ChangeState(state);
}

const TutorialCard* GameRules::LookupRulesTableEntry(const Name& key)
{
    if (!m_rulesTable.IsValid())
        return nullptr;
    // The set is acquired on the first lookup and then held until SetRulesTable or the destructor
    // releases it. While acquiring gives null the pointer stays null, so the next lookup tries
    // again.
    if (m_rulesTableSet == nullptr)
        m_rulesTableSet = UiResources::Acquire<TutorialCardSet>(m_rulesTable);
    return m_rulesTableSet != nullptr ? m_rulesTableSet->Find(key) : nullptr;
}

bool GameRules::SetRulesTable(const char* name)
{
    // The release needs the old reference, so it has to come before m_rulesTable is reset. It
    // depends on m_rulesTableSet because a table that was named but never looked up was never
    // acquired.
    if (m_rulesTableSet != nullptr)
        UiResources::Release<TutorialCardSet>(m_rulesTable);
    m_rulesTableSet = nullptr;
    m_rulesTable = RsRef<TutorialCardSet>();
    // No name is a valid choice that turns the cards off, so it counts as success; only a name
    // that can't be found logs an error and returns false.
    if (name == nullptr || name[0] == 0)
        return true;
    m_rulesTable = RsRef<TutorialCardSet>(RsHandle(UiResources::Lookup(name, TutorialCardSet::ClassName())));
    if (m_rulesTable.IsValid())
        return true;
    Log::Get().Printf(kLogGame, kLogError, "no tutorial card set is named \"%s\": tutorial cards are off", name);
    return false;
}

CoControllerPlayer* GameRules::GetPlayerController(Entity* entity)
{
    CoController* controller = entity != nullptr ? CoController::Find(entity) : nullptr;
    // An entity may carry a controller of another class, which gives null here. The type test has
    // to come first, as the static_cast itself checks nothing.
    return controller != nullptr && RTTIType::IsKindOf(controller->GetType(), CoControllerPlayer::StaticType())
               ? static_cast<CoControllerPlayer*>(controller)
               : nullptr;
}

void GameRules::SetGroundQuery(GroundQuery query)
{
    s_groundQuery = query;
}
void GameRules::SetPlayerSpawnedHook(PlayerSpawnedHook hook)
{
    s_playerSpawnedHook = hook;
}

void GameRules::SetVolumeContainsTest(VolumeContainsTest test)
{
    s_volumeContainsTest = test;
}

bool GameRules::IsPositionWithinActiveVolume(const vec3& point)
{
    Entity* volume = m_activeVolume.Get();
    // The test reports through its return value whether it could decide, and through inside what
    // it decided. Without a volume, without a test or without a decision the point counts as
    // inside, so missing data doesn't shut a player out.
    bool inside = true;
    if (volume != nullptr && s_volumeContainsTest != nullptr && s_volumeContainsTest(volume, point, inside))
        return inside;
    return true;
}

void GameRules::OnHumanPlayerSpawned(Entity* player, s32 playerIndex)
{
    // The input table learns of the entity before the hook runs, so the hook finds the player
    // already bound to its input. A null player still reaches the table under its index, but not
    // the hook.
    if (PlayerInputTable* table = PlayerInputTable::GetCurrent())
        table->SetControlledEntity(u32(WorldType::WORLD_Game), u32(playerIndex), player);
    if (player != nullptr && s_playerSpawnedHook != nullptr)
        s_playerSpawnedHook(player, playerIndex);
}

void GameRules::RegisterLevelServices()
{
    // The callbacks capture nothing and ask for the current rules each time they run. One
    // registration therefore serves every later game, and between games, when there are no rules,
    // no placement counts as gone.
    LevelServices services;
    services.onLevelObjectsCreated = []()
    {
        if (GameRules* rules = GetCurrent())
            rules->OnLevelEntitiesCreated();
    };
    services.isPlacementGone = [](s32 placementId)
    {
        const GameRules* rules = GetCurrent();
        return rules != nullptr && rules->IsPlacementDestroyed(placementId);
    };
    LevelServicesRegistry::Register(services);
}

void GameRules::SetScriptState(lua_State* state)
{
    s_rulesScriptState = state;
    Mission::SetScriptState(state);
}
lua_State* GameRules::GetScriptState()
{
    return s_rulesScriptState;
}

void GameRules::OnCutscenePreview(const char* name)
{
    if (s_rulesScriptState != nullptr)
        (void)Lua::CallGlobal(s_rulesScriptState, "GameManager_OnCutscenePreview", "s", name);
}

GameRules::GameRules()
    : m_completedPrimary(MemoryTag::Misc), m_completedSecondary(MemoryTag::Misc), m_players(MemoryTag::Misc),
      m_respawnPoints(MemoryTag::Misc), m_respawners(MemoryTag::Misc)
{
    // Each team is given this object, so the teams must not outlive the rules; the destructor
    // deletes them.
    for (s32 team = 0; team < kTeamCount; ++team)
        m_teams[team] = new Team(TeamType(team), this);
    m_hints = new HintTable();
    m_tutorialCards = new TutorialCardManager();
}

GameRules::~GameRules()
{
    DestroyNavFollower();
    // Living registered entities would otherwise keep a listener that is gone.
    RemoveAllRespawners();
    for (Team*& team : m_teams)
    {
        delete team;
        team = nullptr;
    }
    delete m_hints;
    m_hints = nullptr;
    delete m_tutorialCards; // hides the card on screen
    m_tutorialCards = nullptr;
    delete m_checkpointStream;
    // The set is released after the card manager is gone, so a card on screen is hidden while its
    // set is still held.
    if (m_rulesTableSet != nullptr)
        UiResources::Release<TutorialCardSet>(m_rulesTable);
    DeleteRootMission();
    EnvironmentManager::Destroy();
    m_environment = nullptr;
}

GameRules* GameRules::GetCurrent()
{
    GameSession* session = GameSession::GetCurrent();
    RTTIObject* rules = session != nullptr ? session->GetRules() : nullptr;
    // The session holds its rules as a plain RTTIObject, so rules of another class give null here,
    // just as a missing session does. Callers have to test the result.
    return rules != nullptr && RTTIType::IsKindOf(rules->GetType(), StaticType()) ? static_cast<GameRules*>(rules)
                                                                                  : nullptr;
}

void GameRules::Pause()
{
    if (GameSession* session = GameSession::GetCurrent())
        session->PushPause(-1.0f);
}

void GameRules::Unpause()
{
    GameSession* session = GameSession::GetCurrent();
    if (session != nullptr && session->GetGateway() != nullptr)
        session->PopPause(false);
}

String GameRules::RewriteLevelPath(const char* path, bool (*exists)(const char* path))
{
    String out(path != nullptr ? path : "");
    const u32 length = out.Length();
    // Only a path that ends in ".dae" is rewritten; any other, an empty one included, comes back
    // unchanged. With "Scenes\Forest\Forest.dae" the result is "Scenes/Forest/Forest.LevelData" if
    // that file exists, else "Forest/Forest.LevelData". The second form is not checked here:
    // LoadLevel finds out when it looks the name up.
    if (length < 4 || std::strcmp(out.CStr() + length - 4, ".dae") != 0)
        return out;
    out = ReplaceEvery(out, "\\", "/");
    out = ReplaceEvery(out, ".dae", ".LevelData");
    if (exists == nullptr || !exists(out.CStr()))
        out = ReplaceEvery(out, "Scenes/", "");
    return out;
}

String GameRules::PlayerCameraSettingsName(const char* levelPath, bool (*exists)(const char* name))
{
    String name("Gameplay/Camera/Player/");
    const String title = FileTitle(levelPath != nullptr ? levelPath : "");
    if (!title.IsEmpty())
    {
        // A level's own settings are found by its file title: "Scenes/Forest/Forest.LevelData"
        // asks for "Gameplay/Camera/Player/Forest". When no settings have that name, or there is
        // no title or no exists test, the Exploration settings apply.
        name.Append(title.CStr());
        if (exists != nullptr && exists(name.CStr()))
            return name;
    }
    return String("Gameplay/Camera/Player/Exploration");
}

String GameRules::GetLevelFileName(const SetupData& setup)
{
    const MapRegistry* registry = MapRegistry::Get();
    // A setup without a game record asks for map 0. When no visible map has the id the result is
    // an empty string, which OnGameStart takes as having no level to load.
    const u32 levelId = setup.GetGame() != nullptr ? setup.GetGame()->mapId : 0;
    const LevelInfo* level = registry != nullptr ? registry->FindVisibleMap(levelId) : nullptr;
    return level != nullptr ? level->ResourcePath : String();
}

bool GameRules::LoadLevel(const char* path, bool useCheckpoint)
{
    // Cleared on every way out, a failed load's among them, so the match never waits for a load
    // that has ended.
    const GatewayLoadingMark loading;
    const String levelPath = RewriteLevelPath(path, &LevelFileExists);
    SimulationManager* manager = SimulationManager::Get();
    if (levelPath.IsEmpty() || manager == nullptr)
        return false;
    const RsRef<LevelData> handle(
        RsHandle(RsHandleWord::FromName(levelPath.CStr(), &Rs_BuiltinType(RsBuiltinType::LevelData))));
    if (!handle.IsValid())
    {
        Log::Get().Printf(kLogGame, kLogError, "no level \"%s\"", levelPath.CStr());
        return false;
    }
    // A restored game starts the level at the checkpoint's player position.
    const bool fromCheckpoint = useCheckpoint && !m_checkpointText.IsEmpty();
    // The record has to be read before CreateLevel, which is given the address of its
    // PlayerPosition. Without a checkpoint it gets null and the level uses its own start.
    if (fromCheckpoint)
        ReadRecordFromText(m_checkpointText, m_lastCheckpoint);
    // Called once the level is known to exist but before it is created, so a failing CreateLevel
    // still has this call behind it. OnLevelChange follows only after a successful load.
    OnLevelLoading(FileTitle(levelPath.CStr()).CStr());
    if (!manager->CreateLevel(&handle, fromCheckpoint ? &m_lastCheckpoint.PlayerPosition : nullptr))
    {
        Log::Get().Printf(kLogGame, kLogError, "level \"%s\" did not load", levelPath.CStr());
        return false;
    }

    // No music set plays into the new level; audio catches up with the load at once.
    Music::SetCurrent(0, false, false);
    Audio::Update(0.0f);

    m_environment = EnvironmentManager::Create();
    m_environment->SetClock(10, 0, 0.0f);
    // The climate, audio and ocean defaults and the navigation graph come from the level's data,
    // so this has to wait until CreateLevel is through. A level without data keeps the environment
    // as created and gets no nav follower.
    const Level* level = dynamic_cast<const Level*>(manager->GetLevel());
    if (const LevelData* data = level != nullptr ? level->GetData() : nullptr)
    {
        m_environment->SetLevelDefaults(data->Climate_.GetWord(), data->DefaultAudioEnvironment.GetWord(),
                                        data->Ocean.GetWord());
        CreateNavFollower(data->NavigationSystemGraph_.GetWord());
    }

    // The main world takes its input through the session's lock-step gateway, the others from
    // the local device directly.
    if (PlayerInputTable* table = PlayerInputTable::GetCurrent())
    {
        table->SetStream(u32(WorldType::WORLD_Game), new GatewayInputStream());
        for (u32 world = u32(WorldType::WORLD_Game) + 1; world < PlayerInputTable::kWorldCount; ++world)
            table->SetStream(world, new RealtimeInputStream());
    }

    const String title = FileTitle(levelPath.CStr());
    RebuildCameras();
    m_playerCameraSettings = PlayerCameraSettingsName(levelPath.CStr(), &CameraSettingsExist);
    CameraManager::Get().SetDefaultCameraSettings(m_playerCameraSettings.CStr());
    m_levelName = Name::Intern(title.CStr());
    OnLevelChange(title.CStr());
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: !201 Level loaded.");
    return true;
}

void GameRules::RebuildCameras()
{
    CameraManager& cameras = CameraManager::Get();
    // The old cameras go first, so that none from before stays beside those made for the level.
    cameras.DestroyAllCameras();
    cameras.CreateLevelCameras();
}

void GameRules::FindPlayerStart(s32 teamType, s32 teamSlot, vec3& position, quat& orientation)
{
    // These values stand when neither the team nor the level has a start: no rotation, at the
    // world's origin. With a ground query that finds ground there the point is 2 above it, so
    // ground at height 5 gives (0, 7, 0).
    orientation = quat(0.0f, 0.0f, 0.0f, 1.0f);
    float height = 0.0f;
    position = s_groundQuery != nullptr && s_groundQuery(vec3(0.0f, 0.0f, 0.0f), height)
                   ? vec3(0.0f, height + 2.0f, 0.0f)
                   : vec3(0.0f, 0.0f, 0.0f);
    // The team's starts of the first world, in its component order: the slot-th is the player's.
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    Array<CoTransform*> starts(MemoryTag::Level);
    if (world != nullptr)
    {
        Array<Component*> all(MemoryTag::Level);
        world->GetComponentsOfClass(CoPlayerStart::StaticType(), all);
        for (Component* component : all)
        {
            Entity* owner = component->GetOwner();
            if (static_cast<CoPlayerStart*>(component)->GetTeam() == teamType && owner != nullptr &&
                owner->GetTransform() != nullptr)
                starts.Add(owner->GetTransform());
        }
    }
    // The order of the components decides who stands where: with three starts for the team, slot 0
    // takes the first and slot 2 the third. Slot 3 and negative slots go on to the code below.
    if (teamSlot >= 0 && u32(teamSlot) < starts.Count())
    {
        position = starts[u32(teamSlot)]->GetWorldPosition();
        orientation = starts[u32(teamSlot)]->GetWorldRotation();
        return;
    }
    // Without a start of its own a player stands beside the team's first (the level's start when
    // the team has none), a step further along its side for each slot past the last start.
    const Level* level = Level::GetCurrent();
    const bool levelStart = level != nullptr && level->IsStartFound();
    if (starts.IsEmpty() && !levelStart)
        return;
    if (!starts.IsEmpty())
    {
        position = starts[0]->GetWorldPosition();
        orientation = starts[0]->GetWorldRotation();
    }
    else
    {
        // The level's start supplies a position only. The orientation stays the identity set at
        // the top, so players placed beside it are spread along the world's x axis.
        position = level->GetStartPosition();
    }
    // Counts the steps from the first start. With two starts, slot 2 gives 2 - 1 = 1 and stands
    // 1.5 to the side, slot 3 gives 2 and stands 3.0 away. With no team start, slot 0 gives 0 and
    // stands on the level's start itself, slot 1 stands 1.5 beside it.
    const s32 past = teamSlot - (starts.IsEmpty() ? 0 : s32(starts.Count()) - 1);
    if (teamSlot <= 0 || past <= 0)
        return;
    position = position + quat::Rotate(orientation, vec3(kBesideStartStep * float(past), 0.0f, 0.0f));
    Log::Get().Printf(kLogAlways, kLogWarning, "player start: team %d has no start for slot %d, placed beside its first",
                      teamType, teamSlot);
}

void GameRules::ApplySetup(const SetupData& setup)
{
    const GatewayLoadingMark loading;
    const s32 difficulty = setup.GetGame() != nullptr ? setup.GetGame()->aiDifficulty : 0;
    const s32 playerCount = s32(setup.GetPlayerCount());
    for (s32 j = 0; j < playerCount; ++j)
    {
        const PlayerSetupData* record = setup.GetPlayer(j);
        // Open or otherwise unused slots spawn nothing. The same two kinds are tested again when
        // the slots within a team are counted, and the two tests have to agree, or players would
        // share a start or leave one out.
        if (record == nullptr || (record->kind != kSlotHuman && record->kind != kSlotComputerFlagged))
            continue;
        const s32 teamType = record->team == 1 ? kTeamPlayer1 : kTeamPlayer0;
        s32 teamSlot = 0;
        // The slot within the team is the number of earlier spawned records of the same team.
        // Records of the teams 0, 1, 0 get the slots 0, 0 and 1, so the third player takes its
        // team's second start.
        for (s32 k = 0; k < j; ++k)
        {
            const PlayerSetupData* before = setup.GetPlayer(k);
            if (before != nullptr && (before->kind == kSlotHuman || before->kind == kSlotComputerFlagged) &&
                before->team == record->team)
                ++teamSlot;
        }
        vec3 position;
        quat orientation;
        FindPlayerStart(teamType, teamSlot, position, orientation);
        Entity* entity = nullptr;
        SpawnPlayer(teamType, position, orientation, *record, teamSlot, 0, s32(m_players.Count()), difficulty, entity);
        PlaceOnGround(entity, position);
        // Only human players enter m_players, so a player's index is the number of humans before
        // it. The slot is added even if the spawn gave no entity, which keeps the indices of the
        // later players in step with the setup's order.
        if (record->kind == kSlotHuman)
        {
            EntityRef handle;
            EntityRef::FromObject(entity, handle);
            m_players.Add(handle);
            OnHumanPlayerSpawned(entity, s32(m_players.Count()) - 1);
        }
    }
}

void GameRules::PublishSetupStats(const SetupData& setup)
{
    static const Name s_playerName = Name::Intern("PlayerName", Name::KeepText);
    static const Name s_playerTeam = Name::Intern("PlayerTeam", Name::KeepText);
    static const Name s_playerGuid = Name::Intern("PlayerGUID", Name::KeepText);
    static const Name s_myTeam = Name::Intern("MyTeam", Name::KeepText);
    static const Name s_mapName = Name::Intern("MapName", Name::KeepText);
    static const Name s_difficulty = Name::Intern("Difficulty", Name::KeepText);

    const GameSession* session = GameSession::GetCurrent();
    const NetSession* net = session != nullptr ? session->GetNetSession() : nullptr;
    StatisticsStore& stats = StatisticsStore::Get();
    const s32 playerCount = s32(setup.GetPlayerCount());
    for (s32 i = 0; i < playerCount; ++i)
    {
        const PlayerSetupData* record = setup.GetPlayer(i);
        if (record == nullptr || record->kind != kSlotHuman)
            continue;
        const s32 team = record->team + 1;
        stats.SetPlayerStat(u32(i), s_playerName, Any::NewHolder<WString>(record->name, MemoryTag::Stats));
        stats.SetPlayerStat(u32(i), s_playerTeam, Any::NewHolder<s32>(team, MemoryTag::Stats));
        // Without a net session the name and team are still published, but there is no member to
        // take a GUID from and no local index to tell which team is MyTeam.
        if (net == nullptr)
            continue;
        if (const NetPlayer* member = net->GetPlayers().Get(i))
            stats.SetPlayerStat(u32(i), s_playerGuid, Any::NewHolder<u64>(member->GetGUID(), MemoryTag::Stats));
        if (i == net->GetLocalPlayerIndex())
            StatList::Set(stats.GetGlobal(), s_myTeam, Any::NewHolder<s32>(team, MemoryTag::Stats));
    }
    const MapRegistry* registry = MapRegistry::Get();
    const GameSetupData* game = setup.GetGame();
    const LevelInfo* level =
        registry != nullptr ? registry->FindVisibleMap(game != nullptr ? game->mapId : 0) : nullptr;
    // The map's name is stored as its line code and left out when no visible map has the id. The
    // difficulty is stored in every case, as 0 when the setup has no game record.
    if (level != nullptr)
        StatList::Set(stats.GetGlobal(), s_mapName, Any::NewHolder<LineCode>(level->Name, MemoryTag::Stats));
    StatList::Set(stats.GetGlobal(), s_difficulty,
                  Any::NewHolder<u32>(game != nullptr ? u32(game->aiDifficulty) : 0u, MemoryTag::Stats));
}

void GameRules::OnGameStart(SetupData& setup)
{
    // The statistics of an earlier game must go before the setup's own are written, as clearing
    // later would remove those as well.
    StatisticsStore::Get().Clear();
    PublishSetupStats(setup);
    OnSetupPublished(setup);
    if (const QuillApp* app = QuillApp::GetQuill())
        m_noWait = app->GetSettings().AutoButtonPressCutscenes;
    RemoveAllRespawnPoints();
    CreateCutsceneManager();
    // A load the application asked for restores the checkpoint the rules already hold; otherwise the
    // setup's save (the game's name, else the setup's fallback) is read, with the device borrowed.
    bool restore = false;
    bool failedRead = false;
    const QuillApp* app = QuillApp::GetQuill();
    String saveName;
    // Three outcomes follow from here. A requested load with a checkpoint at hand restores it and
    // leaves saveName empty, so no file is read. A save name leads to a read that sets either
    // restore or failedRead. With no name at all both stay false and the game starts fresh.
    if (app != nullptr && app->loadRequested && !m_checkpointText.IsEmpty())
        restore = true;
    else
    {
        if (setup.GetGame() != nullptr)
            saveName = setup.GetGame()->saveName;
        if (saveName.IsEmpty())
            saveName = NarrowName(setup.GetDefaultName());
    }
    if (!saveName.IsEmpty())
    {
        SceneGraph* scene = SceneGraph::Get();
        if (scene != nullptr)
            scene->AcquireDevice();
        // A successful read puts the save's text in m_checkpointText, where both LoadLevel, for
        // the player's position, and ReloadCheckpoint further down take it from.
        restore = ReadSaveGame(saveName.CStr(), m_checkpointText);
        if (scene != nullptr)
            scene->ReleaseDevice();
        failedRead = !restore;
    }

    const String levelFile = GetLevelFileName(setup);
    if (!levelFile.IsEmpty())
        (void)LoadLevel(levelFile.CStr(), restore);
    else if (setup.GetGame() != nullptr && setup.GetGame()->mapId != 0)
        // An id the session kept though no level has it. A refused id (the session keeps no map) was named when
        // it was given.
        Log::Get().Printf(kLogGame, kLogError, "no level has the id %u in the level list (%s): the game has no level",
                          setup.GetGame()->mapId, MapRegistry::DescribeIds().CStr());
    // The card set may come with the level's packs, so it is named once the level is in.
    if (app != nullptr)
        (void)SetRulesTable(app->GetSettings().tutorialCardSet.CStr());
    // The players need the level's starts, so they are spawned after the load. RecordPlayerStarts
    // comes next, while they still stand where they were placed and no checkpoint or mission has
    // moved them.
    ApplySetup(setup);
    RecordPlayerStarts();
    if (ProfileSaves* saves = ProfileSaves::GetActive())
        saves->ApplyOptions(true);
    DeleteRootMission();
    // The level has just made the player and its cameras: the continued game keeps them.
    if (restore)
        ReloadCheckpoint(m_checkpointText, true);
    else if (failedRead)
    {
        // The game waits behind a warning; no mission is made for it.
        Log::Get().Printf(kLogGame, kLogError, "the save \"%s\" could not be read", saveName.CStr());
        // This pause is taken back by ResumeAfterFailedRead, which the dialog receives as its
        // callback. The level is already loaded and the players are spawned at this point, since a
        // failed read loads the level without a checkpoint.
        if (GameSession* session = GameSession::GetCurrent())
            session->PushPause(-1.0f);
        ModalDialogs::Queue(SystemLineCodes::GetText(kLC_TitleWarning), SystemLineCodes::GetText(kLC_ErrorSaveDataRead),
                            1, &ResumeAfterFailedRead, nullptr, -1.0f);
    }
    else
        CreateSetupMission(setup, nullptr);
    // Setting up may have replaced missions and entities, so what they left behind is destroyed
    // now and not during the first tick.
    FlushDeletions();
    m_autosaveTimer = kAutosaveSeconds;
    OnGameStartFinished();
}

void GameRules::CreateSetupMission(const SetupData& setup, Mission* mission)
{
    if (mission == nullptr)
    {
        const MapRegistry* registry = MapRegistry::Get();
        const u32 levelId = setup.GetGame() != nullptr ? setup.GetGame()->mapId : 0;
        const s32 missionId = setup.GetGame() != nullptr ? setup.GetGame()->missionId : 0;
        const LevelInfo* level = registry != nullptr ? registry->FindVisibleMap(levelId) : nullptr;
        const MissionRecord* record = registry != nullptr ? registry->FindMission(missionId) : nullptr;
        // The level's own script comes first, then the file of the setup's mission record, then
        // the name "GameMission". A level with a script thus ignores the mission id of the setup.
        if (level != nullptr && !level->LuaScript.IsEmpty())
            CreateRootMission(Name::Intern(level->LuaScript.CStr()));
        else if (record != nullptr && !record->file.IsEmpty())
            CreateRootMission(Name::Intern(record->file.CStr()));
        else
            CreateRootMission(Name::Intern("GameMission"));
    }
    // Gets the caller's mission unchanged. When the root was created just above this is still
    // null, and the new mission is to be found in m_rootMission.
    StartSetupMission(mission, setup);
}

Mission* GameRules::CreateMission(Mission* parent, const Name& name, Domain* domain, RsRef<MissionData> data,
                                  Entity* contact)
{
    return Mission::Create(parent, name, domain, data, contact);
}

void GameRules::CallAutosaveHook()
{
    if (QuillRules::AutosaveHook != nullptr)
        QuillRules::AutosaveHook();
}

Mission* GameRules::CreateDefaultMission()
{
    return new Mission();
}

void GameRules::TickExtra(float dt)
{
    if (m_tutorialCards != nullptr)
        m_tutorialCards->Update(dt);
}

void GameRules::DeleteRootMission()
{
    delete m_rootMission;
    m_rootMission = nullptr;
    // The known domain is cleared along with the mission, so a lookup of the game mission's domain
    // finds nothing until a new root is set.
    DomainManager::SetKnownDomain(kKD_GameMission, nullptr);
}

void GameRules::CreateRootMission(const Name& name)
{
    // Comes first because it also clears the known domain: called after SetKnownDomain below, it
    // would undo the new registration.
    DeleteRootMission();
    Domain* domain = new Domain(name);
    Mission* mission = CreateMission(nullptr, name, domain, Mission::ResolveMissionData(name), nullptr);
    m_rootMission = mission;
    DomainManager::SetKnownDomain(kKD_GameMission, domain);
}

void GameRules::SetRootMission(Mission* mission)
{
    // Setting the present root again has to end here, as DeleteRootMission would delete the very
    // mission that was passed in. From this call on the rules own the mission and delete it with
    // the next change of root.
    if (mission == m_rootMission)
        return;
    DeleteRootMission();
    m_rootMission = mission;
    if (mission == nullptr)
        return;
    // A mission made elsewhere may come without a domain. It gets one under its own name, so that
    // the known domain is set for every root that isn't null.
    if (mission->GetDomain() == nullptr)
        mission->SetDomain(new Domain(mission->GetMissionName()));
    DomainManager::SetKnownDomain(kKD_GameMission, mission->GetDomain());
}

bool GameRules::FindMission(const Name& name) const
{
    return m_rootMission != nullptr && m_rootMission->FindByName(name) != nullptr;
}

void GameRules::Tick(float dt)
{
    // A test harness's script hooks the rules update by defining this global.
    if (lua_State* state = s_rulesScriptState)
    {
        // The stack has to be left as it was found on every path. lua_pcall takes the function and
        // its argument off and leaves one message on failure, which is popped after logging; a
        // global that isn't a function is popped in the else branch.
        lua_getglobal(state, "TestSystem_Tick");
        if (lua_isfunction(state, -1))
        {
            lua_pushnumber(state, double(dt));
            if (lua_pcall(state, 1, 0, 0) != 0)
            {
                Log::Get().Printf(kLogGame, kLogError, "TestSystem_Tick: %s",
                                  lua_isstring(state, -1) ? lua_tostring(state, -1) : "(no message)");
                lua_pop(state, 1);
            }
        }
        else
            lua_pop(state, 1);
    }
    m_keys.Prune();
    if (m_environment != nullptr)
        m_environment->Update(dt, this);
    // Effects run on dt scaled by their own time factor, while the environment, the missions and
    // the sim-ticked particles below get dt as it is.
    if (EffectManager* effects = EffectManager::Get())
        effects->Update(dt * EffectManager::GetTimeFactor());
    // The particle systems of sim-ticking effects step with the rules, never in the frame pass.
    if (ParticleManager* particles = ParticleManager::Get())
        particles->UpdateSystems(ParticleManager::List::SimTicked, dt, true, true,
                                 ParticleRenderer::Get().GetCameraPosition());
    // Tested twice because the mission's Tick can end up replacing or deleting the root, and the
    // script call must then go to the new one or be left out.
    if (m_rootMission != nullptr)
    {
        m_rootMission->Tick(dt);
        // The root's own "Tick" comes from here, whether or not it has ended.
        if (m_rootMission != nullptr)
            m_rootMission->CallScript("Tick", "f", double(dt));
    }
    // Requests wait until the mission's Tick and script have returned, so a checkpoint is not
    // reloaded in the middle of them. Each flag is cleared before its reload, so a request made
    // during the reload lasts until it is served. With both set, the saved checkpoint is restored
    // first and the current checkpoint text reloaded after it.
    if (m_restoreSavedRequest)
    {
        m_restoreSavedRequest = 0;
        ReloadCheckpoint(m_savedCheckpoint.SerializedCheckpoint);
    }
    if (m_reloadRequest)
    {
        m_reloadRequest = 0;
        ReloadCheckpoint(m_checkpointText);
    }
    UpdateRespawners(dt);
    UpdateNavFollower();
    TickExtra(dt);
    // The timer stands still while saving is off and goes on from the same value afterwards. It is
    // reset before SaveCheckpoint runs, and a single long dt gives one save at most, however many
    // periods it covers.
    if (IsSavingEnabled())
    {
        m_autosaveTimer -= dt;
        if (m_autosaveTimer <= 0.0f)
        {
            m_autosaveTimer = kAutosaveSeconds;
            SaveCheckpoint(0);
        }
    }
}

void GameRules::OnGameEnd()
{
    OnGameEnding();
    Prototype::FreeCompiledPrototypes();
    (void)Input::Get().StopAllRumble();
    // The missions end first, children before the root, while the level, its entities and the
    // statistics they may use are all still there.
    if (Mission* root = m_rootMission)
    {
        root->EndChildren();
        root->End(false);
        root->Cleanup();
    }
    DeleteRootMission();
    if (CutsceneManager* cutscenes = CutsceneManager::Get())
        cutscenes->StopAllCutscenes(true);
    // Set and cleared by hand because the mark covers only part of this method: it goes up before
    // the level is unloaded and comes down once the keys are cleared.
    SetGatewayLoadingMark(true);
    OnLevelUnloading();
    DestroyNavFollower();
    // The render thread lets go of every frame that still shows the level.
    if (SceneGraph* scene = SceneGraph::Get())
        scene->WaitForRenderIdle();
    RemoveAllRespawners();
    for (EntityRef& player : m_players)
        if (Entity* entity = player.Get())
            entity->Destroy();
    m_players.Free();
    if (EnvironmentManager* environment = EnvironmentManager::Get())
        environment->ClearLevelState();
    if (EffectManager* effects = EffectManager::Get())
        effects->ClearAll();
    if (ParticleManager* particles = ParticleManager::Get())
        particles->ClearAll();
    // Resources still being loaded are waited for before the level goes, so none finishes for a
    // level that no longer exists.
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        (void)rows->WaitForAllPending(false, nullptr, nullptr);
    if (SimulationManager* manager = SimulationManager::Get())
        manager->DestroyLevel();
    // The players' cameras went with the level: no camera set outlives its game.
    CameraManager::Get().Shutdown();
    // The game's screen fade ends with it, on both clocks: every process starts the next game's
    // fade from the same state, whatever this game left held or moving.
    if (PostProcess* post = PostProcess::Get())
        post->ClearFade();
    // The level's input streams go (the fourth world's stays until the next level replaces it), and
    // the players' domain forgets the handles of its dead entities.
    if (PlayerInputTable* table = PlayerInputTable::GetCurrent())
        for (u32 world = 0; world < 3; ++world)
            table->SetStream(world, nullptr);
    m_keys.Clear();
    SetGatewayLoadingMark(false);
    // The entities were destroyed with the level, so this comes after DestroyLevel. Get is called
    // for its effect on the handle and its result is not needed.
    if (Domain* players = DomainManager::GetKnownDomain(kKD_Player))
        for (EntityRef& ref : players->GetEntities())
            (void)ref.Get();
    (void)DomainManager::FlushDeletedDomains();
    // The unlock progress is stored; the match joins the profile's history when the session ends it
    // with a result.
    if (ProfileSaves* saves = ProfileSaves::GetActive())
        (void)saves->SaveUnlocks();
    // Cleared only after SaveUnlocks, so that the progress is stored while the game's statistics
    // are still there. OnGameStart clears them again before it publishes a new setup.
    StatisticsStore::Get().Clear();
    DestroyCutsceneManager();
}

void GameRules::CreateCutsceneManager()
{
    (void)CutsceneManager::Create();
}

void GameRules::DestroyCutsceneManager()
{
    CutsceneManager::Destroy();
}

bool GameRules::HasCompletedMission(const Name& name) const
{
    return m_completedPrimary.Find(name) >= 0 || m_completedSecondary.Find(name) >= 0;
}

void GameRules::SetMissionComplete(const Name& name, bool secondary)
{
    // A name is recorded once over both lists: a mission completed as primary is not added as
    // secondary later, and completing it again changes nothing.
    if (HasCompletedMission(name))
        return;
    Array<Name>& list = secondary ? m_completedSecondary : m_completedPrimary;
    static const Name s_primary = Name::Intern("PrimaryMissionsCompleted", Name::KeepText);
    static const Name s_secondary = Name::Intern("SecondaryMissionsCompleted", Name::KeepText);
    StatList::Set(StatisticsStore::Get().GetGlobal(), secondary ? s_secondary : s_primary,
                  Any::NewHolder<u32>(list.Count(), MemoryTag::Stats));
    list.Add(name);
}

void GameRules::ClearCompletedMissions()
{
    m_completedPrimary.Free();
    m_completedSecondary.Free();
}

s32 GameRules::GetLocalPlayerIndex() const
{
    const GameSession* session = GameSession::GetCurrent();
    // Without a session the index is -1, which the callers have to handle: GetLocalPlayer turns it
    // into slot 0, and GetPlayerEntity gives null for it.
    return session != nullptr ? session->GetLocalPlayerIndex() : -1;
}

Entity* GameRules::GetPlayerEntity(s32 slot)
{
    if (slot < 0 || u32(slot) >= m_players.Count())
        return nullptr;
    // The reference may outlive its entity, so a valid slot can give null as well. Callers must
    // test the result even for an index below the player count.
    return m_players[u32(slot)].Get();
}

void GameRules::SetPlayerEntity(s32 slot, Entity* entity)
{
    if (slot < 0)
        return;
    // Grows the list up to the slot with empty references: setting slot 3 in a list of one adds
    // three entries, and slots 1 and 2 give null until they are set.
    while (m_players.Count() <= u32(slot))
        m_players.AddDefault();
    EntityRef::FromObject(entity, m_players[u32(slot)]);
}

Entity* GameRules::GetLocalPlayer()
{
    const s32 index = GetLocalPlayerIndex();
    return GetPlayerEntity(index < 0 ? 0 : index);
}

bool GameRules::FindPlayerIndex(const Entity* entity, s32& slot)
{
    // The entity is tested for null because a slot whose entity is gone gives null too, and a null
    // argument would otherwise match it. When nothing matches, slot is set to -1 along with the
    // false result.
    for (u32 i = 0; i < m_players.Count(); ++i)
        if (entity != nullptr && m_players[i].Get() == entity)
        {
            slot = s32(i);
            return true;
        }
    slot = -1;
    return false;
}

s32 GameRules::GetActivePlayerCount()
{
    const GameSession* session = GameSession::GetCurrent();
    const SetupData* setup = session != nullptr ? session->GetSetup() : nullptr;
    if (setup == nullptr)
        return 0;
    // Counts the human records of the session's setup and not m_players, so the number does not
    // depend on which players have been spawned or are still alive.
    s32 count = 0;
    for (s32 i = 0; i < s32(setup->GetPlayerCount()); ++i)
        if (const PlayerSetupData* record = setup->GetPlayer(i); record != nullptr && record->kind == kSlotHuman)
            ++count;
    return count;
}

void GameRules::NotifyLocalTeam(bool own)
{
    const CoTeam* team = CoTeam::Find(GetLocalPlayer());
    // A local player without a team component counts as neutral. For own false the two player
    // teams are swapped, Player0 to Player1 and back, and any other team becomes neutral, having
    // no single opponent.
    s32 value = team != nullptr ? s32(team->GetTeam()) : kTEAM_Neutral;
    if (!own)
        value = value == kTEAM_Player0 ? kTEAM_Player1 : value == kTEAM_Player1 ? kTEAM_Player0 : kTEAM_Neutral;
    OnTeamSurrendered(value);
}

Attitude GameRules::GetTeamRelationship(const Entity* first, const Entity* second)
{
    const CoTeam* a = CoTeam::Find(first);
    const CoTeam* b = CoTeam::Find(second);
    // If either entity has no team the answer is neutral, so objects without a team are neither
    // friend nor foe.
    return a != nullptr && b != nullptr ? Team::GetRelationship(a->GetTeam(), b->GetTeam()) : kAT_Neutral;
}

Entity* Debug::GetCurrentPlayerEntity()
{
    GameRules* rules = GameRules::GetCurrent();
    if (rules == nullptr || rules->GetPlayerSlotCount() == 0)
        return nullptr;
    // The player a console command runs for, else the session's local player.
    const DebugConsole* console = DebugConsole::Get();
    const s32 commandPlayer = console != nullptr ? console->GetCurrentPlayerIndex() : -1;
    const s32 index = commandPlayer >= 0 ? commandPlayer : rules->GetLocalPlayerIndex();
    // An index of -1 means that neither the console nor the session names a player. GetLocalPlayer
    // then falls back to slot 0, where GetPlayerEntity would give null for the same index.
    return index < 0 ? rules->GetLocalPlayer() : rules->GetPlayerEntity(index);
}

QUILL_RTTI_DEFINE(GameRules, RTTIObject, MemoryTag::Misc, nullptr, nullptr, nullptr)
