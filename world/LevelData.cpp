/*
 * Binds a level's stored fields to members and flattens its tiles for use. Once a level has been
 * read, ReadExtra turns the tables of tile references into tables of tile values, with the index
 * ranges that cover them, unless the data already came with them. Tiles are reached through
 * file-wide loaders, which RegisterResourceType installs; they must be in place before such a
 * level is read, or no tile values are gathered. TileIterator walks the base tiles and then the
 * overrides of each game state, and GetPodScope chooses an object set by state.
 */
#include "world/LevelData.h"

#include "core/Enum.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "world/ObjectData.h"
#include "world/WorldAttributes.h"

#include <climits>

namespace
{
LevelData::Loaders s_levelLoaders;

// The loaded data of a tile, or null.
const TileData* ReachLevelTile(RsHandle handle)
{
    return s_levelLoaders.tileData ? s_levelLoaders.tileData(handle) : nullptr;
}
} // namespace

namespace
{
// Null for an invalid handle or without an instance manager. The result carries no type, so the
// caller must cast it to the class that belongs to the `type` it passed.
void* RequestLevelResource(RsHandle handle, RsBuiltinType type)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!handle.IsValid() || rows == nullptr)
        return nullptr;
    return rows->Request(handle.GetRow(), &Rs_BuiltinType(type), 1000, false, true, false);
}

const TileData* RequestLevelTile(RsHandle handle)
{
    return static_cast<const TileData*>(RequestLevelResource(handle, RsBuiltinType::TileData));
}

const ObjectData* RequestLevelObjects(RsHandle handle)
{
    return static_cast<const ObjectData*>(RequestLevelResource(handle, RsBuiltinType::ObjectData));
}
} // namespace

LevelData::Loaders LevelData::ResourceLoaders()
{
    Loaders loaders;
    loaders.tileData = &RequestLevelTile;
    loaders.objectData = &RequestLevelObjects;
    return loaders;
}

void LevelData::SetLoaders(const Loaders& loaders)
{
    s_levelLoaders = loaders;
}

LevelData::LevelData()
{
    AggregateTiles.Resize(512);
    AggregateOverrideTiles.Resize(256);
}

#define QUILL_LEVEL_FIELD(Type, text, member) AddWorldAttribute<Type>(list, text, QUILL_MEMBER_POSITION(LevelData, member))

// The aliases are needed because the preprocessor would split a type such as HashTable<Name,
// TileRefTable> at its comma into two macro arguments. The quoted texts name the fields in the
// data and are separate from the member names: Climate_ goes by "Climate".
void LevelData::DeclareAttributes(AttributeArray& list)
{
    using QuadLevel = Array<RsRef<QuadTileData>>;
    using OverrideRefs = HashTable<Name, TileRefTable>;
    using OverrideValues = HashTable<Name, TileValueTable>;
    using PodScopeTable = HashTable<Name, ObjectSetTable>;
    QUILL_LEVEL_FIELD(RsRef<Climate>, "Climate", Climate_);
    QUILL_LEVEL_FIELD(QuadLevel, "QuadTileLevel0", QuadTileLevel0);
    QUILL_LEVEL_FIELD(QuadLevel, "QuadTileLevel1", QuadTileLevel1);
    QUILL_LEVEL_FIELD(QuadLevel, "QuadTileLevel2", QuadTileLevel2);
    QUILL_LEVEL_FIELD(QuadLevel, "QuadTileLevel3", QuadTileLevel3);
    QUILL_LEVEL_FIELD(RsRef<NavigationSystemGraph>, "NavigationSystemGraph", NavigationSystemGraph_);
    QUILL_LEVEL_FIELD(RsRef<AudioEnvironment>, "DefaultAudioEnvironment", DefaultAudioEnvironment);
    QUILL_LEVEL_FIELD(RsRef<OceanData>, "Ocean", Ocean);
    QUILL_LEVEL_FIELD(RsRef<Cutscene>, "Cutscene", Cutscene_);
    // The per-file tables are read only: a written level keeps the aggregates instead.
    QUILL_LEVEL_FIELD(TileRefTable, "Tiles", Tiles)->ClearFlags(kAttrWritten);
    QUILL_LEVEL_FIELD(OverrideRefs, "OverrideTiles", OverrideTiles)->ClearFlags(kAttrWritten);
    QUILL_LEVEL_FIELD(TileRefTable, "DefaultTiles", DefaultTiles);
    QUILL_LEVEL_FIELD(TerrainTilingType, "Tiling", Tiling);
    QUILL_LEVEL_FIELD(s32, "ActiveWindowSize", ActiveWindowSize);
    QUILL_LEVEL_FIELD(s32, "VisualWindowSize", VisualWindowSize);
    QUILL_LEVEL_FIELD(s32, "PrecacheWindowSize", PrecacheWindowSize);
    QUILL_LEVEL_FIELD(u32, "MaxNumPlayers", MaxNumPlayers);
    QUILL_LEVEL_FIELD(u32, "MaxNumFactions", MaxNumFactions);
    QUILL_LEVEL_FIELD(TileValueTable, "AggregateTiles", AggregateTiles);
    QUILL_LEVEL_FIELD(OverrideValues, "AggregateOverrideTiles", AggregateOverrideTiles);
    QUILL_LEVEL_FIELD(Range<s32>, "XRange", XRange);
    QUILL_LEVEL_FIELD(Range<s32>, "ZRange", ZRange);
    QUILL_LEVEL_FIELD(float, "TerrainHeightOffset", TerrainHeightOffset);
    QUILL_LEVEL_FIELD(vec3, "Scale", Scale);
    QUILL_LEVEL_FIELD(vec2, "TileSize", TileSize);
    QUILL_LEVEL_FIELD(vec2, "OriginOffset", OriginOffset);
    QUILL_LEVEL_FIELD(float, "WaterPlaneHeight", WaterPlaneHeight);
    QUILL_LEVEL_FIELD(float, "MaxFlyHeight", MaxFlyHeight);
    QUILL_LEVEL_FIELD(RsRef<ObjectData>, "GlobalObjects", GlobalObjects);
    QUILL_LEVEL_FIELD(ObjectSetTable, "WorldStateGlobalObjects", WorldStateGlobalObjects);
    QUILL_LEVEL_FIELD(PodScopeTable, "PodScopes", PodScopes);
    // When read as true, this tells ReadExtra that the aggregates and ranges came with the level
    // and need no gathering.
    QUILL_LEVEL_FIELD(bool, "WasCached", WasCached);
}
#undef QUILL_LEVEL_FIELD

QUILL_RTTI_DEFINE(LevelData, RTTIObject, MemoryTag::Object, RTTICreate<LevelData>, &LevelData::DeclareAttributes,
                  nullptr)

void LevelData::ReadExtra(InputDataStream& stream)
{
    RTTIObject::ReadExtra(stream);
    if (WasCached)
        return;
    // Here the tile size follows from the scale: a Scale of (2048, 300, 1024) gives a TileSize of
    // (2048, 1024).
    if (Tiling == kTTT_None)
        TileSize = vec2(Scale.x, Scale.z);
    GatherTiles();
    WasCached = true;
}

void LevelData::WidenRanges(const TileKey& key)
{
    // Both ends are tested for each key, since from the inverted start {INT_MAX, INT_MIN} the
    // first key has to set both. Keys (-1, 2) and (3, 0) give x from -1 to 3 and z from 0 to 2.
    XRange.min = key.first < XRange.min ? key.first : XRange.min;
    XRange.max = key.first > XRange.max ? key.first : XRange.max;
    ZRange.min = key.second < ZRange.min ? key.second : ZRange.min;
    ZRange.max = key.second > ZRange.max ? key.second : ZRange.max;
}

void LevelData::GatherTiles()
{
    XRange = {INT_MAX, INT_MIN};
    ZRange = {INT_MAX, INT_MIN};
    bool anyTile = false;

    AggregateTiles.Clear();
    for (const auto& entry : Tiles)
    {
        anyTile = true;
        // Comes before the load test, so a tile whose data cannot be reached still counts in the
        // ranges though it gets no entry.
        WidenRanges(entry.key);
        const TileData* loaded = ReachLevelTile(entry.value);
        if (loaded == nullptr)
            continue;
        // A copy, so that filling in the shape below leaves the loaded tile as it was. The placed
        // objects lend their collision only when the tile has no shape of its own.
        TileData copy = *loaded;
        if (copy.PlacedObjects.IsValid() && !copy.StaticShape.IsValid() && s_levelLoaders.objectData)
        {
            const ObjectData* objects = s_levelLoaders.objectData(copy.PlacedObjects);
            if (objects != nullptr)
                copy.StaticShape = RsRef<CollisionShapeBundle>(objects->collision);
        }
        AggregateTiles.Set(entry.key, copy);
    }

    AggregateOverrideTiles.Clear();
    for (const auto& state : OverrideTiles)
    {
        // Points into the outer table, so it is used only until the next state is inserted. A
        // state whose tiles all fail to load keeps an empty table, which the iterator skips.
        TileValueTable* stored = AggregateOverrideTiles.FindOrInsert(state.key, TileValueTable(MemoryTag::Object));
        for (const auto& entry : state.value)
        {
            anyTile = true;
            WidenRanges(entry.key);
            if (const TileData* loaded = ReachLevelTile(entry.value); loaded != nullptr)
                stored->Set(entry.key, *loaded);
        }
    }

    // Without any tile the reset ranges would be inverted and their width would overflow.
    if (!anyTile)
    {
        XRange = {0, 0};
        ZRange = {0, 0};
    }
}

// Tries the set of the given state, then "Base", then answers an invalid reference. An entry that
// holds an invalid handle counts as missing, so it falls back to "Base" as well.
RsRef<ObjectData> LevelData::GetPodScope(const Name& scope, const Name& gameState) const
{
    const ObjectSetTable* sets = PodScopes.Find(scope);
    if (sets == nullptr)
        return RsRef<ObjectData>();
    static const Name s_base = Name::Intern("Base", Name::KeepText);
    const Name& state = gameState.IsEmpty() ? s_base : gameState;
    if (const RsRef<ObjectData>* set = sets->Find(state); set != nullptr && set->IsValid())
        return *set;
    if (state != s_base)
    {
        if (const RsRef<ObjectData>* base = sets->Find(s_base); base != nullptr && base->IsValid())
            return *base;
    }
    return RsRef<ObjectData>();
}

LevelData::TileIterator::TileIterator(const LevelData& level)
    : m_level(&level), m_table(&level.AggregateTiles), m_entry(level.AggregateTiles.begin()),
      m_override(level.AggregateOverrideTiles.end())
{
    // A negative index marks the end of a table; without base tiles the walk starts at the
    // overrides.
    if (m_entry.Index() >= 0)
    {
        m_state = kBase;
        return;
    }
    m_override = level.AggregateOverrideTiles.begin();
    NextOverrideState();
}

// Settles on the first tile of the table at m_override or, past empty tables, of a later one. It
// does not leave the current table by itself, so Next has to advance m_override first or the same
// table would be walked again.
void LevelData::TileIterator::NextOverrideState()
{
    for (; m_override.Index() >= 0; m_override.Next())
    {
        const TileValueTable& table = m_override->value;
        TileValueTable::Iterator first = table.begin();
        if (first.Index() < 0)
            continue;
        m_gameState = m_override->key;
        m_table = &table;
        m_entry = first;
        m_state = kOverride;
        return;
    }
    m_state = kFinished;
}

// With two base tiles, one empty state and one state with a single tile, the walk gives base,
// base, the override tile, then finished, where further calls change nothing.
void LevelData::TileIterator::Next()
{
    switch (m_state)
    {
    case kBase:
        m_entry.Next();
        if (m_entry.Index() < 0)
        {
            m_override = m_level->AggregateOverrideTiles.begin();
            NextOverrideState();
        }
        break;
    case kOverride:
        m_entry.Next();
        if (m_entry.Index() < 0)
        {
            m_override.Next();
            NextOverrideState();
        }
        break;
    default:
        break;
    }
}

namespace
{
RsObjectManager<LevelData> s_levelDataManager(MemoryTag::Object);
} // namespace

void LevelData::RegisterResourceType()
{
    Enum::AddValue(typeid(TerrainTilingType), "kTTT_None", kTTT_None);
    Enum::AddValue(typeid(TerrainTilingType), "kTTT_RecenterOrigin", kTTT_RecenterOrigin);
    TileData::RegisterResourceType();
    SetLoaders(ResourceLoaders());
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::LevelData);
    // The descriptor holds the manager's address, which is why the manager is a static. Its fields
    // are filled in before it is registered below.
    descriptor.manager = &s_levelDataManager;
    descriptor.instanceSize = u32(sizeof(LevelData));
    RsHandleWord::BindHandleTypes<LevelData>(&descriptor);
    RsHandleWord::BindHandleTypes<ObjectData>(&Rs_BuiltinType(RsBuiltinType::ObjectData));
    Rs_DescriptorRegistry::Register(&descriptor, &LevelData::GetAttributes, &RsWriteObject<LevelData>,
                                    &RsReadObject<LevelData>);
}
