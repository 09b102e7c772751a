/*
 * Turns the scene's drawing requests into calls on one Dx11RenderContext, which keeps the shader
 * values, states and bindings between them. BeginFrame must come first: it finds the manager,
 * makes a context when needed, and leaves m_context null when there is no device, in which case
 * the setters and draws do nothing or return false. Draws that name a technique apply its state
 * first and then their own changes to it, since the technique may replace the state whole. Whole
 * meshes go through DrawBuiltMesh, which translates the scene's parameters for Dx11MeshDraw.
 */
#include "render/device_d3d11/Dx11SceneDevice.h"

#include "core/Matrix.h"
#include "platform/gfx/D3D11Types.h"
#include "render/RenderResourceCache.h"
#include "render/device_d3d11/Dx11BufferRecords.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/device_d3d11/Dx11MeshDraw.h"
#include "render/device_d3d11/Dx11RenderContext.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "render/device_d3d11/Dx11VertexDeclarations.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/MaterialBinding.h"
#include "render/records/Mesh.h"
#include "render/records/MeshDrawParams.h"
#include "render/records/ShaderCache.h"
#include "render/records/ShaderVars.h"
#include "render/records/VertexFormats.h"
#include "resources/RsHandleWord.h"

#include <cstring>

namespace
{
// The technique id of a name, or none.
u32 TechniqueIdOf(const char* name)
{
    const ShaderId* id = name ? ShaderCache::Find(name) : nullptr;
    return id ? id->id : Dx11RenderContext::kNoTechnique;
}

// The target of a loaded texture of this layer; null for no handle, a load still pending or a
// placeholder.
const Dx11GraphicsManager::Target* LoadedTarget(u32 handle)
{
    if (!RsHandleWord::IsValid(handle))
        return nullptr;
    const Texture* texture = static_cast<const Texture*>(RenderResource::ResolveLoaded(handle));
    return texture && !(texture->flags & kTEXFLAG_Placeholder) ? Dx11TextureInternal::TargetOf(texture) : nullptr;
}

// What the mesh draws read of a material: its alpha kind is its blend mode's (2, 3, 4) and its
// flags carry the two-sided, blended and casts-depth bits at the same places.
Dx11MeshMaterial MeshMaterialOf(const Material& material, const MeshDrawTint* tint, float fade,
                                const MaterialBinding::ViewState& view)
{
    // The result keeps pointers to the material, tint and view, not copies, so all three must
    // outlive the draws made with it.
    Dx11MeshMaterial out;
    out.source = &material;
    out.tint = tint;
    out.fade = fade;
    out.view = &view;
    out.kind = u8(material.GetBlendMode());
    out.blendMode = material.GetEffectiveBlendMode();
    out.passMask = material.GetPassMask();
    out.alternatePassMask = material.GetAlternatePassMask();
    out.flags = material.GetFlags();
    out.techniqueId = material.GetShader() ? material.GetShader()->id : Dx11RenderContext::kNoTechnique;
    // Slot 0 supplies the albedo. The handle word is kept beside the resolved target, which is
    // null while the load is still pending.
    out.albedoHandle = material.textures[0].GetWord();
    out.albedo = LoadedTarget(out.albedoHandle);
    for (u32 i = 0; i < 3; ++i)
        out.tiling[i] = material.GetTiling(i);
    out.tiling[3] = material.detailNormalTiling;
    out.transparency = material.GetTransparency();
    return out;
}

// The pass's overrides, fog and mask as the material binding reads them; `overrides` holds what
// the answer points to.
MaterialBinding::ViewState ViewOf(const SceneDevice::MeshPass& pass, MaterialOverrides& overrides)
{
    for (u32 i = 0; i < 3; ++i)
    {
        overrides.sunColour[i] = pass.sunColour[i];
        overrides.environmentColour[i] = pass.environmentColour[i];
        overrides.rimColour[i] = pass.rimColour[i];
    }
    overrides.environmentTexture = pass.environmentTexture;
    overrides.rimWidth = pass.rimWidth;
    MaterialBinding::ViewState view;
    // The view points into the caller's overrides, which is why they come in as a parameter: a
    // local would be dead on return.
    view.overrides = &overrides;
    view.fogColour = pass.fogColour;
    view.passMask = pass.passMask;
    return view;
}

// A context the manager no longer lists went with its manager.
bool IsListed(const Dx11GraphicsManager* manager, Dx11RenderContext* context)
{
    // Compares the pointer without following it, so it may be asked about a context that has
    // already been destroyed.
    return manager && context && manager->GetRenderContexts().Find(context) >= 0;
}
} // namespace

// Touches the context only if it still lives: when the manager was replaced or no longer lists it,
// m_context may point to freed memory and nothing is left to unbind.
Dx11SceneDevice::~Dx11SceneDevice()
{
    Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
    if (manager != m_manager || !IsListed(manager, m_context))
        return;
    m_context->ClearAllTextures();
    ClearStreams();
    m_context->BindStreams();
    // Ends the scene only when this context is the manager's current one, so a scene begun by
    // another context goes on.
    if (manager->GetCurrentContext() == m_context)
        (void)manager->EndScene();
}

SceneDevice::FrameStart Dx11SceneDevice::BeginFrame()
{
    Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
    // A manager without a device context counts as no device. Both pointers are dropped so that
    // the later calls of the frame turn into no-ops.
    if (!manager || !manager->Device().context)
    {
        m_manager = nullptr;
        m_context = nullptr;
        return FrameStart::NoDevice;
    }
    const bool made = manager != m_manager || !IsListed(manager, m_context);
    if (made)
    {
        // Each draw context keeps its values in a render context of its own (the scene graph's
        // and the loading screen's draw by turns, the device lent between them).
        m_manager = manager;
        m_context = manager->CreateRenderContext();
        if (!m_context)
        {
            // Clears the manager too, so that EndScene does not end a scene that this object never
            // began.
            m_manager = nullptr;
            return FrameStart::NoDevice;
        }
    }
    m_context->ResetForScene();
    return made ? FrameStart::NewDevice : FrameStart::SameDevice;
}

bool Dx11SceneDevice::BeginScene()
{
    return m_context && m_context->BeginScene();
}

void Dx11SceneDevice::EndScene()
{
    if (m_manager)
        (void)m_manager->EndScene();
}

void Dx11SceneDevice::SetRenderTargets(Texture* const* colour, Texture* depth, bool force)
{
    if (!m_context)
        return;
    const Dx11GraphicsManager::Target* targets[4] = {};
    // A null array leaves all four slots null; a given array must have four entries, as each of
    // them is read.
    for (u32 i = 0; i < 4 && colour; ++i)
        targets[i] = Dx11TextureInternal::TargetOf(colour[i]);
    m_context->SetRenderTargets(targets, Dx11TextureInternal::TargetOf(depth), force);
}

// The word has alpha in its top byte, but the float array takes it last: 0xFF804000 gives red
// 128/255, green 64/255, blue 0 and alpha 1. Depth and stencil are chosen separately by flags.
void Dx11SceneDevice::Clear(bool colour, bool depth, bool stencil, u32 colourWord)
{
    if (!m_context)
        return;
    // The colour word is A8R8G8B8; the views take four floats.
    const float channels[4] = {float((colourWord >> 16) & 0xFFu) / 255.0f, float((colourWord >> 8) & 0xFFu) / 255.0f,
                               float(colourWord & 0xFFu) / 255.0f, float(colourWord >> 24) / 255.0f};
    const u32 depthFlags = (depth ? D3D11::D3D11_CLEAR_DEPTH : 0u) | (stencil ? D3D11::D3D11_CLEAR_STENCIL : 0u);
    m_context->ClearTargets(colour ? channels : nullptr, depthFlags);
}

void Dx11SceneDevice::SetViewport(u32 x, u32 y, u32 width, u32 height, bool scissor)
{
    if (!m_context)
        return;
    m_context->SetViewport(s32(x), s32(y), s32(width), s32(height));
    // The rasteriser always tests the scissor: without one it is the whole target.
    if (scissor)
    {
        // The scissor takes edges, not a size: x 100 with width 200 gives a right edge of 300.
        m_context->SetScissor(s32(x), s32(y), s32(x + width), s32(y + height));
        return;
    }
    // Colour slot 0 decides the size, or the depth target in a depth-only pass, so the targets
    // must be set before the viewport. With neither bound, the earlier scissor stays.
    const Dx11GraphicsManager::Target* sized =
        m_context->ColourTarget(0) ? m_context->ColourTarget(0) : m_context->DepthTarget();
    if (sized)
        m_context->SetScissor(0, 0, s32(sized->width), s32(sized->height));
}

void Dx11SceneDevice::SetDepthBias(float bias)
{
    if (m_context)
        m_context->SetDepthOffset(bias);
}

void Dx11SceneDevice::SetColourWriteMask(u32 mask)
{
    // Keeps the four channel bits that D3D11 defines: red 1, green 2, blue 4 and alpha 8.
    if (m_context)
        m_context->colourWriteMask = mask & 15;
}

void Dx11SceneDevice::CopyToCubeFace(Texture& cube, u32 face, const Texture& source, u32 level)
{
    const Dx11GraphicsManager::Target* to = Dx11TextureInternal::TargetOf(&cube);
    const Dx11GraphicsManager::Target* from = Dx11TextureInternal::TargetOf(&source);
    if (!m_context || !to || !from || face >= 6 || level >= cube.mipCount)
        return;
    // D3D11 numbers subresources level by level within each face: with 5 levels, level 1 of face 2
    // is 1 + 2 * 5 = 11. The null box copies the whole of the source's subresource 0, so that has
    // to fit the chosen level.
    m_context->DeviceContext()->CopySubresourceRegion(to->texture, level + face * cube.mipCount, 0, 0, 0, from->texture,
                                                      0, nullptr);
}

// Copies subresource 0 only, the top level of the first face or slice; further levels of the
// destination keep their contents.
void Dx11SceneDevice::CopyTexture(Texture& to, const Texture& from)
{
    const Dx11GraphicsManager::Target* destination = Dx11TextureInternal::TargetOf(&to);
    const Dx11GraphicsManager::Target* source = Dx11TextureInternal::TargetOf(&from);
    if (m_context && destination && source && destination->texture && source->texture)
        m_context->DeviceContext()->CopySubresourceRegion(destination->texture, 0, 0, 0, 0, source->texture, 0,
                                                          nullptr);
}

void Dx11SceneDevice::Forget(const Texture* texture)
{
    const Dx11GraphicsManager::Target* target = Dx11TextureInternal::TargetOf(texture);
    if (m_context && target)
        m_context->UnbindTexture(target);
}

void Dx11SceneDevice::SetFloats(u32 row, const float* words, u32 wordCount)
{
    // The size is passed in bytes, so a vector of four words gives 16.
    if (m_context)
        m_context->Vars().SetWords(row, words, wordCount * 4u);
}

void Dx11SceneDevice::SetMatrix(u32 row, const float* matrix)
{
    if (!m_context)
        return;
    mat4 value;
    std::memcpy(&value.m[0][0], matrix, sizeof(value.m));
    m_context->SetMatrix(row, value);
}

void Dx11SceneDevice::SetBool(u32 row, bool value)
{
    // Switches read their variable's first byte.
    const u8 byte = value ? 1u : 0u;
    if (m_context)
        m_context->Vars().SetWords(row, &byte, 1);
}

void Dx11SceneDevice::SetTexture(u32 row, const Texture* texture)
{
    // A record without a target of this layer samples the fallback texture.
    if (m_context)
        m_context->Vars().SetTexture(row, Dx11TextureInternal::TargetOf(texture));
}

void Dx11SceneDevice::SetSkinningMatrices(const float* palette, u32 paletteCount, const u16* bones, u32 boneCount)
{
    if (m_context)
        m_context->SetSkinningMatrices(palette, paletteCount, bones, boneCount);
}

// The result says whether a draw can follow: an unknown name, or one for which the context has no
// technique, leaves drawingEnabled false.
bool Dx11SceneDevice::ApplyTechnique(const char* name, s32 blendPreset)
{
    if (!m_context)
        return false;
    const ShaderId* id = name ? ShaderCache::Find(name) : nullptr;
    m_context->SetTechnique(id ? id->id : Dx11RenderContext::kNoTechnique);
    m_context->drawingEnabled = m_context->Technique() != nullptr;
    if (!m_context->drawingEnabled)
        return false;
    m_context->ApplyTechniqueState();
    // Comes after ApplyTechniqueState, because a permutation may overwrite the state block whole
    // and the preset would be lost. A negative preset keeps the technique's own blending.
    if (blendPreset >= 0)
        m_context->SetBlendMode(u32(blendPreset));
    return true;
}

bool Dx11SceneDevice::DrawSubsetWithTechnique(const MeshSubset& subset, const IndexBufferDesc& indices,
                                              const char* technique, s32 blendPreset, Faces faces, bool depthFlag)
{
    using States = Dx11RenderStateBlock;
    if (!m_context)
        return false;
    m_context->SetTechnique(TechniqueIdOf(technique));
    if (!m_context->Technique())
    {
        m_context->drawingEnabled = false;
        return false;
    }
    // The matrix for compressed positions is set equal to the model matrix, so positions get no
    // extra scale or offset on this path. The caller must therefore have set kModelToCamWorld
    // before this call.
    mat4 model;
    std::memcpy(&model.m[0][0], m_context->Vars().Value(ShaderVars::kModelToCamWorld), sizeof(model.m));
    m_context->SetMatrix(ShaderVars::kCompressedToCamWorld, model);
    m_context->drawingEnabled = true;
    m_context->ApplyTechniqueState();
    // The cull mode names the side to drop: drawing back faces culls the front ones, and drawing
    // both culls none.
    m_context->SetCullMode(faces == Faces::Both   ? States::kCullNone
                           : faces == Faces::Back ? States::kCullFront
                                                  : States::kCullBack);
    m_context->SetDepthFunction(depthFlag);
    // Here 0 also means no preset, whereas ApplyTechnique passes it on.
    if (blendPreset > 0)
        m_context->SetBlendMode(u32(blendPreset));
    DrawSubsetIndices(subset, indices, 0, indices.count);
    m_context->drawingEnabled = false;
    return true;
}

void Dx11SceneDevice::DrawScreenQuad(bool wholeTarget)
{
    if (!m_context)
        return;
    if (wholeTarget)
        m_context->DrawFullScreen();
    else
        m_context->DrawScreenQuad();
}

const Dx11VertexDeclaration* Dx11SceneDevice::DeclarationOf(const VertexDeclaration* declaration) const
{
    return m_manager ? m_manager->VertexDeclarations().ForRecord(declaration) : nullptr;
}

bool Dx11SceneDevice::BindVertices(const VertexDeclaration* declaration, const VertexBufferDesc& vertices,
                                   u32 firstVertex)
{
    const Dx11VertexBuffer* buffer = Dx11BufferRecords::VerticesOf(&vertices);
    const Dx11VertexDeclaration* streams = DeclarationOf(declaration);
    if (!m_context || !buffer || !streams)
        return false;
    m_context->SetVertexStream(streams, 0, buffer->device.buffer, buffer->device.stride, firstVertex);
    return true;
}

// Uses m_context unguarded, so callers check it first. Clearing both vertex streams, the index
// buffer and the owner mark keeps the next draw from inheriting this one's buffers.
void Dx11SceneDevice::ClearStreams()
{
    for (u32 stream = 0; stream < 2; ++stream)
        m_context->SetVertexStream(nullptr, stream, nullptr, 0, 0);
    m_context->SetIndexBuffer(nullptr, false);
    m_context->streamOwner = nullptr;
}

void Dx11SceneDevice::DrawSubsetIndices(const MeshSubset& subset, const IndexBufferDesc& indices, u32 firstIndex,
                                        u32 indexCount)
{
    const Dx11IndexBuffer* indexBuffer = Dx11BufferRecords::IndicesOf(&indices);
    const Dx11VertexDeclaration* declaration = DeclarationOf(subset.vertexDeclaration);
    // The context binds two vertex streams.
    if (!m_context || !indexBuffer || !indexBuffer->device || !declaration || subset.vertexStreams.IsEmpty() ||
        subset.vertexStreams.Count() > 2)
        return;
    for (u32 stream = 0; stream < subset.vertexStreams.Count(); ++stream)
    {
        const VertexBufferDesc* record = subset.vertexStreams[stream];
        const Dx11VertexBuffer* vertices = Dx11BufferRecords::VerticesOf(record);
        if (!vertices)
        {
            // Stream 0 may already be bound when stream 1 turns out to have no buffer of this
            // layer, so the half-made binding is undone.
            ClearStreams();
            return;
        }
        m_context->SetVertexStream(declaration, stream, vertices->device.buffer, vertices->device.stride,
                                   record->first);
    }
    m_context->SetIndexBuffer(indexBuffer->device->buffer, indexBuffer->indices32);
    const s32 kind = s32(indices.primitiveType);
    // firstIndex counts from the start of the subset's own range: with indices.first at 600 and
    // firstIndex at 30, drawing starts at index 630.
    m_context->DrawIndexedPrimitive(kind, Dx11MeshDraw::PrimitiveCount(kind, indexCount), indices.first + firstIndex,
                                    0);
    ClearStreams();
}

void Dx11SceneDevice::DrawTriangleList(const VertexBufferDesc& vertices, const VertexDeclaration* declaration,
                                       u32 firstVertex, u32 triangles)
{
    if (!BindVertices(declaration, vertices, 0))
        return;
    // The vertices are bound from 0, so firstVertex goes to the draw. The count is in vertices: 4
    // triangles need 12.
    m_context->DrawPrimitive(Dx11RenderContext::kTriangleList, triangles * 3, firstVertex);
    ClearStreams();
}

void Dx11SceneDevice::DrawTriangleStrip(const VertexBufferDesc& vertices, const VertexDeclaration* declaration,
                                        u32 firstVertex, u32 triangles)
{
    if (!BindVertices(declaration, vertices, firstVertex))
        return;
    // The offset is already in the binding, so the draw starts at 0. Strip triangles share edges:
    // 4 of them need only 6 vertices.
    m_context->DrawPrimitive(Dx11RenderContext::kTriangleStrip, triangles + 2, 0);
    ClearStreams();
}

void Dx11SceneDevice::DrawQuadInstances(const VertexDeclaration* declaration, const VertexBufferDesc& instances,
                                        u32 first, u32 count)
{
    // first counts instance records, not vertices, since the one stream bound here holds the
    // records.
    if (count == 0 || !BindVertices(declaration, instances, first))
        return;
    m_context->DrawInstancedQuads(count);
    ClearStreams();
}

// Draws the mesh's subsets with the RenderAmbMesh technique, once per instance record from first
// to last inclusive. Subsets that lack a material, indices or exactly one stream of their own are
// passed over. Returns true when at least one subset reached the draw call.
bool Dx11SceneDevice::DrawAmbientMesh(Mesh& mesh, const Material* const* materials, u32 materialCount,
                                      const VertexBufferDesc& instances, u32 first, u32 last, bool depth,
                                      bool stencilMark, const MeshPass& pass)
{
    static const s32 doubleSidedRow = ShaderVars::Find("g_bDoubleSided");
    const Dx11BuiltMesh* built = dynamic_cast<const Dx11BuiltMesh*>(mesh.internal);
    const Dx11VertexBuffer* records = Dx11BufferRecords::VerticesOf(&instances);
    const VertexLayout* recordLayout = VertexFormats::Get(instances.vertexType);
    // The dynamic_cast gives null for a mesh without internals or with those of another layer.
    // last < first is refused because the unsigned count last - first + 1 would be 0 or wrap.
    if (!m_context || !built || !records || !recordLayout || last < first)
        return false;
    Dx11RenderContext& context = *m_context;
    context.passMask = u32(pass.passMask);
    const vec3 centre = mesh.boundingBox.Centre();
    // Half the extent: a box from -2 to 6 has centre 2 and half 4, so the centre plus or minus the
    // half gives the box back.
    const vec3 half = (mesh.boundingBox.max - mesh.boundingBox.min) * 0.5f;
    context.SetVector3(ShaderVars::kSubsetCenter, centre.x, centre.y, centre.z);
    context.SetVector3(ShaderVars::kSubsetRange, half.x, half.y, half.z);
    const u32 technique = TechniqueIdOf("RenderAmbMesh");
    MaterialOverrides overrides;
    const MaterialBinding::ViewState view = ViewOf(pass, overrides);
    const Dx11VertexDeclaration::InstanceStream instanceStream{recordLayout, 1};
    bool drawn = false;
    for (const Dx11MeshSubset* subset : built->Mesh().subsets)
    {
        const Material* material = subset->materialIndex < materialCount ? materials[subset->materialIndex] : nullptr;
        // One stream of the subset's own: the records take the second.
        if (!material || !subset->declaration || subset->declaration->streams.Count() != 1 || !subset->indices ||
            !subset->indices->device)
            continue;
        const Dx11MeshMaterial bound = MeshMaterialOf(*material, nullptr, 1.0f, view);
        const bool doubleSided = (bound.flags & Dx11MeshMaterial::kTwoSided) != 0;
        const u8 flag = doubleSided ? 1u : 0u;
        context.Vars().SetWords(u32(doubleSidedRow), &flag, 1);
        const bool ready = depth ? Dx11MeshDraw::SetupMaterialPass(context, bound,
                                                                   bound.kind == Dx11MeshMaterial::kBinaryAlpha ||
                                                                       bound.kind == Dx11MeshMaterial::kTextureAlpha,
                                                                   bound.kind == Dx11MeshMaterial::kMaskedBinaryAlpha)
                                 : Dx11MeshDraw::BindMaterial(context, bound);
        if (!ready)
            continue;
        context.SetTechnique(technique);
        context.drawingEnabled = context.Technique() != nullptr;
        // The technique is the same for each subset, so once it is missing the remaining subsets
        // would fail too: hence break, not continue.
        if (!context.drawingEnabled)
            break;
        context.ApplyTechniqueState();
        // The stencil and cull settings follow ApplyTechniqueState so that they change the
        // technique's state instead of being overwritten by it. The stencil is marked in the
        // colour pass only.
        context.SetStencilMode(!depth && stencilMark ? 1u : 0u, 0);
        context.SetCullMode(doubleSided ? 3u : 2u);
        // Joins the subset's own layout with the instance layout, so that stream 0 feeds the
        // vertices and stream 1 the records.
        const Dx11VertexDeclaration* declaration =
            m_manager->VertexDeclarations().ForLayouts(subset->declaration->streams.Data(), 1, &instanceStream);
        if (!declaration)
            continue;
        context.SetVertexStream(declaration, 0, subset->vertices->device.buffer, subset->vertices->device.stride, 0);
        // first moves the start of the record stream, and the draw below then counts from there:
        // records 10 to 14 make 14 - 10 + 1 = 5 instances.
        context.SetVertexStream(declaration, 1, records->device.buffer, records->device.stride, first);
        context.SetIndexBuffer(subset->indices->device->buffer, subset->indices->indices32);
        const s32 kind = subset->indices->primitiveKind;
        context.DrawIndexedInstanced(kind, Dx11MeshDraw::PrimitiveCount(kind, subset->indices->count), last - first + 1,
                                     0);
        drawn = true;
    }
    ClearStreams();
    return drawn;
}

void Dx11SceneDevice::DrawMesh(const Mesh& mesh, const MeshDrawParams& params, const MeshPass& pass)
{
    DrawBuiltMesh(mesh, params, pass, false);
}

void Dx11SceneDevice::DrawMeshDepth(const Mesh& mesh, const MeshDrawParams& params, const MeshPass& pass)
{
    DrawBuiltMesh(mesh, params, pass, true);
}

// Shared by the colour and depth draws, which differ only in the Dx11MeshDraw call made near the
// end. The material and remap arrays are locals that draw points into, so they must stay alive
// until that call returns.
void Dx11SceneDevice::DrawBuiltMesh(const Mesh& mesh, const MeshDrawParams& params, const MeshPass& pass, bool depth)
{
    const Dx11BuiltMesh* built = dynamic_cast<const Dx11BuiltMesh*>(mesh.internal);
    if (!m_context || !built)
        return;
    Dx11RenderContext& context = *m_context;

    // The draw's materials, in the order of its list, bound with the pass's overrides and fog.
    MaterialOverrides overrides;
    const MaterialBinding::ViewState view = ViewOf(pass, overrides);
    // A null list counts as empty, whatever count came with it.
    const u32 materialCount = params.subsetMaterials ? params.subsetMaterialCount : 0u;
    Array<Dx11MeshMaterial> materials(MemoryTag::Graphics);
    Array<const Dx11MeshMaterial*> materialList(MemoryTag::Graphics);
    // Both arrays get their full size before an address is taken; growing materials inside the
    // loop could move its elements and leave dead pointers in materialList.
    materials.Resize(materialCount);
    materialList.Resize(materialCount);
    for (u32 i = 0; i < materialCount; ++i)
    {
        const Material* material = params.subsetMaterials[i];
        if (material)
            materials[i] = MeshMaterialOf(*material, params.tint, params.fade, view);
        materialList[i] = material ? &materials[i] : nullptr;
    }

    Dx11MeshDrawParams draw;
    if (params.transform)
        draw.world = *params.transform;
    draw.bonePalette = params.paletteCount ? params.palette : nullptr;
    draw.paletteSize = params.paletteCount;
    draw.materials = materialList.Data();
    draw.materialCount = materialCount;
    draw.overrideMask = params.tint ? params.tint->transparencyMask : 0u;
    // Without a transform the frustum is dropped as well, so such a draw is not culled by it.
    draw.cullFrustum = params.transform ? params.cullFrustum : nullptr;
    draw.rangeFirst = params.startIndex;
    draw.rangeCount = params.indexCount;
    if (params.indexStream)
    {
        // A merged index stream: its range, cut to the stream, in place of the subsets' indices.
        draw.rangeIndices = Dx11BufferRecords::IndicesOf(params.indexStream);
        if (!draw.rangeIndices || params.streamFirstIndex >= params.indexStream->count)
            return;
        // The check above keeps this unsigned subtraction from wrapping. With 300 indices in the
        // stream, a start of 240 and 100 asked for, room is 60 and 60 are drawn; a stream whose
        // first is 1000 makes them begin at 1240.
        const u32 room = params.indexStream->count - params.streamFirstIndex;
        draw.rangeFirst = params.indexStream->first + params.streamFirstIndex;
        draw.rangeCount = params.streamIndexCount < room ? params.streamIndexCount : room;
        if (draw.rangeCount == 0)
            return;
    }
    // Morphed subsets draw from the frame's deformation buffer at their ranges.
    Array<Dx11VertexRemap> remaps(MemoryTag::Graphics);
    if (const Dx11VertexBuffer* morphed = Dx11BufferRecords::VerticesOf(params.morphBuffer);
        morphed && params.morphRanges && params.morphRangeCount)
    {
        // One entry per subset of the mesh, so that the list can be indexed by subset; an entry
        // without a morph range keeps null vertices.
        remaps.Resize(built->Mesh().subsets.Count());
        for (Dx11VertexRemap& remap : remaps)
            remap = Dx11VertexRemap{};
        // The first range given for a subset wins. Later ones for the same subset, and ranges for
        // a subset the mesh lacks, are ignored.
        for (u32 i = 0; i < params.morphRangeCount; ++i)
        {
            const MeshDrawParams::MorphRange& range = params.morphRanges[i];
            if (range.subset < remaps.Count() && !remaps[range.subset].vertices)
                remaps[range.subset] = Dx11VertexRemap{morphed, range.firstVertex};
        }
        draw.remaps = remaps.Data();
    }
    draw.mirror = params.mirrored != 0;
    draw.invertDepth = params.reverseDepth != 0;
    draw.forceDepthWrite = params.forceDepthWrite != 0;
    draw.quality = params.lodIndex;
    draw.passKind = params.shadowMode;
    draw.decalPass = params.decalPass != 0;
    draw.celShading = params.celShaded;
    draw.useMaterials = params.useMaterials != 0;
    draw.depthAsColourTechnique = TechniqueIdOf("RenderMesh");

    // The list pass's mask and technique: an override by name replaces every material's, and a
    // technique by index stays applied, drawing every subset with its permutation. The subsets
    // choose their own techniques, so a screen pass's missing one before them stops none.
    context.drawingEnabled = true;
    context.passMask = u32(pass.passMask);
    context.techniqueOverride = TechniqueIdOf(pass.overrideTechnique);
    // World placements go into the camera-world space that the camera constants project from.
    context.worldToCamWorld = mat4();
    // Row 3 is the translation, so the offset is added to world positions: -100 in x takes a world
    // x of 105 to 5.
    context.worldToCamWorld.SetRow(3, vec3(pass.camWorldOffset[0], pass.camWorldOffset[1], pass.camWorldOffset[2]),
                                   1.0f);
    // An index of 0 or below means no technique for the whole pass, which leaves the choice to
    // each subset.
    const bool applied = pass.technique > 0;
    if (applied)
    {
        context.SetTechnique(u32(pass.technique));
        context.ApplyTechniqueState();
        context.permutationState = context.Technique() != nullptr;
        if (!context.permutationState)
            return;
    }
    if (depth)
        Dx11MeshDraw::DrawMeshDepth(context, built->Mesh(), draw);
    else
        Dx11MeshDraw::DrawMesh(context, built->Mesh(), draw);
    // Both belong to the context, not to this call, so left set they would also govern the next
    // draw made with it.
    context.permutationState = false;
    context.techniqueOverride = Dx11RenderContext::kNoTechnique;
}
