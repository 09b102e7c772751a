/*
 * Lights the scene from the screen albedo and normal textures, either by sorting point lights into
 * screen tiles or by drawing one light after another. The tiled path projects each light's sphere
 * to a screen rectangle, marks the tiles it covers in bit masks, then draws tiles with equal masks
 * together from a vertex ring. The one-by-one path lays down a base pass, then draws static lights
 * before dynamic ones. Two further methods draw casters into a local light's shadow map and leave
 * its texture and size in shader variables for the light's own draw. They borrow the camera's
 * projection variable on the way and put it back before returning.
 */
#include "render/Renderer.h"

#include "render/LightDrawing.h"
#include "render/LightEntry.h"
#include "render/MeshSnapshot.h"
#include "render/PostProcess.h"
#include "render/RenderDevice.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/ScreenPass.h"
#include "render/ShadowCaster.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"

#include <cmath>

namespace
{
// Shader variable rows found by name, one lookup per member when the struct is constructed. The
// draw code then passes these numbers to the context instead of searching by name for each set.
struct DeferredRows
{
    s32 screenAlbedo = SceneDrawContext::Row("g_txScreenAlbedo");
    s32 screenNormal = SceneDrawContext::Row("g_txScreenNormal");
    // The tiled lights travel in the skinning matrix array, so anything else that writes this row
    // replaces the light records.
    s32 lights = SceneDrawContext::Row("g_avSkinningMatrices");
    s32 lightCount = SceneDrawContext::Row("g_fNumLights");
    s32 outlineColour = SceneDrawContext::Row("g_vCelOutlineColor");
    s32 outlineTexel = SceneDrawContext::Row("g_vCelOutlineTexelWidth");
    s32 outlineMaterial = SceneDrawContext::Row("g_fCelOutlineMaterialStrength");
    s32 outlineNormal = SceneDrawContext::Row("g_fCelOutlineNormalStrength");
    s32 outlineCosine = SceneDrawContext::Row("g_vCelOutlineCosineRange");
    s32 outlineDepth = SceneDrawContext::Row("g_vCelOutlineDepthRange");
    s32 pointShadowAtlas = SceneDrawContext::Row("g_txPointShadowAtlas");
    s32 pointShadowMatrices = SceneDrawContext::Row("g_avPointShadowMatrices");
    s32 pointShadowSize = SceneDrawContext::Row("g_vPointShadowSizeAndInverse");
    s32 castDepthAsColour = SceneDrawContext::Row("g_bShadowCastDepthAsColor");
    s32 shadowProjected = SceneDrawContext::Row("g_bShadowProjected");
    s32 camWorldToProject = SceneDrawContext::Row("g_mCamWorldToProject");
};

const DeferredRows& DeferredVarRows()
{
    // Built on the first call and kept for the rest of the program, so the names must be
    // resolvable by the time the first light, outline or shadow is drawn.
    static const DeferredRows s_rows;
    return s_rows;
}

// Light i owns bit i % 32 of word i / 32 in a tile's mask; light 37 is bit 5 of word 1.
constexpr u32 kMaskWords = Renderer::kTileMaskWords;
// Lights one tiled draw takes: the records fill the 24 matrices of the light-data variable.
constexpr u32 kLightsPerTileDraw = 24;
constexpr u32 kVerticesPerTile = 6;
// Tiles one draw can take from the ring; a larger group is drawn in several parts.
constexpr u32 kTilesPerRingDraw = Renderer::kTileRingVertices / kVerticesPerTile;

const vec4 kLightClearWhite{1.0f, 1.0f, 1.0f, 1.0f};

// A NaN fails the comparison, so it also comes back as the floor.
float AtLeast(float v, float floor)
{
    return v > floor ? v : floor;
}

// One set of lights and the tiles that share it. The mask starts at zero and is filled once, when
// the first tile of the group is met.
struct TileGroup
{
    u32 mask[kMaskWords] = {};
    Array<u32> tiles{MemoryTag::TitleMisc}; // x in the high half, y in the low half
};

bool SameMask(const u32* a, const u32* b)
{
    for (u32 w = 0; w < kMaskWords; ++w)
        if (a[w] != b[w])
            return false;
    return true;
}

// The 16 floats the tiled composite reads per light.
mat4 TiledLightRecord(const PointLightEntry& e, const vec3& camWorldOffset)
{
    mat4 record;
    // The values are written straight through the matrix as 16 floats in a row; it is only a
    // carrier here and transforms nothing.
    float* f = &record.m[0][0];
    const vec3 p = e.position + camWorldOffset;
    // Negative radii count as 0. The reciprocals below have their own floor of 0.00001, so they
    // stay finite: radii 2 and 10 give 1/2 and 1/8, while equal radii give 100000 for the falloff
    // band.
    const float inner = AtLeast(e.innerRadius, 0.0f);
    const float outer = AtLeast(e.outerRadius, 0.0f);
    // Intensity is multiplied in before the conversion to linear. The inner intensity loses its
    // sign here, while the outer one keeps it.
    const vec4 innerColour = Renderer::LinearColour(e.innerColour * std::fabs(e.innerIntensity));
    const vec4 outerColour = Renderer::LinearColour(e.colour * e.intensity);
    const float values[16] = {p.x,
                              p.y,
                              p.z,
                              0.0f,
                              inner,
                              1.0f / AtLeast(e.innerRadius, 0.00001f),
                              outer,
                              1.0f / AtLeast(outer - inner, 0.00001f),
                              innerColour.x,
                              innerColour.y,
                              innerColour.z,
                              0.0f,
                              outerColour.x,
                              outerColour.y,
                              outerColour.z,
                              0.0f};
    for (u32 i = 0; i < 16; ++i)
        f[i] = values[i];
    return record;
}

// With 64-pixel tiles, 130 gives tile 2 and -70 gives -1. A value just off the edge, such as -30,
// gives 0, so a light ending less than one tile outside the screen still counts in the first
// column or row.
s32 TruncatedTile(float pixels, float tileSize)
{
    return s32(pixels / tileSize); // truncation toward zero, as the tile ranges take it
}

// Builds a mask per tile, gathers equal masks into groups, then draws each group with one set of
// light records. Without the ring, its device buffer or a bound colour target it returns before
// drawing anything.
void DrawTiledLights(SceneFrame& frame, SceneDrawContext& context)
{
    SceneGraph* graph = SceneGraph::Get();
    VertexBufferDesc* ring = graph ? graph->TileVertexRing() : nullptr;
    RenderDevice& device = RenderDevice::Get();
    const Texture* target = context.BoundColour(0);
    if (!ring || !ring->HasDeviceBuffer() || !target)
        return;
    const DeferredRows& rows = DeferredVarRows();
    // A tile size of 0 would leave no tiles to divide the screen into: the default size stands in.
    const u32 tileSize = frame.switches.bytes[FrameSwitches::kTileSize];
    const u32 t = tileSize > 0 ? tileSize : 64u;
    const u32 width = target->width;
    const u32 height = target->height;
    // Rounded up so a partial tile at the right or bottom edge is kept: a height of 1080 with
    // 64-pixel tiles gives 17 rows, the last one only partly on screen.
    const u32 columns = (width + t - 1) / t;
    const u32 tileRows = (height + t - 1) / t;
    if (columns == 0 || tileRows == 0)
        return;
    Array<u32> masks(MemoryTag::TitleMisc);
    // One flat array, row by row, with kMaskWords words per tile. It is cleared explicitly because
    // the lights only OR their bits in.
    masks.Resize(columns * tileRows * kMaskWords);
    for (u32& word : masks)
        word = 0;

    // The mask has a bit for each of the first 256 point lights; later entries are left out.
    const SceneView& view = frame.renderView;
    const u32 lightCount = frame.pointLights.Count() < Renderer::kTiledLightLimit ? frame.pointLights.Count()
                                                                                   : Renderer::kTiledLightLimit;
    const float w = float(width);
    const float h = float(height);
    for (u32 i = 0; i < lightCount; ++i)
    {
        const PointLightEntry& light = frame.pointLights[i];
        // The bounds are worked out in view space, where the camera looks down negative z; that is
        // why the near distance is passed negated below.
        const vec3 c = mat4::TransformPoint(light.position, view.matrices[SceneView::kWorldToView]);
        vec4 bounds;
        if (!Renderer::GetSphereScreenBounds(c, light.outerRadius, -view.nearDistance,
                                             view.matrices[SceneView::kViewToProject], bounds))
            continue;
        // From -1..1 to pixels, with y turned over because rows count downward. On a 1280 by 720
        // target, x = -0.5 becomes 320 and y = 0.5 becomes 180, which are column 5 and row 2 at 64
        // pixels.
        const float left = w / 2.0f + bounds.x * w / 2.0f;
        const float right = w / 2.0f + bounds.z * w / 2.0f;
        const float top = h / 2.0f - bounds.y * h / 2.0f;
        const float bottom = h / 2.0f - bounds.w * h / 2.0f;
        // The low end is clamped only from below and the high end only from above. A light wholly
        // off one side therefore gets a start past its end, such as 21 to 19, and the loops mark
        // nothing.
        const s32 x0 = TruncatedTile(left, float(t)) > 0 ? TruncatedTile(left, float(t)) : 0;
        const s32 x1 = TruncatedTile(right, float(t)) < s32(columns) - 1 ? TruncatedTile(right, float(t))
                                                                          : s32(columns) - 1;
        const s32 y0 = TruncatedTile(top, float(t)) > 0 ? TruncatedTile(top, float(t)) : 0;
        const s32 y1 = TruncatedTile(bottom, float(t)) < s32(tileRows) - 1 ? TruncatedTile(bottom, float(t))
                                                                            : s32(tileRows) - 1;
        for (s32 y = y0; y <= y1; ++y)
            for (s32 x = x0; x <= x1; ++x)
                masks[(u32(y) * columns + u32(x)) * kMaskWords + i / 32] |= 1u << (i % 32);
    }

    // Tiles with the same lights are drawn together, groups in order of first appearance.
    Array<TileGroup> groups(MemoryTag::TitleMisc);
    groups.Reserve(60);
    for (u32 x = 0; x < columns; ++x)
        for (u32 y = 0; y < tileRows; ++y)
        {
            // Tiles that no light touches form a group of their own with an empty mask. They are
            // still drawn, with a light count of 0, so the composite covers the whole screen.
            const u32* mask = &masks[(y * columns + x) * kMaskWords];
            TileGroup* group = nullptr;
            for (TileGroup& candidate : groups)
                if (SameMask(candidate.mask, mask))
                {
                    group = &candidate;
                    break;
                }
            if (!group)
            {
                groups.Add(TileGroup());
                // Taken after the Add, since growing the array may move its elements. The pointer
                // is used for this tile only and found again for the next.
                group = &groups[groups.Count() - 1];
                for (u32 word = 0; word < kMaskWords; ++word)
                    group->mask[word] = mask[word];
            }
            // Tile (3, 5) is stored as 0x00030005; each coordinate has to fit in 16 bits.
            group->tiles.Add((x << 16) | y);
        }

    const VertexDeclaration* declaration = device.GetStandardVertexDeclaration(kVERTTYPE_Position2D);
    for (const TileGroup& group : groups)
    {
        const u32 bits = Renderer::CountMaskBits(group.mask);
        // A group with more lights than one draw takes is cut to 24. The loop below decides which
        // stay: lower words first, and within a word the highest bit first. With lights 0 to 29
        // set, 29 down to 6 are kept.
        const u32 n = bits < kLightsPerTileDraw ? bits : kLightsPerTileDraw;
        mat4 records[kLightsPerTileDraw];
        u32 filled = 0;
        for (u32 word = 0; word < kMaskWords && filled < n; ++word)
            for (u32 bit = 32; bit-- > 0 && filled < n;)
                if (group.mask[word] & (1u << bit))
                    records[filled++] = TiledLightRecord(frame.pointLights[32 * word + bit], context.camWorldOffset);
        // Set once per group; every part of a split group draws with the same records.
        context.SetMatrixArray(rows.lights, records, n);
        context.SetFloat(rows.lightCount, float(n));

        for (u32 first = 0; first < group.tiles.Count(); first += kTilesPerRingDraw)
        {
            const u32 remaining = group.tiles.Count() - first;
            const u32 count = remaining < kTilesPerRingDraw ? remaining : kTilesPerRingDraw;
            u32 firstVertex = 0;
            auto* v = static_cast<float*>(device.LockRing(*ring, count * kVerticesPerTile, firstVertex));
            // A failed lock gives up the rest of this group only; the next group tries the ring
            // again.
            if (!v)
                break;
            for (u32 i = 0; i < count; ++i)
            {
                const u32 packed = group.tiles[first + i];
                const float x = float(packed >> 16);
                const float y = float(packed & 0xFFFF);
                // Tile edges in clip space: on a 1280-pixel width, column 0 of 64 pixels spans -1
                // to -0.9. An edge tile may run past 1 or -1, and the overhang is clipped.
                const float x0 = 2.0f * x * float(t) / w - 1.0f;
                const float x1 = 2.0f * (x + 1.0f) * float(t) / w - 1.0f;
                const float y0 = 1.0f - 2.0f * y * float(t) / h;
                const float y1 = 1.0f - 2.0f * (y + 1.0f) * float(t) / h;
                // Two triangles sharing the diagonal from top right to bottom left: six corners of
                // two floats each, matching kVerticesPerTile.
                const float corners[12] = {x0, y0, x1, y0, x0, y1, x0, y1, x1, y0, x1, y1};
                for (float value : corners)
                    *v++ = value;
            }
            // The ring has to be unlocked before the draw reads it. If the technique can't be
            // applied, these vertices simply go unused.
            device.UnlockVertices(*ring);
            if (context.ApplyTechnique("CompositeLightingTiled"))
                context.DrawTriangleList(*ring, declaration, firstVertex, 2 * count);
        }
    }
}

// Draws the base composite first, then goes over the light lists twice, static lights in the first
// sweep and dynamic ones in the second. Within a sweep the point lights come before the projected
// ones.
void DrawClassicLights(SceneFrame& frame, SceneDrawContext& context)
{
    ScreenPass::Draw(kLightClearWhite, nullptr, context, context.BlackTexture(), context.BoundColour(0), "CompositeLighting");
    bool stencilCleared = false;
    // The stencil the static sweep left is cleared once, just before the first dynamic light.
    const auto dynamicLightStarts = [&]()
    {
        if (!stencilCleared)
            context.Clear(false, false, true, vec4{0.0f, 0.0f, 0.0f, 0.0f});
        stencilCleared = true;
    };
    for (const bool staticSweep : {true, false})
    {
        for (const PointLightEntry& light : frame.pointLights)
            if ((light.staticOnly != 0) == staticSweep)
            {
                // Called for each dynamic light, but only the first call clears. A frame without
                // dynamic lights never pays for the clear.
                if (!staticSweep)
                    dynamicLightStarts();
                DrawDeferredPointLight(light, context, frame, staticSweep);
            }
        for (const ProjectedLightEntry& light : frame.projectedLights)
            if ((light.staticOnly != 0) == staticSweep)
            {
                if (!staticSweep)
                    dynamicLightStarts();
                DrawDeferredProjectedLight(light, context, frame, staticSweep);
            }
    }
}

// Casters drawn into a local light's shadow map: depth as colour, through the mesh technique.
struct LocalShadowScope
{
    // The old pass kind is saved in the initialiser list, before the body overwrites it.
    LocalShadowScope(SceneDrawContext& c) : context(c), passKind(c.passKind)
    {
        const DeferredRows& rows = DeferredVarRows();
        context.passKind = 512;
        context.renderingShadows = true;
        context.SetBool(rows.castDepthAsColour, true);
        context.SetBool(rows.shadowProjected, true);
    }
    // Only the pass kind returns to its saved value; the flags are set to false whatever they were
    // before. Two of these scopes must therefore not be nested.
    ~LocalShadowScope()
    {
        const DeferredRows& rows = DeferredVarRows();
        context.SetBool(rows.castDepthAsColour, false);
        context.SetBool(rows.shadowProjected, false);
        context.renderingShadows = false;
        context.passKind = passKind;
    }
    SceneDrawContext& context;
    s32 passKind;
};

// Takes clip x from -1..1 to 0..1 and turns y over, so clip (-1, 1) lands on texture (0, 0). The
// offsets sit in the fourth row, where they are scaled by w and survive the perspective divide.
mat4 ClipToTexture()
{
    mat4 bias;
    bias.m[0][0] = 0.5f;
    bias.m[1][1] = -0.5f;
    bias.m[3][0] = 0.5f;
    bias.m[3][1] = 0.5f;
    return bias;
}
} // namespace

void Renderer::DrawDeferredLights(SceneFrame& frame, SceneDrawContext& context)
{
    const DeferredRows& rows = DeferredVarRows();
    // Both lighting paths sample these, so they are set before the choice below. Without a
    // PostProcess the two variables keep their previous textures.
    if (const PostProcess* post = PostProcess::Get())
    {
        context.SetTexture(rows.screenAlbedo, post->Albedo());
        context.SetTexture(rows.screenNormal, post->Normal());
    }
    if (frame.switches.bytes[FrameSwitches::kTiledLighting])
        DrawTiledLights(frame, context);
    else
        DrawClassicLights(frame, context);
}

// Returns early, leaving the variables untouched, when the outline is off or both strengths are
// exactly 0.
void Renderer::SetOutlineConstants(SceneFrame& frame, SceneDrawContext& context)
{
    const PostSettings& p = frame.post;
    if (!frame.switches.bytes[FrameSwitches::kCelOutline] ||
        (p.CelOutlineMaterialStrength == 0.0f && p.CelOutlineNormalStrength == 0.0f))
        return;
    const DeferredRows& rows = DeferredVarRows();
    const Texture* target = context.BoundColour(0);
    const float width = target ? float(target->width) : 0.0f;
    const float height = target ? float(target->height) : 0.0f;
    context.SetVector(rows.outlineColour, vec4{p.CelOutlineColor.x, p.CelOutlineColor.y, p.CelOutlineColor.z, 0.0f});
    // Half a texel in each direction, for example 0.5 / 1280 across. Without a bound target the
    // offsets are 0 instead of a division by zero.
    context.SetVector(rows.outlineTexel,
                      vec4{width > 0.0f ? 0.5f / width : 0.0f, height > 0.0f ? 0.5f / height : 0.0f, 0.0f, 0.0f});
    context.SetFloat(rows.outlineMaterial, p.CelOutlineMaterialStrength);
    context.SetFloat(rows.outlineNormal, p.CelOutlineNormalStrength);
    // Packs start, end and the reciprocal of the span, so the shader can multiply instead of
    // divide: 0.2 to 0.7 gives 2. An empty range gives 0.
    const auto range = [](const vec2& r)
    {
        const float extent = r.y - r.x;
        return vec4{r.x, r.y, extent != 0.0f ? 1.0f / extent : 0.0f, 0.0f};
    };
    context.SetVector(rows.outlineCosine, range(p.CelOutlineCosineRange));
    context.SetVector(rows.outlineDepth, range(p.CelOutlineDepthRange));
}

// Draws the casters around a point light into six square faces stacked down one atlas, then
// publishes the face matrices, the size and the texture. The shadow targets are still bound when
// it returns.
void Renderer::RenderPointLightShadow(SceneFrame& frame, SceneDrawContext& context, const vec3& position,
                                      float radius)
{
    const DeferredRows& rows = DeferredVarRows();
    SceneGraph* graph = SceneGraph::Get();
    Texture* depth = graph ? graph->PointShadowDepth() : nullptr;
    if (!depth)
    {
        // With no shadow map the light's draw samples plain white; the matrices and the size keep
        // their earlier values.
        context.SetTexture(rows.pointShadowAtlas, context.WhiteTexture());
        return;
    }
    const u32 s = depth->width;
    // A layer that samples the atlas's depth draws no colour into it.
    const bool depthOnly = RenderDevice::Get().DrawsPointShadowsAsDepth();
    Texture* atlas = depthOnly ? depth : graph->PointShadowTarget();
    context.BindTarget(depthOnly ? nullptr : graph->PointShadowTarget(), depth);
    context.Clear(!depthOnly, true, true, kLightClearWhite);
    const SceneView& view = frame.renderView;
    // The faces are built relative to the camera position, because they stand in for the
    // camera-relative world-to-project matrix while casters are drawn.
    const vec3 eye = position - view.eye;
    mat4 faces[6];
    {
        LocalShadowScope scope(context);
        for (u32 i = 0; i < 6; ++i)
        {
            context.SetViewport(0, i * s, s, s, true);
            // Faces 0 to 2 look along +x, +y and +z, faces 3 to 5 along the negatives; face 4 is
            // (0, -1, 0). Rotating the components for the up vector keeps it perpendicular to the
            // view direction on every face.
            const float sign = i < 3 ? 1.0f : -1.0f;
            const vec3 d{i % 3 == 0 ? sign : 0.0f, i % 3 == 1 ? sign : 0.0f, i % 3 == 2 ? sign : 0.0f};
            const vec3 up{d.y, d.z, d.x};
            // Six square views of 90 degrees meet edge to edge and cover all directions. The far
            // plane is the light's radius.
            faces[i] = mat4::LookAt(eye, eye + d, up) * mat4::Perspective(90.0f, 1.0f, 0.001f, radius);
            context.SetMatrix(rows.camWorldToProject, faces[i]);
            for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kAllCasters])
            {
                // The cast is unchecked: this pass list must hold nothing but MeshSnapshot
                // objects. Those without a shadow caster are skipped.
                const ShadowCaster* caster = static_cast<MeshSnapshot*>(snapshot)->shadowCaster;
                if (!caster)
                    continue;
                // Both positions are absolute here, unlike the eye above, so the difference is a
                // true offset. Casters whose sphere doesn't reach the light's sphere are dropped.
                const vec3 toCaster = caster->start - position;
                const float reach = caster->radius + radius;
                if (toCaster.LengthSquared() > reach * reach)
                    continue;
                // The caster's centre is pushed along the face direction by its radius, then kept
                // if it lies within 60 degrees of that direction; a face's corners are about 55
                // degrees out. A caster 10 units away at a right angle gives 0.2 with radius 2 and
                // is skipped, but 0.71 with radius 10 and is drawn. One centred on the light is
                // drawn into all six faces.
                const vec3 q = vec3::GetNormalized(toCaster + d * caster->radius);
                if (Dot(q, d) >= 0.5f)
                    snapshot->DrawDepth(context, frame);
            }
        }
    }
    context.ResetViewport();
    const mat4 bias = ClipToTexture();
    // Done only after the faces are drawn, which need the plain projection. The result is a
    // position within one face; the face's row in the atlas is not part of it.
    for (mat4& face : faces)
        face = face * bias;
    context.SetMatrixArray(rows.pointShadowMatrices, faces, 6);
    // Each face overwrote this variable, so the camera's own matrix must be back before anything
    // else is drawn.
    context.SetMatrix(rows.camWorldToProject, view.matrices[SceneView::kCamWorldToProject]);
    context.SetVector(rows.pointShadowSize, vec4{float(s), 1.0f / float(s), 0.0f, 0.0f});
    context.SetTexture(rows.pointShadowAtlas, atlas);
}

// Draws every caster through the given light matrix into the small shadow target, with no distance
// or direction test. If either target is absent it binds white and returns with the caller's
// targets still bound.
void Renderer::RenderProjectedLightShadow(SceneDrawContext& context, SceneFrame& frame, const mat4& light)
{
    const DeferredRows& rows = DeferredVarRows();
    SceneGraph* graph = SceneGraph::Get();
    Texture* depth = graph ? graph->SmallShadowDepth() : nullptr;
    Texture* target = graph ? graph->SmallShadowTarget() : nullptr;
    if (!depth || !target)
    {
        context.SetTexture(rows.pointShadowAtlas, context.WhiteTexture());
        return;
    }
    const u32 s = target->width;
    context.BindTarget(target, depth);
    context.Clear(true, true, true, kLightClearWhite);
    {
        LocalShadowScope scope(context);
        context.SetMatrix(rows.camWorldToProject, light);
        for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kAllCasters])
            snapshot->DrawDepth(context, frame);
    }
    // The light is drawn into the scene colour again, through its second view.
    if (const PostProcess* post = PostProcess::Get())
        context.BindTarget(post->SceneColourView(), post->SceneDepth(), true);
    context.SetTexture(rows.pointShadowAtlas, target);
    context.SetMatrix(rows.camWorldToProject, frame.renderView.matrices[SceneView::kCamWorldToProject]);
    context.SetVector(rows.pointShadowSize, vec4{float(s), 1.0f / float(s), 0.0f, 0.0f});
}

// Finds the two outermost points of a sphere as seen from the origin, working in the plane of the
// given axis and z. Point 0 lies on the positive side of the axis for a sphere in front of the
// camera, and point 1 on the negative side.
void Renderer::GetSphereAxisBounds(const vec3& axis, const vec3& centre, float radius, float nearZ, vec3 (&points)[2])
{
    const float u = Dot(centre, axis);
    const float z = centre.z;
    // Squared length of the tangent from the eye to the circle. At 0 or less the eye is inside or
    // on it and there are no two tangents, so the starting values are replaced by the near plane
    // points below.
    const float t2 = u * u + z * z - radius * radius;
    float pu[2] = {u, u};
    float pz[2] = {z, z};
    if (t2 > 0.0f)
    {
        // The tangent points are the centre turned by plus and minus the half angle and pulled in
        // to the tangent length. For u = 0, z = -5 and radius 3, the cosine is 0.8 and the sine
        // 0.6, giving u = 2.4 and -2.4 at z = -3.2.
        const float length = std::sqrt(u * u + z * z);
        const float cosine = std::sqrt(t2) / length;
        const float sine = radius / length;
        for (u32 i = 0; i < 2; ++i)
        {
            const float s = i == 0 ? sine : -sine;
            pu[i] = cosine * (u * cosine - z * s);
            pz[i] = cosine * (u * s + z * cosine);
        }
    }
    // Half the width of the cut the near plane makes through the circle: with the plane at -1, the
    // centre at z = -2 and radius 3, it is the root of 8. It is 0 when the plane misses the
    // circle.
    const float d = nearZ - z;
    const float chord2 = radius * radius - d * d;
    const float chord = chord2 > 0.0f ? std::sqrt(chord2) : 0.0f;
    for (u32 i = 0; i < 2; ++i)
        if (t2 <= 0.0f || nearZ < pz[i])
        {
            pu[i] = i == 0 ? u + chord : u - chord;
            pz[i] = nearZ;
        }
    for (u32 i = 0; i < 2; ++i)
        points[i] = vec3{axis.x * pu[i], axis.y * pu[i], axis.z * pu[i] + pz[i]};
}

// Gives left, top, right and bottom in -1..1 screen space, with top the larger y. The values may
// lie beyond that range and the caller clamps them. On false, bounds is left unwritten.
bool Renderer::GetSphereScreenBounds(const vec3& centre, float radius, float nearZ, const mat4& projection,
                                     vec4& bounds)
{
    // Wholly behind the near plane: nothing of it reaches the screen.
    if (centre.z - radius >= nearZ)
        return false;
    vec3 xs[2], ys[2];
    GetSphereAxisBounds(vec3{1.0f, 0.0f, 0.0f}, centre, radius, nearZ, xs);
    GetSphereAxisBounds(vec3{0.0f, 1.0f, 0.0f}, centre, radius, nearZ, ys);
    float px[2], py[2];
    for (u32 i = 0; i < 2; ++i)
    {
        // Each pair of points lies in the plane of its own axis and has 0 for the other, so only
        // the matching coordinate is read.
        px[i] = mat4::TransformPointProjective(xs[i], projection).x;
        py[i] = mat4::TransformPointProjective(ys[i], projection).y;
    }
    // Sorted by value instead of trusting the order of the points, so a projection that mirrors an
    // axis still gives a proper rectangle.
    bounds = vec4{px[0] < px[1] ? px[0] : px[1], py[0] > py[1] ? py[0] : py[1], px[0] > px[1] ? px[0] : px[1],
                  py[0] < py[1] ? py[0] : py[1]};
    return true;
}

// Reads exactly kTileMaskWords words, so the caller's mask must be that long. The result is the
// full count; the limit per draw is applied by the tiled path.
u32 Renderer::CountMaskBits(const u32* mask)
{
    u32 count = 0;
    for (u32 w = 0; w < kTileMaskWords; ++w)
        count += u32(__builtin_popcount(mask[w]));
    return count;
}
