#pragma once

#include "core/Matrix.h"
#include "render/RenderSnapshot.h"

class QuadLevelSet;
class Texture;
struct IndexBufferDesc;
struct QuadPatch;
struct QuadTileData;
struct QuadTileStatic;
struct RndTileData;
struct TerrainMaterial;
struct VertexBufferDesc;
class VertexDeclaration;

// One visible patch of a dynamic tile as the frame draws it: up to four material layers with their
// projections and texture scales, the tile's maps, the patch's distances and, once prepared, its
// buffers and stitched index list. Lives in the frame's arena and takes no references: the patch,
// its buffer and the instances stay valid until the frame is released.
class QuadTileDynamicSnapshot final : public RenderSnapshot
{
public:
    static constexpr u32 kFlag = 0x40;
    static constexpr u32 kClearedFlag = 1u << 27;

    // Null when the arena is full.
    static QuadTileDynamicSnapshot* Create(SceneFrame& frame);
    // Creates, sets up and files the patch's snapshot in the frame's dynamic terrain list; nothing
    // when the arena is full.
    static void AddToFrame(SceneFrame& frame, const vec3& viewerPos, const QuadPatch& patch,
                           const RndTileData& render, QuadLevelSet& terrain);

    // Copies what the draws need from the patch, its tile's render data and its quadtree node.
    // False when the node is missing (the snapshot is then not filed).
    bool Setup(const SceneFrame& frame, float distance, const QuadPatch& patch, const RndTileData& render,
               QuadLevelSet& terrain);

    RenderSnapshot* Clone(SceneFrame& destination) const override;
    // Once per frame after gathering: the patch's stitch flags, its buffers and index list.
    void Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena) override;
    void Draw(SceneDrawContext& context, SceneFrame& frame) override;
    void DrawDepth(SceneDrawContext& context, SceneFrame& frame) override;

    const TerrainMaterial* materials[4] = {};
    mat4 camWorldToAlbedo[4];
    mat4 worldToBlend;
    float textureScales[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float blendTexelRatio = 0.0f;
    u8 layerCount = 0;
    u8 autoProjectedCount = 0;
    u8 level = 0;
    bool receivesShadows = false;
    const RndTileData* render = nullptr;
    Texture* blendMap = nullptr;
    Texture* occlusionMap = nullptr;
    Texture* macroMap = nullptr;
    float boxDistance = 0.0f;
    s64 boxDistanceKey = 0;
    float modelScale = 1.0f;
    float heightScale = 0.0f;
    QuadPatch* patch = nullptr;
    QuadLevelSet* terrain = nullptr;
    VertexDeclaration* declaration = nullptr;
    VertexBufferDesc* vertexBuffer = nullptr;
    IndexBufferDesc* indexList = nullptr;

private:
    void SetTransformVariables(SceneDrawContext& context, const SceneFrame& frame) const;
    bool RenderColor(SceneDrawContext& context, const SceneFrame& frame);
    void SubmitPatch(SceneDrawContext& context, const char* technique) const;
};

// One block of a static quad level as the frame draws it: the prepared mesh with its baked albedo,
// placed by the tile's matrix; it fades when it reaches into the last 256 units before the far
// plane.
class QuadTileStaticSnapshot final : public RenderSnapshot
{
public:
    static constexpr u32 kFlag = 0x20;

    // Null when the arena is full.
    static QuadTileStaticSnapshot* Create(SceneFrame& frame);

    // `albedo` is the block's loaded texture, or null.
    void Setup(const SceneFrame& frame, const vec3& viewerPos, const QuadTileStatic& tile, const QuadTileData& data,
               Texture* albedo);

    RenderSnapshot* Clone(SceneFrame& destination) const override;
    void Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena) override;
    void Draw(SceneDrawContext& context, SceneFrame& frame) override;
    void DrawDepth(SceneDrawContext& context, SceneFrame& frame) override;
    // False without the prepared tile; true without drawing when it has no vertex format.
    bool Render(SceneDrawContext& context, const SceneFrame& frame, bool depth) const;

    u32 tileData = 0xFFFFFFF0u;
    const QuadTileData* instance = nullptr;
    Texture* bakedAlbedo = nullptr;
    bool fade = false;
    mat4 model;
    float modelToBlend[2] = {};
};
