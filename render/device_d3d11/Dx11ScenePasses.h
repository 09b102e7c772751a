#pragma once

#include "core/Matrix.h"
#include "core/Types.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"

class Dx11Buffers;
class Dx11RenderContext;
struct Dx11Mesh;
struct Dx11VertexBuffer;

// The device side of scene-frame passes that the Direct3D 11 build draws itself: deferred light
// volumes, drop shadows, the tiled lights' screen quads and the sun's shadow cascades in their
// atlas.
namespace Dx11ScenePasses
{
// A deferred light's volume as the lighting step hands it over.
struct LightVolume
{
    const Dx11Mesh* model = nullptr; // the sphere (point lights) or the light's cone
    mat4 world;                      // already offset by the frame's camera offset
    vec3 position{0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    float intensity = 0.0f;       // signed: a negative light subtracts
    float secondIntensity = 0.0f; // point lights: the larger magnitude of the two counts
    bool point = true;
    bool cameraInsideSpot = false; // spot lights: whether the light's volume holds the camera
    bool stencilVolumes = false;   // the frame marks the volume in the stencil first
    u32 prepassTechnique = ~0u;
    u32 lightTechnique = ~0u;
};

// Whether a volume is drawn at all: its intensity magnitude reaches 0.001.
bool LightIsVisible(const LightVolume& light);
// A point light holds the camera when 1.1 x its radius exceeds the distance to it.
bool CameraInside(const LightVolume& light, const vec3& camera);
// The stencil pre-pass (with stencil volumes; culling off, the depth rule keyed on whether the
// camera is inside, no blending), then the lighting draw: back faces with the camera inside,
// else front faces, subtractive for a negative intensity, else additive. Without stencil volumes
// the camera counts as inside. Nothing for a light too faint to see.
void DrawLightVolume(Dx11RenderContext& context, const LightVolume& light, const vec3& camera);

// A drop shadow: the mesh's first subset with the drop-shadow technique (id 37), culling off and
// the depth comparison left at equal when it is equal, else greater-or-equal on a reversed depth
// target and less-or-equal on any other; no blend preset.
constexpr u32 kDropShadowTechnique = 37;
void DrawDropShadow(Dx11RenderContext& context, const Dx11Mesh& mesh, const mat4& instance);

// One batch of tiled lights: six clip-space corners a tile (two triangles) written into the ring
// (restarting it with a discard when the batch does not fit after its position), then drawn
// with the tiled-light technique (id 30). `tiles` holds (left, top, right, bottom) a tile. False
// when the ring cannot take the batch.
constexpr u32 kTiledLightTechnique = 30;
bool DrawLightTiles(Dx11RenderContext& context, Dx11Buffers& buffers, Dx11VertexBuffer& ring, const float* tiles,
                    u32 tileCount);

// Cascade i of n in an atlas of cells s wide: its viewport and scissor rows (cascade 0 at the
// bottom), the clip-plane mask of its plane count, and the depth offset 3^i x 0.01 x the shadow
// distance / the cascade's first scale value.
struct Cascade
{
    s32 viewport[4] = {};
    s32 scissor[4] = {}; // left, top, right, bottom
    u32 clipPlaneMask = 0;
    float depthOffset = 0.0f;
};
Cascade CascadeOf(u32 index, u32 count, u32 cellSize, u32 planeCount, float shadowDistance, float firstScale);
// Sets the cascade's viewport, scissor and depth offset on the context.
void BeginCascade(Dx11RenderContext& context, const Cascade& cascade);
// The receive step's cascade scales: g_vExpDepthScale is 10 x each cascade's first scale value.
void SetExpDepthScale(Dx11RenderContext& context, const float firstScales[4]);

using Texture = Dx11GraphicsManager::Target;

// The point-light shadow atlas: depth only (no colour target), its depth and stencil cleared;
// face i covers rows i x s to (i + 1) x s of an atlas s wide; afterwards the six face matrices and
// (s, 1 / s) are written and the atlas depth target is what g_txPointShadowAtlas samples (the
// fallback without one).
void BeginPointShadowAtlas(Dx11RenderContext& context, const Texture* atlasDepth);
void BeginPointShadowFace(Dx11RenderContext& context, u32 face, u32 size);
void EndPointShadowAtlas(Dx11RenderContext& context, const mat4 faces[6], u32 size, const Texture* atlasDepth,
                         const Texture* fallback);

// What the scene pass samples for shadows and ambient occlusion: with shadows wanted and the frame
// having shadows or ambient occlusion, the occlusion result and the shadow atlas (its colour
// target, else its depth target); otherwise the fallback for all three. g_bShadowRec takes
// `wanted`.
void BindShadowTextures(Dx11RenderContext& context, bool wanted, bool frameHasShadowsOrOcclusion,
                        const Texture* occlusionResult, const Texture* atlasColour, const Texture* atlasDepth,
                        const Texture* fallback);
// Without ambient occlusion its result target is bound with the post-processing depth target and
// cleared to the renderer's default clear colour.
void ClearOcclusionResult(Dx11RenderContext& context, const Texture* result, const Texture* depth,
                          const float clearColour[4]);

// The cel outline's constants, written only when the outline is on and one strength is not 0;
// the texel width follows the bound colour target.
struct CelOutline
{
    bool enabled = false;
    float colour[3] = {};
    float materialStrength = 0.0f;
    float normalStrength = 0.0f;
    float cosineNear = 0.0f, cosineFar = 1.0f;
    float depthNear = 0.0f, depthFar = 1.0f;
};
void SetCelOutlineConstants(Dx11RenderContext& context, const CelOutline& outline);
// g_fWindMotion for the wind pass: the frame time x 0.006.
void SetWindMotion(Dx11RenderContext& context, float frameTime);
// A particle system's textures: its albedo (else the default) for the particle and ribbon albedo
// and normal variables, its second texture (else the default) for g_txNormal1.
void SetParticleTextures(Dx11RenderContext& context, const Texture* albedo, const Texture* second,
                         const Texture* defaultAlbedo, const Texture* defaultSecond);

// An ambient-mesh batch made ready for its draw: the ambient-mesh technique (id 54), its bounds
// and two-sidedness, the stencil written outside shadow passes when a depth target is bound,
// culling off for two-sided materials else of front faces. No draw is issued: drawing is left
// off.
constexpr u32 kAmbientMeshTechnique = 54;
void PrepareAmbientBatch(Dx11RenderContext& context, const vec3& centre, const vec3& halfExtent, bool twoSided,
                         bool shadowPass);
} // namespace Dx11ScenePasses
