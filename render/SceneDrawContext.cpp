/*
 * Keeps its own record of the render targets, shader-variable values and textures that passes set,
 * and hands them on to the scene device. A value setter looks its row up in the ShaderVars table,
 * writes the value block at that row's offset and then calls the device, so the getters can answer
 * from the block alone. BeginFrame comes first in a frame: it learns what the device still holds,
 * marks the targets for sending and refills a new device. Textures are kept as bare pointers, so
 * one that is about to die has to go through Forget first.
 */
#include "render/SceneDrawContext.h"

#include "core/MathUtil.h"
#include "core/Memory.h"
#include "render/RenderDevice.h"
#include "render/SceneDevice.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Mesh.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexDeclaration.h"

#include <cstring>

namespace
{
// Alpha comes from w and takes the top byte, then x, y and z as red, green and blue. For (1, 0.5,
// 0, 1) the channels are 255, 128 and 0 with alpha 255, which gives 0xFFFF8000.
u32 PackColour(const vec4& c)
{
    const auto channel = [](float v) -> u32
    {
        v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
        return SaturatingCast<u32>(v * 255.0f + 0.5f); // a NaN passes the clamp
    };
    return (channel(c.w) << 24) | (channel(c.x) << 16) | (channel(c.y) << 8) | channel(c.z);
}

// A row of the table that holds values (not a texture), or null.
const ShaderVars::Row* ValueRow(s32 row)
{
    // The sign is tested before the cast, because -1 (a name the table lacks) would turn into a
    // huge unsigned row. Setters given such a row return without doing anything.
    const ShaderVars::Row* entry = row >= 0 ? ShaderVars::Get(u32(row)) : nullptr;
    return entry && entry->type != ShaderVars::kTexture ? entry : nullptr;
}
} // namespace

SceneDrawContext::SceneDrawContext()
{
    // Owned by this object and deleted in the destructor. The methods use the pointer without a
    // null test, so they depend on this call having made a device.
    m_device = RenderDevice::Get().CreateSceneDevice();
}

SceneDrawContext::~SceneDrawContext()
{
    Memory::Delete(m_device);
}

void SceneDrawContext::BeginFrame()
{
    const SceneDevice::FrameStart start = m_device->BeginFrame();
    // A new device binds nothing of ours; a known one after a reset or a borrower's drawing
    // holds bindings that are not ours any more.
    m_targetsSent = false;
    // On the same device the recorded targets stay readable through BoundColour and BoundDepth,
    // and only the cleared flag forces them out again. In the other cases the record itself is
    // dropped.
    if (start != SceneDevice::FrameStart::SameDevice)
    {
        for (Texture*& target : m_colour)
            target = nullptr;
        m_depth = nullptr;
    }
    // Values are sent only to a new device. After any other kind of start the device is taken to
    // have them still.
    if (start == SceneDevice::FrameStart::NewDevice)
        SendValues();
}

bool SceneDrawContext::BeginScene()
{
    return m_device->BeginScene();
}

void SceneDrawContext::EndScene()
{
    m_device->EndScene();
}

void SceneDrawContext::SetMaxAnisotropy(u32 cap)
{
    m_device->SetMaxAnisotropy(cap);
}

// Walks the whole table, not just the rows that were set: the block starts zeroed, so a value row
// that no pass has written goes out as zeros.
void SceneDrawContext::SendValues()
{
    for (u32 row = 0; row < ShaderVars::kCount; ++row)
    {
        const ShaderVars::Row* entry = ShaderVars::Get(row);
        if (entry->type == ShaderVars::kTexture)
        {
            // Texture rows that hold null are skipped, as a new device has nothing of ours bound
            // there to replace.
            if (m_textures[row])
                m_device->SetTexture(row, m_textures[row]);
            continue;
        }
        const u8* value = m_values + entry->offset;
        // Bools are stored as 32-bit words and turned back into a flag here. Of the rest, only
        // kCamWorldToProject goes through SetMatrix; other rows, matrices among them, go as size /
        // 4 floats, so 64 bytes are sent as 16.
        if (entry->type == ShaderVars::kBool)
        {
            s32 word = 0;
            std::memcpy(&word, value, 4);
            m_device->SetBool(row, word != 0);
        }
        else if (row == ShaderVars::kCamWorldToProject)
            m_device->SetMatrix(row, reinterpret_cast<const float*>(value));
        else
            m_device->SetFloats(row, reinterpret_cast<const float*>(value), entry->size / 4u);
    }
}

void SceneDrawContext::SetRenderTargets(Texture* const* colour, u32 count, Texture* depth, bool force)
{
    // Unused slots stay null, so the comparison and the copy below can run over all the slots. The
    // loop stops at the first null: {A, null, B} binds A alone.
    Texture* wanted[kMaxTargets] = {};
    for (u32 i = 0; i < count && i < kMaxTargets && colour[i]; ++i)
        wanted[i] = colour[i];
    const bool sent = m_targetsSent;
    // The record counts as a match only if it was sent since the last frame start or Forget. Equal
    // pointers alone do not prove what the device has bound.
    bool same = sent && depth == m_depth;
    for (u32 i = 0; i < kMaxTargets; ++i)
        same = same && wanted[i] == m_colour[i];
    if (same && !force)
        return;
    for (u32 i = 0; i < kMaxTargets; ++i)
        m_colour[i] = wanted[i];
    m_depth = depth;
    m_targetsSent = true;
    // After a frame start the device's bindings are unknown: everything is sent again.
    m_device->SetRenderTargets(wanted, depth, force || !sent);
}

void SceneDrawContext::BindTarget(Texture* colour, Texture* depth, bool force)
{
    // The address of the parameter serves as an array of one. A null colour ends the list at once
    // and leaves a depth-only binding.
    SetRenderTargets(&colour, 1, depth, force);
}

// There is one record and no stack, so a second save before the restore replaces the first.
void SceneDrawContext::SaveTargets()
{
    for (u32 i = 0; i < kMaxTargets; ++i)
        m_saved.colour[i] = m_colour[i];
    m_saved.depth = m_depth;
    m_saved.valid = true;
}

void SceneDrawContext::RestoreTargets()
{
    // Without a save this changes nothing. The full slot count can be passed because a null ends
    // the list, and since nothing is forced, targets that did not change in between are not sent
    // again.
    if (m_saved.valid)
        SetRenderTargets(m_saved.colour, kMaxTargets, m_saved.depth, false);
    // Clearing the record makes a second restore do nothing and keeps no pointers to textures that
    // may be released later.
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
            // The device may still have the old texture bound. With the flag left set, a later
            // request for no target would match the nulled record and never be sent.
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
    // The loop runs on after a match because the same texture can be bound to several rows.
    for (Texture*& bound : m_textures)
        if (bound == texture)
            bound = nullptr;
}

void SceneDrawContext::Clear(bool colour, bool depth, bool stencil, const vec4& value)
{
    m_device->Clear(colour, depth, stencil, PackColour(value));
}

void SceneDrawContext::SetVector(s32 row, const vec4& value)
{
    const ShaderVars::Row* entry = ValueRow(row);
    if (!entry)
        return;
    // The stored part is cut to the row's size so that a small row does not overwrite its
    // neighbour in the block. A 4-byte row keeps x alone, while the device is still given all four
    // floats.
    const u32 size = entry->size < 16 ? entry->size : 16;
    std::memcpy(m_values + entry->offset, &value.x, size);
    m_device->SetFloats(u32(row), &value.x, 4);
}

void SceneDrawContext::SetMatrix(s32 row, const mat4& value)
{
    const ShaderVars::Row* entry = ValueRow(row);
    if (!entry)
        return;
    // Cut to the row as in SetVector: a 48-byte row would keep the first 12 floats of the matrix.
    std::memcpy(m_values + entry->offset, &value.m[0][0], entry->size < 64 ? entry->size : 64);
    m_device->SetMatrix(u32(row), &value.m[0][0]);
}

void SceneDrawContext::SetMatrixArray(s32 row, const mat4* values, u32 count)
{
    const ShaderVars::Row* entry = ValueRow(row);
    if (!entry)
        return;
    // Whole matrices only. A 640-byte row has room for 10, so a count of 12 is cut to 10. Slots
    // past the new count keep their earlier values in the block.
    const u32 room = entry->size / 64;
    const u32 n = count < room ? count : room;
    for (u32 i = 0; i < n; ++i)
        std::memcpy(m_values + entry->offset + i * 64, &values[i].m[0][0], 64);
    // Sent from the block, where the matrices lie 64 bytes apart without gaps. Nothing is sent for
    // a count of 0 or for a row too small to hold a matrix.
    if (n)
        m_device->SetFloats(u32(row), reinterpret_cast<const float*>(m_values + entry->offset), n * 16);
}

mat4 SceneDrawContext::GetMatrix(s32 row, u32 index) const
{
    mat4 out;
    const ShaderVars::Row* entry = ValueRow(row);
    // The end of the wanted matrix must lie within the row. With 128 bytes, index 1 ends at 128
    // and is read; index 2 would end at 192 and gives the default matrix.
    if (!entry || (index + 1) * 64 > entry->size)
        return out;
    std::memcpy(&out.m[0][0], m_values + entry->offset + index * 64, 64);
    return out;
}

void SceneDrawContext::SetViewport(u32 x, u32 y, u32 width, u32 height, bool scissor)
{
    m_device->SetViewport(x, y, width, height, scissor);
}

void SceneDrawContext::ResetViewport()
{
    // Depth-only passes have no colour target, so the size then comes from the depth target. With
    // neither bound the viewport stays as it was.
    const Texture* target = m_colour[0] ? m_colour[0] : m_depth;
    if (target)
        SetViewport(0, 0, target->width, target->height, false);
}

void SceneDrawContext::CopyToCubeFace(Texture& cube, u32 face, u32 level)
{
    if (m_colour[0])
        m_device->CopyToCubeFace(cube, face, *m_colour[0], level);
}

void SceneDrawContext::SetColourWriteMask(u32 mask)
{
    m_device->SetColourWriteMask(mask);
}

void SceneDrawContext::SetDepthBias(float bias)
{
    // Kept so that DepthBias can report the value without asking the device.
    m_depthBias = bias;
    m_device->SetDepthBias(bias);
}

void SceneDrawContext::SetFloat(s32 row, float value)
{
    // In a row wider than one float the other components are overwritten with zero.
    SetVector(row, vec4{value, 0.0f, 0.0f, 0.0f});
}

void SceneDrawContext::SetBool(s32 row, bool value)
{
    const ShaderVars::Row* entry = ValueRow(row);
    if (!entry)
        return;
    // Stored as a full 32-bit word because SendValues and GetBool read four bytes back.
    const s32 word = value ? 1 : 0;
    std::memcpy(m_values + entry->offset, &word, 4);
    m_device->SetBool(u32(row), value);
}

void SceneDrawContext::SetTexture(s32 row, Texture* texture)
{
    // Textures are kept by row number, not in the value block, so only the row's range is checked;
    // ValueRow would reject every texture row. A null texture is recorded and passed on like any
    // other.
    if (row < 0 || u32(row) >= ShaderVars::kCount)
        return;
    m_textures[row] = texture;
    m_device->SetTexture(u32(row), texture);
}

vec4 SceneDrawContext::GetVector(s32 row) const
{
    // Zeroed first because a small row fills only part of it: an 8-byte row reads back as (x, y,
    // 0, 0).
    vec4 value{0.0f, 0.0f, 0.0f, 0.0f};
    const ShaderVars::Row* entry = ValueRow(row);
    if (entry)
        std::memcpy(&value.x, m_values + entry->offset, entry->size < 16 ? entry->size : 16);
    return value;
}

bool SceneDrawContext::GetBool(s32 row) const
{
    s32 word = 0;
    if (const ShaderVars::Row* entry = ValueRow(row))
        std::memcpy(&word, m_values + entry->offset, 4);
    return word != 0;
}

Texture* SceneDrawContext::GetTexture(s32 row) const
{
    return row >= 0 && u32(row) < ShaderVars::kCount ? m_textures[row] : nullptr;
}

// The matrix is not read here; the mesh is placed by the matrix rows that
// SceneDrawContext::DrawMeshWithTechnique writes beforehand. That caller also makes sure there is
// a first subset with an index buffer, which this code takes for granted. If noCull and
// reverseCull are both set, noCull wins.
bool SceneDevice::DrawMeshWithTechnique(const Mesh& mesh, const char* technique, const float* matrix, bool noCull,
                                        bool reverseCull, bool reverseDepth, s32 blendPreset)
{
    (void)matrix;
    const MeshSubset& subset = *mesh.Subsets()[0];
    const Faces faces = noCull ? Faces::Both : (reverseCull ? Faces::Back : Faces::Front);
    return DrawSubsetWithTechnique(subset, *subset.indexBuffer, technique, blendPreset, faces, reverseDepth);
}

void SceneDrawContext::CopyDepthInto(Texture* to)
{
    // A target is never copied onto itself.
    if (to && m_depth && to != m_depth)
        m_device->CopyTexture(*to, *m_depth);
}

bool SceneDrawContext::ApplyTechnique(const char* name, s32 blendPreset)
{
    return m_device->ApplyTechnique(name, blendPreset);
}

void SceneDrawContext::DrawScreenQuad(bool wholeTarget)
{
    m_device->DrawScreenQuad(wholeTarget);
}

void SceneDrawContext::DrawTriangleList(const VertexBufferDesc& vertices, const VertexDeclaration* declaration,
                                        u32 firstVertex, u32 triangles)
{
    // A draw with no declaration, no device buffer or no triangles is dropped without a report. No
    // technique is applied here, so the caller must have had ApplyTechnique succeed first.
    if (declaration && vertices.HasDeviceBuffer() && triangles != 0)
        m_device->DrawTriangleList(vertices, declaration, firstVertex, triangles);
}

void SceneDrawContext::DrawTriangleStrip(const VertexBufferDesc& vertices, const VertexDeclaration* declaration,
                                         u32 firstVertex, u32 triangles)
{
    if (declaration && vertices.HasDeviceBuffer() && triangles != 0)
        m_device->DrawTriangleStrip(vertices, declaration, firstVertex, triangles);
}

void SceneDrawContext::DrawQuadInstances(const VertexDeclaration* declaration, const VertexBufferDesc& instances,
                                         u32 first, u32 count)
{
    if (declaration && instances.HasDeviceBuffer() && count != 0)
        m_device->DrawQuadInstances(declaration, instances, first, count);
}

void SceneDrawContext::DrawMesh(const Mesh& mesh, const MeshDrawParams& params, s32 technique)
{
    SceneDevice::MeshPass pass = MeshPassState(nullptr);
    // Set after MeshPassState, which fills in the shared fields but not this one.
    pass.technique = technique;
    m_device->DrawMesh(mesh, params, pass);
}

void SceneDrawContext::DrawMeshDepth(const Mesh& mesh, const MeshDrawParams& params)
{
    // The name is only a fallback: a techniqueOverride set by the pass takes its place.
    m_device->DrawMeshDepth(mesh, params, MeshPassState("RenderMesh"));
}

bool SceneDrawContext::DrawAmbientMesh(Mesh& mesh, const Material* const* materials, u32 materialCount,
                                       const VertexBufferDesc& instances, u32 first, u32 last, bool depth)
{
    if (!instances.HasDeviceBuffer())
        return false;
    return m_device->DrawAmbientMesh(mesh, materials, materialCount, instances, first, last, depth,
                                     !depth && m_depth != nullptr, MeshPassState(nullptr));
}

// Copies the public switches and colours afresh for each draw, so a change a pass makes between
// two draws takes effect from the next one.
SceneDevice::MeshPass SceneDrawContext::MeshPassState(const char* defaultTechnique) const
{
    SceneDevice::MeshPass pass;
    pass.passMask = passKind;
    // The pass's override comes first, then the caller's default. If both are null, no technique
    // is imposed on the materials.
    pass.overrideTechnique = techniqueOverride ? techniqueOverride : defaultTechnique;
    const auto copy = [](float* to, const vec3& from)
    {
        to[0] = from.x;
        to[1] = from.y;
        to[2] = from.z;
    };
    copy(pass.sunColour, overrides.sunColour);
    // The cast keeps the bits of a negative value, so the default -16 arrives as 0xFFFFFFF0.
    pass.environmentTexture = u32(overrides.environmentTexture);
    copy(pass.environmentColour, overrides.environmentColour);
    copy(pass.rimColour, overrides.rimColour);
    pass.rimWidth = overrides.rimWidth;
    copy(pass.fogColour, fogColour);
    copy(pass.camWorldOffset, camWorldOffset);
    return pass;
}

bool SceneDrawContext::DrawSubset(const MeshSubset& subset, const char* technique, s32 blendPreset)
{
    const IndexBufferDesc* indices = subset.indexBuffer;
    // The null test must stay first, since the count is read from the same pointer.
    return indices && DrawIndices(subset, indices, technique, blendPreset, 0, indices->count);
}

bool SceneDrawContext::CanDraw(const MeshSubset& subset, const IndexBufferDesc* indices, u32 indexCount)
{
    if (!subset.vertexDeclaration || subset.vertexStreams.IsEmpty() || !indices || !indices->HasDeviceBuffer() ||
        indexCount == 0)
        return false;
    // One stream without a device buffer rejects the whole subset.
    for (const VertexBufferDesc* vertices : subset.vertexStreams)
        if (!vertices || !vertices->HasDeviceBuffer())
            return false;
    return true;
}

bool SceneDrawContext::DrawVolume(const MeshSubset& subset, const char* technique, s32 blendPreset,
                                  SceneDevice::Faces faces, bool depthFlag)
{
    const IndexBufferDesc* indices = subset.indexBuffer;
    // A missing index buffer is passed as a count of 0, so CanDraw can turn it down without the
    // pointer being read.
    if (!CanDraw(subset, indices, indices ? indices->count : 0))
        return false;
    return m_device->DrawSubsetWithTechnique(subset, *indices, technique, blendPreset, faces, depthFlag);
}

bool SceneDrawContext::DrawMeshWithTechnique(const Mesh& mesh, const char* technique, const mat4& matrix,
                                             bool noCull, bool reverseCull, bool reverseDepth, s32 blendPreset)
{
    if (mesh.Subsets().IsEmpty())
        return false;
    const MeshSubset& subset = *mesh.Subsets()[0];
    const IndexBufferDesc* indices = subset.indexBuffer;
    if (!CanDraw(subset, indices, indices ? indices->count : 0))
        return false;
    // Written only once the draw is known to be possible, so a rejected mesh leaves both rows
    // alone. They keep this matrix afterwards; a later draw that needs another one has to set it.
    SetMatrix(ShaderVars::kModelToCamWorld, matrix);
    SetMatrix(ShaderVars::kCompressedToCamWorld, matrix);
    return m_device->DrawMeshWithTechnique(mesh, technique, &matrix.m[0][0], noCull, reverseCull, reverseDepth,
                                           blendPreset);
}

bool SceneDrawContext::DrawSubsetRange(const MeshSubset& subset, const char* technique, u32 firstIndex,
                                       u32 indexCount)
{
    const IndexBufferDesc* indices = subset.indexBuffer;
    // This test keeps the subtraction below from wrapping under zero.
    if (!indices || firstIndex >= indices->count)
        return false;
    const u32 room = indices->count - firstIndex;
    // The length is compared with the room left rather than adding it to firstIndex, which could
    // overflow. With 300 indices, a start of 240 and a length of 90, the room is 60 and 60 are
    // drawn.
    return DrawIndices(subset, indices, technique, -1, firstIndex, indexCount < room ? indexCount : room);
}

bool SceneDrawContext::DrawSubsetIndices(const MeshSubset& subset, const IndexBufferDesc& indices, u32 firstIndex,
                                         u32 indexCount, const char* technique)
{
    if (firstIndex >= indices.count)
        return false;
    const u32 room = indices.count - firstIndex;
    // Cut in the same way, but to the given buffer's count; the subset supplies only its streams
    // and declaration.
    return DrawIndices(subset, &indices, technique, -1, firstIndex, indexCount < room ? indexCount : room);
}

bool SceneDrawContext::DrawIndices(const MeshSubset& subset, const IndexBufferDesc* indices, const char* technique,
                                   s32 blendPreset, u32 firstIndex, u32 indexCount)
{
    // Checked before the technique is applied, so a subset that cannot be drawn does not disturb
    // the device's state.
    if (!CanDraw(subset, indices, indexCount))
        return false;
    if (!m_device->ApplyTechnique(technique, blendPreset))
        return false;
    m_device->DrawSubsetIndices(subset, *indices, firstIndex, indexCount);
    return true;
}

Texture* SceneDrawContext::SolidTexture(Texture*& slot, u32 colour, const char* name)
{
    // The slot is the cache. Without a manager, or if creation fails, it stays null, the caller
    // gets null and the next call tries again.
    if (!slot && RenderDevice::Get().HasManager())
    {
        // Texels of the 8888 format are the colour word, blue in the lowest byte.
        const u8 texel[4] = {u8(colour), u8(colour >> 8), u8(colour >> 16), u8(colour >> 24)};
        u8 bytes[4 * 4 * 4];
        for (u32 i = 0; i < 16; ++i)
            std::memcpy(bytes + i * 4, texel, 4);
        slot = RenderDevice::Get().CreateFilledTexture(kTEXFMT_8888, 4, 4, bytes);
        if (slot)
            slot->NameDeviceObject(name);
    }
    return slot;
}

Texture* SceneDrawContext::BlackTexture()
{
    // Alpha is zero too, so this is transparent black.
    return SolidTexture(m_black, 0u, "Renderer/Solid/Black");
}

Texture* SceneDrawContext::WhiteTexture()
{
    return SolidTexture(m_white, 0xFFFFFFFFu, "Renderer/Solid/White");
}

Texture* SceneDrawContext::GrayTexture()
{
    // Alpha is 0x80 like the colour channels, about one half.
    return SolidTexture(m_gray, 0x80808080u, "Renderer/Solid/Gray");
}

Texture* SceneDrawContext::DefaultNormalTexture()
{
    // Red and green are 0x80 and blue is 0xFF. Expanded from 0..1 to -1..1 that is about (0.004,
    // 0.004, 1), a normal pointing straight out of the surface.
    return SolidTexture(m_defaultNormal, 0xFF8080FFu, "Renderer/Solid/FlatNormal");
}

void SceneDrawContext::ReleaseTextures()
{
    // Walks the addresses of the slots so that each can be set to null, which lets a later request
    // make the texture again.
    for (Texture** slot : {&m_black, &m_white, &m_gray, &m_defaultNormal})
    {
        if (!*slot)
            continue;
        // Must come before the release, so that no target or texture row still names the texture
        // once it is gone.
        Forget(*slot);
        RenderDevice::Get().ReleaseTexture(*slot, true);
        *slot = nullptr;
    }
}
