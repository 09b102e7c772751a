#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"
#include "resources/RsMungeParams.h"
#include "terrain/TerrainRsManagers.h"

// The text a macro tile is converted from: the tiles it covers and its level. Read, held and
// written as data: the program never converts it.
struct QuadTileRsManager::QuadTileTxtData : Object
{
    QUILL_RECORD(QuadTileRsManager::QuadTileTxtData)
public:
    Array<String> Tiles{MemoryTag::Terrain};
    s32 Level = 0;

    static void DeclareAttributes(AttributeArray& list);
};

// The macro tile converter's parameters, held as data.
class QuadTileRsManager::MungeParams final : public RsMungeParams
{
    QUILL_RTTI(QuadTileRsManager::MungeParams)
public:
    MungeParams() { Compression = true; }

    bool UseEdge = true;
    bool Reduce = true;
    bool Simplify = true;

    static void DeclareAttributes(AttributeArray& list);
};
