#pragma once

#include "core/Array.h"
#include "nav/PathTileContainer.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

#include <memory>

class CollisionShapeBundle;
class ObjectData;
class PathTileNavData;
struct Heightfield;
struct TileData;

// A tile's path tile as the resource system holds it: the stored header, the terrain references
// it names and the navigation data read from its chunks (owned). Reflected for its identity: the
// tile references it keeps for the path-tile build are never written.
class PathTileData : public Object
{
    QUILL_RECORD(PathTileData)
public:
    PathTileData();
    ~PathTileData();
    PathTileData(const PathTileData&) = delete;
    PathTileData& operator=(const PathTileData&) = delete;

    // Null, logging the file, when the stream is refused (nothing read is kept).
    static PathTileData* Load(const u8* data, size_t size, const char* fileName);
    // The stream the loader reads (nothing without navigation data).
    void WriteStream(Array<u8>& out) const;

    PathTileHeader header;
    RsRef<CollisionShapeBundle> terrainShape;
    RsRef<Heightfield> heightField;
    std::unique_ptr<PathTileNavData> navigation;
    RsRef<TileData> NTile, NETile, NWTile, ETile, WTile, STile, SETile, SWTile;
    RsRef<TileData> CenterTile;
    RsRef<ObjectData> GlobalObjects;

    static void DeclareAttributes(AttributeArray& list);

    // The "PathTileData" resource type, before the resource system starts.
    static void RegisterResourceType();
};
