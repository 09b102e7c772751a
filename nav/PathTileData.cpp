/*
 * Turns a path-tile stream into a PathTileData object and back, and registers the type and its
 * attributes with the resource and reflection systems. Load reads the header and navigation data
 * through PathTileContainer, then turns the two names in the header into resource references;
 * WriteStream sends the header and navigation data back through the same container code. The names
 * in the header, not the references, are what gets written, so changing a reference alone does not
 * change the stream.
 */
#include "nav/PathTileData.h"

#include "core/Log.h"
#include "nav/PathTileNavData.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "world/BinaryCursor.h"
#include "world/BinaryRsManager.h"
#include "world/WorldAttributes.h"

#include <cstddef>

namespace
{
RsHandle PathTileReference(const char* name, RsBuiltinType type)
{
    // Names resolve only while the resource system runs.
    if (name[0] == '\0' || Rs_InstanceMgr::Get() == nullptr)
        return RsHandle();
    return RsHandle(RsHandleWord::FromName(name, &Rs_BuiltinType(type)));
}

BinaryRsManager<PathTileData> s_pathTileManager;
} // namespace

// A tile built without Load holds -1 in each value, where a bare PathTileHeader holds 0. Load does
// not keep the -1, because PathTileContainer::Read resets the header first.
PathTileData::PathTileData()
{
    for (float& value : header.values)
        value = -1.0f;
}

// Defined here, where PathTileNavData is complete, because the unique_ptr member needs the full
// type to delete it.
PathTileData::~PathTileData() = default;

PathTileData* PathTileData::Load(const u8* data, size_t size, const char* fileName)
{
    BinaryReadCursor in(data, size, false);
    auto* tile = new PathTileData();
    tile->navigation = PathTileContainer::Read(in, tile->header);
    if (tile->navigation == nullptr)
    {
        Log::Get().Printf(kLogAlways, kLogError, "Path tile \"%s\" cannot be read", fileName);
        delete tile;
        return nullptr;
    }
    tile->terrainShape =
        RsRef<CollisionShapeBundle>(PathTileReference(tile->header.terrainShape, RsBuiltinType::CollisionShape));
    tile->heightField = RsRef<Heightfield>(PathTileReference(tile->header.heightField, RsBuiltinType::Heightfield));
    return tile;
}

void PathTileData::WriteStream(Array<u8>& out) const
{
    if (navigation == nullptr)
        return;
    BinaryWriteCursor cursor(out, false);
    PathTileContainer::Write(cursor, header, *navigation);
}

void PathTileData::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::PathTileData);
    descriptor.manager = &s_pathTileManager;
    RsHandleWord::BindHandleTypes<PathTileData>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
}

void PathTileData::DeclareAttributes(AttributeArray& list)
{
    // The TileCoord attribute below starts at tileX and spans both integers, so tileZ must follow
    // with no gap.
    static_assert(offsetof(PathTileHeader, tileZ) == offsetof(PathTileHeader, tileX) + sizeof(s32),
                  "the tile coordinate is read as one pair");
    AddWorldAttribute<u32>(list, "UniqueID", QUILL_MEMBER_POSITION(PathTileData, header.uniqueId));
    AddWorldAttribute<Pair<s32>>(list, "TileCoord", QUILL_MEMBER_POSITION(PathTileData, header.tileX));
    AddWorldAttribute<bool>(list, "InteriorTile", QUILL_MEMBER_POSITION(PathTileData, header.interior));
// The attribute takes its name from the member, so renaming a member renames the attribute too.
#define QUILL_PATH_TILE_REF(type, field)                                                                              \
    AddWorldAttribute<type>(list, #field, QUILL_MEMBER_POSITION(PathTileData, field))->ClearFlags(kAttrWritten)
    QUILL_PATH_TILE_REF(RsRef<TileData>, NTile);
    QUILL_PATH_TILE_REF(RsRef<TileData>, NETile);
    QUILL_PATH_TILE_REF(RsRef<TileData>, NWTile);
    QUILL_PATH_TILE_REF(RsRef<TileData>, ETile);
    QUILL_PATH_TILE_REF(RsRef<TileData>, WTile);
    QUILL_PATH_TILE_REF(RsRef<TileData>, STile);
    QUILL_PATH_TILE_REF(RsRef<TileData>, SETile);
    QUILL_PATH_TILE_REF(RsRef<TileData>, SWTile);
    QUILL_PATH_TILE_REF(RsRef<TileData>, CenterTile);
    QUILL_PATH_TILE_REF(RsRef<ObjectData>, GlobalObjects);
#undef QUILL_PATH_TILE_REF
}
QUILL_RECORD_DEFINE(PathTileData, &PathTileData::DeclareAttributes)
