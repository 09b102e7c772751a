#pragma once

#include "core/Matrix.h"
#include "core/Types.h"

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
} // namespace Dx11ScenePasses
