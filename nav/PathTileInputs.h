#pragma once

#include "core/Vector.h"
#include "reflection/Pair.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class CollisionShapeBundle;
class ObjectData;
class Texture;
struct Heightfield;

// The terrain references of one tile as the path-tile build reads them.
struct TileDataLite : Object
{
    QUILL_RECORD(TileDataLite)
public:
    RsRef<CollisionShapeBundle> TerrainShape;
    RsRef<Heightfield> Heightfield_;
    RsRef<Texture> PaintedPathValidity;

    static void DeclareAttributes(AttributeArray& list);
};

// Everything the path-tile build of one tile reads: the tile, its eight neighbours, its objects
// and its water. Read, held and written as data: the program builds no path tile.
struct PathInput : Object
{
    QUILL_RECORD(PathInput)
public:
    bool InteriorTile = false;
    vec3 Scale{0.0f, 0.0f, 0.0f};
    Pair<s32> TileCoord;
    float WaterPlaneHeight = 0.0f;
    RsRef<ObjectData> PathObjects;
    TileDataLite CenterTile;
    TileDataLite NTile, NETile, NWTile, ETile, WTile, STile, SETile, SWTile;

    static void DeclareAttributes(AttributeArray& list);
};
