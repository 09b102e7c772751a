#pragma once

#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

struct Heightfield;
class ObjectData;
class CollisionShapeBundle;
class PathTileData;
struct AmbTileData;
struct RndTileData;
class PhysicalSurfaceMap;
class Texture;

// One tile of a level's ground: its scale, centre and column/row, and the resources that make it
// up. The level data keeps a copy of every tile's record so the tile manager needs no tile file.
struct TileData : Object
{
    QUILL_RECORD(TileData)
public:
    vec3 Scale{0.0f, 0.0f, 0.0f};
    vec3 Center{0.0f, 0.0f, 0.0f};
    vec2 Index{0.0f, 0.0f};
    // Height fields of the eight neighbours; read from data, never written.
    RsRef<Heightfield> NCollision;
    RsRef<Heightfield> SCollision;
    RsRef<Heightfield> ECollision;
    RsRef<Heightfield> WCollision;
    RsRef<Heightfield> NWCollision;
    RsRef<Heightfield> NECollision;
    RsRef<Heightfield> SWCollision;
    RsRef<Heightfield> SECollision;
    RsRef<ObjectData> PlacedObjects;
    RsRef<ObjectData> VisualObjects;
    RsRef<CollisionShapeBundle> TerrainShape;
    // The placed objects' collision bundle, filled when the level data gathers its tiles.
    RsRef<CollisionShapeBundle> StaticShape;
    RsRef<PathTileData> PathTileData_;
    RsRef<AmbTileData> AmbTileData_;
    RsRef<RndTileData> RndTileData_;
    RsRef<PhysicalSurfaceMap> PhysicsMaterial;
    RsRef<Heightfield> Heightfield_;
    RsRef<Texture> PaintedPathValidity;

    static void DeclareAttributes(AttributeArray& list);
    // The "TileData" resource type, before the resource system starts.
    static void RegisterResourceType();
};
