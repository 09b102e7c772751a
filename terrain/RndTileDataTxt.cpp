/*
 * Binds the text names of a tile's conversion input and of the occlusion bake's parameters to the
 * members that hold the values. Each DeclareAttributes function appends entries to the list it is
 * given, through a local macro where there are many, and the definition macros pass those
 * functions on to the reflection system. Nothing is computed or converted here.
 */
#include "terrain/RndTileDataTxt.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "terrain/TerrainAttributes.h"

void RndTileDataTxt::DeclareAttributes(AttributeArray& list)
{
    using Self = RndTileDataTxt;
// The position is taken from the member itself, so the entries need not follow the order of the
// struct. The quoted name is what ties stored text to a member: changing it cuts off text already
// written under the old name.
#define QUILL_RND_TXT_FIELD(type, text, field) AddWorldAttribute<type>(list, text, QUILL_MEMBER_POSITION(Self, field))
    QUILL_RND_TXT_FIELD(RsRef<TileData>, "Tile", Tile);
    // The member ends in an underscore because a plain Heightfield would clash with the type of
    // that name, which the same struct uses. The text keeps the plain name.
    QUILL_RND_TXT_FIELD(RsRef<Heightfield>, "Heightfield", Heightfield_);
    QUILL_RND_TXT_FIELD(RsRef<RndTileData>, "EastRndTileData", EastRndTileData);
    QUILL_RND_TXT_FIELD(RsRef<RndTileData>, "SouthRndTileData", SouthRndTileData);
    QUILL_RND_TXT_FIELD(RsRef<Heightfield>, "NHeightfield", NHeightfield);
    QUILL_RND_TXT_FIELD(RsRef<Heightfield>, "SHeightfield", SHeightfield);
    QUILL_RND_TXT_FIELD(RsRef<Heightfield>, "EHeightfield", EHeightfield);
    QUILL_RND_TXT_FIELD(RsRef<Heightfield>, "WHeightfield", WHeightfield);
    QUILL_RND_TXT_FIELD(RsRef<Heightfield>, "NWHeightfield", NWHeightfield);
    QUILL_RND_TXT_FIELD(RsRef<Heightfield>, "NEHeightfield", NEHeightfield);
    QUILL_RND_TXT_FIELD(RsRef<Heightfield>, "SWHeightfield", SWHeightfield);
    QUILL_RND_TXT_FIELD(RsRef<Heightfield>, "SEHeightfield", SEHeightfield);
    QUILL_RND_TXT_FIELD(RsRef<Texture>, "CombinedBlend", CombinedBlend);
    QUILL_RND_TXT_FIELD(RsRef<Texture>, "Occlusion", Occlusion);
    QUILL_RND_TXT_FIELD(RsRef<Texture>, "Macro", Macro);
    QUILL_RND_TXT_FIELD(Array<TerrainBlendData>, "TerrainBlends", TerrainBlends);
#undef QUILL_RND_TXT_FIELD
}
QUILL_RECORD_DEFINE(RndTileDataTxt, &RndTileDataTxt::DeclareAttributes)

void RndRsManager::MungeParams::DeclareAttributes(AttributeArray& list)
{
    (void)list; // only the base's
}

// The unnamed members have no entry, so no text can set them through this list: unnamed0, for
// example, stays at its initial 12.
void RndRsManager::OccMungeParams::DeclareAttributes(AttributeArray& list)
{
    using Self = RndRsManager::OccMungeParams;
#define QUILL_OCC_FIELD(type, text, field) AddWorldAttribute<type>(list, text, QUILL_MEMBER_POSITION(Self, field))
    QUILL_OCC_FIELD(u32, "Resolution", Resolution);
    QUILL_OCC_FIELD(u32, "Rays", Rays);
    QUILL_OCC_FIELD(bool, "UseTerrainOccluders", UseTerrainOccluders);
    QUILL_OCC_FIELD(bool, "OccludeAllCollision", OccludeAllCollision);
    QUILL_OCC_FIELD(RsRef<ObjectData>, "NObjects", NObjects);
    QUILL_OCC_FIELD(RsRef<ObjectData>, "EObjects", EObjects);
    QUILL_OCC_FIELD(RsRef<ObjectData>, "SObjects", SObjects);
    QUILL_OCC_FIELD(RsRef<ObjectData>, "WObjects", WObjects);
    QUILL_OCC_FIELD(RsRef<ObjectData>, "NWObjects", NWObjects);
    QUILL_OCC_FIELD(RsRef<ObjectData>, "NEObjects", NEObjects);
    QUILL_OCC_FIELD(RsRef<ObjectData>, "SWObjects", SWObjects);
    QUILL_OCC_FIELD(RsRef<ObjectData>, "SEObjects", SEObjects);
#undef QUILL_OCC_FIELD
}

void RndRsManager::OccData::DeclareAttributes(AttributeArray& list)
{
    AddWorldAttribute<RsRef<TileData>>(list, "TileData", QUILL_MEMBER_POSITION(RndRsManager::OccData, TileData_));
}

// The parent named in each definition must match the C++ base: OccData names OccMungeParams, since
// its own list adds just the tile.
QUILL_RTTI_DEFINE(RndRsManager::MungeParams, RsMungeParams, MemoryTag::Object, RTTICreate<RndRsManager::MungeParams>,
                  &RndRsManager::MungeParams::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(RndRsManager::OccMungeParams, RsMungeParams, MemoryTag::Object,
                  RTTICreate<RndRsManager::OccMungeParams>, &RndRsManager::OccMungeParams::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(RndRsManager::OccData, RndRsManager::OccMungeParams, MemoryTag::Object,
                  RTTICreate<RndRsManager::OccData>, &RndRsManager::OccData::DeclareAttributes, nullptr)
