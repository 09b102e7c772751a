/*
 * Declares the attributes through which the reflection system reaches the inputs of a path-tile
 * build: a small record of terrain references for one tile, and a larger record that embeds nine
 * of these by value beside the tile's own settings.
 */
#include "nav/PathTileInputs.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "world/WorldAttributes.h"

void TileDataLite::DeclareAttributes(AttributeArray& list)
{
    AddWorldAttribute<RsRef<CollisionShapeBundle>>(list, "TerrainShape", QUILL_MEMBER_POSITION(TileDataLite, TerrainShape));
    // The attribute's name differs from the member's, whose underscore keeps it apart from the
    // type Heightfield.
    AddWorldAttribute<RsRef<Heightfield>>(list, "Heightfield", QUILL_MEMBER_POSITION(TileDataLite, Heightfield_));
    AddWorldAttribute<RsRef<Texture>>(list, "PaintedPathValidity",
                                      QUILL_MEMBER_POSITION(TileDataLite, PaintedPathValidity));
}
QUILL_RECORD_DEFINE(TileDataLite, &TileDataLite::DeclareAttributes)

void PathInput::DeclareAttributes(AttributeArray& list)
{
// The member's spelling becomes the attribute's name, so renaming a member changes the name its
// value goes by.
#define QUILL_PATH_INPUT_FIELD(type, field) AddWorldAttribute<type>(list, #field, QUILL_MEMBER_POSITION(PathInput, field))
    QUILL_PATH_INPUT_FIELD(bool, InteriorTile);
    QUILL_PATH_INPUT_FIELD(vec3, Scale);
    QUILL_PATH_INPUT_FIELD(Pair<s32>, TileCoord);
    QUILL_PATH_INPUT_FIELD(RsRef<ObjectData>, PathObjects);
    QUILL_PATH_INPUT_FIELD(float, WaterPlaneHeight);
    QUILL_PATH_INPUT_FIELD(TileDataLite, NTile);
    QUILL_PATH_INPUT_FIELD(TileDataLite, NETile);
    QUILL_PATH_INPUT_FIELD(TileDataLite, NWTile);
    QUILL_PATH_INPUT_FIELD(TileDataLite, ETile);
    QUILL_PATH_INPUT_FIELD(TileDataLite, WTile);
    QUILL_PATH_INPUT_FIELD(TileDataLite, STile);
    QUILL_PATH_INPUT_FIELD(TileDataLite, SETile);
    QUILL_PATH_INPUT_FIELD(TileDataLite, SWTile);
    QUILL_PATH_INPUT_FIELD(TileDataLite, CenterTile);
#undef QUILL_PATH_INPUT_FIELD
}
QUILL_RECORD_DEFINE(PathInput, &PathInput::DeclareAttributes)
