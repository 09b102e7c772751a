/*
 * Sets up and issues the special passes of a scene: light volumes, light tiles, shadow cascades
 * and the point shadow atlas, occlusion, cel outlines, particles and ambient batches. The
 * functions keep no state of their own; what they set stays on the render context for the draws
 * that follow. Shader variables are reached by name through the small helpers at the top. Order
 * matters for the point shadows, where the atlas is begun once, then its faces are drawn one by
 * one, and the end call publishes the result. A cascade is likewise first computed as plain
 * numbers and then applied to the context.
 */
#include "render/device_d3d11/Dx11ScenePasses.h"

#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11MeshDraw.h"
#include "render/device_d3d11/Dx11RenderContext.h"
#include "render/records/ShaderVars.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
using PassStates = Dx11RenderStateBlock;

constexpr float kFaintestLight = 0.001f;
constexpr float kInsideMargin = 1.1f;

u32 PassRow(const char* name)
{
    return u32(ShaderVars::Find(name));
}

// The count is in floats while SetWords takes bytes, hence the factor of 4.
void SetPassFloats(Dx11RenderContext& context, const char* name, const float* values, u32 count)
{
    context.Vars().SetWords(PassRow(name), values, count * 4);
}

// The row is written only when its texture differs from the one held there, so repeated calls with
// the same texture leave the variable untouched.
void SetPassTexture(Dx11RenderContext& context, const char* name, const Dx11GraphicsManager::Target* texture)
{
    const u32 row = PassRow(name);
    if (context.Vars().TextureAt(row) != texture)
        context.Vars().SetTexture(row, texture);
}

// A shader bool takes a full 32-bit word, so the value is widened before its 4 bytes are written.
void SetPassBool(Dx11RenderContext& context, const char* name, bool on)
{
    const u32 value = on ? 1 : 0;
    context.Vars().SetWords(PassRow(name), &value, 4);
}

// Signs are dropped because a negative intensity is a light that subtracts: -0.5 is as strong as
// 0.5. The second intensity counts for point lights alone.
float Magnitude(const Dx11ScenePasses::LightVolume& light)
{
    const float first = std::fabs(light.intensity);
    const float second = std::fabs(light.secondIntensity);
    return light.point && second > first ? second : first;
}
} // namespace

namespace Dx11ScenePasses
{
bool LightIsVisible(const LightVolume& light)
{
    return Magnitude(light) >= kFaintestLight;
}

// A spot brings its answer with it. For a point light the radius is stretched by a tenth, so with
// radius 10 a camera at distance 10.5 still counts as inside and one at 11.5 does not.
bool CameraInside(const LightVolume& light, const vec3& camera)
{
    if (!light.point)
        return light.cameraInsideSpot;
    return kInsideMargin * light.radius > vec3::Distance(camera, light.position);
}

void DrawLightVolume(Dx11RenderContext& context, const LightVolume& light, const vec3& camera)
{
    if (!light.model || !LightIsVisible(light))
        return;
    // Without stencil volumes there is no marking pass and the light is drawn as if the camera
    // were inside, by its far side, wherever the camera is.
    bool inside = true;
    if (light.stencilVolumes)
    {
        inside = CameraInside(light, camera);
        // The marking pass: both faces, the depth rule keyed on where the camera is, no blending.
        Dx11MeshDraw::DrawWithTechnique(context, *light.model, light.prepassTechnique, light.world, true, false, inside,
                                        0);
    }
    // Inside the volume its far side is lit (front faces culled); outside, its near side.
    const bool mirrored = inside;
    // The sign of the first intensity alone picks the blend mode; zero goes with the additive
    // lights.
    const u32 blend = light.intensity < 0.0f ? PassStates::kBlendSubtractive : PassStates::kBlendAdditive;
    Dx11MeshDraw::DrawWithTechnique(context, *light.model, light.lightTechnique, light.world, false, mirrored, false,
                                    blend);
}

void DrawDropShadow(Dx11RenderContext& context, const Dx11Mesh& mesh, const mat4& instance)
{
    Dx11MeshDraw::DrawWithTechnique(context, mesh, kDropShadowTechnique, instance, true, false, false, 0);
}

// Returns false when the batch cannot be written: too many vertices for the ring, a stride too
// small for two floats, or a failed lock. An empty batch counts as success.
bool DrawLightTiles(Dx11RenderContext& context, Dx11Buffers& buffers, Dx11VertexBuffer& ring, const float* tiles,
                    u32 tileCount)
{
    if (tileCount == 0)
        return true;
    // Widened to 64 bits before multiplying, so a huge tile count cannot wrap round and slip past
    // the capacity test.
    const u64 vertices = u64(tileCount) * 6;
    if (vertices > ring.count || ring.device.stride < 8)
        return false;
    u32 first = 0;
    u8* data = static_cast<u8*>(buffers.LockVertices(ring, u32(vertices), first));
    if (!data)
        return false; // a refused map draws nothing of the batch
    for (u32 t = 0; t < tileCount; ++t)
    {
        const float* tile = tiles + t * 4;
        // A tile is two opposite corners, x0 y0 x1 y1. Its two triangles share the diagonal from
        // (x1, y0) to (x0, y1); tile 0 0 1 1 gives (0,0) (1,0) (0,1) and (0,1) (1,0) (1,1).
        const float corners[6][2] = {{tile[0], tile[1]}, {tile[2], tile[1]}, {tile[0], tile[3]},
                                     {tile[0], tile[3]}, {tile[2], tile[1]}, {tile[2], tile[3]}};
        for (u32 v = 0; v < 6; ++v)
            std::memcpy(data + (u64(t) * 6 + v) * ring.device.stride, corners[v], sizeof(corners[v]));
    }
    buffers.UnlockVertices(ring);
    // The stream is bound at offset 0, so the draw has to start at the vertex index the lock
    // returned.
    context.SetVertexStream(nullptr, 0, ring.device.buffer, ring.device.stride, 0);
    context.SetTechnique(kTiledLightTechnique);
    if (context.Technique())
    {
        context.ApplyTechniqueState();
        context.DrawPrimitive(Dx11RenderContext::kTriangleList, u32(vertices), first);
    }
    context.SetVertexStream(nullptr, 0, nullptr, 0, 0);
    context.streamOwner = nullptr;
    return true;
}

Cascade CascadeOf(u32 index, u32 count, u32 cellSize, u32 planeCount, float shadowDistance, float firstScale)
{
    Cascade cascade;
    const s32 s = s32(cellSize);
    // Cascades are stacked in one column with the first at the bottom. With 4 cascades of 1024,
    // index 0 gets row 3: its viewport starts at y 3072 and its scissor ends at 4096. An index
    // past the count falls back to row 0.
    const s32 row = index < count ? s32(count - index - 1) : 0;
    cascade.viewport[0] = 0;
    cascade.viewport[1] = s * row;
    cascade.viewport[2] = s;
    cascade.viewport[3] = s;
    cascade.scissor[0] = 0;
    cascade.scissor[1] = s * row;
    cascade.scissor[2] = s;
    cascade.scissor[3] = s * (row + 1);
    // One low bit per plane, so 6 planes give 0x3F. Shifting a 32-bit value by 32 is undefined,
    // hence the separate case for 32 and above.
    cascade.clipPlaneMask = planeCount >= 32 ? ~0u : (1u << planeCount) - 1;
    // The offset triples with each cascade: index 2, distance 100 and scale 2 give 9 * 0.01 * 100
    // / 2 = 4.5. A zero scale gives no offset instead of a division by zero.
    cascade.depthOffset =
        firstScale != 0.0f ? std::pow(3.0f, float(index)) * 0.01f * shadowDistance / firstScale : 0.0f;
    return cascade;
}

void SetExpDepthScale(Dx11RenderContext& context, const float firstScales[4])
{
    const float scales[4] = {10.0f * firstScales[0], 10.0f * firstScales[1], 10.0f * firstScales[2],
                             10.0f * firstScales[3]};
    SetPassFloats(context, "g_vExpDepthScale", scales, 4);
}

// Call once, before the first face: the clear is for the whole atlas and would wipe faces already
// drawn. The two flags stay on until EndPointShadowAtlas turns them off.
void BeginPointShadowAtlas(Dx11RenderContext& context, const Texture* atlasDepth)
{
    const Texture* const none[4] = {};
    context.SetRenderTargets(none, atlasDepth, false);
    context.ClearTargets(nullptr, D3D11::D3D11_CLEAR_DEPTH | D3D11::D3D11_CLEAR_STENCIL);
    SetPassBool(context, "g_bShadowCastDepthAsColor", true);
    SetPassBool(context, "g_bShadowProjected", true);
}

// Faces are stacked downwards. Face 2 at size 512 covers y 1024 to 1536; the viewport takes width
// and height, the scissor right and bottom edges.
void BeginPointShadowFace(Dx11RenderContext& context, u32 face, u32 size)
{
    const s32 s = s32(size);
    const s32 top = s * s32(face);
    context.SetViewport(0, top, s, s);
    context.SetScissor(0, top, s, top + s);
}

void EndPointShadowAtlas(Dx11RenderContext& context, const mat4 faces[6], u32 size, const Texture* atlasDepth,
                         const Texture* fallback)
{
    SetPassBool(context, "g_bShadowCastDepthAsColor", false);
    SetPassBool(context, "g_bShadowProjected", false);
    // The six matrices are packed end to end, 16 floats each, so that they go up as one array in a
    // single write.
    float matrices[6 * 16];
    for (u32 i = 0; i < 6; ++i)
        std::memcpy(matrices + i * 16, &faces[i].m[0][0], 64);
    SetPassFloats(context, "g_avPointShadowMatrices", matrices, 6 * 16);
    const float sizes[2] = {float(size), size ? 1.0f / float(size) : 0.0f};
    SetPassFloats(context, "g_vPointShadowSizeAndInverse", sizes, 2);
    SetPassTexture(context, "g_txPointShadowAtlas", atlasDepth ? atlasDepth : fallback);
}

// The shader flag follows the wish alone, while the real textures also need a frame that has
// shadows or occlusion; otherwise the fallback fills all three rows. The colour atlas is preferred
// over the depth one.
void BindShadowTextures(Dx11RenderContext& context, bool wanted, bool frameHasShadowsOrOcclusion,
                        const Texture* occlusionResult, const Texture* atlasColour, const Texture* atlasDepth,
                        const Texture* fallback)
{
    SetPassBool(context, "g_bShadowRec", wanted);
    const bool real = wanted && frameHasShadowsOrOcclusion;
    const Texture* atlas = atlasColour ? atlasColour : atlasDepth;
    SetPassTexture(context, "g_txShadowOverlay", real ? occlusionResult : fallback);
    SetPassTexture(context, "g_txShadowMapAtlas", real ? atlas : fallback);
    SetPassTexture(context, "g_txShadowMapAtlasFiltered", real ? atlas : fallback);
}

// Clear flags of 0 leave depth and stencil as they are. Both targets remain bound for the draws
// that follow.
void ClearOcclusionResult(Dx11RenderContext& context, const Texture* result, const Texture* depth,
                          const float clearColour[4])
{
    const Texture* const colour[4] = {result, nullptr, nullptr, nullptr};
    context.SetRenderTargets(colour, depth, false);
    context.ClearTargets(clearColour, 0);
}

// Bind the colour target first, since the texel width is read from slot 0. When the outline is off
// or both strengths are zero, the constants keep their earlier values.
void SetCelOutlineConstants(Dx11RenderContext& context, const CelOutline& outline)
{
    if (!outline.enabled || (outline.materialStrength == 0.0f && outline.normalStrength == 0.0f))
        return;
    SetPassFloats(context, "g_vCelOutlineColor", outline.colour, 3);
    const Texture* target = context.ColourTarget(0);
    const float texel[2] = {target && target->width ? 0.5f / float(target->width) : 0.0f,
                            target && target->height ? 0.5f / float(target->height) : 0.0f};
    SetPassFloats(context, "g_vCelOutlineTexelWidth", texel, 2);
    SetPassFloats(context, "g_fCelOutlineMaterialStrength", &outline.materialStrength, 1);
    SetPassFloats(context, "g_fCelOutlineNormalStrength", &outline.normalStrength, 1);
    // Packs near, far and the inverse of their distance, so the shader can scale without dividing:
    // 10 to 50 gives 10, 50, 0.025. An empty range gets an inverse of 0.
    auto range = [](float nearValue, float farValue)
    {
        const float span = farValue - nearValue;
        return std::array<float, 3>{nearValue, farValue, span != 0.0f ? 1.0f / span : 0.0f};
    };
    SetPassFloats(context, "g_vCelOutlineCosineRange", range(outline.cosineNear, outline.cosineFar).data(), 3);
    SetPassFloats(context, "g_vCelOutlineDepthRange", range(outline.depthNear, outline.depthFar).data(), 3);
}

void SetWindMotion(Dx11RenderContext& context, float frameTime)
{
    const float motion = frameTime * 0.006f;
    SetPassFloats(context, "g_fWindMotion", &motion, 1);
}

void SetParticleTextures(Dx11RenderContext& context, const Texture* albedo, const Texture* second,
                         const Texture* defaultAlbedo, const Texture* defaultSecond)
{
    const Texture* first = albedo ? albedo : defaultAlbedo;
    SetPassTexture(context, "g_txParticleAlbedo", first);
    SetPassTexture(context, "g_txParticleNormal", first);
    SetPassTexture(context, "g_txRibbonAlbedo", first);
    SetPassTexture(context, "g_txNormal1", second ? second : defaultSecond);
}

// Stencil and culling come after the technique's state so that they have the last word over it.
// Drawing is left switched off at the end.
void PrepareAmbientBatch(Dx11RenderContext& context, const vec3& centre, const vec3& halfExtent, bool twoSided,
                         bool shadowPass)
{
    context.SetVector3(PassRow("g_vSubsetCenter"), centre.x, centre.y, centre.z);
    context.SetVector3(PassRow("g_vSubsetRange"), halfExtent.x, halfExtent.y, halfExtent.z);
    SetPassBool(context, "g_bDoubleSided", twoSided);
    context.SetTechnique(kAmbientMeshTechnique);
    context.ApplyTechniqueState();
    // Mode 1 writes the reference where the geometry passes; the setter takes it as off without a
    // depth target.
    context.SetStencilMode(shadowPass ? 0 : 1, 0);
    context.SetCullMode(twoSided ? PassStates::kCullNone : PassStates::kCullFront);
    context.drawingEnabled = false;
}

// The clip plane mask and depth offset stay in force on the context until something sets them
// again.
void BeginCascade(Dx11RenderContext& context, const Cascade& cascade)
{
    context.SetViewport(cascade.viewport[0], cascade.viewport[1], cascade.viewport[2], cascade.viewport[3]);
    context.SetScissor(cascade.scissor[0], cascade.scissor[1], cascade.scissor[2], cascade.scissor[3]);
    context.clipPlaneMask = cascade.clipPlaneMask;
    context.SetDepthOffset(cascade.depthOffset);
}
} // namespace Dx11ScenePasses
