/*
 * Streams the Flash renderer's vertices and indices through two dynamic ring buffers and turns its
 * technique, blend and stencil choices into state of the attached render context. The usual order
 * is Attach, fill and release ring space, set variables, select a technique, draw, Detach. Two
 * sets of calls share the ring cursors: the Allocate and Release pairs also bind what was written,
 * while the raw Map and Unmap calls leave binding to DrawVertices and DrawIndexedTriangles. The
 * context's drawingEnabled flag links selection to drawing, so a failed selection makes the next
 * draw do nothing.
 */
#include "render/device_d3d11/Dx11FlashRenderer.h"

#include "platform/gfx/D3D11Objects.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/device_d3d11/Dx11RenderContext.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/ShaderCache.h"
#include "render/records/ShaderVars.h"

#include <cstdio>
#include <cstring>

using namespace D3D11;

namespace
{
// The vertex cursor counts four-byte units, 786432 / 4 = 196608 of them; the index cursor counts
// two-byte indices, 196608 / 2 = 98304.
constexpr u32 kVertexUnits = Dx11FlashRenderer::kVertexBytes / 4;
constexpr u32 kIndexCount = Dx11FlashRenderer::kIndexBytes / 2;

// Returns null without a device or when creation fails, which HasRings then reports. The caller
// owns the one reference returned.
ID3D11Buffer* MakeRing(ID3D11Device* device, u32 bytes, u32 binding)
{
    if (!device)
        return nullptr;
    D3D11_BUFFER_DESC desc;
    desc.ByteWidth = bytes;
    // Map with discard or no-overwrite needs a dynamic buffer with CPU write access.
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = binding;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ID3D11Buffer* buffer = nullptr;
    if (Failed(device->CreateBuffer(&desc, nullptr, &buffer)))
        return nullptr;
    return buffer;
}
} // namespace

Dx11FlashRenderer::Dx11FlashRenderer(Dx11GraphicsManager& manager) : m_manager(manager)
{
    m_vertices = MakeRing(manager.Device().device, kVertexBytes, D3D11_BIND_VERTEX_BUFFER);
    m_indices = MakeRing(manager.Device().device, kIndexBytes, D3D11_BIND_INDEX_BUFFER);
    // Each name's place is its Variable value, and the next table follows TextureSlot in the same
    // way. Reordering an enum without its table would send values to the wrong shader variable.
    static const char* const kVariables[kVarCount] = {"g_vScaleformMVP",         "g_vScaleformTexGen",
                                                      "g_vScaleformPointSample", "g_vScaleform_cxmul",
                                                      "g_vScaleform_cxadd",      "g_vScaleform_solid"};
    static const char* const kTextures[kTexSlotCount] = {"g_txScaleformTexA", "g_txScaleformTexAPoint",
                                                         "g_txScaleformTexB", "g_txScaleformTexBPoint"};
    for (u32 i = 0; i < kVarCount; ++i)
        m_variableRows[i] = ShaderVars::Find(kVariables[i]);
    for (u32 i = 0; i < kTexSlotCount; ++i)
        m_textureRows[i] = ShaderVars::Find(kTextures[i]);
    m_premultipliedRow = ShaderVars::Find("g_bScaleformPremultiplyAlpha");
}

Dx11FlashRenderer::~Dx11FlashRenderer()
{
    if (m_vertices)
        m_vertices->Release();
    if (m_indices)
        m_indices->Release();
}

// Copies the viewport's four numbers rather than keeping the pointer, since the context's viewport
// may change while the renderer draws. Attaching a second context without Detach overwrites the
// copy, and the first one is not restored.
void Dx11FlashRenderer::Attach(Dx11RenderContext* context)
{
    m_context = context;
    m_selectionValid = false;
    if (context)
        std::memcpy(m_savedViewport, context->Viewport(), sizeof(m_savedViewport));
}

void Dx11FlashRenderer::Detach()
{
    if (!m_context)
        return;
    const s32* v = m_savedViewport;
    m_context->SetViewport(v[0], v[1], v[2], v[3]);
    // The viewport is x, y, width, height but the scissor takes edges: 10, 20, 640, 480 gives 10,
    // 20, 650, 500.
    m_context->SetScissor(v[0], v[1], v[0] + v[2], v[1] + v[3]);
    m_context = nullptr;
    m_selectionValid = false;
}

void* Dx11FlashRenderer::MapRing(ID3D11Buffer* buffer, bool discard)
{
    if (!m_context || !m_context->DeviceContext())
        return nullptr;
    D3D11_MAPPED_SUBRESOURCE mapped;
    // Discard hands back fresh memory, so the GPU can go on reading the old contents. No-overwrite
    // keeps the contents and promises that no range the GPU may still read is written; the callers
    // keep that promise by moving the cursor forward and discarding when it is back at 0.
    const UINT type = discard ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE;
    if (Failed(m_context->DeviceContext()->Map(buffer, 0, type, 0, &mapped)))
        return nullptr;
    return mapped.pData;
}

void* Dx11FlashRenderer::AllocateVertices(u32 n, u32 stride, const void* format)
{
    // The product is taken in 64 bits so that a large count cannot wrap round and pass the size
    // test.
    if (!m_vertices || stride == 0 || u64(n) * stride > kVertexBytes)
        return nullptr;
    m_vertexFormat = format;
    m_vertexStride = stride;
    // The extra stride makes room for moving the start onto a multiple of it.
    u32 units = u32((u64(n) * stride + stride + 3) / 4);
    if (units > kVertexUnits)
        units = 0; // the whole buffer
    // A request for the whole buffer, or one that does not fit behind the cursor, starts again at
    // 0, and cursor 0 is what makes the next line map with discard. If that map fails the cursor
    // stays at 0, so the next try discards too.
    if (units == 0 || u64(m_vertexUsed) + units > kVertexUnits)
        m_vertexUsed = 0;
    u8* data = static_cast<u8*>(MapRing(m_vertices, m_vertexUsed == 0));
    if (!data)
        return nullptr;
    u32 start = m_vertexUsed * 4;
    m_vertexUsed = units == 0 ? kVertexUnits : m_vertexUsed + units;
    // With stride 20 and the cursor at unit 36, byte 144 is 4 past a multiple and the start moves
    // to 160. Six vertices then end at 280, inside the 35 units reserved, which end at 284.
    const u32 misalign = start % stride;
    if (misalign != 0)
        start += stride - misalign;
    m_vertexStart = start;
    return data + start;
}

// Call it only after AllocateVertices returned a pointer: that leaves the buffer mapped and the
// stride above zero for the division. Unmapping comes first because the GPU may not draw from a
// mapped buffer.
void Dx11FlashRenderer::ReleaseVertices()
{
    if (!m_context || !m_context->DeviceContext())
        return;
    m_context->DeviceContext()->Unmap(m_vertices, 0);
    // The start is a multiple of the stride, so the division is exact and a later draw from vertex
    // 0 begins at this allocation.
    m_context->SetVertexStream(m_vertexFormat, 0, m_vertices, m_vertexStride, m_vertexStart / m_vertexStride);
}

void* Dx11FlashRenderer::AllocateIndices(u32 n, u32& first)
{
    if (!m_indices || u64(n) * 2 > kIndexBytes)
        return nullptr;
    // A count of zero reserves the whole ring, so the next allocation of any size starts over with
    // a discard.
    const u32 wanted = n == 0 ? kIndexCount : n;
    if (u64(m_indexUsed) + wanted > kIndexCount)
        m_indexUsed = 0;
    u8* data = static_cast<u8*>(MapRing(m_indices, m_indexUsed == 0));
    if (!data)
        return nullptr;
    first = m_indexUsed;
    m_indexUsed += wanted;
    return data + u64(first) * 2;
}

void Dx11FlashRenderer::ReleaseIndices()
{
    if (!m_context || !m_context->DeviceContext())
        return;
    m_context->DeviceContext()->Unmap(m_indices, 0);
    m_context->SetIndexBuffer(m_indices, false);
}

// Values index the table in the renderer's numbering, so 2 gives reverse subtract; 5 and above
// fall back to add.
u32 Dx11FlashRenderer::BlendOperation(u32 value)
{
    static const u32 kOperations[5] = {D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT, D3D11_BLEND_OP_REV_SUBTRACT,
                                       D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX};
    return value < 5 ? kOperations[value] : D3D11_BLEND_OP_ADD;
}

// Works as BlendOperation does: 6 gives source alpha, while 10 and above fall back to one.
u32 Dx11FlashRenderer::BlendFactor(u32 value)
{
    static const u32 kFactors[10] = {D3D11_BLEND_ZERO,       D3D11_BLEND_ONE,           D3D11_BLEND_SRC_COLOR,
                                     D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_DEST_COLOR, D3D11_BLEND_INV_DEST_COLOR,
                                     D3D11_BLEND_SRC_ALPHA,  D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_ALPHA,
                                     D3D11_BLEND_INV_DEST_ALPHA};
    return value < 10 ? kFactors[value] : D3D11_BLEND_ONE;
}

bool Dx11FlashRenderer::SelectTechnique(const char* name, const Settings& settings)
{
    if (!m_context)
        return false;
    u32 techniqueId = Dx11RenderContext::kNoTechnique;
    const KnownName* known = nullptr;
    // Compares pointers, not characters, so a caller must not reuse a name's memory for another
    // text. The test for a null name keeps it from matching an unused entry, which would yield id
    // 0.
    for (const KnownName& entry : m_known)
        if (entry.name == name && name)
            known = &entry;
    if (known)
        techniqueId = known->id;
    else if (const ShaderId* id = name ? ShaderCache::Get(name) : nullptr)
    {
        techniqueId = id->id;
        // Sixteen entries are replaced in turn, oldest first. A name the cache does not know is
        // not stored and is looked up again on each call.
        m_known[m_nextKnown] = KnownName{name, techniqueId};
        m_nextKnown = (m_nextKnown + 1) % kKnownNames;
    }
    return ApplyTechnique(techniqueId, settings);
}

bool Dx11FlashRenderer::ApplyTechnique(u32 techniqueId, const Settings& settings)
{
    if (!m_context)
        return false;
    // A target bound since the selection drops the permutation, which must be chosen again.
    if (m_selectionValid && techniqueId == m_selectedId && settings == m_selected && m_context->Technique() &&
        m_context->Permutation())
    {
        // Draw and DrawIndexed clear the flag, so even an unchanged selection has to set it again.
        m_context->drawingEnabled = true;
        return true;
    }
    // Cleared before the context is touched, so that a failed selection is not mistaken for the
    // current one next time.
    m_selectionValid = false;
    m_context->SetTechnique(techniqueId);
    if (!m_context->Technique())
    {
        m_context->drawingEnabled = false;
        return false;
    }
    // The technique's own states go in first and the settings are written over them; the other
    // order would lose the settings.
    m_context->ApplyTechniqueState();
    Dx11RenderStateBlock& wanted = m_context->WantedState();
    // With independent blending off, Direct3D applies the first target's blend description to
    // every bound target.
    wanted.blend.IndependentBlendEnable = 0;
    D3D11_RENDER_TARGET_BLEND_DESC& target = wanted.blend.RenderTarget[0];
    target.BlendEnable = settings.blendEnable ? 1 : 0;
    target.BlendOp = BlendOperation(settings.colourOp);
    target.SrcBlend = BlendFactor(settings.sourceColour);
    target.DestBlend = BlendFactor(settings.destColour);
    target.BlendOpAlpha = BlendOperation(settings.alphaOp);
    target.SrcBlendAlpha = BlendFactor(settings.sourceAlpha);
    target.DestBlendAlpha = BlendFactor(settings.destAlpha);
    // The low four bits are red, green, blue and alpha; 7 writes colour and leaves alpha alone.
    target.RenderTargetWriteMask = u8(settings.writeMask & 15);
    wanted.blendKey = 0;
    m_context->SetStencilMode(settings.stencilMode, settings.stencilRef);
    m_context->drawingEnabled = true;
    m_selectedId = techniqueId;
    m_selected = settings;
    m_selectionValid = true;
    return true;
}

// Clears the flag even when nothing was drawn, so each draw needs a selection of its own.
void Dx11FlashRenderer::Draw(s32 kind, u32 vertexCount, u32 startVertex)
{
    if (!m_context)
        return;
    if (m_context->drawingEnabled)
        m_context->DrawPrimitive(kind, vertexCount, startVertex);
    m_context->drawingEnabled = false;
}

void Dx11FlashRenderer::DrawIndexed(u32 indexCount, u32 startIndex, s32 baseVertex)
{
    if (!m_context)
        return;
    // Indices beyond a whole triangle are dropped: 8 indices draw 2 triangles.
    if (m_context->drawingEnabled)
        m_context->DrawIndexedPrimitive(Dx11RenderContext::kTriangleList, indexCount / 3, startIndex, baseVertex);
    m_context->drawingEnabled = false;
}

void Dx11FlashRenderer::ClearMask()
{
    if (m_context)
        m_context->ClearTargets(nullptr, D3D11_CLEAR_STENCIL);
}

void Dx11FlashRenderer::DrawBitmaps(const u8* vertices, u32 bitmapCount, const void* format)
{
    if (!m_context || !vertices)
        return;
    const bool enabled = m_context->drawingEnabled;
    u64 left = u64(bitmapCount) * 6;
    while (left > 0)
    {
        // A full batch is 192 whole bitmaps, so no bitmap is split between two batches. 200
        // bitmaps make 1200 vertices, drawn as 1152 and then 48.
        const u32 batch = left > kBitmapBatch - 2 && left >= kBitmapBatch ? kBitmapBatch : u32(left);
        u8* data = static_cast<u8*>(AllocateVertices(batch, kBitmapVertexBytes, format));
        if (!data)
            break;
        std::memcpy(data, vertices, u64(batch) * kBitmapVertexBytes);
        ReleaseVertices();
        // Draw cleared the flag after the previous batch; without restoring the value found on
        // entry, the first batch alone would be drawn.
        m_context->drawingEnabled = enabled;
        Draw(Dx11RenderContext::kTriangleList, batch, 0);
        vertices += u64(batch) * kBitmapVertexBytes;
        left -= batch;
    }
    m_context->drawingEnabled = false;
}

// Unlike AllocateVertices it does not align the start to a stride, so the caller must place its
// first vertex on a multiple itself. startByte is left unwritten on failure.
u8* Dx11FlashRenderer::MapVertexUnits(u32 units, u32& startByte)
{
    if (!m_vertices || units == 0 || units > kVertexUnits)
        return nullptr; // larger than the whole ring: no wrap could make it fit
    if (m_vertexUsed + units > kVertexUnits)
        m_vertexUsed = 0;
    u8* data = static_cast<u8*>(MapRing(m_vertices, m_vertexUsed == 0));
    if (!data)
        return nullptr;
    startByte = m_vertexUsed * 4;
    m_vertexUsed += units;
    return data + startByte;
}

// The caller chooses the range, so with a nonzero `first` it must avoid indices that the GPU may
// still be reading.
u16* Dx11FlashRenderer::MapIndexRange(u32 first, u32 count)
{
    if (!m_indices || count == 0 || u64(first) + count > kIndexCount)
        return nullptr;
    u8* data = static_cast<u8*>(MapRing(m_indices, first == 0));
    if (!data)
        return nullptr;
    // Moves the shared cursor past this range, so a following AllocateIndices continues behind it.
    m_indexUsed = first + count;
    return reinterpret_cast<u16*>(data + u64(first) * 2);
}

void Dx11FlashRenderer::UnmapVertices()
{
    if (m_context && m_context->DeviceContext() && m_vertices)
        m_context->DeviceContext()->Unmap(m_vertices, 0);
}

void Dx11FlashRenderer::UnmapIndices()
{
    if (m_context && m_context->DeviceContext() && m_indices)
        m_context->DeviceContext()->Unmap(m_indices, 0);
}

// Shares its two fields with AllocateVertices, so an allocation made in between replaces the
// values set here.
void Dx11FlashRenderer::SetVertexFormat(const void* format, u32 stride)
{
    m_vertexFormat = format;
    m_vertexStride = stride;
}

void Dx11FlashRenderer::DrawVertices(s32 kind, u32 vertexCount, u32 firstVertex)
{
    if (!m_context || !m_context->drawingEnabled)
        return;
    // The raw calls do not bind the ring, so it is bound for each draw. The stream offset already
    // skips to firstVertex, which is why the draw starts at 0.
    m_context->SetVertexStream(m_vertexFormat, 0, m_vertices, m_vertexStride, firstVertex);
    m_context->SetVertexStream(m_vertexFormat, 1, nullptr, 0, 0);
    m_context->DrawPrimitive(kind, vertexCount, 0);
}

void Dx11FlashRenderer::DrawIndexedTriangles(u32 triangles, u32 startIndex, s32 baseVertex)
{
    if (!m_context || !m_context->drawingEnabled)
        return;
    // Here the stream starts at the ring's beginning and baseVertex does the offsetting, so it
    // counts strides from byte 0 of the ring.
    m_context->SetVertexStream(m_vertexFormat, 0, m_vertices, m_vertexStride, 0);
    m_context->SetVertexStream(m_vertexFormat, 1, nullptr, 0, 0);
    m_context->SetIndexBuffer(m_indices, false);
    m_context->DrawIndexedPrimitive(Dx11RenderContext::kTriangleList, triangles, startIndex, baseVertex);
}

// `count` is in floats and is turned into bytes: a 4 by 4 matrix is 16 floats, 64 bytes. A
// variable with a negative row, or one out of range, is ignored.
void Dx11FlashRenderer::SetFloats(Variable variable, const float* values, u32 count)
{
    const s32 row = variable < kVarCount ? m_variableRows[variable] : -1;
    if (m_context && row >= 0)
        m_context->Vars().SetWords(u32(row), values, count * u32(sizeof(float)));
}

void Dx11FlashRenderer::SetPremultiplied(bool premultiplied)
{
    // A switch variable: the permutation may follow it.
    m_selectionValid = false;
    const u8 value = premultiplied ? 1 : 0;
    if (m_context && m_premultipliedRow >= 0)
        m_context->Vars().SetWords(u32(m_premultipliedRow), &value, 1);
}

void Dx11FlashRenderer::SetTexture(TextureSlot slot, const ::Texture* texture)
{
    const s32 row = slot < kTexSlotCount ? m_textureRows[slot] : -1;
    if (!m_context || row < 0)
        return;
    const Dx11GraphicsManager::Target* target = Dx11TextureInternal::TargetOf(texture);
    if (m_context->Vars().TextureAt(u32(row)) != target)
        m_context->Vars().SetTexture(u32(row), target);
}

void Dx11FlashRenderer::UnbindTexture(Dx11GraphicsManager& manager, const ::Texture* texture)
{
    const Dx11GraphicsManager::Target* target = Dx11TextureInternal::TargetOf(texture);
    if (!target)
        return;
    for (Dx11RenderContext* context : manager.GetRenderContexts())
        context->UnbindTexture(target);
}

void Dx11FlashRenderer::ClearColour(u8 red, u8 green, u8 blue)
{
    if (!m_context)
        return;
    // Maps 0 to 255 onto 0 to 1, so 51 becomes 0.2.
    const float colour[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, 1.0f};
    m_context->ClearTargets(colour, 0);
}

// Leaves both outputs untouched when it returns false.
bool Dx11FlashRenderer::TargetSize(s32& width, s32& height) const
{
    const Dx11GraphicsManager::Target* target = m_context ? m_context->ColourTarget(0) : nullptr;
    if (!target)
        return false;
    width = s32(target->width);
    height = s32(target->height);
    return true;
}

::Texture* Dx11FlashRenderer::CreateTexture(Dx11GraphicsManager& manager, u32 flags, u32 format, u32 width, u32 height)
{
    if (width == 0 || height == 0)
        return nullptr;
    // Any format other than A8 is made as 8888.
    const u32 engineFormat = format == kFormatA8 ? u32(kTEXFMT_A8) : u32(kTEXFMT_8888);
    // A texture of this layer takes writes only through the staging copies of a lockable one.
    ::Texture* texture =
        manager.CreateTexture(engineFormat, width, height, 1, flags | Dx11TextureFormats::kFlagLockable);
    if (texture && !Dx11TextureInternal::TargetOf(texture))
        manager.ReleaseTexture(texture, true);
    return texture;
}

// Removes the 0x8000 bit unless 0x40 is set as well: 0x8001 gives 0x0001, while 0x8041 comes back
// whole.
u32 Dx11FlashRenderer::FlashFlags(const ::Texture& texture)
{
    return (texture.flags & kFlagKeepAccess) != 0 ? texture.flags : texture.flags & ~kFlagDynamic;
}

bool Dx11FlashRenderer::WriteRows(::Texture& texture, const u8* data, u32 rowBytes, u32 rows, u32 sourcePitch)
{
    if (!data || !Dx11TextureInternal::TargetOf(&texture))
        return false;
    void* bits = nullptr;
    s32 pitch = 0;
    if (!texture.Lock(0, bits, pitch) || !bits)
        return false;
    const u32 texelBytes = texture.format == kTEXFMT_A8 ? 1u : 4u;
    const u32 levelRowBytes = u32(texture.width) * texelBytes;
    // For an 8888 level 100 texels wide a row holds 400 bytes, so a source row of 512 is cut to
    // 400; a shorter source row leaves the rest of the level's row unwritten.
    const u32 copyBytes = rowBytes < levelRowBytes ? rowBytes : levelRowBytes;
    const u32 copyRows = rows < texture.height ? rows : texture.height;
    // Rows are copied one at a time because the locked image and the source each have their own
    // pitch, which may be larger than the bytes copied.
    for (u32 row = 0; row < copyRows; ++row)
        std::memcpy(static_cast<u8*>(bits) + size_t(row) * u32(pitch), data + size_t(row) * sourcePitch, copyBytes);
    texture.Unlock(0);
    return true;
}
