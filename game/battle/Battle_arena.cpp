#include "game/battle/Battle.h"

#include "audio/Audio.h"
#include "core/Log.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneManager.h"
#include "game/battle/HeldCutscene.h"
#include "game/rules/EnvironmentManager.h"
#include "render/SceneChangeQueue.h"
#include "render/SceneGraph.h"
#include "resources/Clumps.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/Level.h"
#include "world/LevelData.h"
#include "world/ObjectData.h"
#include "world/ObjectScope.h"
#include "world/TileData.h"
#include "world/environment/AudioEnvironment.h"
#include "world/environment/AudioEnvironmentStack.h"

namespace
{
constexpr const char* kDefaultArenaLevel = "Worlds/HR2_ArenaDystopia/HR2_ArenaDystopia";
constexpr const char* kDefaultArenaCutscene = "Lighting/Scripts/HR2_ArenaCompound.ctsn";
constexpr const char* kDefaultBattleMusic = "Music/BattleArena/BattleLoop";
constexpr const char* kDefaultArenaAudio = "Audio/Environments/BattleArena.AEnv";
constexpr u32 kArenaPriority = 3;

// The arena level's handle from the request on; the clump "BattleArena" keeps the level's rows
// wanted from the request to the unload, and the load holds the level until the unload.
RsHandle s_arenaHandle;
ClumpRef* s_arenaClump = nullptr;
bool s_arenaHeld = false;
// The environment manager's ambient-music switch as the arena's music found it.
bool s_ambientMusicSaved = false;
bool s_savedAmbientMusic = true;
// The music set of the battle (looked up by the load; the presentation starts it).
u32 s_battleMusic = RsHandle::kNone;
// The arena's climate and audio environment while it is loaded.
EnvironmentSlot s_climateSlot;
EnvironmentSlot s_audioSlot;

RsTypeDescriptor* ArenaLevelType()
{
    return &Rs_BuiltinType(RsBuiltinType::LevelData);
}

// The arena's ambient cutscene while it plays.
HeldCutscene s_arenaCutsceneHeld;

// Starts the ambient cutscene of that handle word in the battle world, unskippable.
void StartArenaCutscene(u32 handleWord)
{
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager == nullptr || s_arenaCutsceneHeld.Get() != nullptr || !RsHandle(handleWord).IsValid())
        return;
    CutsceneRef* ref = manager->CreateCutsceneRef(handleWord, true);
    if (ref == nullptr)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "battle arena: the ambient cutscene did not load");
        return;
    }
    ref->instance->worldIndex = 3;
    ref->instance->skippable = false;
    ref->instance->Unskippable = true;
    s_arenaCutsceneHeld.Start(ref);
}

u32 CutsceneWord(const char* path)
{
    return Battle::ResourceWordByName(path, typeid(Cutscene));
}

// The arena level's climate and audio environment (else the arena default) go over the level's,
// as world 3's; a missing one pushes nothing.
void PushArenaEnvironment(const LevelData* level)
{
    EnvironmentManager* environment = EnvironmentManager::Get();
    if (environment == nullptr)
        return;
    environment->SetWorldIndex(3);
    if (level != nullptr && level->Climate_.IsValid())
        environment->PushClimate(s_climateSlot, level->Climate_.GetWord(), 1.0f);
    u32 audio = RsHandle::kNone;
    if (level != nullptr && level->DefaultAudioEnvironment.IsValid())
        audio = level->DefaultAudioEnvironment.GetWord();
    else if (Rs_InstanceMgr::Get() != nullptr)
        audio = RsHandleWord::FromName(kDefaultArenaAudio, &Rs_BuiltinType(RsBuiltinType::AudioEnvironment));
    if (!RsHandle(audio).IsValid())
        return;
    environment->PushAudioEnvironment(s_audioSlot, audio, 1.0f);
    // The arena's own music plays instead of the ambient music, as the battle's music.
    const AudioEnvironment* loaded = AudioEnvironment::GetLoaded(RsRef<AudioEnvironment>(RsHandle(audio)));
    AudioEnvironmentStack* sounds = environment->GetAudioEnvironmentStack();
    if (loaded == nullptr || sounds == nullptr)
        return;
    if (!s_ambientMusicSaved)
        s_savedAmbientMusic = sounds->IsAmbientMusicEnabled();
    s_ambientMusicSaved = true;
    sounds->SetAmbientMusicEnabled(false);
    sounds->UpdateAmbientMusic();
    if (loaded->AmbientMusic.IsValid())
    {
        Music::SetCurrent(loaded->AmbientMusic, false, false);
        s_battleMusic = loaded->AmbientMusic.GetWord();
    }
}

// The ambient-music switch as the arena found it, and the ambient music it asks for.
void RestoreAmbientMusic()
{
    EnvironmentManager* environment = EnvironmentManager::Get();
    AudioEnvironmentStack* sounds = environment != nullptr ? environment->GetAudioEnvironmentStack() : nullptr;
    if (!s_ambientMusicSaved || sounds == nullptr)
        return;
    s_ambientMusicSaved = false;
    sounds->SetAmbientMusicEnabled(s_savedAmbientMusic);
    sounds->UpdateAmbientMusic();
}

void RemoveArenaEnvironment()
{
    if (EnvironmentManager* environment = EnvironmentManager::Get())
    {
        environment->SetWorldIndex(0);
        environment->RemoveClimate(s_climateSlot);
        environment->RemoveAudioEnvironment(s_audioSlot);
    }
}

// The arena's static content: its tile's effects, lights, sounds, static meshes and entities and the
// navigation entities of the level's global objects, made in the battle world under the scope
// "Cindermill" while the arena is loaded; the tile is one of the battle world's terrain tiles of
// the scene graph, which the static meshes attach to.
constexpr s32 kArenaWorld = 3;
const u32 kArenaTileId[2] = {0, 0};
static_assert(sizeof(TileData) == TerrainTileEntry::kDescriptionSize, "a tile entry describes a tile by its data");
ObjectScope* s_arenaScope = nullptr;
bool s_arenaTileInScene = false;

void CreateGlobalNavigationEntities(const LevelData& level, Domain* domain)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!level.GlobalObjects.IsValid() || rows == nullptr || domain == nullptr)
        return;
    RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::ObjectData);
    const auto* globals = static_cast<const ObjectData*>(rows->AcquireBlocking(level.GlobalObjects.GetRow(), type));
    if (globals != nullptr && globals->prototypes.Count() != 0)
        Level::CreatePlacedEntities(globals->prototypes, vec3(), domain, kArenaWorld, nullptr);
    rows->Release(level.GlobalObjects.GetRow(), type);
}

void CreateArenaContent(const LevelData& level, const TileData& tile)
{
    if (s_arenaScope != nullptr)
        return;
    // The tile goes first, so that the static meshes queued after it find it.
    if (SceneGraph* graph = SceneGraph::Get())
    {
        const vec3 corner(level.OriginOffset.x, 0.0f, level.OriginOffset.y);
        graph->AddTerrainTile(corner, kArenaTileId, reinterpret_cast<const u8*>(&tile), kArenaWorld);
        s_arenaTileInScene = true;
    }
    if (!tile.PlacedObjects.IsValid())
        return;
    s_arenaScope = new ObjectScope(tile.PlacedObjects);
    s_arenaScope->SetName("Cindermill");
    s_arenaScope->SetWorldIndex(kArenaWorld);
    s_arenaScope->SetTileCoord(s32(kArenaTileId[0]), s32(kArenaTileId[1]));
    if (s_arenaScope->GetObjectData() == nullptr)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "battle arena: its tile's object data did not load");
        return;
    }
    (void)s_arenaScope->CreateVisualObjects();
    (void)s_arenaScope->CreateEntities();
    CreateGlobalNavigationEntities(level, s_arenaScope->GetDomain());
}

void RemoveArenaContent()
{
    // The scope takes its static meshes off the tile, then the tile leaves the scene.
    delete s_arenaScope;
    s_arenaScope = nullptr;
    if (SceneGraph* graph = SceneGraph::Get(); graph != nullptr && s_arenaTileInScene)
        graph->RemoveTerrainTile(kArenaTileId, kArenaWorld);
    s_arenaTileInScene = false;
}
} // namespace

bool Battle::SetArenaLevelName(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    if (!RsHandle(RsHandleWord::FromName(name, ArenaLevelType())).IsValid())
        return false;
    s_arenaLevel.Assign(name);
    return true;
}

bool Battle::SetArenaCutsceneName(const char* path)
{
    if (path == nullptr || !RsHandle(CutsceneWord(path)).IsValid())
        return false;
    s_arenaCutscene.Assign(path);
    return true;
}

bool Battle::IsArenaCutscenePlaying()
{
    return s_arenaCutsceneHeld.Get() != nullptr;
}

void Battle::TriggerBattleStamp(s32 member)
{
    if (member >= 0 && member < kPartySlots && s_record.arenaLoaded)
        s_record.battleStamps.Add(member);
}

void Battle::SetWorldPresence(s32 world, bool present)
{
    if (SceneGraph* graph = SceneGraph::Get(); graph != nullptr && world >= 0 && world < 4)
        graph->Options().renderLayers[world] = present ? 1 : 0;
    Audio::SetOwnerMuted(world, !present);
}

bool Battle::RequestArena()
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (s_arenaLevel.IsEmpty())
    {
        s_arenaLevel.Assign(kDefaultArenaLevel);
        if (s_arenaCutscene.IsEmpty())
            s_arenaCutscene.Assign(kDefaultArenaCutscene);
    }
    if (rows == nullptr)
        return false;
    if (s_arenaClump == nullptr)
    {
        s_arenaHandle = RsHandle(RsHandleWord::FromName(s_arenaLevel.CStr(), ArenaLevelType()));
        if (!s_arenaHandle.IsValid())
            return false;
        s_arenaClump = ClumpRef::InitNamed("BattleArena");
        (void)s_arenaClump->AddResource(s_arenaHandle.GetWord());
        (void)s_arenaClump->AddRef(1);
        s_arenaClump->Load(kArenaPriority);
    }
    return s_arenaClump->AllLoaded();
}

const ClumpRef* Battle::GetArenaClump()
{
    return s_arenaClump;
}

void Battle::LoadArena()
{
    (void)RequestArena();
    SetWorldPresence(0, false);
    SetWorldPresence(1, false);
    SetWorldPresence(3, true);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const LevelData* level = nullptr;
    if (s_arenaClump != nullptr && rows != nullptr && !s_arenaHeld)
    {
        level = static_cast<const LevelData*>(rows->AcquireBlocking(s_arenaHandle.GetRow(), ArenaLevelType()));
        s_arenaHeld = true;
    }
    PushArenaEnvironment(level);
    // An arena without level data or without its (0, 0) tile has no static content; the battle
    // is fought at the markers' default places.
    const RsRef<TileData>* tile = level != nullptr ? level->Tiles.Find(LevelData::TileKey{0, 0}) : nullptr;
    if (tile != nullptr && rows != nullptr && tile->IsValid())
    {
        RsTypeDescriptor* tileType = &Rs_BuiltinType(RsBuiltinType::TileData);
        const auto* data = static_cast<const TileData*>(rows->AcquireBlocking(tile->GetRow(), tileType));
        if (data != nullptr)
            CreateArenaContent(*level, *data);
        rows->Release(tile->GetRow(), tileType);
    }
    else
        Log::Get().Printf(kLogGame, kLogWarning, "battle arena \"%s\": no level data or no tile at (0, 0)",
                          s_arenaLevel.CStr());
    // The level's own ambient cutscene, else the arena's.
    StartArenaCutscene(level != nullptr && level->Cutscene_.IsValid() ? level->Cutscene_.GetWord()
                                                                      : CutsceneWord(s_arenaCutscene.CStr()));
    if (!RsHandle(s_battleMusic).IsValid() && rows != nullptr)
        s_battleMusic = RsHandleWord::FromName(kDefaultBattleMusic, &Rs_BuiltinType(RsBuiltinType::MusicSet));
    s_record.arenaLoaded = true;
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: battle arena \"%s\" loaded into world 3", s_arenaLevel.CStr());
}

u32 Battle::GetBattleMusic()
{
    return s_battleMusic;
}

void Battle::UnloadArena()
{
    if (!s_record.arenaLoaded)
        return;
    ClearPresentation();
    s_arenaCutsceneHeld.Stop();
    RemoveArenaContent();
    RemoveArenaEnvironment();
    SimulationManager* manager = SimulationManager::Get();
    if (SimWorld* world = manager != nullptr ? manager->GetWorld(3) : nullptr)
        world->KillAllNamedEntities();
    SetWorldPresence(0, true);
    SetWorldPresence(1, true);
    SetWorldPresence(3, false);
    // The battle's music stops with the arena; music a script chose meanwhile plays on.
    if (RsHandle(s_battleMusic).IsValid() && Music::GetCurrent() == s_battleMusic)
        Music::SetCurrent(0, false, false);
    RestoreAmbientMusic();
    if (s_arenaHeld)
        if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
            rows->Release(s_arenaHandle.GetRow(), ArenaLevelType());
    s_arenaHeld = false;
    if (s_arenaClump != nullptr)
        s_arenaClump->Destroy();
    s_arenaClump = nullptr;
    s_record.arenaLoaded = false;
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: battle arena unloaded; worlds 0 and 1 drawn and heard");
}
