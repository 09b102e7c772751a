#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "reflection/Pair.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "world/TileData.h"

class Climate;
struct QuadTileData;
class NavigationSystemGraph;
class AudioEnvironment;
class OceanData;
class Cutscene;

enum TerrainTilingType : s32
{
    kTTT_None = 0,
    kTTT_RecenterOrigin = 1,
};

// One level: how its ground is cut into tiles and which tile data lies at each coordinate, the
// streaming windows, its global and pod-scope objects, its environment resources and a few world
// constants. After reading it gathers a copy of every tile's data into the aggregate tables, so a
// written level keeps only those and reads back as cached.
class LevelData final : public RTTIObject
{
    QUILL_RTTI(LevelData)
public:
    using TileKey = Pair<s32>;
    using TileRefTable = HashTable<TileKey, RsRef<TileData>>;
    using TileValueTable = HashTable<TileKey, TileData>;
    using ObjectSetTable = HashTable<Name, RsRef<ObjectData>>;

    // How the level reaches its tiles' and objects' resources while it gathers them: each answers
    // the loaded resource (waiting for it) or null. Installed by the level system at start-up;
    // without them no tile loads and only the ranges are gathered.
    struct Loaders
    {
        const TileData* (*tileData)(RsHandle handle) = nullptr;
        const ObjectData* (*objectData)(RsHandle handle) = nullptr;
    };
    static void SetLoaders(const Loaders& loaders);
    // Loaders that request the resources at priority 1000 and wait for them.
    static Loaders ResourceLoaders();

    LevelData();

    RsRef<Climate> Climate_;
    Array<RsRef<QuadTileData>> QuadTileLevel0;
    Array<RsRef<QuadTileData>> QuadTileLevel1;
    Array<RsRef<QuadTileData>> QuadTileLevel2;
    Array<RsRef<QuadTileData>> QuadTileLevel3;
    RsRef<NavigationSystemGraph> NavigationSystemGraph_;
    RsRef<AudioEnvironment> DefaultAudioEnvironment;
    RsRef<OceanData> Ocean;
    RsRef<Cutscene> Cutscene_;
    TileRefTable Tiles;
    HashTable<Name, TileRefTable> OverrideTiles;
    TileRefTable DefaultTiles;
    TerrainTilingType Tiling = kTTT_None;
    s32 ActiveWindowSize = 0;
    s32 VisualWindowSize = 0;
    s32 PrecacheWindowSize = 0;
    u32 MaxNumPlayers = 2;
    u32 MaxNumFactions = 2;
    TileValueTable AggregateTiles;
    HashTable<Name, TileValueTable> AggregateOverrideTiles;
    Range<s32> XRange{0, 0};
    Range<s32> ZRange{0, 0};
    float TerrainHeightOffset = 0.0f;
    vec3 Scale{1.0f, 1.0f, 1.0f};
    vec2 TileSize{1.0f, 1.0f};
    vec2 OriginOffset{0.0f, 0.0f};
    float WaterPlaneHeight = -100.0f;
    float MaxFlyHeight = 0.0f;
    RsRef<ObjectData> GlobalObjects;
    ObjectSetTable WorldStateGlobalObjects;
    HashTable<Name, ObjectSetTable> PodScopes;
    bool WasCached = false;

    // Gathers the tiles unless the data was cached.
    void ReadExtra(InputDataStream& stream) override;
    // The object set of a pod scope in a game state (the empty state is "Base"); a state without
    // its own set falls back to the base one; none for an unknown scope.
    RsRef<ObjectData> GetPodScope(const Name& scope, const Name& gameState) const;

    // Every gathered tile value: the base tiles first, then each game state's override tiles
    // (states without tiles passed over).
    class TileIterator
    {
    public:
        explicit TileIterator(const LevelData& level);
        bool IsDone() const { return m_state == kFinished; }
        void Next();
        // The empty name for base tiles.
        const Name& GetGameState() const { return m_gameState; }
        const TileValueTable& GetTable() const { return *m_table; }
        const TileKey& GetKey() const { return m_entry->key; }
        const TileData& GetTileData() const { return m_entry->value; }

    private:
        enum State : s32
        {
            kStart = 0,
            kBase = 1,
            kOverride = 2,
            kFinished = -1,
        };
        void NextOverrideState();

        const LevelData* m_level;
        Name m_gameState;
        const TileValueTable* m_table;
        TileValueTable::Iterator m_entry;
        HashTable<Name, TileValueTable>::Iterator m_override;
        State m_state = kStart;
    };

    static void DeclareAttributes(AttributeArray& list);
    // Enumeration names and the "LevelData" and "TileData" resource types, before the resource
    // system starts (again after each restart). Installs the resource loaders.
    static void RegisterResourceType();

private:
    void GatherTiles();
    void WidenRanges(const TileKey& key);
};
