/*
 * Binds targets, stores shader values and issues the draws of a render context. SetTechnique looks
 * a technique up, ApplyTechniqueState picks its permutation from the switches in m_vars and fills
 * the wanted states, and the draws then go through PrepareDraw, which sends shader values, render
 * states, streams and topology. Setters mostly record values; three change flags in m_vars
 * (shaders, constants, textures) tell CommitShaderVars what to send. SetRenderTargets drops the
 * permutation, so ApplyTechniqueState has to run after it and before the next draw.
 */
#include "render/device_d3d11/Dx11RenderContext.h"

#include "platform/gfx/D3D11Objects.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/records/GraphicsEnums.h"
#include "render/device_d3d11/Dx11ShaderPack.h"

#include <cstring>

using namespace D3D11;

namespace
{
constexpr u32 kResourceSlots = 32;
constexpr u32 kSamplerSlots = 16;
constexpr u32 kSkinningEntryFloats = 12; // 3 x 4

// Side-by-side and stacked halves of a target: flag 4 with 0x20000 or 0x40000.
constexpr u32 kTargetSplit = 0x4;
constexpr u32 kTargetSplitAcross = 0x20000;
constexpr u32 kTargetSplitDown = 0x40000;

// How a primitive kind maps to a device topology and an index count; `indices` of 0 marks a kind
// outside the table.
struct Topology
{
    u32 topology;
    u32 indices; // for n primitives: indices * n + extra
    u32 extra;
};

Topology TopologyOf(s32 kind)
{
    switch (kind)
    {
    case Dx11RenderContext::kLineList:
        return {D3D11_PRIMITIVE_TOPOLOGY_LINELIST, 2, 0};
    case Dx11RenderContext::kLineStrip:
        return {D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP, 1, 1};
    case Dx11RenderContext::kTriangleList:
        return {D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3, 0};
    case Dx11RenderContext::kTriangleStrip:
        return {D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, 1, 2};
    default:
        return {D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 0, 0};
    }
}

// Kinds outside the table draw as triangle lists of no indices.
s32 TopologyKindSent(const Topology& topology, s32 kind)
{
    return topology.indices == 0 ? Dx11RenderContext::kTriangleList : kind;
}

// Two triangles take 3 * 2 + 0 = 6 indices as a list but 1 * 2 + 2 = 4 as a strip, since each
// strip triangle after the first adds one index.
u32 TopologyIndexCount(const Topology& topology, u32 primitiveCount)
{
    return topology.indices == 0 ? 0 : topology.indices * primitiveCount + topology.extra;
}

// The primitive kinds the full-screen and instanced draws send.
constexpr s32 kKindTriangleStripDraw = Dx11RenderContext::kTriangleStrip;
constexpr s32 kKindTriangleListDraw = Dx11RenderContext::kTriangleList;
} // namespace

// The texture variables keep their values; only the device slots are emptied. Zero counts tell
// CommitResources that no leftover slots need clearing, and the raised flag makes it bind the
// textures again at the next commit.
void Dx11RenderContext::UnbindAllResources()
{
    if (m_deviceContext)
    {
        ID3D11ShaderResourceView* const views[kResourceSlots] = {};
        ID3D11SamplerState* const samplers[kSamplerSlots] = {};
        m_deviceContext->VSSetShaderResources(0, kResourceSlots, views);
        m_deviceContext->PSSetShaderResources(0, kResourceSlots, views);
        m_deviceContext->VSSetSamplers(0, kSamplerSlots, samplers);
        m_deviceContext->PSSetSamplers(0, kSamplerSlots, samplers);
    }
    m_vars.samplerCounts[0] = m_vars.samplerCounts[1] = 0;
    m_vars.resourceCounts[0] = m_vars.resourceCounts[1] = 0;
    m_vars.texturesChanged = true;
    m_vars.generation += 2;
}

void Dx11RenderContext::ClearAllTextures()
{
    m_vars.ClearTextures();
    UnbindAllResources();
}

void Dx11RenderContext::SetRenderTargets(const Texture* const colour[4], const Texture* depth, bool force)
{
    const Texture* const none[4] = {};
    if (!colour)
        colour = none;
    // Only the pointers are compared, so a target whose views or size changed in place needs
    // `force` to be bound again.
    if (!force && depth == m_depthTarget && std::memcmp(colour, m_colourTargets, sizeof(m_colourTargets)) == 0)
        return;
    UnbindAllResources();
    // A permutation must be chosen again before the next draw sends anything.
    m_permutation = nullptr;
    // New targets leave every slot empty and the permutation unset, so all three groups must go
    // out again. CommitShaderVars returns before clearing these flags while there is no
    // permutation, so they wait until one is chosen.
    m_vars.shadersChanged = m_vars.texturesChanged = m_vars.constantsChanged = true;

    ID3D11RenderTargetView* views[4] = {};
    m_colourTargetCount = 0;
    for (u32 i = 0; i < 4; ++i)
    {
        m_colourTargets[i] = colour[i];
        if (colour[i])
        {
            views[i] = colour[i]->colourView;
            ++m_colourTargetCount;
        }
    }
    m_depthTarget = depth;
    // Must be set before SetViewport below, which reads the format to choose the direction of the
    // depth range.
    m_depthFormat = depth ? depth->format : kNoDepth;
    if (m_deviceContext)
        m_deviceContext->OMSetRenderTargets(4, views, depth ? depth->depthView : nullptr);

    const Texture* sized = depth;
    // Searches from slot 3 down: with targets in slots 0 and 2, slot 2 gives the viewport and
    // scissor size. The depth target counts only when no colour slot is filled, and with no target
    // at all the old viewport stays.
    for (u32 i = 4; i-- > 0;)
        if (colour[i])
        {
            sized = colour[i];
            break;
        }
    if (sized)
    {
        SetViewport(0, 0, s32(sized->width), s32(sized->height));
        const RECT scissor{0, 0, s32(sized->width), s32(sized->height)};
        if (m_deviceContext)
            m_deviceContext->RSSetScissorRects(1, &scissor);
    }
    SetTargetSizeConstants();
}

void Dx11RenderContext::SetViewport(s32 x, s32 y, s32 width, s32 height)
{
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
    D3D11_VIEWPORT viewport;
    viewport.TopLeftX = float(x);
    viewport.TopLeftY = float(y);
    viewport.Width = float(width);
    viewport.Height = float(height);
    // The swapped range stores a projected depth of 0 as 1 and of 1 as 0, which matches the clear
    // to 0 and the greater test of the reversed format. The choice is made at the time of the
    // call, so a later change of depth format needs the viewport set again.
    viewport.MinDepth = IsDepthReversed() ? 1.0f : 0.0f;
    viewport.MaxDepth = IsDepthReversed() ? 0.0f : 1.0f;
    if (m_deviceContext)
        m_deviceContext->RSSetViewports(1, &viewport);
}

// Measures slot 0 first, unlike the viewport, which follows the last filled slot. A 1920 x 1080
// target split side by side gives (960, 1080, 1/960, 1/1080). Both the split flag and a direction
// flag are needed for the halving, and the across flag wins when both directions are set.
void Dx11RenderContext::SetTargetSizeConstants()
{
    const Texture* sized = m_colourTargets[0] ? m_colourTargets[0] : m_depthTarget;
    if (!sized)
    {
        m_vars.SetVector4(ShaderVars::kScreenSize, 0.0f, 0.0f, 0.0f, 0.0f);
        m_vars.SetVector4(ShaderVars::kWindowSize, 0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    float w = float(sized->width);
    float h = float(sized->height);
    if ((sized->flags & kTargetSplit) && (sized->flags & kTargetSplitAcross))
        w *= 0.5f;
    else if ((sized->flags & kTargetSplit) && (sized->flags & kTargetSplitDown))
        h *= 0.5f;
    m_vars.SetVector4(ShaderVars::kScreenSize, w, h, 1.0f / w, 1.0f / h);
    // No head-mounted display exists in this build: the window is the back buffer.
    const Texture* back = m_manager.GetBackBuffer();
    const float bw = back ? float(back->width) : 0.0f;
    const float bh = back ? float(back->height) : 0.0f;
    // Without a back buffer the sizes are 0, and the reciprocals are written as 0 too instead of
    // dividing by zero.
    m_vars.SetVector4(ShaderVars::kWindowSize, bw, bh, bw > 0.0f ? 1.0f / bw : 0.0f, bh > 0.0f ? 1.0f / bh : 0.0f);
}

void Dx11RenderContext::SetMatrix(u32 row, const mat4& matrix)
{
    if (row != ShaderVars::kCamWorldToProject)
    {
        m_vars.SetWords(row, &matrix.m[0][0], sizeof(matrix.m));
        return;
    }
    // The matrix is kept without the offset so that a later SetDepthOffset can start from it. The
    // product adds offset * w to the projected z, which moves the depth by the offset after the
    // divide: z 5, w 10 and offset 0.001 give 5.01 / 10 = 0.501 in place of 0.5.
    m_viewProjection = matrix;
    mat4 offset;
    offset.m[3][2] = m_depthOffset;
    const mat4 offsetMatrix = matrix * offset;
    m_vars.SetWords(row, &offsetMatrix.m[0][0], sizeof(offsetMatrix.m));
}

void Dx11RenderContext::SetDepthOffset(float offset)
{
    if (offset == m_depthOffset)
        return;
    m_depthOffset = offset;
    // Rewriting from the stored matrix makes offsets replace one another: 0.1 followed by 0.2
    // leaves 0.2, not 0.3.
    SetMatrix(ShaderVars::kCamWorldToProject, m_viewProjection);
}

void Dx11RenderContext::SetSkinningMatrices(const float* palette, u32 paletteSize, const u16* indices, u32 count)
{
    const ShaderVars::Row* entry = ShaderVars::Get(ShaderVars::kSkinningMatrices);
    // An entry is 12 floats, 48 bytes, so a variable of 480 bytes would have room for 10 entries.
    const u32 room = entry->size / (kSkinningEntryFloats * sizeof(float));
    static const float kIdentity[kSkinningEntryFloats] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    float matrices[ShaderVars::kBlockSize / sizeof(float)];
    if (count > room)
        count = room;
    for (u32 i = 0; i < count; ++i)
    {
        // With a palette of 40 entries, index 7 copies the 12 floats from float 84 on, while index
        // 50 gets the identity. A null palette gives the identity for every entry, so the vertices
        // stay where the bind pose has them.
        const float* source =
            palette && indices[i] < paletteSize ? palette + indices[i] * kSkinningEntryFloats : kIdentity;
        std::memcpy(matrices + i * kSkinningEntryFloats, source, sizeof(kIdentity));
    }
    m_vars.SetWords(ShaderVars::kSkinningMatrices, matrices, count * u32(sizeof(kIdentity)));
}

// A box from (0, 0, 0) to (2, 4, 6) has centre (1, 2, 3) and half extent (1, 2, 3).
// worldToCamWorld must be current before the call, as it is multiplied in here and not looked up
// again at the draw.
void Dx11RenderContext::SetBoundsConstants(const Box3& box, const mat4& world)
{
    const vec3 centre = (box.min + box.max) * 0.5f;
    const vec3 extent = (box.max - box.min) * 0.5f;
    m_vars.SetVector3(ShaderVars::kSubsetCenter, centre.x, centre.y, centre.z);
    m_vars.SetVector3(ShaderVars::kSubsetRange, extent.x, extent.y, extent.z);
    const mat4 modelToCamWorld = world * worldToCamWorld;
    mat4 unitToBox;
    unitToBox.m[0][0] = extent.x;
    unitToBox.m[1][1] = extent.y;
    unitToBox.m[2][2] = extent.z;
    unitToBox.SetRow(3, centre, 1.0f);
    // Vectors are rows, so the left factor acts first: the unit box, running from -1 to 1, is
    // scaled and moved onto the subset and then taken to camera-world space. In the example above
    // its corner (1, 1, 1) lands on (2, 4, 6).
    const mat4 compressed = unitToBox * modelToCamWorld;
    SetMatrix(ShaderVars::kModelToCamWorld, modelToCamWorld);
    SetMatrix(ShaderVars::kCompressedToCamWorld, compressed);
}

void Dx11RenderContext::SetSHLighting(const float c[27])
{
    static const u32 kRowsA[3] = {160, 161, 162}; // g_vSHLightA_r, _g, _b
    static const u32 kRowsB[3] = {163, 164, 165}; // g_vSHLightB_r, _g, _b
    constexpr u32 kRowC = 166;                    // g_vSHLightC_rgb
    for (u32 channel = 0; channel < 3; ++channel)
    {
        // Each channel has nine coefficients in a row, so green (channel 1) reads c[9] to c[17].
        // Coefficient 6 belongs to the 3z² - 1 term and is split in two: 0.2365 of it goes with z²
        // in the B row, and a third of that, 0.0788, is taken off the constant in A's w.
        const float* l = c + channel * 9;
        m_vars.SetVector4(kRowsA[channel], -0.32573497f * l[3], -0.32573497f * l[1], 0.32573497f * l[2],
                          0.28209478f * l[0] - 0.07884789f * l[6]);
        m_vars.SetVector4(kRowsB[channel], 0.2731371f * l[4], -0.2731371f * l[5], 0.2365436777472496f * l[6],
                          -0.2731371f * l[7]);
    }
    // The ninth coefficient of each channel shares a single row: c[8] for red, c[17] for green and
    // c[26] for blue.
    m_vars.SetVector3(kRowC, 0.13656855f * c[8], 0.13656855f * c[17], 0.13656855f * c[26]);
}

void Dx11RenderContext::ClearSHLighting()
{
    const float zero[27] = {};
    SetSHLighting(zero);
}

void Dx11RenderContext::SetVertexStream(const void* declaration, u32 stream, ID3D11Buffer* buffer, u32 stride,
                                        u32 firstVertex)
{
    if (stream >= 2)
        return;
    // Nothing is sent here; BindStreams does that at the next draw. The buffer pointer is stored
    // without taking a reference, so the buffer must live until then. The owner is that of the
    // last call, whichever stream it set. The offset is in bytes: first vertex 10 with a stride of
    // 32 gives 320.
    streamOwner = declaration;
    vertexStreams[stream] = buffer;
    streamStrides[stream] = stride;
    streamOffsets[stream] = firstVertex * stride;
}

void Dx11RenderContext::SetIndexBuffer(ID3D11Buffer* buffer, bool is32)
{
    indexBuffer = buffer;
    indices32 = is32;
}

void Dx11RenderContext::BindStreams()
{
    if (!m_deviceContext)
        return;
    // Both slots are always sent, the ones after the first empty stream as none, so that a
    // buffer of an earlier draw never stays bound behind an empty list.
    ID3D11Buffer* buffers[2] = {};
    u32 strides[2] = {};
    u32 offsets[2] = {};
    // Stops at the first empty stream, so a buffer in stream 1 is not bound while stream 0 has
    // none.
    for (u32 i = 0; i < 2 && vertexStreams[i]; ++i)
    {
        buffers[i] = vertexStreams[i];
        strides[i] = streamStrides[i];
        offsets[i] = streamOffsets[i];
    }
    m_deviceContext->IASetVertexBuffers(0, 2, buffers, strides, offsets);
    m_deviceContext->IASetIndexBuffer(indexBuffer, indices32 ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_R16_UINT, 0);
}

// The common path of the draws. It returns false when drawing is disabled or there is no device
// context; a missing permutation does not stop the draw, it only leaves CommitShaderVars with
// nothing to send.
bool Dx11RenderContext::PrepareDraw(s32 kind)
{
    if (!drawingEnabled || !m_deviceContext)
        return false;
    CommitShaderVars();
    CommitState();
    BindStreams();
    if (!drawingEnabled)
        return false;
    // The topology is remembered by kind, so callers pass a kind from the table, and anything else
    // that changes the topology on the device context must reset primitiveKind.
    if (kind != primitiveKind)
    {
        m_deviceContext->IASetPrimitiveTopology(TopologyOf(kind).topology);
        primitiveKind = kind;
    }
    return true;
}

void Dx11RenderContext::DrawIndexedPrimitive(s32 kind, u32 primitiveCount, u32 firstIndex, s32 baseVertex)
{
    const Topology topology = TopologyOf(kind);
    if (PrepareDraw(TopologyKindSent(topology, kind)))
        m_deviceContext->DrawIndexed(TopologyIndexCount(topology, primitiveCount), firstIndex, baseVertex);
}

void Dx11RenderContext::DrawIndexedInstanced(s32 kind, u32 primitiveCount, u32 instanceCount, u32 firstIndex)
{
    const Topology topology = TopologyOf(kind);
    if (PrepareDraw(TopologyKindSent(topology, kind)))
        m_deviceContext->DrawIndexedInstanced(TopologyIndexCount(topology, primitiveCount), instanceCount, firstIndex,
                                              0, 0);
}

// An unknown kind returns before PrepareDraw, so no state or stream is sent, whereas
// DrawIndexedPrimitive still sends them and draws zero indices.
void Dx11RenderContext::DrawPrimitive(s32 kind, u32 vertexCount, u32 startVertex)
{
    if (TopologyOf(kind).indices == 0)
        return;
    if (PrepareDraw(kind))
        m_deviceContext->Draw(vertexCount, startVertex);
}

void Dx11RenderContext::SetScissor(s32 left, s32 top, s32 right, s32 bottom)
{
    if (!m_deviceContext)
        return;
    const RECT rect{left, top, right, bottom};
    m_deviceContext->RSSetScissorRects(1, &rect);
}

void Dx11RenderContext::ClearTargets(const float* colour, u32 depthFlags)
{
    if (!m_deviceContext)
        return;
    // One colour goes to every bound slot. Direct3D clears whole views, whatever the viewport and
    // scissor are.
    if (colour)
        for (const Texture* target : m_colourTargets)
            if (target && target->colourView)
                m_deviceContext->ClearRenderTargetView(target->colourView, colour);
    if (depthFlags && m_depthTarget && m_depthTarget->depthView)
        m_deviceContext->ClearDepthStencilView(m_depthTarget->depthView, depthFlags, IsDepthReversed() ? 0.0f : 1.0f,
                                               0);
}

void Dx11RenderContext::DrawInstancedQuads(u32 instanceCount)
{
    if (PrepareDraw(kKindTriangleStripDraw))
        m_deviceContext->DrawInstanced(4, instanceCount, 0, 0);
}

void Dx11RenderContext::DrawFullScreenTriangle()
{
    if (PrepareDraw(kKindTriangleListDraw))
        m_deviceContext->Draw(3, 0);
}

// `corners` refers to the context's own member, so the buffer is made once and reused; after a
// failed creation the member is still null and the next call tries again. `positions` holds two
// floats a corner.
bool Dx11RenderContext::BindCorners(Dx11VertexBuffer*& corners, const float* positions, u32 count)
{
    if (!corners)
    {
        Dx11BufferDesc desc;
        desc.data = positions;
        desc.count = count;
        desc.format = kVERTTYPE_Position2D;
        corners = m_manager.Buffers().CreateVertexBuffer(desc, MemoryTag::Mesh);
    }
    if (!corners || !corners->device.buffer)
        return false;
    SetVertexStream(corners, 0, corners->device.buffer, corners->device.stride, 0);
    // Empties the second stream, so that instance data of an earlier draw is not bound along with
    // the corners.
    SetVertexStream(corners, 1, nullptr, 0, 0);
    return true;
}

void Dx11RenderContext::DrawFullScreen()
{
    // The long side is the line x + y = 2, which just touches (1, 1), so one triangle covers the
    // whole unit square without an inner edge.
    static const float kCorners[] = {0.0f, 0.0f, 2.0f, 0.0f, 0.0f, 2.0f};
    if (!BindCorners(m_fullScreenTriangle, kCorners, 3))
        return;
    SetIndexBuffer(nullptr, false);
    DrawFullScreenTriangle();
    // BindCorners named the corner buffer as the stream owner. Clearing it keeps later code from
    // taking the streams for those of its own declaration.
    streamOwner = nullptr;
}

void Dx11RenderContext::DrawScreenQuad()
{
    static const float kCorners[] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};
    static const u16 kStrip[] = {0, 1, 2, 3};
    if (!m_screenQuadIndices)
    {
        Dx11BufferDesc desc;
        desc.data = kStrip;
        desc.count = 4;
        desc.primitiveKind = kTriangleStrip;
        m_screenQuadIndices = m_manager.Buffers().CreateIndexBuffer(desc, MemoryTag::Mesh);
    }
    // The indices are checked first, so the corner buffer is neither made nor bound when they are
    // missing.
    if (!m_screenQuadIndices || !m_screenQuadIndices->device || !m_screenQuadIndices->device->buffer ||
        !BindCorners(m_screenQuad, kCorners, 4))
        return;
    SetIndexBuffer(m_screenQuadIndices->device->buffer, false);
    // Two strip triangles, corners 0 1 2 and 1 2 3, come to 2 + 2 = 4 indices.
    DrawIndexedPrimitive(kTriangleStrip, 2, 0, 0);
    SetIndexBuffer(nullptr, false);
    streamOwner = nullptr;
}

// Only the technique changes here; draws go on with the previous permutation until
// ApplyTechniqueState. For an unknown id that call does nothing, so the previous permutation and
// wanted states remain.
void Dx11RenderContext::SetTechnique(u32 id)
{
    m_technique = m_manager.Device().shaderPacks.FindTechnique(id);
}

void Dx11RenderContext::ApplyTechniqueState()
{
    if (!m_technique)
        return;
    // The switches in m_vars decide the permutation, so they must be set before this call.
    const u8* permutation = Dx11ShaderRegistry::SelectPermutation(m_technique, m_vars);
    if (permutation != m_permutation)
    {
        m_permutation = permutation;
        m_vars.shadersChanged = m_vars.texturesChanged = m_vars.constantsChanged = true;
    }
    // Copied even when the permutation is unchanged, because the setters may have edited the
    // wanted block since. Cull, blend, depth or stencil settings meant to differ from the pack's
    // must therefore be made after this call. The copy is raw, so the layout of
    // Dx11RenderStateBlock has to match the bytes stored in the pack.
    std::memcpy(&m_wanted, permutation + Dx11ShaderPack::kPermutationStates, sizeof(m_wanted));
    // The keys are computed here, never taken from the pack.
    m_wanted.rasterizerKey = m_wanted.depthStencilKey = m_wanted.blendKey = 0;
}

void Dx11RenderContext::ForgetShaders()
{
    // SetTechnique must run again before ApplyTechniqueState has any effect, and the raised flags
    // make the next permutation send everything.
    m_technique = nullptr;
    m_permutation = nullptr;
    if (m_deviceContext)
        m_deviceContext->IASetInputLayout(nullptr);
    m_vars.shadersChanged = m_vars.texturesChanged = m_vars.constantsChanged = true;
}

void Dx11RenderContext::CommitShaderVars()
{
    if (!m_permutation || !m_deviceContext)
        return;
    if (!m_vars.shadersChanged && !m_vars.texturesChanged && !m_vars.constantsChanged)
        return;
    using Pack = Dx11ShaderPack;
    const u8* vertex = static_cast<const u8*>(Pack::Pointer(m_permutation, Pack::kPermutationVertexShader));
    const u8* pixel = static_cast<const u8*>(Pack::Pointer(m_permutation, Pack::kPermutationPixelShader));
    // A null shader empties its stage. Constants and textures are laid out by the shader that
    // reads them, which is why choosing another permutation raises all three flags and not only
    // this one.
    if (m_vars.shadersChanged)
    {
        m_deviceContext->IASetInputLayout(
            static_cast<ID3D11InputLayout*>(Pack::Pointer(m_permutation, Pack::kPermutationInputLayout)));
        m_deviceContext->VSSetShader(
            vertex ? static_cast<ID3D11VertexShader*>(Pack::Pointer(vertex, Pack::kVertexShaderObject)) : nullptr,
            nullptr, 0);
        m_deviceContext->PSSetShader(
            pixel ? static_cast<ID3D11PixelShader*>(Pack::Pointer(pixel, Pack::kPixelShaderObject)) : nullptr, nullptr,
            0);
        m_vars.shadersChanged = false;
    }
    if (m_vars.constantsChanged)
    {
        CommitConstants(0, vertex);
        CommitConstants(1, pixel);
        m_vars.constantsChanged = false;
    }
    if (m_vars.texturesChanged)
    {
        CommitResources(0, vertex);
        CommitResources(1, pixel);
        m_vars.texturesChanged = false;
    }
}

void Dx11RenderContext::CommitConstants(u32 stage, const u8* shader)
{
    using Pack = Dx11ShaderPack;
    // The count lies 8 bytes after the pointer to the array, as it does for bindings and samplers
    // below. Shaders with any count but one constant buffer are skipped.
    if (!shader || Pack::Word(shader, Pack::kShaderConstantBuffers + 8) != 1)
        return;
    ID3D11Buffer* buffer = stage == 0 ? m_manager.Device().vertexConstants : m_manager.Device().pixelConstants;
    D3D11_MAPPED_SUBRESOURCE mapped;
    // Discarding gives the buffer new memory with undefined contents, so every variable the shader
    // declares is written again, not just the changed ones.
    if (!buffer || Failed(m_deviceContext->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
        return;
    const u8* constants = static_cast<const u8*>(Pack::Pointer(shader, Pack::kShaderConstantBuffers));
    const u32 varCount = Pack::Word(constants, Pack::kConstantBufferVarCount);
    const u8* vars = static_cast<const u8*>(Pack::Pointer(constants, Pack::kConstantBufferVars));
    for (u32 i = 0; i < varCount; ++i)
    {
        const u8* var = vars + i * Pack::kConstantVarStride;
        const s16 row = Pack::Half(var, Pack::kConstantVarRow);
        const u8* value = row >= 0 ? m_vars.Value(u32(row)) : nullptr;
        // A negative row, or one without a value, leaves its bytes in the buffer unwritten.
        if (!value)
            continue;
        // The pack placed the variable inside the buffer; the copy never reads past the value.
        const u32 size = Pack::Word(var, Pack::kConstantVarSize);
        const u32 rowSize = ShaderVars::Get(u32(row))->size;
        std::memcpy(static_cast<u8*>(mapped.pData) + Pack::Word(var, Pack::kConstantVarOffset), value,
                    size < rowSize ? size : rowSize);
    }
    m_deviceContext->Unmap(buffer, 0);
    if (stage == 0)
        m_deviceContext->VSSetConstantBuffers(0, 1, &buffer);
    else
        m_deviceContext->PSSetConstantBuffers(0, 1, &buffer);
}

void Dx11RenderContext::CommitResources(u32 stage, const u8* shader)
{
    using Pack = Dx11ShaderPack;
    if (!shader)
        return;
    const u32 bindingCount = Pack::Word(shader, Pack::kShaderBindings + 8);
    // A shader without bindings leaves slots and counts as they are, so the counts still describe
    // what the earlier shader bound.
    if (bindingCount == 0)
        return;
    const u32 samplerCount = Pack::Word(shader, Pack::kShaderSamplerList + 8);
    ID3D11SamplerState* samplers[kSamplerSlots] = {};
    const u8* list = static_cast<const u8*>(Pack::Pointer(shader, Pack::kShaderSamplerList));
    for (u32 i = 0; i < samplerCount && i < kSamplerSlots; ++i)
        samplers[i] = static_cast<ID3D11SamplerState*>(
            Pack::Pointer(static_cast<const u8*>(Pack::Pointer(list, i * 8)), Pack::kSamplerState));
    // Covers the slots of the earlier shader too, so that its leftovers are replaced by null. The
    // resources below work the same way: 5 bound before and 3 now sends 5 slots, the last two
    // empty.
    const u32 samplerSlots = samplerCount > m_vars.samplerCounts[stage] ? samplerCount : m_vars.samplerCounts[stage];
    ID3D11ShaderResourceView* views[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
    const u8* bindings = static_cast<const u8*>(Pack::Pointer(shader, Pack::kShaderBindings));
    for (u32 i = 0; i < bindingCount; ++i)
    {
        const s16 row = Pack::Half(bindings + i * Pack::kBindingStride, Pack::kBindingRow);
        // Binding i goes to slot i. A row below 0 or a variable without a texture takes the
        // manager's fallback texture, and the slot is null only when there is no fallback either.
        const Texture* texture = row >= 0 ? m_vars.TextureAt(u32(row)) : nullptr;
        if (!texture)
            texture = m_manager.GetFallbackTexture();
        views[i] = texture ? texture->shaderView : nullptr;
    }
    const u32 resourceSlots = bindingCount > m_vars.resourceCounts[stage] ? bindingCount : m_vars.resourceCounts[stage];
    if (stage == 0)
    {
        m_deviceContext->VSSetSamplers(0, samplerSlots, samplers);
        m_deviceContext->VSSetShaderResources(0, resourceSlots, views);
    }
    else
    {
        m_deviceContext->PSSetSamplers(0, samplerSlots, samplers);
        m_deviceContext->PSSetShaderResources(0, resourceSlots, views);
    }
    // Stores this shader's own counts, not the larger ones just sent, because the slots past them
    // are now empty.
    m_vars.samplerCounts[stage] = samplerCount;
    m_vars.resourceCounts[stage] = bindingCount;
}
