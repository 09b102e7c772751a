/*
 * Draws the subsets of a mesh through a render context, either in a colour pass or in a depth
 * pass. The colour pass draws opaque subsets as it meets them and puts blended ones on a list,
 * which is then drawn in a partial depth prepass, as back faces and as front faces. Materials
 * reach the shaders as writes to the context's variables, and the technique comes from the
 * material or from the context's override. The context is shared state: depth offset, cull mode
 * and vertex streams are put back or cleared after use, because later draws start from what is
 * left there.
 */
#include "render/device_d3d11/Dx11MeshDraw.h"

#include "core/Frustum.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11RenderContext.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "render/device_d3d11/Dx11VertexDeclarations.h"
#include "render/records/MaterialBinding.h"
#include "render/records/SHEnvironment.h"
#include "render/records/ShaderVars.h"
#include "resources/RsHandleWord.h"

namespace
{
using MeshStates = Dx11RenderStateBlock;
using MeshMaterial = Dx11MeshMaterial;

// Depth offset per decal layer: layer 3 is shifted by 0.00003.
constexpr float kLayerStep = 0.00001f;
// Pass-mask bits of the passes that draw with the material's own blend mode.
constexpr u32 kBlendedPasses = 0x83f;
// A depth-pass mask left with only this bit draws nothing.
constexpr u32 kDepthOnlyBit = 0x200;

// A boolean is a word whose first byte the switches read.
void SetMeshBool(Dx11RenderContext& context, s32 row, bool on)
{
    const u32 value = on ? 1 : 0;
    context.Vars().SetWords(u32(row), &value, 4);
}

void SetMeshFloat(Dx11RenderContext& context, s32 row, float value)
{
    context.Vars().SetWords(u32(row), &value, 4);
}

void SetMeshTexture(Dx11RenderContext& context, s32 row, const Dx11GraphicsManager::Target* texture)
{
    // The variable is written only when the texture differs from the one it already holds.
    if (context.Vars().TextureAt(u32(row)) != texture)
        context.Vars().SetTexture(u32(row), texture);
}

// The shared material binding's writes into a context's variables. The manager's common textures
// stand in for empty slots; while one is not loaded the variable stays empty (a draw binds the
// manager's fallback texture for it), but for the albedo, which takes the context's default
// texture.
class MaterialWriter final
{
public:
    explicit MaterialWriter(Dx11RenderContext& context) : m_context(context) {}

    void SetTexture(s32 row, const ::Texture* texture)
    {
        const Dx11GraphicsManager::Target* target = Dx11TextureInternal::TargetOf(texture);
        if (!target && row == MaterialBinding::Rows().albedo)
            target = m_context.defaultTexture;
        SetMeshTexture(m_context, row, target);
    }
    void SetFloat(s32 row, float x) { SetMeshFloat(m_context, row, x); }
    void SetFloat2(s32 row, float x, float y)
    {
        const float v[2] = {x, y};
        // SetWords takes its size in bytes: 8 for these two floats, 4 for a single one.
        m_context.Vars().SetWords(u32(row), v, sizeof(v));
    }
    void SetVector(s32 row, float x, float y, float z) { m_context.SetVector3(u32(row), x, y, z); }
    void SetFloat4(s32 row, float x, float y, float z, float w) { m_context.SetVector4(u32(row), x, y, z, w); }
    void SetBool(s32 row, bool value) { SetMeshBool(m_context, row, value); }
    bool ProjectedLight() const
    {
        // Reads back what was last written to the context; a variable without a value counts as
        // false.
        const u8* value = m_context.Vars().Value(u32(MaterialBinding::Rows().projectedLight));
        return value && value[0] != 0;
    }
    void SetEnvironmentLighting(const ::Texture* environment)
    {
        if (!environment)
        {
            m_context.ClearSHLighting();
            return;
        }
        const SHEnvironment sh = SHEnvironment::FromStored(environment->envData);
        // The coefficients go out by colour, not by index: all the reds, then the greens, then the
        // blues. With N coefficients, green 0 lands at N and blue 0 at 2N.
        float coefficients[3 * SHEnvironment::kCoefficients];
        for (u32 i = 0; i < SHEnvironment::kCoefficients; ++i)
        {
            coefficients[i] = sh.Red[i];
            coefficients[SHEnvironment::kCoefficients + i] = sh.Green[i];
            coefficients[2 * SHEnvironment::kCoefficients + i] = sh.Blue[i];
        }
        m_context.SetSHLighting(coefficients);
    }
    const ::Texture* StandInTexture(MaterialBinding::StandIn which) const
    {
        return m_context.Manager().Common().GetTexture(MaterialBinding::CommonTextureOf(which));
    }

private:
    Dx11RenderContext& m_context;
};

// Bits set in the override come from the alternate mask, the others from the normal one. With
// passMask 0x0F, alternatePassMask 0x30 and override 0x11 the result is 0x0E | 0x10 = 0x1E.
u32 EffectivePassMask(const MeshMaterial& material, u32 overrideMask)
{
    return (material.passMask & ~overrideMask) | (material.alternatePassMask & overrideMask);
}

// Null when there is no material table, when the index lies beyond it, or when the slot itself is
// empty; callers skip the subset then.
const MeshMaterial* MaterialOf(const Dx11MeshDrawParams& params, const Dx11MeshSubset& subset)
{
    return params.materials && subset.materialIndex < params.materialCount ? params.materials[subset.materialIndex]
                                                                           : nullptr;
}

// A mirroring transform reverses the winding of the triangles, so front and back change places.
// Culling nothing stays as it is.
u32 Mirrored(u32 cull, bool mirror)
{
    if (!mirror)
        return cull;
    return cull == MeshStates::kCullBack ? MeshStates::kCullFront : cull == MeshStates::kCullFront ? MeshStates::kCullBack : cull;
}

// The pass setup under the state flag or the technique override (the override's technique is
// taken when no permutation state is in place), else the material's own binding.
bool SetupForPass(Dx11RenderContext& context, const MeshMaterial& material, bool alphaTested, bool masked)
{
    // On either path false means the material could not be set up, and the caller must not draw
    // with it.
    if (context.permutationState || context.techniqueOverride != Dx11RenderContext::kNoTechnique)
    {
        if (!Dx11MeshDraw::SetupMaterialPass(context, material, alphaTested, masked))
            return false;
        if (!context.permutationState)
            context.SetTechnique(context.techniqueOverride);
        return true;
    }
    return Dx11MeshDraw::BindMaterial(context, material);
}

// A blended subset waiting for the opaque ones to be drawn. It points into the mesh, which has to
// outlive the list; the index is the subset's place in the mesh, needed to find its vertex remap.
struct DeferredSubset
{
    const Dx11MeshSubset* subset;
    u32 index;
};

// The remap table, when given, is indexed by subset and so needs an entry for each subset of the
// mesh. An entry with null vertices leaves the subset on its own buffer.
const Dx11VertexRemap* RemapOf(const Dx11MeshDrawParams& params, u32 index)
{
    return params.remaps ? &params.remaps[index] : nullptr;
}

// Draws depth for the later half of the blended list, and there only for texture-alpha materials
// that cast depth. With 5 entries the loop covers 2, 3 and 4; with a single entry it covers that
// one. The technique given here is passed through the context's override, so SetupForPass writes
// just the alpha-test variables instead of binding the whole material.
void DrawBlendedPrepass(Dx11RenderContext& context, const Array<DeferredSubset>& deferred, const Dx11MeshDrawParams& params,
                        u32 technique)
{
    const MaterialRows& rows = MaterialBinding::Rows();
    context.techniqueOverride = technique;
    SetMeshBool(context, rows.depthAsColor, true);
    SetMeshBool(context, rows.foliage, false);
    for (u32 j = deferred.Count() / 2; j < deferred.Count(); ++j)
    {
        const Dx11MeshSubset& subset = *deferred[j].subset;
        const MeshMaterial* material = MaterialOf(params, subset);
        if (!material || material->kind != MeshMaterial::kTextureAlpha || !(material->flags & MeshMaterial::kCastsDepth))
            continue;
        if (SetupForPass(context, *material, true, false))
            Dx11MeshDraw::DrawSubset(context, nullptr, subset, params, RemapOf(params, deferred[j].index),
                                     MeshStates::kCullBack, 0);
    }
    // With the override cleared, DrawBlended goes through the materials' own binding unless
    // permutationState is set. The variables changed for the prepass are reset too, as
    // SetupMaterialPass may have left the second transparency float at 0.
    context.techniqueOverride = Dx11RenderContext::kNoTechnique;
    SetMeshBool(context, rows.depthAsColor, false);
    context.SetVector3(u32(rows.transparencyFloats), 1.0f, 1.0f, 0.5f);
}

// Draws one deferred subset and sets its material up only when it differs from the one in current,
// which the caller carries from entry to entry.
void DrawDeferredEntry(Dx11RenderContext& context, const MeshMaterial*& current, const DeferredSubset& entry,
                       const Dx11MeshDrawParams& params, u32 cull)
{
    const MeshMaterial* material = MaterialOf(params, *entry.subset);
    if (!material)
        return;
    if (material != current)
    {
        // Cleared before the attempt: a failed setup may have left some variables changed, so
        // neither the old material nor the new one may pass as current.
        current = nullptr;
        const u8 kind = material->kind;
        if (!SetupForPass(context, *material, kind == MeshMaterial::kBinaryAlpha || kind == MeshMaterial::kTextureAlpha,
                          kind == MeshMaterial::kMaskedBinaryAlpha))
            return;
        current = material;
    }
    Dx11MeshDraw::DrawSubset(context, nullptr, *entry.subset, params, RemapOf(params, entry.index), cull,
                             material->blendMode);
}

// Two passes over the list share one current material. For entries 0, 1, 2 that are all two-sided,
// the back faces go 2, 1, 0 and the front faces then 0, 1, 2, so a subset's back faces are drawn
// before its front faces.
void DrawBlended(Dx11RenderContext& context, const Array<DeferredSubset>& deferred, const Dx11MeshDrawParams& params)
{
    const MeshMaterial* current = nullptr;
    // Back faces of the two-sided ones first, far to near as the list was filled near to far.
    for (u32 j = deferred.Count(); j-- > 0;)
    {
        const MeshMaterial* material = MaterialOf(params, *deferred[j].subset);
        // From quality 2 on, kinds at or above kTextureAlpha skip their back faces; lower kinds
        // keep them at any quality.
        if (material && (material->flags & MeshMaterial::kTwoSided) &&
            (params.quality < 2 || material->kind < MeshMaterial::kTextureAlpha))
            DrawDeferredEntry(context, current, deferred[j], params, MeshStates::kCullFront);
    }
    for (const DeferredSubset& entry : deferred)
        DrawDeferredEntry(context, current, entry, params, MeshStates::kCullBack);
}

// Draws the subset's index buffer whole, or the range override as a triangle list.
void DrawIndices(Dx11RenderContext& context, const Dx11MeshSubset& subset, const Dx11MeshDrawParams& params)
{
    // The range counts indices, not triangles: a rangeCount of 36 draws 12 triangles starting at
    // index rangeFirst. Zero means no range.
    if (params.rangeCount)
    {
        context.DrawIndexedPrimitive(Dx11RenderContext::kTriangleList, params.rangeCount / 3, params.rangeFirst, 0);
        return;
    }
    const s32 kind = subset.indices->primitiveKind;
    context.DrawIndexedPrimitive(kind, Dx11MeshDraw::PrimitiveCount(kind, subset.indices->count), 0, 0);
}

// A null vertex or index buffer is passed on as null, which leaves that slot empty rather than
// holding the buffer of an earlier draw.
void BindSubsetStreams(Dx11RenderContext& context, const Dx11VertexDeclaration* declaration,
                       const Dx11VertexBuffer* vertices, u32 firstVertex, const Dx11IndexBuffer* indices)
{
    context.SetVertexStream(declaration, 0, vertices ? vertices->device.buffer : nullptr,
                            vertices ? vertices->device.stride : 0, firstVertex);
    context.SetIndexBuffer(indices && indices->device ? indices->device->buffer : nullptr,
                           indices && indices->indices32);
}

void ClearStream0(Dx11RenderContext& context)
{
    context.SetVertexStream(nullptr, 0, nullptr, 0, 0);
    context.streamOwner = nullptr;
}
} // namespace

bool Dx11MeshMaterial::AlbedoLoading() const
{
    // A valid handle without a texture means the albedo is still on its way. A material with no
    // valid handle is not loading and draws with the default texture.
    return RsHandleWord::IsValid(albedoHandle) && !albedo;
}

namespace Dx11MeshDraw
{
// Number of primitives that n indices make: 36 indices give 12 for kind 2, and 10 give 8 for kinds
// 3 and 4. The strip-like kinds test n first because the subtraction is unsigned and would wrap on
// too few indices. An unknown kind gives 0.
u32 PrimitiveCount(s32 kind, u32 n)
{
    switch (kind)
    {
    case 0: return n / 2;
    case 1: return n ? n - 1 : 0;
    case 2: return n / 3;
    case 3:
    case 4: return n >= 2 ? n - 2 : 0;
    default: return 0;
    }
}

// Writes only what an alpha test needs and leaves the technique to the caller. False while the
// albedo is loading, with no variable touched by then.
bool SetupMaterialPass(Dx11RenderContext& context, const MeshMaterial& material, bool alphaTested, bool masked)
{
    if (material.AlbedoLoading())
        return false;
    const MaterialRows& rows = MaterialBinding::Rows();
    // Masked is a variant of binary alpha, so it raises both switches.
    SetMeshBool(context, rows.binaryAlpha, alphaTested || masked);
    SetMeshBool(context, rows.maskedBinaryAlpha, masked);
    SetMeshBool(context, rows.textureAlpha, false);
    // The second float is 0 for a material with pass bit 0x2 and 1 otherwise: passMask 0x6 gives
    // (1, 0, 0.5).
    context.SetVector3(u32(rows.transparencyFloats), 1.0f, (material.passMask & 0x2) ? 0.0f : 1.0f, 0.5f);
    SetMeshBool(context, rows.transparent, false);
    // Opaque materials never sample the albedo for a test here, so their texture and tiling are
    // not written.
    if (alphaTested || masked)
    {
        const Dx11GraphicsManager::Target* albedo = material.albedo ? material.albedo : context.defaultTexture;
        SetMeshTexture(context, rows.albedo, albedo);
        SetMeshTexture(context, rows.albedoDepth, albedo);
        context.SetVector4(u32(rows.tilingVertex), material.tiling[0], material.tiling[1], material.tiling[2],
                           material.tiling[3]);
    }
    return true;
}

// Binds a material for its own technique. With both a source and a view the shared MaterialBinding
// writes the variables and decides the result; otherwise the short set below is written from the
// fields of the material itself.
bool BindMaterial(Dx11RenderContext& context, const MeshMaterial& material)
{
    if (material.AlbedoLoading())
        return false;
    const MaterialRows& rows = MaterialBinding::Rows();
    context.SetTechnique(material.techniqueId);
    if (material.source && material.view)
    {
        MaterialWriter writer(context);
        // Filled by Write, which needs somewhere to put it; the values are not used here.
        float transparency[3];
        return MaterialBinding::Write(writer, material.tint, *material.source, material.fade, *material.view,
                                      transparency);
    }
    SetMeshTexture(context, rows.albedo, material.albedo ? material.albedo : context.defaultTexture);
    context.SetVector4(u32(rows.tilingVertex), material.tiling[0], material.tiling[1], material.tiling[2],
                       material.tiling[3]);
    // Pass bit 0x2 stands for texture alpha here, as it does in SetupMaterialPass.
    const bool textureAlpha = (material.passMask & 0x2) != 0;
    SetMeshBool(context, rows.textureAlpha, textureAlpha);
    SetMeshBool(context, rows.binaryAlpha, material.blendMode == MeshStates::kBlendBinaryAlpha ||
                                           material.blendMode == MeshStates::kBlendMaskedBlendBinaryAlpha);
    SetMeshBool(context, rows.maskedBinaryAlpha, material.blendMode == MeshStates::kBlendMaskedBlendBinaryAlpha);
    SetMeshBool(context, rows.doubleSided, (material.flags & MeshMaterial::kTwoSided) != 0);
    context.SetVector3(u32(rows.transparencyFloats), material.transparency, textureAlpha ? 0.0f : 1.0f, 0.5f);
    // Transparent outside the first pass when the material's alpha or its texture's alpha shows.
    const bool transparent =
        !(material.passMask & 0x1) && (material.transparency < 1.0f ||
                                       (textureAlpha && material.blendMode != MeshStates::kBlendBinaryAlpha));
    // For example, passMask 0x2 with full opacity and an ordinary blend mode is transparent
    // through its texture; passMask 0x3 is not, since bit 0x1 rules it out.
    SetMeshBool(context, rows.transparent, transparent);
    return true;
}

// Binds the buffers of one subset and draws it with the material already set up, so SetupForPass
// or an equivalent has to come first. On the way out the depth offset is back at its old value and
// stream 0 is empty.
void DrawSubset(Dx11RenderContext& context, const Dx11VertexDeclaration* declarationOverride,
                const Dx11MeshSubset& subset, const Dx11MeshDrawParams& params, const Dx11VertexRemap* remap, u32 cull,
                u32 blendMode)
{
    // Returns before anything in the context has changed.
    if (!subset.indices)
        return;
    const MaterialRows& rows = MaterialBinding::Rows();
    const Dx11VertexDeclaration* declaration = declarationOverride ? declarationOverride : subset.declaration;
    const Dx11VertexBuffer* vertices = subset.vertices;
    u32 firstVertex = 0;
    // A remap wins over both the subset's buffer and declarationOverride: the replacement vertices
    // have their own type, so the declaration must follow them.
    if (remap && remap->vertices)
    {
        declaration = context.Manager().VertexDeclarations().ForType(remap->vertices->vertexType);
        vertices = remap->vertices;
        firstVertex = remap->firstVertex;
    }
    SetMeshBool(context, rows.rigidSkinning, subset.rigidSkinning != 0);
    // The subset's bone list selects its matrices from the mesh-wide palette. Without a palette
    // the matrices in the context stay as they are.
    if (params.bonePalette)
        context.SetSkinningMatrices(params.bonePalette, params.paletteSize, subset.bones.Data(), subset.bones.Count());
    BindSubsetStreams(context, declaration, vertices, firstVertex,
                      params.rangeIndices ? params.rangeIndices : subset.indices);

    // Layers add to the offset already in force. It is kept here so that the end of the function
    // can put back exactly that value.
    const float savedOffset = context.DepthOffset();
    if (subset.depthLayer > 0)
        context.SetDepthOffset(savedOffset + float(subset.depthLayer) * kLayerStep);

    // The caller has already chosen the states, so cull and blendMode are ignored on this path.
    // The index range is honoured only together with rangeIndices; otherwise the whole subset is
    // drawn.
    if (context.permutationState)
    {
        const s32 kind = subset.indices->primitiveKind;
        if (params.rangeIndices)
            DrawIndices(context, subset, params);
        else
            context.DrawIndexedPrimitive(kind, PrimitiveCount(kind, subset.indices->count), 0, 0);
    }
    else if (context.Technique())
    {
        context.ApplyTechniqueState();
        // Raised just for this draw and lowered right after it, so that the next subset takes this
        // branch again and gets its own blend and cull modes.
        context.permutationState = true;
        if (blendMode != 0)
            context.SetBlendMode(blendMode);
        // Decal layers are left out, so they keep the depth write setting they already have. The
        // key is zeroed together with the edit to the description it belongs to.
        if (params.forceDepthWrite && subset.depthLayer == 0)
        {
            context.WantedState().depthStencil.DepthWriteMask = D3D11::D3D11_DEPTH_WRITE_MASK_ALL;
            context.WantedState().depthStencilKey = 0;
        }
        context.SetDepthFunction(params.invertDepth);
        context.SetCullMode(cull);
        DrawIndices(context, subset, params);
        context.permutationState = false;
    }
    // Without a technique there is no permutation to draw with: the subset is skipped.

    if (subset.depthLayer > 0)
        context.SetDepthOffset(savedOffset);
    ClearStream0(context);
}

// The colour pass over a mesh. It makes one trip through the subsets, setting a material up once
// for a run of neighbours that share it, and draws the blended ones at the end.
void DrawMesh(Dx11RenderContext& context, const Dx11Mesh& mesh, const Dx11MeshDrawParams& params)
{
    const MaterialRows& rows = MaterialBinding::Rows();
    context.SetBoundsConstants(mesh.bounds, params.world);
    // Skinning needs both a mesh with joints and a palette; a skeleton of -1 turns it off.
    SetMeshBool(context, rows.skinning, mesh.skeleton >= 0 && params.bonePalette);

    Array<DeferredSubset> deferred(MemoryTag::Graphics);
    u32 firstVertex = params.vertexBase;
    bool havePrevious = false;
    u32 previousIndex = 0;
    bool previousDecal = false;
    const MeshMaterial* previous = nullptr; // the material set up last; null when it was not usable
    u32 cull = MeshStates::kCullBack;
    u32 blend = 0;
    for (u32 i = 0; i < mesh.subsets.Count(); ++i)
    {
        const Dx11MeshSubset& subset = *mesh.subsets[i];
        const u32 subsetFirstVertex = firstVertex;
        // Advanced before any subset can be skipped, since the instance data covers skipped ones
        // too. With vertexBase 100 and counts 40 and 60 the subsets start at 100 and 140, and a
        // third at 200.
        firstVertex += subset.vertexCount;
        const bool decal = subset.depthLayer > 0;
        // A call draws either the decals or the rest, never both.
        if (subset.notInMesh || decal != params.decalPass)
            continue;
        if (params.cullFrustum && !Frustum::TestSphereTransformed(subset.sphere, params.world, params.cullFrustum))
            continue;

        // Same material as the subset before, so its setup still holds. If that setup failed or
        // the pass mask excluded it, previous is null and the rest of the run is skipped without
        // another attempt.
        if (havePrevious && subset.materialIndex == previousIndex && decal == previousDecal)
        {
            if (!previous)
                continue;
            if (previous->flags & MeshMaterial::kBlended)
            {
                deferred.Add({&subset, i});
                continue;
            }
        }
        else
        {
            havePrevious = true;
            previousIndex = subset.materialIndex;
            previousDecal = decal;
            // Stays null unless the material proves usable below, which is how the rest of the run
            // learns of a failure.
            previous = nullptr;
            const MeshMaterial* material = MaterialOf(params, subset);
            if (!material || !(EffectivePassMask(*material, params.overrideMask) & context.passMask))
                continue;
            if (material->flags & MeshMaterial::kBlended)
            {
                // Remembered although nothing was set up: the following subsets of the run then go
                // straight to the list as well.
                previous = material;
                deferred.Add({&subset, i});
                continue;
            }
            const u8 kind = material->kind;
            if (!SetupForPass(context, *material, kind == MeshMaterial::kBinaryAlpha || kind == MeshMaterial::kTextureAlpha,
                              kind == MeshMaterial::kMaskedBinaryAlpha))
                continue;
            previous = material;
            // Cull and blend are kept for the whole run, because later subsets of it do not come
            // through here.
            cull = (material->flags & MeshMaterial::kTwoSided) ? MeshStates::kCullNone : MeshStates::kCullBack;
            // A context pass mask of 0x200 shares no bit with 0x83f, so blending is 0; a mask of
            // 0x1 takes the material's mode.
            blend = (context.passMask & kBlendedPasses) ? material->blendMode : 0;
        }

        SetMeshFloat(context, rows.celShaded, float(params.celShading));
        // Bound again for each drawn subset, as the starting vertex in the instance data moves
        // with it.
        if (params.instanceData)
            context.SetVertexStream(context.instanceDeclaration, 1, params.instanceData->device.buffer,
                                    params.instanceData->device.stride, subsetFirstVertex);
        DrawSubset(context, nullptr, subset, params, RemapOf(params, i), Mirrored(cull, params.mirror), blend);
    }
    // DrawSubset clears only stream 0, so the instance stream has to be unbound here.
    if (params.instanceData)
    {
        context.SetVertexStream(nullptr, 1, nullptr, 0, 0);
        context.streamOwner = nullptr;
    }
    context.SetCullMode(MeshStates::kCullBack);

    if (!deferred.IsEmpty())
    {
        // The prepass has to come first: it leaves the override cleared for the blended draws that
        // follow.
        DrawBlendedPrepass(context, deferred, params, params.depthAsColourTechnique);
        DrawBlended(context, deferred, params);
    }
}

// The depth pass over a mesh. It draws with the context's technique override, does its own binding
// instead of calling DrawSubset, and applies the technique again only when foliage, rigid skinning
// or the layer changes between drawn subsets.
void DrawMeshDepth(Dx11RenderContext& context, const Dx11Mesh& mesh, const Dx11MeshDrawParams& params)
{
    const MaterialRows& rows = MaterialBinding::Rows();
    context.SetBoundsConstants(mesh.bounds, params.world);
    SetMeshBool(context, rows.skinning, mesh.skeleton >= 0 && params.bonePalette);
    const float savedOffset = context.DepthOffset();
    bool havePermutation = false;
    u8 foliage = 0, rigid = 0, layer = 0;
    bool cullChanged = false;
    bool alphaKinds = false;
    for (u32 i = 0; i < mesh.subsets.Count(); ++i)
    {
        const Dx11MeshSubset& subset = *mesh.subsets[i];
        if (subset.neverDepth)
            continue;
        // With a pass kind, decals and subsets marked notInKindPass are left out. Without one only
        // notInMesh counts, so decals are drawn.
        if (params.passKind ? (subset.depthLayer > 0 || subset.notInKindPass) : subset.notInMesh != 0)
            continue;
        if (params.cullFrustum && !Frustum::TestSphereTransformed(subset.sphere, params.world, params.cullFrustum))
            continue;
        u32 cull = MeshStates::kCullBack;
        if (params.useMaterials)
        {
            const MeshMaterial* material = MaterialOf(params, subset);
            if (!material)
                continue;
            const u32 shared = EffectivePassMask(*material, params.overrideMask) & context.passMask;
            // Sharing just 0x200 with the pass is not enough: 0x200 is skipped, 0x201 is drawn.
            if (shared == 0 || shared == kDepthOnlyBit)
                continue;
            // A range test, so it depends on the order of the kind constants: those from
            // kBinaryAlpha to kTextureAlpha are alpha tested, and the masked switch stays off.
            const bool alpha = material->kind >= MeshMaterial::kBinaryAlpha && material->kind <= MeshMaterial::kTextureAlpha;
            if (!Dx11MeshDraw::SetupMaterialPass(context, *material, alpha, false))
                continue;
            alphaKinds = alphaKinds || alpha;
            if (material->flags & MeshMaterial::kTwoSided)
                cull = MeshStates::kCullNone;
        }
        else
        {
            // Without materials everything is drawn as opaque; the switches are written each time
            // so that values from an earlier draw do not carry over.
            SetMeshBool(context, rows.binaryAlpha, false);
            SetMeshBool(context, rows.maskedBinaryAlpha, false);
            SetMeshBool(context, rows.textureAlpha, false);
            context.SetVector3(u32(rows.transparencyFloats), 1.0f, 1.0f, 0.5f);
        }
        // havePermutation forces the first round, since a subset with all three values at 0 would
        // otherwise match the starting values and never get a technique.
        if (!havePermutation || subset.foliage != foliage || subset.rigidSkinning != rigid ||
            subset.depthLayer != layer)
        {
            havePermutation = true;
            foliage = subset.foliage;
            rigid = subset.rigidSkinning;
            layer = subset.depthLayer;
            SetMeshBool(context, rows.foliage, foliage != 0);
            // Counted from the offset at entry, not from the last subset's, so layers do not add
            // up: layer 2 after layer 1 is 0.00002, not 0.00003.
            context.SetDepthOffset(savedOffset + float(layer) * kLayerStep);
            SetMeshBool(context, rows.rigidSkinning, rigid != 0);
            SetMeshFloat(context, rows.celShaded, float(params.celShading));
            context.SetTechnique(context.techniqueOverride);
            context.ApplyTechniqueState();
        }
        if (!context.Technique())
            continue;
        cull = Mirrored(cull, params.mirror);
        // Remembers that the context no longer culls back faces, so the mode is put back once
        // after the loop.
        if (cull != MeshStates::kCullBack)
            cullChanged = true;
        context.SetCullMode(cull);
        if (params.bonePalette)
            context.SetSkinningMatrices(params.bonePalette, params.paletteSize, subset.bones.Data(),
                                        subset.bones.Count());
        // The remap is applied as in DrawSubset: replacement vertices bring the declaration of
        // their own type and a starting vertex.
        const Dx11VertexRemap* remap = RemapOf(params, i);
        if (remap && remap->vertices)
            BindSubsetStreams(context, context.Manager().VertexDeclarations().ForType(remap->vertices->vertexType),
                              remap->vertices, remap->firstVertex,
                              params.rangeIndices ? params.rangeIndices : subset.indices);
        else
            BindSubsetStreams(context, subset.declaration, subset.vertices, 0,
                              params.rangeIndices ? params.rangeIndices : subset.indices);
        if (subset.indices)
            DrawIndices(context, subset, params);
        ClearStream0(context);
    }
    if (cullChanged)
        context.SetCullMode(MeshStates::kCullBack);
    context.SetDepthOffset(savedOffset);
    // An alpha-tested material left its own albedo in the variable; the default texture goes back
    // so that later draws do not see it.
    if (alphaKinds)
        context.Vars().SetTexture(u32(rows.albedo), context.defaultTexture);
}
} // namespace Dx11MeshDraw
