/*
 * Carries drawing state from the caller to the Direct3D 9 device in stages. Target, viewport and
 * geometry calls reach the device at once, while techniques, blend, stencil and cull choices only
 * fill the wanted state block, which Commit sends just before a draw. A technique is first
 * selected, then applied. Applying it picks the variant for the current shader switches and
 * overwrites the whole wanted block, so presets and overrides belong after it. The draw calls
 * issue nothing until a technique has been applied successfully.
 */
#include "render/device_d3d9/RenderContext.h"

#include "core/Memory.h"
#include "platform/gfx/D3D9Device.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/EffectState.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/ShaderVarSetters.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Mesh.h"
#include "render/records/ShaderCache.h"
#include "render/records/ShaderVars.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexDeclaration.h"

#include <new>

using namespace D3D9;

namespace
{
// The floating-point depth format is the one used with a reversed range, near at 1 and far at 0.
// Without a depth target the answer is false, so the normal range applies.
bool IsReversedDepth(const Texture* depth)
{
    return depth && depth->format == kTEXFMT_D24FS8;
}

// The size a target is drawn at: multisampled stand-ins of a wider target are halved.
void TargetSize(const Texture& target, float& width, float& height)
{
    width = float(target.width);
    height = float(target.height);
    // A 1280 x 720 alias gives 640 x 720 with the 2x flag and 640 x 360 with the 4x flag. The 2x
    // test comes first and wins if both flags are set, and a target without the alias flag keeps
    // its full size.
    if ((target.flags & kTEXFLAG_Alias) && (target.flags & kTEXFLAG_Msaa2x))
        width *= 0.5f;
    else if ((target.flags & kTEXFLAG_Alias) && (target.flags & kTEXFLAG_Msaa4x))
    {
        width *= 0.5f;
        height *= 0.5f;
    }
}

IDirect3DVertexBuffer9* DeviceBuffer(const VertexBufferDesc* vertices)
{
    return vertices && vertices->bufferObject ? vertices->bufferObject->buffer : nullptr;
}

IDirect3DIndexBuffer9* DeviceIndices(const IndexBufferDesc* indices)
{
    return indices && indices->bufferObject ? indices->bufferObject->storage : nullptr;
}
} // namespace

namespace Primitive
{
u32 DeviceType(u32 kind)
{
    // The kinds follow the device's order from line list to triangle fan, so an offset is enough:
    // triangle list, kind 2, becomes 2 + 2 = 4. The range check has to change if a kind is added.
    return kind <= kPRIM_TriangleFan ? kind + D3DPT_LINELIST : 0;
}

u32 CountFromIndices(u32 kind, u32 indexCount)
{
    // 36 indices make 12 triangles as a list, and 4 indices make 2 triangles as a strip. Leftover
    // indices of a list are dropped by the division, and the checks on short strips and fans keep
    // the unsigned subtraction from wrapping round to a huge count.
    switch (kind)
    {
    case kPRIM_LineList:
        return indexCount / 2;
    case kPRIM_LineStrip:
        return indexCount ? indexCount - 1 : 0;
    case kPRIM_TriangleList:
        return indexCount / 3;
    case kPRIM_TriangleStrip:
    case kPRIM_TriangleFan:
        return indexCount >= 2 ? indexCount - 2 : 0;
    default:
        return 0;
    }
}
} // namespace Primitive

RenderContext::RenderContext(GraphicsManager* manager) : m_manager(manager)
{
    m_deviceState.device = manager ? manager->GetD3DDevice() : nullptr;
    m_deviceState.activePass = RenderState::DefaultBlock();
    // Both blocks start from the same defaults, so a fresh context has no differing words to send.
    RenderState::SetDefaults(m_deviceState.wanted);
    RenderState::SetDefaults(m_deviceState.current);
    EffectLibrary* library = manager && manager->GetDevice() ? manager->GetDevice()->GetEffectLibrary() : nullptr;
    // The effect state is constructed in place in tagged memory, which is why the destructor calls
    // its destructor by hand before giving the block back.
    void* block = Memory::Alloc(sizeof(EffectState), MemoryTag::Graphics);
    if (block)
        m_effects = new (block) EffectState(library, m_deviceState.device);
}

RenderContext::~RenderContext()
{
    if (m_effects)
    {
        m_effects->~EffectState();
        Memory::Free(m_effects);
    }
}

bool RenderContext::BeginScene()
{
    if (!m_manager || !m_deviceState.device || (m_manager->GetDevice() && m_manager->GetDevice()->IsLost()))
        return false;
    m_manager->BeginSceneFor(this);
    return true;
}

void RenderContext::ResetForScene()
{
    // Only the state block and the effect bindings are reset here. The target, viewport, scissor
    // and technique members keep their values.
    RenderState::BeginScene(m_deviceState);
    m_effects->SetVariant(nullptr);
    m_effects->Invalidate();
}

void RenderContext::SetRenderTarget(Texture* colour, Texture* depth, bool force)
{
    // Slots 1 to 3 are passed as null, so extra colour targets left from an earlier multi-target
    // pass are unbound.
    Texture* const targets[4] = {colour, nullptr, nullptr, nullptr};
    SetRenderTargets(targets, depth, force);
}

void RenderContext::SetRenderTargets(Texture* const* colour, Texture* depth, bool force)
{
    IDirect3DDevice9* device = m_deviceState.device;
    bool changed = false;
    for (u32 i = 0; i < 4; ++i)
    {
        // Slots that already hold the requested target are skipped unless forced. Direct3D 9 does
        // not accept a null target in slot 0, so a depth-only pass leaves the old surface bound
        // there while the member records null.
        Texture* target = colour ? colour[i] : nullptr;
        if (target == m_colourTargets[i] && !force)
            continue;
        changed |= target != m_colourTargets[i];
        if (target)
            device->SetRenderTarget(i, target->TargetSurface());
        else if (i >= 1)
            device->SetRenderTarget(i, nullptr);
    }
    if (depth != m_depthTarget || force)
    {
        changed |= depth != m_depthTarget;
        device->SetDepthStencilSurface(depth ? depth->TargetSurface() : nullptr);
    }
    // Setting the same targets again ends here, so a viewport chosen with SetViewport survives.
    // Any real change, or force, puts the viewport and scissor back to the full target.
    if (!changed && !force)
        return;
    m_effects->Invalidate();
    m_colourTargetCount = 0;
    // The depth target gives the size only when there is no colour target. Otherwise the last
    // non-null colour slot does: with 1024 x 1024 in slot 0 and 512 x 512 in slot 1 the viewport
    // is 512 x 512. With nothing bound the old viewport stays.
    Texture* sizing = depth;
    for (u32 i = 0; i < 4; ++i)
    {
        m_colourTargets[i] = colour ? colour[i] : nullptr;
        if (m_colourTargets[i])
        {
            ++m_colourTargetCount;
            sizing = m_colourTargets[i];
        }
    }
    m_depthTarget = depth;
    if (sizing)
    {
        D3DVIEWPORT9 viewport;
        viewport.Width = sizing->width;
        viewport.Height = sizing->height;
        // Swapping the two ends reverses the stored depth without touching the projection: a
        // projected depth of 0.25 is written as 0.75.
        viewport.MinZ = IsReversedDepth(depth) ? 1.0f : 0.0f;
        viewport.MaxZ = IsReversedDepth(depth) ? 0.0f : 1.0f;
        device->SetViewport(&viewport);
        const RECT scissor{0, 0, s32(sizing->width), s32(sizing->height)};
        device->SetScissorRect(&scissor);
        m_viewport = Rect{0, 0, s32(sizing->width), s32(sizing->height)};
        m_scissor = m_viewport;
    }
    UpdateScreenSizeVars();
    // Slot 0 alone decides the sRGB conversion on write. The state goes straight to the device and
    // not through the wanted block.
    const bool srgb = m_colourTargets[0] && (m_colourTargets[0]->flags & kTEXFLAG_sRGB);
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, srgb ? 1 : 0);
}

void RenderContext::SetViewport(s32 x, s32 y, s32 width, s32 height)
{
    // The rectangle keeps edges, not sizes: x 100 with width 200 is stored as left 100, right 300.
    // The scissor is not changed, and the depth range comes from the bound depth target, so
    // targets have to be set before this call.
    m_viewport = Rect{x, y, x + width, y + height};
    D3DVIEWPORT9 viewport;
    viewport.X = DWORD(x);
    viewport.Y = DWORD(y);
    viewport.Width = DWORD(width);
    viewport.Height = DWORD(height);
    viewport.MinZ = IsReversedDepth(m_depthTarget) ? 1.0f : 0.0f;
    viewport.MaxZ = IsReversedDepth(m_depthTarget) ? 0.0f : 1.0f;
    m_deviceState.device->SetViewport(&viewport);
}

void RenderContext::UpdateScreenSizeVars()
{
    // Each vector holds width, height and their reciprocals, so 1280 x 720 gives 1280, 720, 1/1280
    // and 1/720. The first follows the bound target, the second the manager's render size. Both
    // are sent as zeros when neither colour slot 0 nor a depth target is bound.
    const Texture* target = m_colourTargets[0] ? m_colourTargets[0] : m_depthTarget;
    float screen[4] = {};
    float window[4] = {};
    if (target)
    {
        float w = 0.0f, h = 0.0f;
        TargetSize(*target, w, h);
        screen[0] = w;
        screen[1] = h;
        screen[2] = w != 0.0f ? 1.0f / w : 0.0f;
        screen[3] = h != 0.0f ? 1.0f / h : 0.0f;
        const float rw = m_manager ? float(m_manager->GetRenderWidth()) : 0.0f;
        const float rh = m_manager ? float(m_manager->GetRenderHeight()) : 0.0f;
        window[0] = rw;
        window[1] = rh;
        window[2] = rw != 0.0f ? 1.0f / rw : 0.0f;
        window[3] = rh != 0.0f ? 1.0f / rh : 0.0f;
    }
    ShaderVars::SetFloatArray(*this, ShaderVars::kScreenSize, screen, 4);
    ShaderVars::SetFloatArray(*this, ShaderVars::kWindowSize, window, 4);
}

void RenderContext::SetCameraMatrix(const mat4& worldToProject)
{
    // The matrix is saved without the bias, so that changing the bias later starts from the clean
    // matrix and biases never add up.
    m_savedCamera = worldToProject;
    mat4 bias;
    // With row vectors this element adds bias times w to the projected z. After the division by w
    // the depth moves by the bias itself at any distance: 0.5 with a bias of 0.001 becomes 0.501.
    bias.m[3][2] = m_depthBias;
    const mat4 biased = m_savedCamera * bias;
    ShaderVars::SetFloatArray(*this, ShaderVars::kCamWorldToProject, &biased.m[0][0], 16);
}

void RenderContext::SetDepthBias(float bias)
{
    if (bias == m_depthBias)
        return;
    m_depthBias = bias;
    SetCameraMatrix(m_savedCamera);
}

void RenderContext::SetBlendMode(u32 preset)
{
    // This changes the wanted block only. ApplyTechnique replaces every word of that block, so a
    // preset set before it is lost.
    RenderState::SetBlendMode(m_deviceState.wanted, preset);
}

void RenderContext::SetStencilMode(s32 reference, u32 mode)
{
    RenderState::SetStencilMode(m_deviceState.wanted, reference, mode, m_depthTarget != nullptr);
}

void RenderContext::SelectTechnique(const ShaderId* name)
{
    GraphicsDevice* device = m_manager ? m_manager->GetDevice() : nullptr;
    // Index 0 means no technique. Selecting does not touch the validity flag, so draws go on with
    // the previously applied variant until ApplyTechnique runs.
    m_technique = device ? device->FindTechnique(name) : 0;
}

void RenderContext::ApplyTechnique()
{
    m_techniqueValid = m_technique != 0;
    if (!m_techniqueValid)
        return;
    EffectLibrary* library = m_effects->Library();
    // The switch bits are read at this moment, so a shader switch changed afterwards has no effect
    // on the choice until the technique is applied again.
    const EffectPassVariant* variant =
        library ? library->SelectVariant(m_technique, m_effects->SwitchBits(m_technique)) : nullptr;
    if (!variant)
    {
        m_techniqueValid = false;
        return;
    }
    m_effects->SetVariant(variant);
    // This points at the variant's own words and is not a copy. SetColourWriteMask reads the
    // pass's original colour write word through it.
    m_deviceState.activePass = variant->states;
    for (u32 i = 0; i < RenderDeviceState::kWords; ++i)
        m_deviceState.wanted[i] = variant->states[i];
}

void RenderContext::BindGeometry(const VertexDeclaration* declaration, const VertexBufferDesc* vertices,
                                 const IndexBufferDesc* indices)
{
    IDirect3DDevice9* device = m_deviceState.device;
    device->SetVertexDeclaration(declaration ? declaration->DeviceDeclaration() : nullptr);
    m_declaration = declaration;
    // Stream 0 is the geometry stream, or the instance stream of a declaration without one.
    device->SetStreamSource(0, DeviceBuffer(vertices), 0, declaration ? declaration->Stride(0) : 0);
    device->SetIndices(DeviceIndices(indices));
}

void RenderContext::BindStream(const VertexDeclaration* declaration, u32 stream, const VertexBufferDesc* vertices,
                               u32 elementOffset)
{
    const u32 stride = declaration ? declaration->Stride(stream) : 0;
    // The offset is given in elements and converted to bytes here: element 100 at a stride of 32
    // starts at byte 3200. Without a declaration both stride and offset are 0.
    m_deviceState.device->SetStreamSource(stream, DeviceBuffer(vertices), elementOffset * stride, stride);
}

void RenderContext::Commit()
{
    m_effects->Commit();
    constexpr u32 kColourWriteWord = 6;
    // ApplyTechnique may have reloaded the word since the mask was set, so the mask is applied
    // again at each commit. It can only remove channels: a pass word of 15 with mask 7 gives 7,
    // and a pass word of 8 gives 0.
    if (m_colourWriteMask != 15) [[unlikely]]
        m_deviceState.wanted[kColourWriteWord] &= s32(m_colourWriteMask);
    RenderState::ApplyChanged(m_deviceState);
}

void RenderContext::SetColourWriteMask(u32 mask)
{
    constexpr u32 kColourWriteWord = 6;
    m_colourWriteMask = mask & 15;
    // Starting from the pass's word lets the mask widen again. Starting from the wanted word,
    // already cut to 7, a new mask of 15 would still leave 7.
    const s32 passWord = m_deviceState.activePass ? m_deviceState.activePass[kColourWriteWord] : 15;
    m_deviceState.wanted[kColourWriteWord] = s32(u32(passWord) & m_colourWriteMask);
}

void RenderContext::DrawIndexedPrimitive(u32 kind, u32 primitiveCount, u32 startIndex, u32 vertexCount,
                                         s32 baseVertex)
{
    if (!m_techniqueValid)
        return;
    Commit();
    if (m_techniqueValid)
        m_deviceState.device->DrawIndexedPrimitive(Primitive::DeviceType(kind), baseVertex, 0, vertexCount,
                                                   startIndex, primitiveCount);
}

void RenderContext::DrawPrimitive(u32 kind, u32 primitiveCount, u32 startVertex)
{
    if (!m_techniqueValid)
        return;
    Commit();
    if (m_techniqueValid)
        m_deviceState.device->DrawPrimitive(Primitive::DeviceType(kind), startVertex, primitiveCount);
}

void RenderContext::DrawScreenQuad()
{
    if (!m_techniqueValid)
        return;
    Commit();
    // Nothing is bound here: the caller must already have bound four vertices and a four-index
    // strip, which make the quad's two triangles.
    m_deviceState.device->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 4, 0, 2);
}

void RenderContext::DrawInstanced(const VertexDeclaration* declaration, const VertexBufferDesc* const* geometry,
                                  const VertexBufferDesc* instances, const IndexBufferDesc* indices, u32 first,
                                  u32 last)
{
    // The range includes both ends, so first 10 and last 14 draw five instances, and a last below
    // first draws nothing.
    if (!declaration || last < first)
        return;
    IDirect3DDevice9* device = m_deviceState.device;
    device->SetVertexDeclaration(declaration->DeviceDeclaration());
    m_declaration = declaration;
    const u32 streams = declaration->StreamCount();
    for (u32 i = 0; i < streams; ++i)
    {
        device->SetStreamSource(i, DeviceBuffer(geometry[i]), 0, declaration->Stride(i));
        // Each geometry stream is repeated once per instance. The array passed in must have an
        // entry for every geometry stream of the declaration.
        device->SetStreamSourceFreq(i, D3DSTREAMSOURCE_INDEXEDDATA | (last - first + 1));
    }
    const u32 instanceStride = declaration->Stride(streams);
    // The instance data takes the slot after the geometry streams. Its byte offset selects the
    // first instance, for example 10 x 48 = 480 for instance 10 at a stride of 48.
    device->SetStreamSource(streams, DeviceBuffer(instances), first * instanceStride, instanceStride);
    device->SetStreamSourceFreq(streams, D3DSTREAMSOURCE_INSTANCEDATA | 1);
    device->SetIndices(DeviceIndices(indices));
    if (m_techniqueValid && indices)
    {
        Commit();
        device->DrawIndexedPrimitive(Primitive::DeviceType(indices->primitiveType), 0, 0,
                                     streams > 0 && geometry[0] ? geometry[0]->count : 0, 0,
                                     Primitive::CountFromIndices(indices->primitiveType, indices->count));
    }
    // Stream frequencies stay set on the device, so they return to 1, or later plain draws would
    // still be treated as instanced. The loop includes the slot just past the geometry streams,
    // which held the instances.
    if (declaration->HasInstanceStream())
        for (u32 i = 0; i <= streams; ++i)
            device->SetStreamSourceFreq(i, 1);
}

void RenderContext::SetMeshTechniqueStates(bool noCull, bool reverseCull, bool reverseDepth)
{
    constexpr u32 kCullWord = 1;
    constexpr u32 kZFuncWord = 9;
    constexpr s32 kZFuncEqual = 3;
    s32* wanted = m_deviceState.wanted;
    wanted[kCullWord] = noCull ? 1 : (reverseCull ? 3 : 2);
    // An equal test is kept because it matches depth that has already been written. Otherwise the
    // result is 4, less-equal, when the request and the target agree, and 7, greater-equal, when
    // just one of them is reversed.
    if (wanted[kZFuncWord] != kZFuncEqual)
        wanted[kZFuncWord] = reverseDepth == IsReversedDepth(m_depthTarget) ? 4 : 7;
}

bool RenderContext::DrawMeshWithTechnique(const Mesh& mesh, const ShaderId* technique, const mat4& matrix, bool noCull,
                                          bool reverseCull, bool reverseDepth, u32 blendPreset)
{
    if (mesh.Subsets().IsEmpty())
        return false;
    const MeshSubset& subset = *mesh.Subsets()[0];
    SelectTechnique(technique);
    ShaderVars::SetMatrix(*this, ShaderVars::kModelToCamWorld, &matrix.m[0][0]);
    // Both variables get the same matrix, so compressed positions are not expanded by a subset box
    // here.
    ShaderVars::SetMatrix(*this, ShaderVars::kCompressedToCamWorld, &matrix.m[0][0]);
    const VertexDeclaration* declaration = subset.vertexDeclaration;
    BindGeometry(declaration, subset.vertexStreams.IsEmpty() ? nullptr : subset.vertexStreams[0], subset.indexBuffer);
    ApplyTechnique();
    // The result is kept now because the flag is cleared after the draw. The cull, depth and blend
    // overrides follow ApplyTechnique, which would otherwise overwrite them.
    const bool applied = m_techniqueValid;
    SetMeshTechniqueStates(noCull, reverseCull, reverseDepth);
    SetBlendMode(blendPreset);
    const IndexBufferDesc* indices = subset.indexBuffer;
    const u32 kind = indices ? indices->primitiveType : kPRIM_TriangleList;
    DrawIndexedPrimitive(kind, Primitive::CountFromIndices(kind, indices ? indices->count : 0), 0, subset.vertexCount,
                         0);
    m_techniqueValid = false;
    if (declaration && declaration->HasInstanceStream())
        m_deviceState.device->SetStreamSourceFreq(0, 1);
    return applied;
}

void RenderContext::CopyToTarget(Texture& destination, u32 face, const Texture& source, u32 level)
{
    IDirect3DSurface9* from = source.TargetSurface();
    IUnknownObject* object = destination.DeviceObject();
    const bool cube = destination.geometry == kTEXGEOM_Cubemap;
    // Surface-only textures are refused because the cast below needs a real texture object. A cube
    // accepts faces 0 to 5, other textures face 0 only.
    if (!from || !object || (destination.flags & kTEXFLAG_Surface) || level >= destination.mipCount ||
        face >= (cube ? 6u : 1u))
        return;
    IDirect3DSurface9* to = static_cast<IDirect3DBaseTexture9*>(object)->Surface(face, level);
    if (!to)
        return;
    if (destination.flags & kTEXFLAG_RenderTarget)
        m_deviceState.device->StretchRect(from, nullptr, to, nullptr, D3DTEXF_NONE);
    else
        (void)Texture::CopySurface(to, from);
}

void RenderContext::SetSubsetTransform(const vec3& boxMin, const vec3& boxMax, const mat4& model)
{
    // A box from 2 to 6 on one axis has centre 4 and half-size 2, so compressed -1 maps to 2 and
    // +1 to 6.
    const vec3 centre = (boxMin + boxMax) * 0.5f;
    const vec3 range = (boxMax - boxMin) * 0.5f;
    const mat4 modelToCamWorld = model * worldToCameraRelative;
    mat4 box;
    box.m[0][0] = range.x;
    box.m[1][1] = range.y;
    box.m[2][2] = range.z;
    box.SetRow(3, centre, 1.0f);
    // With row vectors the left matrix acts first: the box expands the position into model space,
    // then the model and camera-relative transforms follow. worldToCameraRelative must therefore
    // be up to date before this call.
    const mat4 compressed = box * modelToCamWorld;
    ShaderVars::SetMatrix(*this, ShaderVars::kModelToCamWorld, &modelToCamWorld.m[0][0]);
    ShaderVars::SetMatrix(*this, ShaderVars::kCompressedToCamWorld, &compressed.m[0][0]);
    ShaderVars::SetVector(*this, ShaderVars::kSubsetCenter, centre.x, centre.y, centre.z);
    ShaderVars::SetVector(*this, ShaderVars::kSubsetRange, range.x, range.y, range.z);
}

void RenderContext::UnbindTexture(const Texture* texture)
{
    if (!texture)
        return;
    // The context's own record is cleared as well as the device stages, since the two are tracked
    // separately.
    m_effects->UnbindTexture(texture->internal);
    ClearStagesHolding(m_deviceState.device, texture->DeviceObject());
}

void RenderContext::ClearStagesHolding(IDirect3DDevice9* device, IUnknownObject* object)
{
    if (!device || !object)
        return;
    const auto clear = [&](u32 sampler) {
        IDirect3DBaseTexture9* bound = nullptr;
        if (!Failed(device->GetTexture(sampler, &bound)) && bound)
        {
            if (bound == object)
                device->SetTexture(sampler, nullptr);
            // GetTexture adds a reference to what it returns, so it is released whether or not it
            // matched. Otherwise each search would keep the bound textures alive.
            bound->Release();
        }
    };
    for (u32 i = 0; i < EffectState::kVertexStages; ++i)
        clear(D3DVERTEXTEXTURESAMPLER0 + i);
    for (u32 i = 0; i < EffectState::kPixelStages; ++i)
        clear(i);
}
