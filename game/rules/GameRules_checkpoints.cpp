#include "game/rules/GameRules.h"

#include "app/SaveHeader.h"
#include "core/Log.h"
#include "game/missions/Mission.h"
#include "game/profile/ProfileSaves.h"
#include "net/lockstep/SetupData.h"
#include "reflection/DataStream.h"
#include "reflection/RTTIType.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameNotification.h"
#include "world/Domain.h"
#include "world/DomainManager.h"

namespace
{
// The first local player's team when it spawns again; the player teams are 1 and 2.
constexpr s32 kRespawnTeam = 1;
} // namespace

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
    if (!IsSavingEnabled() || m_reloadRequest || m_restoreSavedRequest || m_restoring)
        return;
    m_checkpointText = String();
    SaveGameData record;
    record.PlayerPosition = m_lastCheckpoint.PlayerPosition;
    record.PlayerOrientation = m_lastCheckpoint.PlayerOrientation;
    if (kind >= 1 && kind <= 3)
        if (Entity* player = GetLocalPlayer())
            if (CoTransform* transform = CoTransform::Find(player))
            {
                record.PlayerPosition = transform->GetWorldPosition();
                record.PlayerOrientation = transform->GetWorldRotation();
            }
    record.GameState = m_levelName;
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

void GameRules::WriteCheckpoint(OutputDataStream& stream, const SaveGameData& record)
{
    DataStream::WriteObject(stream, record);
    WriteSaveData(stream);
    WriteExtraSaveData(stream);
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
    // An unknown type name empties the slot without touching the mission, which stays as the default.
    if (slot != mission && slot != nullptr)
    {
        delete mission;
        mission = static_cast<Mission*>(slot);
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

void GameRules::ReloadCheckpoint(const String& text)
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
    // Every running mission ends as interrupted.
    if (m_rootMission != nullptr)
    {
        if (GameNotificationManager* notifications = m_rootMission->GetNotificationManager())
            notifications->DeactivateAll();
        m_rootMission->ResetEndReasons();
        m_rootMission->EndChildren();
    }
    DeleteRootMission();
    (void)DomainManager::FlushDeletedDomains();

    TextInputDataStream stream(text.CStr(), s32(text.Length()));
    SaveGameData record;
    ParseCheckpointHead(stream, record);
    m_lastCheckpoint = record;
    m_levelName = record.GameState;
    m_completedPrimary = record.CompletedPrimaryMissions;
    m_completedSecondary = record.CompletedSecondaryMissions;
    ReadSaveData(stream);

    // The player is made again at the recorded position, in the old player's slot.
    s32 slot = -1;
    for (u32 i = 0; i < m_players.Count(); ++i)
        if (m_players[i].Get() == oldPlayer)
            slot = s32(i);
    oldPlayer->Destroy();
    RebuildCameras();
    PlayerSetupData setup;
    setup.kind = kSlotHuman;
    setup.team = 0;
    Entity* player = nullptr;
    SpawnPlayer(kRespawnTeam, record.PlayerPosition, quat(0.0f, 0.0f, 0.0f, 1.0f), setup, 0, 0, 0, 0, player);
    if (slot >= 0)
    {
        EntityRef::FromObject(player, m_players[u32(slot)]);
        OnHumanPlayerSpawned(player, slot);
    }
    ReadExtraSaveData(stream);
    StartMissions();
    m_autosaveTimer = kAutosaveSeconds;
    m_restoring = 0;
}
