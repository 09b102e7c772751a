/*
 * Connects the engine's services to the game layer by handing them function addresses and two
 * small adapter objects. RegisterGameRulesHooks installs these, and UnregisterGameRulesHooks is
 * its counterpart at the end. The adapters hold no state: each call looks up the current level or
 * rules again, so a pointer installed once keeps following the game as levels and sessions change.
 * Without a level or rules, they answer with null, zero, false, -1 or a default vector, which
 * callers have to expect.
 */
#include "programs/ProgramGameHooks.h"

#include "app/AppLayers.h"
#include "app/DebugConsole.h"
#include "app/QuillApp.h"
#include "core/Random.h"
#include "effects/Effect.h"
#include "effects/particles/ParticleManager.h"
#include "game/battle/BattleRegistration.h"
#include "game/characters/CharacterRegistration.h"
#include "game/characters/AvoidanceAgents.h"
#include "game/characters/CharacterVoiceGame.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/profile/ProfileSaves.h"
#include "game/rules/EnvironmentManager.h"
#include "game/rules/EnvironmentWind.h"
#include "game/rules/GameEnums.h"
#include "game/rules/GameRules.h"
#include "game/rules/QuillRules.h"
#include "game/rules/ScreenSettings.h"
#include "input/camera/CameraManager.h"
#include "physics/PhysicsWorld.h"
#include "programs/ProgramGameTypes.h"
#include "programs/ProgramHud.h"
#include "programs/ProgramVoiceVolumes.h"
#include "render/SceneGraph.h"
#include "world/EffectManager.h"
#include "world/Level.h"
#include "world/LevelTileManager.h"
#include "world/TerrainTile.h"

namespace
{
// The main world's streamed tiles, for the particles' height field table: none until the level's
// window has a centre tile.
class LevelParticleTerrainGrid final : public ParticleTerrainGrid
{
public:
    // The centre column alone decides whether there is a window, so kNoTile there is enough to
    // answer false. The caller's column and row are then left unwritten.
    bool GetCentre(s32& column, s32& row) const override
    {
        const LevelTileManager* tiles = Tiles();
        if (tiles == nullptr || tiles->GetTiles().GetCentreColumn() == TileManager::kNoTile)
            return false;
        column = tiles->GetTiles().GetCentreColumn();
        row = tiles->GetTiles().GetCentreRow();
        return true;
    }
    s32 GetRadius() const override
    {
        const LevelTileManager* tiles = Tiles();
        return tiles != nullptr ? tiles->GetTiles().GetActiveRadius() : 0;
    }
    // i and j are a place in the tile grid, while the tile's own column and row come from the
    // record found there. Both ways to fail, no record at that place or no terrain for the record,
    // return before the first write, so the caller never receives a half filled tile.
    bool GetTile(s32 i, s32 j, ParticleTerrainTile& tile) const override
    {
        const LevelTileManager* tiles = Tiles();
        const TileRecord* record = tiles != nullptr ? tiles->GetTiles().GetGridRecord(i, j) : nullptr;
        if (record == nullptr)
            return false;
        // A record can only have come from a tile manager, so tiles is known to be non-null from
        // here on.
        const TerrainTile* terrain = tiles->FindTerrain(record->column, record->row);
        if (terrain == nullptr)
            return false;
        tile.column = record->column;
        tile.row = record->row;
        tile.value = terrain->GetMaxHeight();
        tile.centre = terrain->GetPosition();
        tile.sizeX = tiles->GetTiles().GetExtent().x;
        tile.sizeZ = tiles->GetTiles().GetExtent().z;
        tile.spacingX = terrain->GetCellSizeX();
        tile.spacingZ = terrain->GetCellSizeZ();
        tile.heightfield = terrain->GetShape();
        return true;
    }
    vec3 GetOrigin() const override
    {
        const LevelTileManager* tiles = Tiles();
        return tiles != nullptr ? tiles->GetTiles().GetTileOrigin() : vec3();
    }
    // One number has to serve for the whole tile, and it is the x extent; GetTile gives x and z
    // separately.
    float GetTileSize() const override
    {
        const LevelTileManager* tiles = Tiles();
        return tiles != nullptr ? tiles->GetTiles().GetExtent().x : 0.0f;
    }

private:
    // Null stands both for no current level and for a level without a tile manager, so the callers
    // need only one test.
    static const LevelTileManager* Tiles()
    {
        const Level* level = Level::GetCurrent();
        return level != nullptr ? level->GetTileManager() : nullptr;
    }
};
// CreateEnvironment gives the particle manager this object's address, so it has static storage and
// outlives any single level.
LevelParticleTerrainGrid s_particleTerrainGrid;

// The record's values go in first and act as defaults: if it holds a width of 1280 and Read does
// not change the width, 1280 comes back. When Read fails, the record is not touched at all.
bool ReadDisplaySettings(DisplaySettingsRecord& record)
{
    ScreenSettings settings;
    settings.fullscreen = record.fullscreen;
    settings.width = record.width;
    settings.height = record.height;
    settings.refreshRate = record.refreshRate;
    settings.vsync = record.vsync;
    if (!settings.Read())
        return false;
    record.fullscreen = settings.fullscreen;
    record.width = settings.width;
    record.height = settings.height;
    record.refreshRate = settings.refreshRate;
    record.vsync = settings.vsync;
    return true;
}

void WriteDisplaySettings(const DisplaySettingsRecord& record)
{
    ScreenSettings settings;
    settings.fullscreen = record.fullscreen;
    settings.width = record.width;
    settings.height = record.height;
    settings.refreshRate = record.refreshRate;
    settings.vsync = record.vsync;
    settings.Write();
}

// The worker pool is requested before the particle manager is initialized, and the terrain grid is
// attached last, because it needs an existing manager. Without a scene graph the pool step is
// skipped and the rest still runs.
void CreateEnvironment()
{
    (void)EnvironmentManager::Create();
    EffectManager::Create();
    // The particles' work runs on the scene graph's workers, made here before the render thread starts.
    if (SceneGraph* graph = SceneGraph::Get())
        (void)graph->RenderPool();
    ParticleManager::Initialize(nullptr, 0, GetGeneralRandomGenerator());
    if (ParticleManager* particles = ParticleManager::Get())
        particles->SetTerrainGrid(&s_particleTerrainGrid);
}

// The camera functions' players: the current player for a missing or negative index, else the
// rules' player in that slot.
Entity* RulesPlayer(s32 index)
{
    // Index -1 takes this branch and works even without rules, while 0 or 2 asks the rules for
    // that slot.
    if (index < 0)
        return Debug::GetCurrentPlayerEntity();
    GameRules* rules = GameRules::GetCurrent();
    return rules != nullptr ? rules->GetPlayerEntity(index) : nullptr;
}
// The tile streaming focus: the local player of the current game.
Entity* LocalRulesPlayer()
{
    GameRules* rules = GameRules::GetCurrent();
    return rules != nullptr ? rules->GetLocalPlayer() : nullptr;
}
// The current game's players for the console's commands.
class ConsolePlayers final : public DebugConsolePlayers
{
public:
    Entity* GetLocalPlayer() const override { return LocalRulesPlayer(); }
    u32 GetPlayerCount() const override
    {
        const GameRules* rules = GameRules::GetCurrent();
        return rules != nullptr ? rules->GetPlayerSlotCount() : 0;
    }
    Entity* GetPlayerEntity(u32 index) const override
    {
        GameRules* rules = GameRules::GetCurrent();
        // The range is checked while the index is still unsigned, before the cast: with 4 slots, 3
        // is looked up and 4 gives null.
        return rules != nullptr && index < rules->GetPlayerSlotCount() ? rules->GetPlayerEntity(s32(index)) : nullptr;
    }
    s32 GetLocalPlayerIndex() const override
    {
        const GameRules* rules = GameRules::GetCurrent();
        return rules != nullptr ? rules->GetLocalPlayerIndex() : -1;
    }
};
} // namespace

// The profile is read at each call, so newly applied options take effect without registering
// again. On false, out keeps what the caller had in it.
bool ActiveProfileEffectOptions(EffectOptions& out)
{
    const ProfileSaves* profile = ProfileSaves::GetActive();
    if (profile == nullptr)
        return false;
    const GameOptions& options = profile->GetAppliedOptions();
    out.gore = options.Gore;
    out.maxEffectLevel = s32(options.MaxEffectLevel);
    return true;
}

void RegisterGameRulesHooks()
{
    // DebugConsole is given a pointer to this object, so it must be static; a plain local would be
    // gone when the function returns.
    static ConsolePlayers s_consolePlayers;
    DebugConsole::SetPlayers(&s_consolePlayers);
    QuillGameHooks hooks;
    hooks.readDisplaySettings = &ReadDisplaySettings;
    hooks.writeDisplaySettings = &WriteDisplaySettings;
    hooks.createEnvironment = &CreateEnvironment;
    QuillApp::SetGameHooks(hooks);
    // The demo data's player prototype.
    QuillRules::SetPlayerPrototype("QuillPlayer");
    // A spawned player gets its chase camera from its controller.
    GameRules::SetPlayerSpawnedHook(&CoControllerQuillPlayer::OnPlayerSpawned);
    CameraManager::SetPlayerLookup(&RulesPlayer);
    PhysicsWorld::SetPlayerLocator(&LocalRulesPlayer);
    CharacterVoiceGame::Register();
    ProgramVoiceVolumes::Register();
    GameEnumSources enums;
    enums.combatStates = &BattleRegistration::RegisterCombatStates;
    enums.combatTables = &BattleRegistration::RegisterCombatTables;
    enums.encounterAttributes = &BattleRegistration::RegisterEncounterAttributes;
    // Only the address of RegisterGameTypes is passed on; the function is not called at this
    // point.
    enums.gameTypes = &RegisterGameTypes;
    enums.battleTables = &BattleRegistration::RegisterBattleTables;
    enums.characterTables = &CharacterRegistration::RegisterEnumTables;
    SetGameEnumSources(enums);
    AppLayers::Get().AddTypeRegistration(&QuillRules::RegisterTypes);
    QuillRules::RegisterScriptFunctions();
    AvoidanceAgents::Register();
    EnvironmentWind::Register();
    RegisterGameHud();
    SetEffectOptionsSource(&ActiveProfileEffectOptions);
}

void UnregisterGameRulesHooks()
{
    // Passing null takes back a plain function pointer, as for the effect options here and the
    // player locator below; the other services have their own unregister calls.
    SetEffectOptionsSource(nullptr);
    AvoidanceAgents::Unregister();
    EnvironmentWind::Unregister();
    PhysicsWorld::SetPlayerLocator(nullptr);
    UnregisterGameHud();
}
