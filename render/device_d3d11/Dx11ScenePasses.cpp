#include "render/device_d3d11/Dx11ScenePasses.h"

#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11MeshDraw.h"
#include "render/device_d3d11/Dx11RenderContext.h"

#include <cmath>
#include <cstring>

namespace
{
using PassStates = Dx11RenderStateBlock;

constexpr float kFaintestLight = 0.001f;
constexpr float kInsideMargin = 1.1f;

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
    const u32 blend = light.intensity < 0.0f ? PassStates::kBlendSubtractive : PassStates::kBlendAdditive;
    Dx11MeshDraw::DrawWithTechnique(context, *light.model, light.lightTechnique, light.world, false, mirrored, false,
                                    blend);
}

void DrawDropShadow(Dx11RenderContext& context, const Dx11Mesh& mesh, const mat4& instance)
{
    Dx11MeshDraw::DrawWithTechnique(context, mesh, kDropShadowTechnique, instance, true, false, false, 0);
}

bool DrawLightTiles(Dx11RenderContext& context, Dx11Buffers& buffers, Dx11VertexBuffer& ring, const float* tiles,
                    u32 tileCount)
{
    if (tileCount == 0)
        return true;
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
        const float corners[6][2] = {{tile[0], tile[1]}, {tile[2], tile[1]}, {tile[0], tile[3]},
                                     {tile[0], tile[3]}, {tile[2], tile[1]}, {tile[2], tile[3]}};
        for (u32 v = 0; v < 6; ++v)
            std::memcpy(data + (u64(t) * 6 + v) * ring.device.stride, corners[v], sizeof(corners[v]));
    }
    buffers.UnlockVertices(ring);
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
    const s32 row = index < count ? s32(count - index - 1) : 0;
    cascade.viewport[0] = 0;
    cascade.viewport[1] = s * row;
    cascade.viewport[2] = s;
    cascade.viewport[3] = s;
    cascade.scissor[0] = 0;
    cascade.scissor[1] = s * row;
    cascade.scissor[2] = s;
    cascade.scissor[3] = s * (row + 1);
    cascade.clipPlaneMask = planeCount >= 32 ? ~0u : (1u << planeCount) - 1;
    cascade.depthOffset =
        firstScale != 0.0f ? std::pow(3.0f, float(index)) * 0.01f * shadowDistance / firstScale : 0.0f;
    return cascade;
}

void BeginCascade(Dx11RenderContext& context, const Cascade& cascade)
{
    context.SetViewport(cascade.viewport[0], cascade.viewport[1], cascade.viewport[2], cascade.viewport[3]);
    context.SetScissor(cascade.scissor[0], cascade.scissor[1], cascade.scissor[2], cascade.scissor[3]);
    context.clipPlaneMask = cascade.clipPlaneMask;
    context.SetDepthOffset(cascade.depthOffset);
}
} // namespace Dx11ScenePasses
