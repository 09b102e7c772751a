#pragma once

#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "resources/RsMungeParams.h"
#include "terrain/RndTileData.h"
#include "terrain/TerrainRsManagers.h"

struct Heightfield;
class ObjectData;
class Texture;
struct TileData;

// The text a world tile's render data is converted from: the tile, its height field and those of
// its eight neighbours, the render data east and south of it, its three maps and its layers. Read,
// held and written as data: the program never converts it.
struct RndTileDataTxt : Object
{
    QUILL_RECORD(RndTileDataTxt)
public:
    RsRef<TileData> Tile;
    RsRef<Heightfield> Heightfield_;
    RsRef<RndTileData> EastRndTileData;
    RsRef<RndTileData> SouthRndTileData;
    RsRef<Heightfield> NHeightfield, SHeightfield, EHeightfield, WHeightfield;
    RsRef<Heightfield> NWHeightfield, NEHeightfield, SWHeightfield, SEHeightfield;
    RsRef<Texture> CombinedBlend, Occlusion, Macro;
    Array<TerrainBlendData> TerrainBlends{MemoryTag::Terrain};

    static void DeclareAttributes(AttributeArray& list);
};

// The tile render data converter's parameters: only those every conversion has.
class RndRsManager::MungeParams final : public RsMungeParams
{
    QUILL_RTTI(RndRsManager::MungeParams)
public:
    MungeParams() { Compression = true; }
    static void DeclareAttributes(AttributeArray& list);
};

// The occlusion bake's parameters: its resolution and rays, and the objects of the tile's eight
// neighbours that occlude it. The unnamed fields keep the stored layout; nothing reads them.
class RndRsManager::OccMungeParams : public RsMungeParams
{
    QUILL_RTTI(RndRsManager::OccMungeParams)
public:
    OccMungeParams() { Compression = true; }

    u32 Resolution = 512;
    u32 Rays = 8;
    u32 unnamed0 = 12;
    u32 unnamed1 = 0; // left unset by the original layout: zero here
    u32 unnamed2 = 0;
    u8 unnamedByte = 0;
    bool UseTerrainOccluders = false;
    bool OccludeAllCollision = false;
    float unnamedFloats[2] = {64.0f, 96.0f};
    RsRef<ObjectData> NObjects, WObjects, EObjects, SObjects, NWObjects, NEObjects, SWObjects, SEObjects;

    static void DeclareAttributes(AttributeArray& list);
};

// The occlusion bake's parameters for one tile.
class RndRsManager::OccData final : public RndRsManager::OccMungeParams
{
    QUILL_RTTI(RndRsManager::OccData)
public:
    RsRef<TileData> TileData_;

    static void DeclareAttributes(AttributeArray& list);
};
