/*
 * Declares the stored fields of a tile record by name and member position, and ties the record
 * type to the resource system. RegisterResourceType fills in the built-in descriptor and registers
 * it with the attribute list, the reader and the writer, and both callbacks stream the record
 * through AttributeValue<TileData>. A load comes in through ReadTileDataResource, which makes the
 * record if there is none yet and then fills it.
 */
#include "world/TileData.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsObjectManager.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "world/WorldAttributes.h"

// The text is given apart from the member because the two can differ: "Heightfield" names
// Heightfield_. The macro ends in the pointer AddWorldAttribute returns, so a line can go on to
// clear flags on it.
#define QUILL_TILE_FIELD(Type, text, member) AddWorldAttribute<Type>(list, text, QUILL_MEMBER_POSITION(TileData, member))

void TileData::DeclareAttributes(AttributeArray& list)
{
    QUILL_TILE_FIELD(vec3, "Scale", Scale);
    QUILL_TILE_FIELD(vec2, "Index", Index);
    QUILL_TILE_FIELD(vec3, "Center", Center);
    QUILL_TILE_FIELD(RsRef<PathTileData>, "PathTileData", PathTileData_);
    QUILL_TILE_FIELD(RsRef<AmbTileData>, "AmbTileData", AmbTileData_);
    QUILL_TILE_FIELD(RsRef<RndTileData>, "RndTileData", RndTileData_);
    QUILL_TILE_FIELD(RsRef<ObjectData>, "PlacedObjects", PlacedObjects);
    QUILL_TILE_FIELD(RsRef<ObjectData>, "VisualObjects", VisualObjects);
    QUILL_TILE_FIELD(RsRef<CollisionShapeBundle>, "TerrainShape", TerrainShape);
    QUILL_TILE_FIELD(RsRef<CollisionShapeBundle>, "StaticShape", StaticShape);
    QUILL_TILE_FIELD(RsRef<Heightfield>, "Heightfield", Heightfield_);
    QUILL_TILE_FIELD(RsRef<PhysicalSurfaceMap>, "PhysicsMaterial", PhysicsMaterial)->ClearFlags(0x2);
    // The neighbours' height fields are read but never written.
    QUILL_TILE_FIELD(RsRef<Heightfield>, "NCollision", NCollision)->ClearFlags(kAttrWritten);
    QUILL_TILE_FIELD(RsRef<Heightfield>, "SCollision", SCollision)->ClearFlags(kAttrWritten);
    QUILL_TILE_FIELD(RsRef<Heightfield>, "ECollision", ECollision)->ClearFlags(kAttrWritten);
    QUILL_TILE_FIELD(RsRef<Heightfield>, "WCollision", WCollision)->ClearFlags(kAttrWritten);
    QUILL_TILE_FIELD(RsRef<Heightfield>, "NWCollision", NWCollision)->ClearFlags(kAttrWritten);
    QUILL_TILE_FIELD(RsRef<Heightfield>, "NECollision", NECollision)->ClearFlags(kAttrWritten);
    QUILL_TILE_FIELD(RsRef<Heightfield>, "SWCollision", SWCollision)->ClearFlags(kAttrWritten);
    QUILL_TILE_FIELD(RsRef<Heightfield>, "SECollision", SECollision)->ClearFlags(kAttrWritten);
    QUILL_TILE_FIELD(RsRef<Texture>, "PaintedPathValidity", PaintedPathValidity);
}
#undef QUILL_TILE_FIELD
QUILL_RECORD_DEFINE(TileData, &TileData::DeclareAttributes)

namespace
{
RsObjectManager<TileData> s_tileDataManager(MemoryTag::Object);

bool ReadTileDataResource(void** object, InputDataStream& stream)
{
    // The tile type lets its reader create the record (as the manager's destroy expects it).
    if (*object == nullptr)
    {
        // The block is taken under the Object tag, the one s_tileDataManager is set up with, and
        // the record is then constructed in place.
        void* block = Memory::AllocAligned(sizeof(TileData), 16, MemoryTag::Object);
        if (block == nullptr)
            return false;
        *object = new (block) TileData();
    }
    // A record passed in is filled where it stands. When the stream reports errors the result is
    // false, but *object still points at the record.
    AttributeValue<TileData>::Read(stream, *static_cast<TileData*>(*object));
    return !stream.HasErrors();
}

void WriteTileDataResource(const void* object, OutputDataStream& stream)
{
    AttributeValue<TileData>::Write(stream, *static_cast<const TileData*>(object));
}
} // namespace

void TileData::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::TileData);
    // The descriptor is a reference to the built-in entry, so these writes change it in place;
    // they are complete before Register receives it.
    descriptor.manager = &s_tileDataManager;
    descriptor.instanceSize = u32(sizeof(TileData));
    RsHandleWord::BindHandleTypes<TileData>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &TileData::GetAttributes, &WriteTileDataResource,
                                    &ReadTileDataResource);
}
