/*
 * Lists the fields of the macro tile text and of its converter's parameters under the names they
 * are stored by, and registers both types with the reflection system. Each name is paired with the
 * member's position, so a renamed member can keep its stored name.
 */
#include "terrain/QuadTileTxtData.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "terrain/TerrainAttributes.h"

void QuadTileRsManager::QuadTileTxtData::DeclareAttributes(AttributeArray& list)
{
    using Self = QuadTileRsManager::QuadTileTxtData;
    AddWorldAttribute<Array<String>>(list, "Tiles", QUILL_MEMBER_POSITION(Self, Tiles));
    AddWorldAttribute<s32>(list, "Level", QUILL_MEMBER_POSITION(Self, Level));
}
QUILL_RECORD_DEFINE(QuadTileRsManager::QuadTileTxtData, &QuadTileRsManager::QuadTileTxtData::DeclareAttributes)

void QuadTileRsManager::MungeParams::DeclareAttributes(AttributeArray& list)
{
    using Self = QuadTileRsManager::MungeParams;
    // Compression is a member of RsMungeParams and is not listed here.
    AddWorldAttribute<bool>(list, "UseEdge", QUILL_MEMBER_POSITION(Self, UseEdge));
    AddWorldAttribute<bool>(list, "Reduce", QUILL_MEMBER_POSITION(Self, Reduce));
    AddWorldAttribute<bool>(list, "Simplify", QUILL_MEMBER_POSITION(Self, Simplify));
}
QUILL_RTTI_DEFINE(QuadTileRsManager::MungeParams, RsMungeParams, MemoryTag::Object,
                  RTTICreate<QuadTileRsManager::MungeParams>, &QuadTileRsManager::MungeParams::DeclareAttributes,
                  nullptr)
