/*
 * Creates and releases the renderer's shadow targets, dynamic vertex buffers and lookup textures,
 * and works out the shadow cascades of each frame. The creating methods do nothing without a
 * device manager or when their resource already exists, so they can be called repeatedly.
 * ComputeShadowCascades fills the frame's cascades, or clears the frame's shadows flag when
 * shadows can't be drawn, and SelectOccluders reads that flag later.
 */
#include "render/SceneGraph.h"

#include "core/Memory.h"
#include "render/RenderDevice.h"
#include "render/Renderer.h"
#include "render/SceneFrame.h"
#include "render/SceneView.h"
#include "render/ShadowCascade.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/Texture.h"
#include "render/records/VRAdapter.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexFormats.h"

#include <algorithm>
#include <cmath>

namespace
{
// Distance the overview cascade's light position is moved back toward the sun.
constexpr float kOverviewLightDistance = 1000.0f;

float Smallest(float a, float b, float c)
{
    const float ab = a < b ? a : b;
    return ab < c ? ab : c;
}
} // namespace

void SceneGraph::CreateShadowTargets()
{
    RenderDevice& device = RenderDevice::Get();
    // Slot 1, the atlas depth target, is the one tested because slot 0 may rightly stay null on a
    // device without a colour cascade target.
    if (!device.HasManager() || m_shadowTargets[1])
        return;
    // Pair i takes slot 2i for colour and slot 2i + 1 for depth. The atlas is one map wide and
    // atlasMapCount maps high: size 1024 and count 4 give 1024 x 4096.
    const u32 sizes[3][2] = {
        {m_shadows.atlasMapSize, m_shadows.atlasMapSize * m_shadows.atlasMapCount}, {512, 3072}, {512, 512}};
    for (u32 i = 0; i < 3; ++i)
    {
        // The cascaded map (the first pair) keeps its depth target alone where the layer says so.
        if (i != 0 || device.HasColourCascadeTarget())
            m_shadowTargets[2 * i] =
                device.CreateTexture(kTEXFMT_R32F, sizes[i][0], sizes[i][1], 1, kTEXFLAG_RenderTarget);
        m_shadowTargets[2 * i + 1] = device.CreatePooledTarget(sizes[i][0], sizes[i][1], kTEXFMT_D24S8,
                                                               kTEXFLAG_RenderTarget | kTEXFLAG_DepthStencil);
    }
    // The device's tools show the shadow maps by their use (the depth targets come from a pool).
    const char* const names[3] = {"Shadows/Atlas", "Shadows/Point", "Shadows/Small"};
    for (u32 i = 0; i < 3; ++i)
        if (m_shadowTargets[2 * i])
            m_shadowTargets[2 * i]->NameDeviceObject(names[i]);
}

// Makes the buffer on the first call that finds a device manager. Before that, or if creation
// fails, the result is null, which the caller has to handle.
VertexBufferDesc* SceneGraph::TileVertexRing()
{
    RenderDevice& device = RenderDevice::Get();
    if (!m_tileVertices && device.HasManager())
    {
        VertexBufferDescription description;
        description.vertexType = kVERTTYPE_Position2D;
        description.count = Renderer::kTileRingVertices;
        description.kind = VertexBuffer::kDynamic;
        m_tileVertices = device.CreateVertexBuffer(MemoryTag::Graphics, description);
    }
    return m_tileVertices;
}

void SceneGraph::CreateDeformationBuffer()
{
    RenderDevice& device = RenderDevice::Get();
    if (!device.HasManager() || m_deformationBuffer)
        return;
    VertexBufferDescription description;
    description.vertexType = kVERTTYPE_Morph;
    const VertexLayout* layout = VertexFormats::Get(kVERTTYPE_Morph);
    // A missing or empty layout has to stop here, because its size is the divisor below.
    if (!layout || layout->Size() == 0)
        return;
    // The division rounds down to whole vertices: 100 bytes at 12 bytes each would give 8.
    description.count = kDeformationBytes / layout->Size();
    description.kind = VertexBuffer::kDynamic;
    m_deformationBuffer = device.CreateVertexBuffer(MemoryTag::Blendshapes, description);
    // The capacity follows the outcome, so a failed creation reads as zero bytes available.
    m_deformationCapacity = m_deformationBuffer ? kDeformationBytes : 0;
    if (m_deformationBuffer)
        m_deformationBuffer->NameDeviceBuffer("Renderer/Deformation");
}

void SceneGraph::ReleaseDeformationBuffer()
{
    RenderDevice::Get().DestroyVertexBuffer(m_deformationBuffer);
    m_deformationCapacity = 0;
}

void SceneGraph::ReleaseShadowTargets()
{
    RenderDevice::Get().DestroyVertexBuffer(m_tileVertices);
    for (Texture*& target : m_shadowTargets)
    {
        if (!target)
            continue;
        // The context is told while the pointer still names a live texture. The slot is then
        // nulled, which is also what lets CreateShadowTargets run again.
        m_context.Forget(target);
        RenderDevice::Get().ReleaseTexture(target, true);
        target = nullptr;
    }
}

void SceneGraph::CreateRotationTexture()
{
    if (!RenderDevice::Get().HasManager() || m_rotationTexture)
        return;
    // Entry k names the texel (row-major) that holds the angle k x pi / 8, so that neighbouring
    // pixels sample far-apart rotations.
    static const u8 kTexels[16] = {4, 1, 3, 7, 8, 11, 15, 6, 10, 2, 14, 5, 0, 13, 12, 9};
    // Maps -1..1 onto 0..255 and cuts off the fraction, so 0 becomes 127. The clamp keeps a
    // rounding error outside the range from wrapping around in the u8.
    const auto unit = [](float v)
    {
        const float c = (v + 1.0f) * 0.5f;
        return u8(255.0f * (c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c)));
    };
    u8 bits[4 * 4 * 4] = {};
    for (u32 k = 0; k < 16; ++k)
    {
        // Only the first two channels are written, with cosine and sine; the others stay 0. For k
        // = 2 the angle is 45 degrees and both channels hold 217.
        const float a = float(k) * 3.14159265f / 8.0f;
        u8* texel = bits + kTexels[k] * 4u;
        texel[0] = unit(std::cos(a));
        texel[1] = unit(std::sin(a));
    }
    m_rotationTexture = RenderDevice::Get().CreateFilledTexture(kTEXFMT_8888, 4, 4, bits);
}

void SceneGraph::CreateVRDistortionTextures()
{
    const IVRAdapter* headset = VRAdapterHolder::Active();
    if (!headset || !RenderDevice::Get().HasManager() || m_vrDistortion[0])
        return;
    constexpr u32 kSize = 128;
    // One scratch block of four u16 per texel is filled once for each eye and freed at the end. If
    // it can't be had, both textures stay null.
    u16* texels = static_cast<u16*>(Memory::Alloc(kSize * kSize * 4 * sizeof(u16), MemoryTag::Texture));
    if (!texels)
        return;
    // The distortion's coordinates lie in -1..1; each maps onto the whole 16-bit range.
    const auto unit = [](float c) { return u16(float(0xffff) * (std::clamp(c, -1.0f, 1.0f) + 1.0f) / 2.0f); };
    for (u32 eye = 0; eye < 2; ++eye)
    {
        for (u32 j = 0; j < kSize; ++j)
            for (u32 i = 0; i < kSize; ++i)
            {
                float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
                // The half added to i and j samples at texel centres: i = 0 asks for 0.5 / 128,
                // about 0.004, and i = 127 for about 0.996.
                headset->DistortUV(s32(eye), (float(i) + 0.5f) / float(kSize), (float(j) + 0.5f) / float(kSize), u0,
                                   v0, u1, v1);
                u16* texel = texels + (j * kSize + i) * 4;
                texel[0] = unit(u1); // memory order: the second pair, then the first
                texel[1] = unit(v1);
                texel[2] = unit(u0);
                texel[3] = unit(v0);
            }
        m_vrDistortion[eye] = RenderDevice::Get().CreateFilledTexture(kTEXFMT_A16B16G16R16, kSize, kSize, texels);
    }
    Memory::Free(texels);
}

void SceneGraph::ReleaseVRDistortionTextures()
{
    for (Texture*& texture : m_vrDistortion)
    {
        if (!texture)
            continue;
        m_context.Forget(texture);
        RenderDevice::Get().ReleaseTexture(texture, true);
        texture = nullptr;
    }
}

void SceneGraph::ComputeShadowCascades(SceneFrame& frame, const SceneView& view)
{
    const ShadowSettings& settings = frame.shadows;
    const u32 count = settings.cascadeCount < 4 ? settings.cascadeCount : 4;
    if (count > 0)
        m_cascadeFar[0] = settings.splits[0];
    // Each cascade begins where the one before it ends: splits 10, 30, 80 give 10..30 for the
    // second and 30..80 for the third. The first near distance is not set here, and entries from
    // count upward keep their earlier values.
    for (u32 i = 1; i < count; ++i)
    {
        m_cascadeFar[i] = settings.splits[i];
        m_cascadeNear[i] = m_cascadeFar[i - 1];
    }
    // The strictest of the three scales wins: 1, 0.8 and 0.5 give 0.5.
    const float r = Smallest(frame.options.scaleSet1[2], frame.options.scaleSet2[2], frame.perf.ShadowRangeScale);
    for (u32 i = 0; i < 4; ++i)
    {
        // The frame gets the unscaled distances, with the scale stored beside them. This comes
        // before the early return, so they are filled in even when shadows are off.
        frame.cascadeNear[i] = m_cascadeNear[i];
        frame.cascadeFar[i] = m_cascadeFar[i];
    }
    frame.shadowRangeScale = r;
    // Either atlas target is enough to go on, since the colour one may be absent by design.
    // Clearing the flag also makes SelectOccluders leave out its shadow view.
    if (view.fieldOfView == 0.0f || !settings.shadows || frame.options.renderMode != 1 ||
        (!ShadowAtlas() && !ShadowAtlasDepth()))
    {
        frame.shadows.shadows = 0;
        return;
    }
    ShadowCascade::Input input;
    input.sunDirection = frame.weather.sunDirection;
    input.sunReference = frame.weather.sunReference;
    input.snap = settings.stableCascades != 0 || Services().IsTimeOfDayPaused();
    input.mapWidth = float(settings.atlasMapSize);
    for (u32 i = 0; i < 4; ++i)
    {
        const float nearDistance = r * m_cascadeNear[i];
        // A cascade never starts in front of the view's own near plane. With r = 0.5 and a view
        // near distance of 0.1, a cascade near of 0 becomes 0.1 and one of 10 becomes 5.
        input.nearDistance = nearDistance > view.nearDistance ? nearDistance : view.nearDistance;
        input.farDistance = r * m_cascadeFar[i];
        ShadowCascade::Build(frame.cascades[i], view, input);
    }
    // The overview cascade runs from the first near to the last far distance without the range
    // scale. With r = 0.5 and a last far of 80, the fourth cascade ends at 40 and the overview at
    // 80.
    input.nearDistance = m_cascadeNear[0];
    input.farDistance = m_cascadeFar[3];
    ShadowCascade& overview = frame.cascades[SceneFrame::kOverviewCascade];
    ShadowCascade::Build(overview, view, input);
    // Only the position moves, after Build has made the cascade's matrices. Normalizing the
    // direction makes the shift exactly kOverviewLightDistance.
    overview.lightPosition = overview.lightPosition - vec3::GetNormalized(input.sunDirection) * kOverviewLightDistance;
}
