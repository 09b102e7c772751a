#pragma once

#include "core/Matrix.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "terrain/TileBorderSamples.h"

class File;
class Texture;
struct TerrainMaterial;
class TerrainRefNames;

// One node of a tile's full quadtree: which of the tile's layers (at most four) are drawn over the
// patch of that depth and index.
struct RndTileNode
{
    u32 words[6];

    u32 MaterialCount() const { return words[0] & 0xFF; }
    u32 Slot(u32 i) const { return words[1 + i]; } // an index into the tile's blends, maybe past them
    u32 AutoProjectedCount() const { return words[5] & 0xFF; }
};

struct RndTileNodeTable
{
    RndTileNode* nodes = nullptr;
    u32 levelCount = 0;
};

// Nodes of a full quadtree of n levels: 0, 1, 5, 21, ... (4^n - 1) / 3. The node of the patch of
// depth L and index i is entry QuadtreeNodeCount(L) + i.
u64 QuadtreeNodeCount(u32 levelCount);

// One material layer of a tile.
struct TerrainBlendData : Object
{
    QUILL_RECORD(TerrainBlendData)
public:
    RsRef<Texture> BlendTexture; // text form only
    u32 MaterialId = 0;          // text form only
    RsRef<TerrainMaterial> Material2;
    float DiffuseExtent = 1.0f; // world size of one repeat of the layer's textures
    bool AutoProject = false;
    vec3 Rotation;       // Euler angles in degrees
    mat4 rotationMatrix; // from Rotation whenever the stored form is read

    static void DeclareAttributes(AttributeArray& list);
};
// A world tile's render data: its layers, three maps, a full quadtree saying which layers each
// patch draws, and the border height samples copied from its neighbours. Created and destroyed on
// the owner thread of its type.
struct RndTileData
{
    static constexpr u32 kByteOrderWord = 1;
    static constexpr u32 kBorderTag = 0x62303564; // "d50b" in a little-endian file
    // More levels would need more nodes than a 32-bit count holds; the patches need six.
    static constexpr u32 kMaxLevelCount = 12;

    RndTileNodeTable* Nodes = nullptr;
    u32 LevelCount = 0;
    u32 CombinedBlend = 0xFFFFFFF0u;
    u32 Occlusion = 0xFFFFFFF0u;
    u32 Macro = 0xFFFFFFF0u;
    float BlendTexelRatio = 0.0f;
    TileBorderSamples BorderSamples;
    TerrainBlendData* Blends = nullptr;
    u32 BlendCount = 0;

    // The node of the patch of a depth and index; null when the tree is too shallow or the index
    // lies past its depth.
    const RndTileNode* FindNode(u32 depth, u32 index) const;

    // Null when the allocation fails. Destroy frees everything the instance holds.
    static RndTileData* Create();
    static void Destroy(RndTileData* data);

    // Reads the stored form into a new instance; null (with the partial instance freed) on a
    // wrong tag, a count past the data, more than kMaxLevelCount levels or a failed allocation.
    // `why` says what was refused.
    static RndTileData* Read(File* file, TerrainRefNames& names, const char*& why);
    // False, writing nothing, for an instance without nodes.
    bool Write(File* file, u32 platform, TerrainRefNames& names) const;

    u32 MemoryFootprint() const;
};
