#include "render/SceneDrawContext.h"

#include "core/MathUtil.h"
#include "platform/gfx/D3D9Device.h"
#include "platform/gfx/D3D9Objects.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/GraphicsEnums.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/IndexBuffer.h"
#include "render/device_d3d9/Mesh.h"
#include "render/device_d3d9/RenderContext.h"
#include "render/device_d3d9/Texture.h"
#include "render/device_d3d9/VertexBuffer.h"
#include "render/device_d3d9/VertexDeclaration.h"

#include <cstring>

namespace
{
// The device's depth-bias render state (a float's bits), which no pass's state block carries.
constexpr D3D9::DWORD kDepthBiasState = 195;

D3D9::DWORD PackColour(const vec4& c)
{
    const auto channel = [](float v) -> D3D9::DWORD
    {
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        return SaturatingCast<D3D9::DWORD>(v * 255.0f + 0.5f); // a NaN passes the clamp
    };
    return (channel(c.w) << 24) | (channel(c.x) << 16) | (channel(c.y) << 8) | channel(c.z);
}

D3D9::IDirect3DBaseTexture9* SamplerObject(const Texture* texture)
{
    if (!texture || !texture->DeviceObject() || (texture->flags & kTEXFLAG_Surface))
        return nullptr;
    return static_cast<D3D9::IDirect3DBaseTexture9*>(texture->DeviceObject());
}
} // namespace

SceneDrawContext::SceneDrawContext()
{
    m_states.activePass = nullptr;
}

void SceneDrawContext::BeginFrame()
{
    GraphicsManager* manager = GraphicsManager::Get();
    D3D9::IDirect3DDevice9* device = manager ? manager->GetD3DDevice() : nullptr;
    if (device != m_device)
    {
        m_targetsSent = false;
        for (Texture*& target : m_colour)
            target = nullptr;
        m_depth = nullptr;
    }
    // After a reset (or a borrower's drawing) the device's bindings are not ours any more.
    m_targetsSent = false;
    m_device = device;
    m_effects = manager && manager->GetDevice() ? manager->GetDevice()->GetEffectLibrary() : nullptr;
    m_states.device = device;
    RenderState::BeginScene(m_states);
}

void SceneDrawContext::SetRenderTargets(Texture* const* colour, u32 count, Texture* depth, bool force)
{
    Texture* wanted[kMaxTargets] = {};
    for (u32 i = 0; i < count && i < kMaxTargets && colour[i]; ++i)
        wanted[i] = colour[i];
    bool same = m_targetsSent && depth == m_depth;
    for (u32 i = 0; i < kMaxTargets; ++i)
        same = same && wanted[i] == m_colour[i];
    if (same && !force)
        return;
    for (u32 i = 0; i < kMaxTargets; ++i)
        m_colour[i] = wanted[i];
    m_depth = depth;
    m_targetsSent = true;
    if (!m_device)
        return;
    // Slot 0 cannot be empty on the device: without a colour target the back buffer stays.
    GraphicsManager* manager = GraphicsManager::Get();
    Texture* first = wanted[0] ? wanted[0] : (manager ? manager->GetBackBufferTexture() : nullptr);
    if (first && first->TargetSurface())
        (void)m_device->SetRenderTarget(0, first->TargetSurface());
    for (u32 i = 1; i < kMaxTargets; ++i)
        (void)m_device->SetRenderTarget(i, wanted[i] ? wanted[i]->TargetSurface() : nullptr);
    (void)m_device->SetDepthStencilSurface(depth ? depth->TargetSurface() : nullptr);
}

void SceneDrawContext::BindTarget(Texture* colour, Texture* depth, bool force)
{
    SetRenderTargets(&colour, 1, depth, force);
}

void SceneDrawContext::SaveTargets()
{
    for (u32 i = 0; i < kMaxTargets; ++i)
        m_saved.colour[i] = m_colour[i];
    m_saved.depth = m_depth;
    m_saved.valid = true;
}

void SceneDrawContext::RestoreTargets()
{
    if (m_saved.valid)
        SetRenderTargets(m_saved.colour, kMaxTargets, m_saved.depth, false);
    m_saved = SavedTargets{};
}

void SceneDrawContext::Forget(const Texture* texture)
{
    if (!texture)
        return;
    for (u32 i = 0; i < kMaxTargets; ++i)
    {
        if (m_colour[i] == texture)
        {
            m_colour[i] = nullptr;
            m_targetsSent = false;
        }
        if (m_saved.colour[i] == texture)
            m_saved.colour[i] = nullptr;
    }
    if (m_depth == texture)
    {
        m_depth = nullptr;
        m_targetsSent = false;
    }
    if (m_saved.depth == texture)
        m_saved.depth = nullptr;
    for (Texture*& bound : m_textures)
        if (bound == texture)
            bound = nullptr;
}

void SceneDrawContext::Clear(bool colour, bool depth, bool stencil, const vec4& value)
{
    D3D9::DWORD flags = 0;
    if (colour && m_colour[0])
        flags |= D3D9::D3DCLEAR_TARGET;
    if (depth && m_depth)
        flags |= D3D9::D3DCLEAR_ZBUFFER;
    if (stencil && m_depth)
        flags |= D3D9::D3DCLEAR_STENCIL;
    if (flags == 0 || !m_device)
        return;
    const float z = m_depth && m_depth->format == kTEXFMT_D24FS8 ? 0.0f : 1.0f;
    (void)m_device->Clear(0, nullptr, flags, PackColour(value), z, 0);
}

void SceneDrawContext::SetVector(s32 row, const vec4& value)
{
    const ShaderVars::Row* entry = ShaderVars::Get(u32(row));
    if (!entry || entry->type == ShaderVars::kTexture)
        return;
    const u32 size = entry->size < 16 ? entry->size : 16;
    std::memcpy(m_values + entry->offset, &value.x, size);
}

void SceneDrawContext::SetMatrix(s32 row, const mat4& value)
{
    const ShaderVars::Row* entry = ShaderVars::Get(u32(row));
    if (!entry || entry->type == ShaderVars::kTexture)
        return;
    std::memcpy(m_values + entry->offset, &value.m[0][0], entry->size < 64 ? entry->size : 64);
}

void SceneDrawContext::SetMatrixArray(s32 row, const mat4* values, u32 count)
{
    const ShaderVars::Row* entry = ShaderVars::Get(u32(row));
    if (!entry || entry->type == ShaderVars::kTexture)
        return;
    const u32 room = entry->size / 64;
    for (u32 i = 0; i < count && i < room; ++i)
        std::memcpy(m_values + entry->offset + i * 64, &values[i].m[0][0], 64);
}

mat4 SceneDrawContext::GetMatrix(s32 row, u32 index) const
{
    mat4 out;
    const ShaderVars::Row* entry = ShaderVars::Get(u32(row));
    if (!entry || entry->type == ShaderVars::kTexture || (index + 1) * 64 > entry->size)
        return out;
    std::memcpy(&out.m[0][0], m_values + entry->offset + index * 64, 64);
    return out;
}

void SceneDrawContext::SetViewport(u32 x, u32 y, u32 width, u32 height, bool scissor)
{
    if (!m_device)
        return;
    const D3D9::D3DVIEWPORT9 viewport{x, y, width, height, 0.0f, 1.0f};
    (void)m_device->SetViewport(&viewport);
    if (scissor)
    {
        const D3D9::RECT rect{s32(x), s32(y), s32(x + width), s32(y + height)};
        (void)m_device->SetScissorRect(&rect);
    }
    (void)m_device->SetRenderState(D3D9::D3DRS_SCISSORTESTENABLE, scissor ? 1u : 0u);
}

void SceneDrawContext::ResetViewport()
{
    const Texture* target = m_colour[0] ? m_colour[0] : m_depth;
    if (target)
        SetViewport(0, 0, target->width, target->height, false);
}

void SceneDrawContext::SetDepthBias(float bias)
{
    if (!m_device)
        return;
    u32 word = 0;
    std::memcpy(&word, &bias, 4);
    (void)m_device->SetRenderState(kDepthBiasState, word);
}

void SceneDrawContext::SetJointMatrices(s32 row, const float* palette, u32 paletteCount, const Array<u8>& joints)
{
    static const float kIdentity3x4[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const ShaderVars::Row* entry = ShaderVars::Get(u32(row));
    if (!entry || entry->type == ShaderVars::kTexture)
        return;
    const u32 room = entry->size / 48u;
    const u32 count = joints.Count() < room ? joints.Count() : room;
    for (u32 i = 0; i < count; ++i)
    {
        const u32 joint = joints[i];
        const float* matrix = palette && joint < paletteCount ? palette + std::size_t(joint) * 12 : kIdentity3x4;
        std::memcpy(m_values + entry->offset + i * 48, matrix, 48);
    }
}

void SceneDrawContext::SetFloat(s32 row, float value)
{
    SetVector(row, vec4{value, 0.0f, 0.0f, 0.0f});
}

void SceneDrawContext::SetBool(s32 row, bool value)
{
    const ShaderVars::Row* entry = ShaderVars::Get(u32(row));
    if (!entry || entry->type == ShaderVars::kTexture)
        return;
    const s32 word = value ? 1 : 0;
    std::memcpy(m_values + entry->offset, &word, 4);
}

void SceneDrawContext::SetTexture(s32 row, Texture* texture)
{
    if (row >= 0 && u32(row) < ShaderVars::kCount)
        m_textures[row] = texture;
}

vec4 SceneDrawContext::GetVector(s32 row) const
{
    vec4 value{0.0f, 0.0f, 0.0f, 0.0f};
    const ShaderVars::Row* entry = ShaderVars::Get(u32(row));
    if (entry && entry->type != ShaderVars::kTexture)
        std::memcpy(&value.x, m_values + entry->offset, entry->size < 16 ? entry->size : 16);
    return value;
}

Texture* SceneDrawContext::GetTexture(s32 row) const
{
    return row >= 0 && u32(row) < ShaderVars::kCount ? m_textures[row] : nullptr;
}

bool SceneDrawContext::ApplyTechnique(const char* name)
{
    if (!m_device || !m_effects)
        return false;
    const u32 technique = m_effects->FindTechnique(name);
    const EffectPassVariant* pass = technique ? m_effects->SelectVariant(technique, 0) : nullptr;
    if (!pass)
        return false;
    (void)m_device->SetVertexShader(pass->vertexShader);
    (void)m_device->SetPixelShader(pass->pixelShader);
    std::memcpy(m_states.wanted, pass->states, sizeof(m_states.wanted));
    m_states.activePass = pass->states;
    RenderState::ApplyChanged(m_states);

    const Array<EffectVariable>& variables = m_effects->Variables();
    for (EffectBindingList list : {kVertexConstants, kPixelConstants})
    {
        const Array<EffectBinding>& bindings = m_effects->Bindings(list);
        for (u32 i = 0; i < pass->counts[list]; ++i)
        {
            const EffectBinding& binding = bindings[pass->first[list] + i];
            const ShaderVars::Row* row = binding.row == 0xFFFF ? nullptr : ShaderVars::Get(binding.row);
            if (!row || row->type == ShaderVars::kTexture)
                continue;
            u32 registers = variables[binding.variable].registers;
            registers = registers == 0 ? 1 : registers;
            float data[64] = {};
            const u32 bytes = row->size < sizeof(data) ? row->size : u32(sizeof(data));
            std::memcpy(data, m_values + row->offset, bytes);
            if (registers * 16 > sizeof(data))
                registers = u32(sizeof(data) / 16);
            if (list == kVertexConstants)
                (void)m_device->SetVertexShaderConstantF(binding.reg, data, registers);
            else
                (void)m_device->SetPixelShaderConstantF(binding.reg, data, registers);
        }
    }
    for (EffectBindingList list : {kVertexSamplers, kPixelSamplers})
    {
        const Array<EffectBinding>& bindings = m_effects->Bindings(list);
        for (u32 i = 0; i < pass->counts[list]; ++i)
        {
            const EffectBinding& binding = bindings[pass->first[list] + i];
            const D3D9::DWORD stage =
                list == kVertexSamplers ? D3D9::D3DVERTEXTEXTURESAMPLER0 + binding.reg : binding.reg;
            (void)m_device->SetTexture(stage, SamplerObject(GetTexture(binding.row == 0xFFFF ? -1 : binding.row)));
        }
    }
    return true;
}

void SceneDrawContext::DrawScreenQuad()
{
    GraphicsManager* manager = GraphicsManager::Get();
    if (!m_device || !manager)
        return;
    VertexBufferDesc* vertices = manager->GetScreenQuadVertices();
    IndexBufferDesc* indices = manager->GetScreenQuadIndices();
    VertexDeclaration* declaration = manager->GetStandardVertexDeclaration(kVERTTYPE_Position2D);
    if (!vertices || !vertices->bufferObject || !indices || !indices->bufferObject || !declaration)
        return;
    (void)m_device->SetVertexDeclaration(declaration->DeviceDeclaration());
    (void)m_device->SetStreamSource(0, vertices->bufferObject->buffer, 0, vertices->bufferObject->stride);
    (void)m_device->SetIndices(indices->bufferObject->storage);
    (void)m_device->DrawIndexedPrimitive(D3D9::D3DPT_TRIANGLESTRIP, 0, 0, 4, 0, 2);
}

void SceneDrawContext::DrawTriangleList(const VertexBuffer& buffer, const VertexDeclaration* declaration,
                                        u32 firstVertex, u32 triangles)
{
    if (!m_device || !declaration || !buffer.buffer || triangles == 0)
        return;
    (void)m_device->SetVertexDeclaration(declaration->DeviceDeclaration());
    (void)m_device->SetStreamSource(0, buffer.buffer, 0, buffer.stride);
    (void)m_device->DrawPrimitive(D3D9::D3DPT_TRIANGLELIST, firstVertex, triangles);
}

bool SceneDrawContext::DrawSubset(const MeshSubset& subset, const char* technique, s32 blendPreset)
{
    const IndexBufferDesc* indices = subset.indexBuffer;
    return indices && DrawIndices(subset, indices, technique, blendPreset, 0, indices->count);
}

bool SceneDrawContext::DrawSubsetRange(const MeshSubset& subset, const char* technique, u32 firstIndex,
                                       u32 indexCount)
{
    const IndexBufferDesc* indices = subset.indexBuffer;
    if (!indices || firstIndex >= indices->count)
        return false;
    const u32 room = indices->count - firstIndex;
    return DrawIndices(subset, indices, technique, -1, firstIndex, indexCount < room ? indexCount : room);
}

bool SceneDrawContext::DrawSubsetIndices(const MeshSubset& subset, const IndexBufferDesc& indices, u32 firstIndex,
                                         u32 indexCount, const char* technique)
{
    if (firstIndex >= indices.count)
        return false;
    const u32 room = indices.count - firstIndex;
    return DrawIndices(subset, &indices, technique, -1, firstIndex, indexCount < room ? indexCount : room);
}

bool SceneDrawContext::DrawIndices(const MeshSubset& subset, const IndexBufferDesc* indices, const char* technique,
                                   s32 blendPreset, u32 firstIndex, u32 indexCount)
{
    if (!m_device || !subset.vertexDeclaration || subset.vertexStreams.IsEmpty() || !indices ||
        !indices->bufferObject || indexCount == 0)
        return false;
    if (!ApplyTechnique(technique))
        return false;
    if (blendPreset >= 0)
    {
        RenderState::SetBlendMode(m_states.wanted, u32(blendPreset));
        RenderState::ApplyChanged(m_states);
    }
    (void)m_device->SetVertexDeclaration(subset.vertexDeclaration->DeviceDeclaration());
    for (u32 stream = 0; stream < subset.vertexStreams.Count(); ++stream)
    {
        const VertexBufferDesc* vertices = subset.vertexStreams[stream];
        if (!vertices || !vertices->bufferObject)
            return false;
        (void)m_device->SetStreamSource(stream, vertices->bufferObject->buffer,
                                        vertices->first * vertices->bufferObject->stride,
                                        vertices->bufferObject->stride);
    }
    (void)m_device->SetIndices(indices->bufferObject->storage);
    const u32 primitives = Primitive::CountFromIndices(indices->primitiveType, indexCount);
    (void)m_device->DrawIndexedPrimitive(Primitive::DeviceType(indices->primitiveType), 0, 0, subset.vertexCount,
                                         indices->first + firstIndex, primitives);
    return true;
}

Texture* SceneDrawContext::SolidTexture(Texture*& slot, u32 colour)
{
    GraphicsManager* manager = GraphicsManager::Get();
    if (!slot && manager)
    {
        slot = manager->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
        if (slot && slot->DeviceObject())
        {
            D3D9::IDirect3DTexture9* texture = static_cast<D3D9::IDirect3DTexture9*>(slot->DeviceObject());
            D3D9::D3DLOCKED_RECT locked;
            if (texture->LockRect(0, &locked, nullptr, 0) == D3D9::D3D_OK && locked.pBits)
            {
                // Texels of the 8888 format are the colour word, blue in the lowest byte.
                const u8 texel[4] = {u8(colour), u8(colour >> 8), u8(colour >> 16), u8(colour >> 24)};
                for (u32 row = 0; row < 4; ++row)
                    for (u32 column = 0; column < 4; ++column)
                        std::memcpy(static_cast<u8*>(locked.pBits) + size_t(row) * u32(locked.Pitch) + column * 4,
                                    texel, 4);
                (void)texture->UnlockRect(0);
            }
        }
    }
    return slot;
}

Texture* SceneDrawContext::BlackTexture()
{
    return SolidTexture(m_black, 0u);
}

Texture* SceneDrawContext::WhiteTexture()
{
    return SolidTexture(m_white, 0xFFFFFFFFu);
}

Texture* SceneDrawContext::GrayTexture()
{
    return SolidTexture(m_gray, 0x80808080u);
}

Texture* SceneDrawContext::DefaultNormalTexture()
{
    return SolidTexture(m_defaultNormal, 0xFF8080FFu);
}

void SceneDrawContext::ReleaseTextures()
{
    GraphicsManager* manager = GraphicsManager::Get();
    for (Texture** slot : {&m_black, &m_white, &m_gray, &m_defaultNormal})
    {
        if (!*slot)
            continue;
        Forget(*slot);
        if (manager)
            manager->ReleaseTexture(*slot, true);
        *slot = nullptr;
    }
}
