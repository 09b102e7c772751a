#include "game/rules/GameRules.h"

#include "app/GameApp.h"
#include "app/LWApp.h"
#include "app/SaveHeader.h"
#include "core/Log.h"
#include "cutscene/CutsceneManager.h"
#include "effects/particles/ParticleManager.h"
#include "game/missions/Mission.h"
#include "game/profile/ProfileSaves.h"
#include "game/rules/CoTeam.h"
#include "game/rules/EnvironmentManager.h"
#include "input/camera/CameraManager.h"
#include "input/config/PlayerInputTable.h"
#include "input/control/CoController.h"
#include "net/game/GameSession.h"
#include "net/lockstep/DeterministicGateway.h"
#include "net/lockstep/SetupData.h"
#include "reflection/DataStream.h"
#include "reflection/RTTIType.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "reflection/WorldType.h"
#include "sim/CoInteraction.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameNotification.h"
#include "sim/SimulationManager.h"
#include "world/Domain.h"
#include "world/DomainManager.h"
#include "world/EffectManager.h"
#include "world/Level.h"
#include "world/LevelTileManager.h"

namespace
{
GameRules::ScopeHooks s_scopeHooks;
} // namespace

void GameRules::SetScopeHooks(const ScopeHooks& hooks)
{
    s_scopeHooks = hooks;
}

bool GameRules::ReadSaveGame(const char* saveName, String& text)
{
    ProfileSaves* saves = ProfileSaves::GetActive();
    if (saves == nullptr)
        return false;
    String slotText;
    if (!saves->LoadSaveGame(saveName, slotText) || slotText.IsEmpty())
        return false;
    // A stored save leads with its header line; a text that starts as a header but is not one
    // (cut short, another version) is refused. Texts written without a header read as before.
    if (slotText.CStr()[0] != '"')
    {
        text = slotText;
        return true;
    }
    String saveTitle;
    String level;
    if (!SaveHeader::Read(slotText, saveTitle, level))
        return false;
    text = SaveHeader::Body(slotText);
    return !text.IsEmpty();
}

void GameRules::SaveCheckpoint(s32 kind)
{
    if (!IsSavingEnabled())
        return;
    // Only the player's own checkpoints (kinds 1 to 3) are taken in the middle of an exclusive
    // mission; the autosave and the death checkpoints wait for it to end.
    const bool playerKind = kind >= 1 && kind <= 3;
    if (!playerKind && m_rootMission != nullptr && m_rootMission->GetExclusiveChild() != nullptr)
        return;
    const GameSession* session = GameSession::GetCurrent();
    const DeterministicGateway* gateway = session != nullptr ? session->GetGateway() : nullptr;
    if ((gateway != nullptr && gateway->IsPlayingBack()) || m_reloadRequest || m_restoreSavedRequest || m_restoring)
        return;
    m_checkpointText = String();
    SaveGameData record;
    record.PlayerPosition = m_lastCheckpoint.PlayerPosition;
    record.PlayerOrientation = m_lastCheckpoint.PlayerOrientation;
    if (playerKind)
        if (Entity* player = GetLocalPlayer())
            if (CoTransform* transform = CoTransform::Find(player))
            {
                record.PlayerPosition = transform->GetWorldPosition();
                record.PlayerOrientation = transform->GetWorldRotation();
            }
    const Level* level = Level::GetCurrent();
    record.GameState = level != nullptr ? level->GetGameState() : Name();
    record.CompletedPrimaryMissions = m_completedPrimary;
    record.CompletedSecondaryMissions = m_completedSecondary;
    // The stream keeps its buffer from one checkpoint to the next.
    if (m_checkpointStream == nullptr)
        m_checkpointStream = new TextOutputDataStream();
    m_checkpointStream->Reset();
    WriteCheckpoint(*m_checkpointStream, record);
    m_checkpointText = m_checkpointStream->Finish();
    m_lastCheckpoint = record;
    m_autosaveTimer = kAutosaveSeconds;
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: checkpoint of kind %d saved at (%.2f, %.2f, %.2f)", kind,
                      record.PlayerPosition.x, record.PlayerPosition.y, record.PlayerPosition.z);
}

void GameRules::SaveSuspendState()
{
    // The platform's suspend notice that follows has nothing to tell on this platform.
    ProfileSaves* saves = ProfileSaves::GetActive();
    SaveFrontEnd* front = saves != nullptr ? saves->GetFrontEnd() : nullptr;
    if (front != nullptr && !front->WriteSuspendResume(saves->GetSaveSlot()))
        Log::Get().Printf(kLogGame, kLogWarning, "the suspend state was not saved: the saves are corrupt");
}

void GameRules::WriteCheckpoint(OutputDataStream& stream, const SaveGameData& record)
{
    DataStream::WriteObject(stream, record);
    WriteExtraSaveData(stream);
    WriteSaveData(stream);
}

void GameRules::WriteSaveData(OutputDataStream& stream)
{
    if (m_rootMission != nullptr)
    {
        m_rootMission->PrintTree(0);
        DataStream::WriteObject(stream, *m_rootMission);
    }
    DataStream::WriteObject(stream, m_savedCheckpoint);
}

void GameRules::ReadSaveData(InputDataStream& stream)
{
    Mission* mission = CreateDefaultMission();
    mission->SetMissionName(Name::Intern("GameMission"));
    mission->SetDomain(new Domain(Name::Intern("GameMission")));
    RTTIObject* slot = mission;
    // Only a mission (or a kind of one) is read; any other type named by the text is refused and
    // the default mission stays.
    if (!stream.AtEnd() && !RTTIObject::CreateFromStream(stream, slot, Mission::StaticType()))
        Log::Get().Printf(kLogGame, kLogWarning, "checkpoint: no mission tree, the default mission is used");
    // An unknown type name empties the slot without touching the mission, which stays as the
    // default; so does a refused root.
    if (slot != mission && slot != nullptr)
    {
        Mission* read = static_cast<Mission*>(slot);
        if (read->IsRefused())
            delete read;
        else
        {
            delete mission;
            mission = read;
        }
    }
    SetRootMission(mission);
    RTTIObject* checkpoint = &m_savedCheckpoint;
    if (!stream.AtEnd() && !RTTIObject::CreateFromStream(stream, checkpoint, Checkpoint::StaticType()))
        m_savedCheckpoint.SerializedCheckpoint = String();
}

void GameRules::StartMissions()
{
    if (m_rootMission == nullptr)
        return;
    if (!m_rootMission->HasScript())
        m_rootMission->CreateScriptInstance();
    m_rootMission->RebuildAfterLoad();
    m_rootMission->RestartAfterLoad();
}

void GameRules::ParseCheckpointHead(InputDataStream& stream, SaveGameData& record)
{
    // A leading block of one key and a text value (the level's name), read and dropped.
    if (stream.IsBlockBegin())
    {
        Name blockName;
        stream.BeginBlock(blockName);
        int mark = 0;
        while (stream.NextBlockEntry(mark))
        {
            String key;
            stream.ReadKey(key);
            stream.SkipValue();
        }
        stream.EndBlock();
    }
    record = SaveGameData();
    RTTIObject* slot = &record;
    if (stream.AtEnd() || !RTTIObject::CreateFromStream(stream, slot, SaveGameData::StaticType()))
        record = SaveGameData();
}

void GameRules::ReadRecordFromText(const String& text, SaveGameData& record)
{
    TextInputDataStream stream(text.CStr(), s32(text.Length()));
    ParseCheckpointHead(stream, record);
}

void GameRules::ReloadCheckpoint(const String& text, bool keepPlayer)
{
    if (text.IsEmpty())
        return;
    Entity* oldPlayer = GetLocalPlayer();
    if (oldPlayer == nullptr)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "checkpoint reload without a local player: nothing restored");
        return;
    }
    m_restoring = 1;
    if (GameApp* app = dynamic_cast<GameApp*>(LWApp::Get()))
        app->SetLoadingScreenVisible(true);

    // The new player takes the old one's name and carried value. The player lets go of what it was
    // using, the game hears of the reload, and the controller leaves its state for its restart state.
    PlayerSetupData setup;
    setup.kind = kSlotHuman;
    setup.team = 0;
    s32 carried = 0;
    CoControllerPlayer* controller = GetPlayerController(oldPlayer);
    if (controller != nullptr)
    {
        setup.name = controller->GetPlayerName();
        carried = controller->GetCarriedValue();
        if (Entity* target = controller->GetInteractor())
            if (CoInteraction* interaction = CoInteraction::Find(target))
                interaction->EndInteraction();
    }
    OnReloadBegin();
    if (controller != nullptr)
        GotoState(controller, controller->GetRestartStateName());

    // Every running mission ends as interrupted.
    if (m_rootMission != nullptr)
    {
        m_rootMission->ResetEndReasons();
        m_rootMission->EndChildren();
        if (GameNotificationManager* notifications = m_rootMission->GetNotificationManager())
            notifications->DeactivateAll();
    }
    DeleteRootMission();
    if (CutsceneManager* cutscenes = CutsceneManager::Get())
        cutscenes->StopAllCutscenes(true);
    FlushDeletions();

    TextInputDataStream stream(text.CStr(), s32(text.Length()));
    SaveGameData record;
    ParseCheckpointHead(stream, record);
    ReadExtraSaveData(stream);
    m_lastCheckpoint = record;

    // The world state of the checkpoint; the active tiles' objects are made again further on.
    Level* level = Level::GetCurrent();
    LevelTileManager* tiles = level != nullptr ? level->GetTileManager() : nullptr;
    if (tiles != nullptr)
        tiles->FlagTilesForReload();
    if (level != nullptr)
        level->SetGameState(record.GameState);

    // The old player goes, unless it is kept; the new one takes its team, its input and its slot.
    const CoTeam* oldTeam = CoTeam::Find(oldPlayer);
    const s32 team = oldTeam != nullptr ? s32(oldTeam->GetTeam()) : kTEAM_Player0;
    s32 inputIndex = -1;
    s32 slot = -1;
    if (!keepPlayer)
    {
        oldPlayer->Destroy();
        CameraManager::Get().DestroyAllCameras();
        PlayerInputTable* inputs = PlayerInputTable::GetCurrent();
        if (inputs != nullptr)
            for (u32 i = 0; i < inputs->GetPlayerCount(u32(WorldType::WORLD_Game)) && inputIndex < 0; ++i)
                if (inputs->GetControlledEntity(u32(WorldType::WORLD_Game), i) == oldPlayer)
                    inputIndex = s32(i);
        (void)FindPlayerIndex(oldPlayer, slot);
        if (inputs != nullptr)
            inputs->ClearControlledEntity(oldPlayer);
        DeregisterEntity(oldPlayer);
        if (slot >= 0)
            m_players[u32(slot)] = EntityRef();
    }
    if (s_scopeHooks.leave != nullptr)
        s_scopeHooks.leave(oldPlayer, record.PlayerPosition);

    // What the players' domain and the level's effects held goes with the old player.
    if (!keepPlayer)
    {
        if (Domain* players = DomainManager::GetKnownDomain(kKD_Player))
        {
            Array<EntityRef> held(MemoryTag::Gameplay);
            held.Assign(players->GetEntities());
            for (EntityRef& ref : held)
                if (Entity* entity = ref.Get())
                    entity->Destroy();
        }
        FlushDeletions();
        (void)CameraManager::Get().CreateCutsceneCamera();
    }
    if (EffectManager* effects = EffectManager::Get())
        effects->ClearAll();
    if (ParticleManager* particles = ParticleManager::Get())
        particles->ClearAll();
    if (EnvironmentManager* environment = EnvironmentManager::Get())
        environment->ResetClimateStack();

    m_completedPrimary = record.CompletedPrimaryMissions;
    m_completedSecondary = record.CompletedSecondaryMissions;
    ReadSaveData(stream);

    // The worlds run at their normal speed, and the streaming window stands round the checkpoint
    // before the player arrives there.
    if (SimulationManager* manager = SimulationManager::Get())
        manager->SetWorldTimeParameter(0, 1.0f);
    if (tiles != nullptr)
    {
        tiles->SetFocus(record.PlayerPosition, true);
        tiles->SpawnPendingTileObjects();
        if (tiles->GetTiles().GetEffectiveMode() == 0)
            tiles->RequestCachedTileObjects();
    }
    FlushDeletions();

    Entity* player = keepPlayer ? oldPlayer : nullptr;
    if (keepPlayer)
    {
        // The kept player stands where the checkpoint has it.
        if (CoTransform* transform = CoTransform::Find(player))
            transform->SetWorldPosition(record.PlayerPosition);
    }
    else
    {
        SpawnPlayer(team, record.PlayerPosition, quat(0.0f, 0.0f, 0.0f, 1.0f), setup, 0, carried, 0, 0, player);
        if (slot >= 0)
            EntityRef::FromObject(player, m_players[u32(slot)]);
        // The new player takes the old one's input (the slot's without an input table).
        const s32 controlIndex = inputIndex >= 0 ? inputIndex : slot;
        if (controlIndex >= 0)
            OnHumanPlayerSpawned(player, controlIndex);
    }
    if (s_scopeHooks.enter != nullptr && player != nullptr)
        s_scopeHooks.enter(player, record.PlayerPosition);
    PlaceOnGround(player, record.PlayerPosition);

    ApplyExtraSaveData();
    if (tiles != nullptr)
        tiles->ReloadFlaggedTiles();
    StartMissions();
    if (player != nullptr && CameraManager::Get().FindPlayerCameras(player) != nullptr)
        CameraManager::Get().SnapPlayerCameras();
    m_autosaveTimer = kAutosaveSeconds;
    m_restoring = 0;
}
