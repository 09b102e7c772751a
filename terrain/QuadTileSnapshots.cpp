/*
 * Turns terrain patches and static blocks into records in the frame's arena and later draws them.
 * A dynamic patch goes through AddToFrame and Setup, which copy distances, maps and matrices; then
 * Gather, which picks the buffers and the stitched index list; then Draw or DrawDepth. A static
 * block has no such middle step, because its mesh is read from the prepared tile at draw time.
 * Both kinds end in SubmitTerrainGeometry, and both are placed in camera-world space. Missing
 * textures are replaced by fallbacks when drawing, so a record can be drawn before its textures
 * have loaded.
 */
#include "terrain/QuadTileSnapshots.h"

#include "core/MathUtil.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Mesh.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexDeclaration.h"
#include "resources/RsHandleWord.h"
#include "terrain/QuadLevelSet.h"
#include "terrain/QuadLevelStatic.h"
#include "terrain/QuadPatchBuffer.h"
#include "terrain/QuadTerrainSource.h"
#include "terrain/QuadTileData.h"
#include "terrain/QuadTileDynamic.h"
#include "terrain/QuadTileSnapshotRules.h"
#include "terrain/RndTileData.h"
#include "terrain/TerrainMaterial.h"

#include <cmath>

namespace
{
// The material a layer draws with while its own is not loaded: no textures, white, unit scales.
const TerrainMaterial& DefaultTerrainMaterial()
{
    // Built on first use and kept until the program ends, so a snapshot may keep its address in a
    // material slot.
    static const TerrainMaterial s_default;
    return s_default;
}

// Distance in x and z from a point to a box (0 inside its x-z footprint).
float HorizontalBoxDistance(const Box3& box, const vec3& p)
{
    // Clamping the point to the box gives the nearest footprint point; height is ignored. For a
    // box of 0 to 64 on both axes, the point (70, 500, 32) clamps to (64, 32) and the distance is
    // 6.
    const float x = p.x < box.min.x ? box.min.x : p.x > box.max.x ? box.max.x : p.x;
    const float z = p.z < box.min.z ? box.min.z : p.z > box.max.z ? box.max.z : p.z;
    return std::sqrt((p.x - x) * (p.x - x) + (p.z - z) * (p.z - z));
}

struct TerrainLayerRows
{
    s32 albedo, normal, projection, colour;
};

const TerrainLayerRows& LayerRows(u32 slot)
{
    // The names are looked up on the first call only. There is no range check, so slot must be
    // below 4; the loop in RenderColor keeps to that.
    static const TerrainLayerRows s_rows[4] = {
        {SceneDrawContext::Row("g_txTerrainAlbedo0"), SceneDrawContext::Row("g_txTerrainNormal0"),
         SceneDrawContext::Row("g_mCamWorldToAlbedo0"), SceneDrawContext::Row("g_vDiffuseColor0")},
        {SceneDrawContext::Row("g_txTerrainAlbedo1"), SceneDrawContext::Row("g_txTerrainNormal1"),
         SceneDrawContext::Row("g_mCamWorldToAlbedo1"), SceneDrawContext::Row("g_vDiffuseColor1")},
        {SceneDrawContext::Row("g_txTerrainAlbedo2"), SceneDrawContext::Row("g_txTerrainNormal2"),
         SceneDrawContext::Row("g_mCamWorldToAlbedo2"), SceneDrawContext::Row("g_vDiffuseColor2")},
        {SceneDrawContext::Row("g_txTerrainAlbedo3"), SceneDrawContext::Row("g_txTerrainNormal3"),
         SceneDrawContext::Row("g_mCamWorldToAlbedo3"), SceneDrawContext::Row("g_vDiffuseColor3")},
    };
    return s_rows[slot];
}

vec4 Vec4Of(const float (&v)[4]) { return vec4{v[0], v[1], v[2], v[3]}; }

// One terrain mesh with the named technique: nothing without buffers, and nothing drawn when the
// technique is unknown.
void SubmitTerrainGeometry(SceneDrawContext& context, VertexDeclaration* declaration, VertexBufferDesc* vertices,
                           IndexBufferDesc* indices, const char* technique)
{
    // Buffers may still be absent, for instance when a dynamic patch is drawn before Gather has
    // run, so this is a quiet return and not an error.
    if (declaration == nullptr || vertices == nullptr || !vertices->HasDeviceBuffer() || indices == nullptr ||
        !indices->HasDeviceBuffer())
        return;
    MeshSubset subset;
    subset.vertexDeclaration = declaration;
    subset.vertexStreams.Add(vertices);
    subset.indexBuffer = indices;
    subset.vertexCount = vertices->count;
    (void)context.DrawSubset(subset, technique);
}
} // namespace

QuadTileDynamicSnapshot* QuadTileDynamicSnapshot::Create(SceneFrame& frame)
{
    return frame.AllocRecord<QuadTileDynamicSnapshot>();
}

void QuadTileDynamicSnapshot::AddToFrame(SceneFrame& frame, const vec3& viewerPos, const QuadPatch& patch,
                                         const RndTileData& render, QuadLevelSet& terrain)
{
    QuadTileDynamicSnapshot* snapshot = Create(frame);
    if (snapshot == nullptr)
        return;
    // Filing comes last, so a record whose Setup failed does not reach the pass list. The distance
    // given here is from viewerPos and becomes the sort key.
    if (!snapshot->Setup(frame, HorizontalBoxDistance(patch.bounds, viewerPos), patch, render, terrain))
        return; // arena space is reclaimed with the frame
    frame.passes[SceneFrame::kDynamicTerrain].Add(snapshot);
}

bool QuadTileDynamicSnapshot::Setup(const SceneFrame& frame, float distanceToViewer, const QuadPatch& source,
                                    const RndTileData& data, QuadLevelSet& owner)
{
    render = &data;
    // The node holds the patch's layer slots; without it, or without a buffer or tile, the later
    // steps would have nothing to read, as Gather uses patch->tile unchecked.
    const RndTileNode* node = data.FindNode(u32(source.depth), u32(source.index));
    if (node == nullptr || source.buffer == nullptr || source.tile == nullptr)
        return false;
    flags = (flags & ~kClearedFlag) | kFlag;
    boundsMin = source.bounds.min;
    boundsMax = source.bounds.max;
    distance = distanceToViewer;
    sortKey = QuadTileSnapshotRules::DistanceKey(distanceToViewer);
    worldToBlend = source.tile->Transform();
    // Measured from the render view's eye, not from the viewer passed in, so it can differ from
    // distance. Shadow receiving and the normal fade go by this value.
    boxDistance = HorizontalBoxDistance(source.bounds, frame.renderView.eye);
    boxDistanceKey = QuadTileSnapshotRules::DistanceKey(boxDistance);

    QuadTerrainSource* resources = owner.Source();
    layerCount = u8(node->MaterialCount());
    autoProjectedCount = u8(node->AutoProjectedCount());
    blendTexelRatio = data.BlendTexelRatio;
    blendMap = resources ? resources->LoadedTexture(data.CombinedBlend) : nullptr;
    occlusionMap = resources ? resources->LoadedTexture(data.Occlusion) : nullptr;
    macroMap = resources ? resources->LoadedTexture(data.Macro) : nullptr;
    const mat4& camWorldToWorld = frame.renderView.matrices[SceneView::kCamWorldToWorld];
    // Each slot is emptied before it may be filled, so the slots from layerCount on are null and
    // RenderColor can tell them by that.
    for (u32 i = 0; i < 4; ++i)
    {
        materials[i] = nullptr;
        if (i >= layerCount)
            continue;
        const u32 m = node->Slot(i);
        if (m >= data.BlendCount)
            continue; // an index past the layers leaves the slot empty
        const TerrainBlendData& blend = data.Blends[m];
        const u32 handle = blend.Material2.GetWord();
        const TerrainMaterial* material = resources ? resources->LoadedMaterial(handle) : nullptr;
        // Loading goes in two stages: the material must have come before its texture handles are
        // known. Until then only the material is requested; a later Setup then asks for the
        // diffuse and normal textures.
        if (resources && material)
        {
            for (u32 texture : {material->DiffuseTexture.GetWord(), material->NormalTexture.GetWord()})
                if (RsHandleWord::IsValid(texture))
                    resources->Prefetch(texture, 1);
        }
        else if (resources && RsHandleWord::IsValid(handle))
            resources->Prefetch(handle, 1); // the default draws until it has come
        materials[i] = material ? material : &DefaultTerrainMaterial();
        textureScales[i] = QuadTileSnapshotRules::LayerTextureScale(blend.DiffuseExtent);
        // Matrices apply from left to right: camera-world to world first, then the layer's
        // rotation.
        camWorldToAlbedo[i] = camWorldToWorld * blend.rotationMatrix;
    }
    level = u8(source.buffer->lod);
    // A patch of level n is scaled by 2 to the power n in x and z, so level 3 gives 8.
    modelScale = float(1 << level);
    heightScale = owner.HeightScale();
    // The const is dropped because Gather hands the patch to SetEdgeFlags before reading its edge
    // flags.
    patch = const_cast<QuadPatch*>(&source);
    terrain = &owner;
    // With 16384 steps per unit the limit is key 1474560, and a patch exactly 90 units away no
    // longer receives shadows.
    receivesShadows = QuadTileSnapshotRules::ReceivesShadows(boxDistanceKey);
    return true;
}

// The copy is memberwise: it shares the patch, materials and buffers with this record and takes
// over what Gather has already found. Null when the destination's arena is full.
RenderSnapshot* QuadTileDynamicSnapshot::Clone(SceneFrame& destination) const
{
    QuadTileDynamicSnapshot* copy = Create(destination);
    if (copy)
        *copy = *this;
    return copy;
}

void QuadTileDynamicSnapshot::Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena)
{
    (void)group;
    (void)frame;
    (void)view;
    (void)arena;
    // Setup sets patch and terrain last, so a record it rejected is skipped here.
    if (patch == nullptr || patch->buffer == nullptr || terrain == nullptr)
        return;
    // Must come before the index list is picked, since that choice reads patch->edgeFlags.
    patch->tile->SetEdgeFlags(*patch);
    declaration = patch->buffer->declaration;
    vertexBuffer = patch->buffer->vertexBuffer;
    // The low four bits choose among 16 stitch cases; higher bits of edgeFlags are masked off.
    // Flags 0x15, for instance, give case 5.
    indexList = terrain->StitchedPatchIndices(u32(level), u32(patch->edgeFlags) & 15u);
}

void QuadTileDynamicSnapshot::SetTransformVariables(SceneDrawContext& context, const SceneFrame& frame) const
{
    static const s32 scaleRow = SceneDrawContext::Row("g_vModelScale");
    static const s32 translateRow = SceneDrawContext::Row("g_vModelTranslate");
    static const s32 blendRow = SceneDrawContext::Row("g_mCamWorldToBlend");
    context.SetVector(scaleRow, vec4{modelScale, heightScale, modelScale, 0.0f});
    // Camera-world space is world space moved by the camera's offset.
    const vec3 offset = frame.renderView.matrices[SceneView::kWorldToCamWorld].Row(3);
    // x and z start at the patch's minimum corner; y takes the camera offset alone, so the heights
    // in the mesh are not relative to the box. With an offset of -1000 and a boundsMin.x of 1024,
    // the patch starts at x = 24.
    context.SetVector(translateRow, vec4{offset.x + boundsMin.x, offset.y, offset.z + boundsMin.z, 0.0f});
    context.SetMatrix(blendRow, frame.renderView.matrices[SceneView::kCamWorldToWorld] * worldToBlend);
}

void QuadTileDynamicSnapshot::SubmitPatch(SceneDrawContext& context, const char* technique) const
{
    SubmitTerrainGeometry(context, declaration, vertexBuffer, indexList, technique);
}

bool QuadTileDynamicSnapshot::RenderColor(SceneDrawContext& context, const SceneFrame& frame)
{
    SetTransformVariables(context, frame);
    static const s32 blendRow = SceneDrawContext::Row("g_txBlend");
    static const s32 macroRow = SceneDrawContext::Row("g_txQTMacro");
    static const s32 occlusionRow = SceneDrawContext::Row("g_txQTOcclusion");
    static const s32 hasMacroRow = SceneDrawContext::Row("g_bMacroTexture");
    // A texture is bound to all three map rows in any case; this flag tells a real macro map from
    // the gray fallback.
    context.SetBool(hasMacroRow, macroMap != nullptr);
    context.SetTexture(blendRow, blendMap ? blendMap : context.BlackTexture());
    context.SetTexture(macroRow, macroMap ? macroMap : context.GrayTexture());
    context.SetTexture(occlusionRow, occlusionMap ? occlusionMap : context.WhiteTexture());

    float tiling[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float normalScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Starts at 1, so scales below 1 do not shorten the normal-map range.
    float largestLodScale = 1.0f;
    for (u32 i = 0; i < layerCount && i < 4; ++i)
    {
        const TerrainMaterial* material = materials[i];
        if (material == nullptr)
            continue; // an empty slot binds nothing
        QuadTerrainSource* resources = terrain ? terrain->Source() : nullptr;
        // Looked up again at draw time, so a texture that arrived after Setup is used at once.
        Texture* albedo = resources ? resources->LoadedTexture(material->DiffuseTexture.GetWord()) : nullptr;
        Texture* normal = resources ? resources->LoadedTexture(material->NormalTexture.GetWord()) : nullptr;
        largestLodScale = material->NormalLODScale > largestLodScale ? material->NormalLODScale : largestLodScale;
        tiling[i] = textureScales[i];
        normalScale[i] = material->NormalScale;
        const TerrainLayerRows& rows = LayerRows(i);
        context.SetTexture(rows.albedo, albedo ? albedo : context.WhiteTexture());
        context.SetTexture(rows.normal, normal ? normal : context.DefaultNormalTexture());
        context.SetMatrix(rows.projection, camWorldToAlbedo[i]);
        context.SetVector(rows.colour, vec4{material->DiffuseColor.x, material->DiffuseColor.y,
                                            material->DiffuseColor.z, 0.0f});
    }
    // One distance is shared by the layers: the largest scale decides for them all. With a largest
    // scale of 2 the limit is 64 + 128 * 2 = 320 units; at 320 or beyond all four normal scales
    // become 0.
    const float fade = QuadTileSnapshotRules::NormalFade(boxDistance, largestLodScale);
    for (float& scale : normalScale)
        scale *= fade;

    static const s32 cullingRow = SceneDrawContext::Row("g_vQTNormalCulling");
    static const s32 texelRow = SceneDrawContext::Row("g_fBlendTexelRatio");
    static const s32 tilingRow = SceneDrawContext::Row("g_vQTDiffuseTiling");
    static const s32 normalRow = SceneDrawContext::Row("g_vQTNormalScale");
    static const s32 aoRow = SceneDrawContext::Row("g_vQTAOStrength");
    static const s32 envRow = SceneDrawContext::Row("g_vQTEnvironmentMapIntensity");
    static const s32 powerRow = SceneDrawContext::Row("g_vQTSpecularPower");
    static const s32 indexRow = SceneDrawContext::Row("g_vQTSpecularIndex");
    static const s32 countRow = SceneDrawContext::Row("g_iQTMaterialCount");
    static const s32 autoRow = SceneDrawContext::Row("g_iQTAutoProjectMaterialCount");
    static const s32 fogRow = SceneDrawContext::Row("g_vFogColor");
    static const s32 macroFlagRow = SceneDrawContext::Row("g_bMacro");
    static const s32 material2Row = SceneDrawContext::Row("g_bMaterial2");
    static const s32 material3Row = SceneDrawContext::Row("g_bMaterial3");
    static const s32 material4Row = SceneDrawContext::Row("g_bMaterial4");
    static const s32 auto1Row = SceneDrawContext::Row("g_bAutoProject1");
    static const s32 auto2Row = SceneDrawContext::Row("g_bAutoProject2");
    static const s32 envFlagRow = SceneDrawContext::Row("g_bEnvironmentMap");
    context.SetVector(cullingRow, vec4{128.0f * largestLodScale, 0.015625f, 0.0f, 0.0f});
    context.SetFloat(texelRow, blendTexelRatio);
    context.SetVector(envRow, vec4{0.0f, 0.0f, 0.0f, 0.0f});
    context.SetVector(tilingRow, Vec4Of(tiling));
    context.SetVector(normalRow, Vec4Of(normalScale));
    context.SetVector(aoRow, vec4{1.0f, 1.0f, 1.0f, 1.0f});
    context.SetVector(powerRow, vec4{0.0f, 0.0f, 0.0f, 0.0f});
    context.SetVector(indexRow, vec4{0.0f, 0.0f, 0.0f, 0.0f});
    context.SetFloat(countRow, float(layerCount));
    context.SetFloat(autoRow, float(autoProjectedCount));
    context.SetVector(fogRow, vec4{context.fogColour.x, context.fogColour.y, context.fogColour.z, 0.0f});
    context.SetBool(macroFlagRow, macroMap != nullptr);
    // One flag for each layer after the first: with three layers, g_bMaterial2 and g_bMaterial3
    // are true and g_bMaterial4 is false.
    context.SetBool(material2Row, layerCount >= 2);
    context.SetBool(material3Row, layerCount >= 3);
    context.SetBool(material4Row, layerCount >= 4);
    context.SetBool(auto1Row, autoProjectedCount >= 1);
    context.SetBool(auto2Row, autoProjectedCount >= 2);
    context.SetBool(envFlagRow, false);
    SubmitPatch(context, "RenderQuadTerrainDynamic");
    return true;
}

void QuadTileDynamicSnapshot::Draw(SceneDrawContext& context, SceneFrame& frame) { (void)RenderColor(context, frame); }

void QuadTileDynamicSnapshot::DrawDepth(SceneDrawContext& context, SceneFrame& frame)
{
    // No maps or layer values are set here; the shared transforms and the mesh are all this pass
    // is given.
    SetTransformVariables(context, frame);
    SubmitPatch(context, "RenderQuadTerrainDynamicDepth");
}

QuadTileStaticSnapshot* QuadTileStaticSnapshot::Create(SceneFrame& frame)
{
    return frame.AllocRecord<QuadTileStaticSnapshot>();
}

void QuadTileStaticSnapshot::Setup(const SceneFrame& frame, const vec3& viewerPos, const QuadTileStatic& tile,
                                   const QuadTileData& data, Texture* albedo)
{
    flags = (flags & ~QuadTileDynamicSnapshot::kClearedFlag) | kFlag;
    tileData = tile.data;
    instance = &data;
    bakedAlbedo = albedo;
    boundsMin = tile.bounds.min;
    boundsMax = tile.bounds.max;
    // The helper answers a squared distance, so the root is taken before the key is made: 10000
    // gives 100 units and the key 1638400.
    distance = std::sqrt(Box3::DistanceSquaredToPoint(viewerPos, tile.bounds));
    sortKey = QuadTileSnapshotRules::DistanceKey(distance);
    model = tile.transform;
    modelToBlend[0] = tile.textureScale[0];
    modelToBlend[1] = tile.textureScale[1];
    // Decided once here; Render uses it for the shader flag and for the choice of depth technique.
    fade = QuadTileSnapshotRules::StaticBlockFades(viewerPos, tile.bounds, frame.renderView.farDistance);
}

RenderSnapshot* QuadTileStaticSnapshot::Clone(SceneFrame& destination) const
{
    QuadTileStaticSnapshot* copy = Create(destination);
    if (copy)
        *copy = *this;
    return copy;
}

void QuadTileStaticSnapshot::Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena)
{
    (void)group;
    (void)frame, (void)view, (void)arena;
}

bool QuadTileStaticSnapshot::Render(SceneDrawContext& context, const SceneFrame& frame, bool depth) const
{
    if (instance == nullptr)
        return false;
    static const s32 fadeRow = SceneDrawContext::Row("g_bFade");
    static const s32 blendRow = SceneDrawContext::Row("g_vModelToBlend");
    static const s32 modelRow = SceneDrawContext::Row("g_mModelToCamWorld");
    static const s32 fogRow = SceneDrawContext::Row("g_vFogColor");
    static const s32 albedoRow = SceneDrawContext::Row("g_txBakedAlbedo");
    context.SetBool(fadeRow, fade);
    context.SetVector(blendRow, vec4{modelToBlend[0], modelToBlend[1], 0.0f, 0.0f});
    context.SetMatrix(modelRow, model * frame.renderView.matrices[SceneView::kWorldToCamWorld]);
    context.SetVector(fogRow, vec4{context.fogColour.x, context.fogColour.y, context.fogColour.z, 0.0f});
    if (!depth)
        context.SetTexture(albedoRow, bakedAlbedo ? bakedAlbedo : context.GrayTexture());
    // A tile without a vertex format counts as handled: the variables are set, nothing is drawn,
    // and the answer is still true.
    if (instance->VertexDeclaration_ == nullptr)
        return true;
    // Colour has a single technique and learns of fading from g_bFade; depth switches to a
    // technique of its own when the block fades.
    const char* technique = !depth ? "RenderQuadTerrainStatic"
                            : fade ? "RenderQuadTerrainStaticDepthFade"
                                   : "RenderQuadTerrainStaticDepth";
    SubmitTerrainGeometry(context, instance->VertexDeclaration_, instance->VertexBuffer, instance->IndexBuffer,
                          technique);
    return true;
}

void QuadTileStaticSnapshot::Draw(SceneDrawContext& context, SceneFrame& frame) { (void)Render(context, frame, false); }

void QuadTileStaticSnapshot::DrawDepth(SceneDrawContext& context, SceneFrame& frame)
{
    (void)Render(context, frame, true);
}
