/*
 * Draws meshes subset by subset in three ways: the normal pass, the depth and shadow pass, and the
 * delayed passes for hair. DrawMesh walks the subsets, binds a material when it changes and hands
 * each draw to DrawSubset; hair subsets are put on a list and drawn after the rest, with an
 * optional depth pre-pass first. DrawMeshDepth runs its own loop with the alpha-only binding. They
 * share m_techniqueValid, which tells whether a technique is already applied, and
 * overrideTechnique, which replaces the material's shader. Depth bias, cull word and stream
 * frequencies outlive a draw, so they are put back afterwards.
 */
#include "core/Frustum.h"
#include "platform/gfx/D3D9Device.h"
#include "render/device_d3d9/EffectState.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderContext.h"
#include "render/device_d3d9/ShaderVarSetters.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/MaterialBinding.h"
#include "render/records/Mesh.h"
#include "render/records/SHEnvironment.h"
#include "render/records/ShaderCache.h"
#include "render/records/ShaderVars.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexDeclaration.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Start value of the remembered material index, so that a first subset with an ordinary index
// takes the branch that looks its material up.
constexpr u32 kNoMaterialIndex = 0xFFFFFFFFu;
constexpr u32 kRenderStateCull = 1;
constexpr u32 kRenderStateZWrite = 8;
constexpr u32 kRenderStateZFunc = 9;
// Depth bias for one unit of a subset's depthBias: a value of 3 adds 0.00003 to the context's own
// bias.
constexpr float kDecalStep = 0.00001f;

const MaterialRows& MeshRows()
{
    return MaterialBinding::Rows();
}

// A missing row (-1) turns into a row past the table, which every setter ignores.
u32 MeshRow(s32 row)
{
    return u32(row);
}

void SetVec4(RenderContext& context, s32 row, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    ShaderVars::SetFloatArray(context, MeshRow(row), v, 4);
}

// Cull word of a selector: 1 back faces culled (clockwise), 2 front faces culled, 3 none.
s32 CullWordOf(u32 selector)
{
    return selector == 1 ? 2 : selector == 2 ? 3 : 1;
}

// The palette entries of the subset's joints, when the draw has a palette.
void SetSubsetSkinning(RenderContext& context, const MeshDrawParams& params, const MeshSubset& subset)
{
    if (params.paletteCount == 0 || !params.palette)
        return;
    // Room for 256 joints; entries past that are dropped by the min below, which keeps the copy
    // inside the array.
    u16 bones[256];
    const u32 count = std::min(subset.joints.Count(), 256u);
    for (u32 b = 0; b < count; ++b)
        bones[b] = subset.joints[b];
    ShaderVars::SetSkinningMatrices(context, params.palette, params.paletteCount, bones, count);
}

// Where a bit is set in the tint's transparencyMask, the alternate pass mask decides; elsewhere
// the normal one does. With normal 0x3, alternate 0x4 and transparencyMask 0x6, the result is 0x1
// | 0x4 = 0x5, so a context mask of 0x2 skips the material and 0x4 draws it. No tint means the
// normal mask alone.
bool MaterialWantsPass(const Material& material, const MeshDrawParams& params, s32 contextMask)
{
    const u32 alternateBits = params.tint ? params.tint->transparencyMask : 0u;
    const u32 passes =
        (material.GetPassMask() & ~alternateBits) | (material.GetAlternatePassMask() & alternateBits);
    return (passes & u32(contextMask)) != 0;
}
} // namespace

// Null stands for both an index past the list and an entry that is still empty; callers skip the
// subset in either case.
const Material* RenderContext::SubsetMaterialOf(const MeshDrawParams& params, u32 index) const
{
    return params.subsetMaterials && index < params.subsetMaterialCount ? params.subsetMaterials[index] : nullptr;
}

// Finds where the subset's morphed vertices begin in the shared morph buffer. The index is the
// subset's position in the mesh, which is why deferred subsets carry it along. The result -1 means
// the subset's own vertices are used, and a result of 0 or more also guarantees that
// params.morphBuffer is set, which DrawMeshDepth relies on.
s32 RenderContext::MorphFirstVertex(const MeshDrawParams& params, const MeshSubset& subset, u32 index) const
{
    if (!params.morphBuffer || !params.morphRanges || subset.blendShapeTargets.Count() == 0)
        return -1;
    for (u32 i = 0; i < params.morphRangeCount; ++i)
        if (params.morphRanges[i].subset == index)
            return s32(params.morphRanges[i].firstVertex);
    return -1;
}

// Binds just what a depth or override draw needs from a material: the alpha switches, the
// transparency values and, for tested or masked alpha, the diffuse texture with its tiling.
// Returns false before touching any variable when the material names a texture that is not loaded
// yet.
bool RenderContext::ApplyMaterialAlphaOnly(const Material& material, bool alphaTested, bool masked)
{
    const MaterialRows& rows = MeshRows();
    const u32 diffuseHandle = material.textures[0].GetWord();
    const Texture* diffuse = MaterialBinding::LoadedTexture(diffuseHandle);
    // An invalid handle means the material has no diffuse texture, which is fine: white stands in
    // below. Only a valid handle without a loaded texture holds the draw back.
    if (RsHandleWord::IsValid(diffuseHandle) && !diffuse)
        return false;
    ShaderVars::SetBool(*this, MeshRow(rows.binaryAlpha), alphaTested || masked);
    ShaderVars::SetBool(*this, MeshRow(rows.maskedBinaryAlpha), masked);
    ShaderVars::SetBool(*this, MeshRow(rows.textureAlpha), false);
    transparencyFloats[0] = 1.0f;
    transparencyFloats[1] = (material.GetPassMask() & 0x2) ? 0.0f : 1.0f;
    transparencyFloats[2] = 0.5f;
    ShaderVars::SetVector(*this, MeshRow(rows.transparencyFloats), transparencyFloats[0], transparencyFloats[1],
                          transparencyFloats[2]);
    ShaderVars::SetBool(*this, MeshRow(rows.transparent), false);
    // Opaque materials leave the albedo rows as they were, since nothing samples alpha for them
    // here; a tested one must replace whatever the previous material left there.
    if (alphaTested || masked)
    {
        const Texture* albedo = diffuse ? diffuse : m_manager->GetCommonTexture(GraphicsManager::kCommonWhite);
        ShaderVars::SetTexture(*this, MeshRow(rows.albedo), albedo);
        ShaderVars::SetTexture(*this, MeshRow(rows.albedoDepth), albedo);
        SetVec4(*this, rows.tilingVertex, material.GetTiling(0), material.GetTiling(1), material.GetTiling(2),
                material.detailNormalTiling);
    }
    return true;
}

// Chooses between the two bindings. The complete ApplyMaterial runs only if full is false, no
// technique is applied and there is no override; passing full as true forces the alpha-only
// binding. Either way a technique is selected unless one is already valid. False means the
// material is not ready and the subset must not be drawn.
bool RenderContext::BindMaterialForPass(const MeshDrawParams& params, const Material& material, bool full)
{
    if (!full && !m_techniqueValid && !overrideTechnique)
        return ApplyMaterial(params.tint, material, params.fade);
    const u32 blend = material.GetBlendMode();
    if (!ApplyMaterialAlphaOnly(material, blend == 2 || blend == 4, blend == 3))
        return false;
    if (!m_techniqueValid)
        SelectTechnique(overrideTechnique);
    return true;
}

bool RenderContext::ApplyMaterial(const MeshDrawTint* tint, const Material& m, float fade)
{
    // The binding's values go to this context's effect variables; the manager's common textures
    // stand in for the empty slots.
    struct Writer
    {
        RenderContext& context;
        void SetTexture(s32 row, const Texture* texture) { ShaderVars::SetTexture(context, MeshRow(row), texture); }
        void SetFloat(s32 row, float x) { ShaderVars::SetFloat(context, MeshRow(row), x); }
        void SetFloat2(s32 row, float x, float y) { ShaderVars::SetFloat2(context, MeshRow(row), x, y); }
        void SetVector(s32 row, float x, float y, float z) { ShaderVars::SetVector(context, MeshRow(row), x, y, z); }
        void SetFloat4(s32 row, float x, float y, float z, float w) { SetVec4(context, row, x, y, z, w); }
        void SetBool(s32 row, bool value) { ShaderVars::SetBool(context, MeshRow(row), value); }
        bool ProjectedLight() const
        {
            // The slot is indexed directly here, without a setter to ignore a missing row, so -1
            // has to be turned away first. The register copy of the value is preferred when the
            // slot has one.
            const s32 row = MeshRows().projectedLight;
            if (row < 0)
                return false;
            const EffectVarSlot& slot = context.m_effects->Slot(u32(row));
            return slot.registers ? slot.registers[0] != 0 : slot.boolValue != 0;
        }
        void SetEnvironmentLighting(const Texture* environment)
        {
            if (environment)
            {
                const SHEnvironment sh = SHEnvironment::FromStored(environment->envData);
                ShaderVars::SetEnvironmentLighting(context, &sh);
            }
            else
                ShaderVars::SetEnvironmentLighting(context, nullptr);
        }
        const Texture* StandInTexture(MaterialBinding::StandIn which) const
        {
            // Ties the numbers used by the binding to the manager's enum, since the cast below
            // would hide a mismatch in these two entries.
            static_assert(MaterialBinding::CommonTextureOf(MaterialBinding::StandIn::Gray) ==
                              GraphicsManager::kCommonGray &&
                          MaterialBinding::CommonTextureOf(MaterialBinding::StandIn::DefaultEnvironment) ==
                              GraphicsManager::kCommonDefaultEnv);
            return context.m_manager->GetCommonTexture(
                GraphicsManager::CommonTexture(MaterialBinding::CommonTextureOf(which)));
        }
    };
    Writer writer{*this};
    MaterialBinding::ViewState view;
    view.overrides = &materialOverrides;
    view.fogColour = fogColour;
    view.passMask = passMask;
    // On failure no technique is selected, and callers skip the subset instead of drawing it with
    // an incomplete binding.
    if (!MaterialBinding::Write(writer, tint, m, fade, view, transparencyFloats))
        return false;
    if (!m_techniqueValid)
        SelectTechnique(overrideTechnique ? overrideTechnique : m.GetShader());
    return true;
}

// Issues one subset's draw, with the material already bound by the caller. If a technique is
// already applied, it draws under that technique's states and leaves blend, depth and cull alone.
// Otherwise it applies the selected technique and sets those states itself. A null declaration
// means the subset's own, and a morphFirstVertex of -1 means no morphing.
void RenderContext::DrawSubset(const VertexDeclaration* declaration, const MeshSubset& subset,
                               const MeshDrawParams& params, s32 morphFirstVertex, u32 cullSelector, u32 blendPreset)
{
    const MaterialRows& rows = MeshRows();
    // 1
    const VertexDeclaration* used = declaration ? declaration : subset.vertexDeclaration;
    const VertexBufferDesc* stream0 = subset.vertexStreams.Count() ? subset.vertexStreams[0] : nullptr;
    u32 offset = 0;
    // Morphed vertices replace stream 0 and also the declaration, even one passed in by the
    // caller, because their layout follows the morph buffer's vertex type.
    if (morphFirstVertex >= 0 && params.morphBuffer)
    {
        used = m_manager->GetStandardVertexDeclaration(params.morphBuffer->vertexType);
        stream0 = params.morphBuffer;
        offset = u32(morphFirstVertex);
    }
    // 2
    ShaderVars::SetBool(*this, MeshRow(rows.rigidSkinning), subset.rigidSkinning != 0);
    SetSubsetSkinning(*this, params, subset);
    // 3
    const IndexBufferDesc* indices = params.indexStream ? params.indexStream : subset.indexBuffer;
    BindGeometry(used, stream0, indices);
    // BindGeometry takes no vertex offset, so stream 0 is bound a second time when the morphed
    // vertices start further into the buffer. An offset of 0 needs no second call.
    if (offset != 0)
        BindStream(used, 0, stream0, offset);
    // 4
    const float savedBias = m_depthBias;
    if (subset.depthBias != 0)
        SetDepthBias(savedBias + float(subset.depthBias) * kDecalStep);
    const u32 kind = indices ? indices->primitiveType : kPRIM_TriangleList;
    if (m_techniqueValid)
    {
        // 5
        if (params.indexStream) [[unlikely]]
            DrawStreamIndices(params, subset);
        else
            DrawIndexedPrimitive(kind, Primitive::CountFromIndices(kind, indices ? indices->count : 0), 0,
                                 subset.vertexCount, 0);
    }
    else
    {
        // 6
        ApplyTechnique();
        // Blend, depth and cull come after ApplyTechnique so that they override whatever the
        // technique sets. Preset 0 keeps the technique's own blending.
        if (blendPreset != 0)
            SetBlendMode(blendPreset);
        s32* wanted = m_deviceState.wanted;
        // Decals are left out: a subset with a depth bias keeps the depth write setting it already
        // has.
        if (params.forceDepthWrite && subset.depthBias == 0)
            wanted[kRenderStateZWrite] = 1;
        // A compare function of 3 (equal in Direct3D 9) is kept as it is. Otherwise the choice is
        // 4, less or equal, when reverseDepth and a D24FS8 depth target are both present or both
        // absent, and 7, greater or equal, when just one of them is.
        if (wanted[kRenderStateZFunc] != 3)
        {
            const bool reversedTarget = m_depthTarget && m_depthTarget->format == kTEXFMT_D24FS8;
            wanted[kRenderStateZFunc] = (params.reverseDepth != 0) == reversedTarget ? 4 : 7;
        }
        wanted[kRenderStateCull] = CullWordOf(cullSelector);
        // A separate index stream wins over the startIndex and indexCount range, and that range
        // wins over the whole index buffer. The range counts indices of a triangle list, so 36
        // indices make 12 primitives.
        if (params.indexStream) [[unlikely]]
            DrawStreamIndices(params, subset);
        else if (params.indexCount != 0)
            DrawIndexedPrimitive(kind, params.indexCount / 3, params.startIndex, subset.vertexCount, 0);
        else
            DrawIndexedPrimitive(kind, Primitive::CountFromIndices(kind, indices ? indices->count : 0), 0,
                                 subset.vertexCount, 0);
        // Cleared so that the next subset applies its technique again and sets its own blend,
        // depth and cull states.
        m_techniqueValid = false;
    }
    // 7
    if (m_depthBias != savedBias)
        SetDepthBias(savedBias);
    // A stream frequency stays on the Direct3D 9 device until it is changed, so it returns to the
    // plain value 1 before a draw without instances can inherit it.
    if (used && used->HasInstanceStream())
        m_deviceState.device->SetStreamSourceFreq(0, 1);
}

// Draws a slice of the caller's index stream, cut to what the stream holds. With 300 indices, a
// first index of 240 and 90 requested, room is 60 and only 60 are used. The early return for a
// start at or past the end also keeps the unsigned subtraction from wrapping.
void RenderContext::DrawStreamIndices(const MeshDrawParams& params, const MeshSubset& subset)
{
    const IndexBufferDesc& stream = *params.indexStream;
    if (params.streamFirstIndex >= stream.count)
        return;
    const u32 room = stream.count - params.streamFirstIndex;
    const u32 count = params.streamIndexCount < room ? params.streamIndexCount : room;
    const u32 primitives = Primitive::CountFromIndices(stream.primitiveType, count);
    if (primitives != 0)
        DrawIndexedPrimitive(stream.primitiveType, primitives, stream.first + params.streamFirstIndex,
                             subset.vertexCount, 0);
}

// Draws the subsets that match this call's decal setting, so ordinary and decal subsets need
// separate calls. Material, cull selector and blend preset are kept between neighbours with the
// same material index, which makes a run of such subsets cost one binding.
void RenderContext::DrawMesh(const Mesh& mesh, const MeshDrawParams& params)
{
    const MaterialRows& rows = MeshRows();
    // 1
    static const mat4 kIdentity;
    SetSubsetTransform(mesh.positionRange.min, mesh.positionRange.max, params.transform ? *params.transform : kIdentity);
    ShaderVars::SetBool(*this, MeshRow(rows.skinning), mesh.maxJoint >= 0 && params.paletteCount != 0);
    // 2
    DeferredSubset deferredInline[32];
    Array<DeferredSubset> deferredMore(MemoryTag::Graphics);
    u32 deferredCount = 0;
    // The first 32 entries stay on the stack. The 33rd copies them into the array and is added
    // behind them, so whichever storage is in use holds the complete list in subset order.
    auto defer = [&](const MeshSubset* subset, u32 index) {
        if (deferredCount < 32)
            deferredInline[deferredCount] = DeferredSubset{subset, index};
        else
        {
            if (deferredMore.Count() == 0)
                deferredMore.AppendRange(deferredInline, 32);
            deferredMore.Add(DeferredSubset{subset, index});
        }
        ++deferredCount;
    };
    u32 currentIndex = kNoMaterialIndex;
    const Material* current = nullptr;
    bool currentDecal = false;
    u32 selector = 1;
    u32 blendPreset = 0;
    u32 lightingOffset = params.lightingFirstVertex;
    const Array<MeshSubset*>& subsets = mesh.Subsets();
    for (u32 i = 0; i < subsets.Count(); ++i)
    {
        const MeshSubset& subset = *subsets[i];
        const u32 thisLighting = lightingOffset;
        // Advanced before any skip, because the lighting stream holds the vertices of all subsets
        // back to back. With counts 100, 50 and 30 the third subset starts 150 vertices after
        // lightingFirstVertex, even if the first two were culled.
        lightingOffset += subset.vertexCount;
        const bool decal = subset.depthBias != 0;
        // a-b
        if (subset.shadowOnly || decal != (params.decalPass != 0))
            continue;
        if (params.cullFrustum && params.transform &&
            !Frustum::TestSphereTransformed(subset.boundingSphere, *params.transform, params.cullFrustum))
            continue;
        // c-d
        if (subset.materialIndex == currentIndex && decal == currentDecal)
        {
            // A null material here records that it was missing, outside this pass or failed to
            // bind, so the rest of its run is skipped without another try.
            if (!current)
                continue;
            if (current->GetFlags() & Material::kFlagShaderHair)
            {
                defer(&subset, i);
                continue;
            }
        }
        else
        {
            current = SubsetMaterialOf(params, subset.materialIndex);
            currentIndex = subset.materialIndex;
            currentDecal = decal;
            if (!current || !MaterialWantsPass(*current, params, passMask))
            {
                current = nullptr;
                continue;
            }
            // Hair is listed before anything is bound; its own passes bind the material later.
            if (current->GetFlags() & Material::kFlagShaderHair)
            {
                defer(&subset, i);
                continue;
            }
            // With a technique already applied or an override set, the material's own shader is
            // not used, so the alpha-only binding is enough.
            if (m_techniqueValid || overrideTechnique)
            {
                const u32 blend = current->GetBlendMode();
                if (!ApplyMaterialAlphaOnly(*current, blend == 2 || blend == 4, blend == 3))
                {
                    current = nullptr;
                    continue;
                }
                if (!m_techniqueValid)
                    SelectTechnique(overrideTechnique);
            }
            else if (!ApplyMaterial(params.tint, *current, params.fade))
            {
                current = nullptr;
                continue;
            }
            selector = (current->GetFlags() & Material::kFlagDoubleSided) ? 3 : 1;
            // In passes outside this mask the preset stays 0 and DrawSubset leaves blending to the
            // technique.
            if (u32(passMask) & 0x83F)
                blendPreset = current->GetEffectiveBlendMode();
        }
        // e-f
        const s32 morph = MorphFirstVertex(params, subset, i);
        ShaderVars::SetFloat(*this, MeshRow(rows.celShaded), params.celShaded ? 1.0f : 0.0f);
        u32 drawSelector = selector;
        // A mirrored transform reverses the winding of the triangles, so selectors 1 and 2 trade
        // places; 3 culls nothing and needs no change.
        if (params.mirrored && drawSelector != 3)
            drawSelector = drawSelector == 1 ? 2 : 1;
        // g
        const VertexDeclaration* declaration = nullptr;
        if (params.lightingStream)
        {
            declaration = m_manager->GetStandardTwoStreamDeclaration();
            BindStream(declaration, 1, params.lightingStream, thisLighting);
        }
        // h
        DrawSubset(declaration, subset, params, morph, drawSelector, blendPreset);
    }
    // 4
    const VertexDeclaration* twoStream = m_manager->GetStandardTwoStreamDeclaration();
    if (params.lightingStream && twoStream && twoStream->HasInstanceStream())
        m_deviceState.device->SetStreamSourceFreq(1, 1);
    // Leaves back-face culling behind, whatever the last subset asked for.
    m_deviceState.wanted[kRenderStateCull] = 2;
    // 5
    if (deferredCount != 0)
    {
        const DeferredSubset* list = deferredCount <= 32 ? deferredInline : deferredMore.Data();
        // The pre-pass has to come first, as it fills the hair targets and then restores the ones
        // the hair itself is drawn to.
        DrawHairDepthPrepass(list, deferredCount, params);
        DrawHairSubsets(list, deferredCount, params);
    }
}

// Draws one listed hair subset. The caller's current names the material last bound and moves on
// only when a binding succeeds, so neighbours that share a material bind it once. A null material
// draws nothing.
void RenderContext::DrawDeferredSubset(const Material*& current, const Material* material,
                                       const DeferredSubset& deferred, const MeshDrawParams& params, u32 selector,
                                       bool full, bool prepass)
{
    if (!material)
        return;
    if (material != current)
    {
        if (!BindMaterialForPass(params, *material, full))
            return;
        current = material;
    }
    // The pre-pass tests alpha against the material's own threshold; binding the material put the
    // usual 0.5 in its place, so the threshold goes in after the binding, before the draw.
    if (prepass)
    {
        transparencyFloats[0] = 1.0f;
        transparencyFloats[1] = 1.0f;
        transparencyFloats[2] = material->depthPrepassThreshold;
        ShaderVars::SetVector(*this, MeshRow(MeshRows().transparencyFloats), transparencyFloats[0],
                              transparencyFloats[1], transparencyFloats[2]);
    }
    DrawSubset(nullptr, *deferred.subset, params, MorphFirstVertex(params, *deferred.subset, deferred.index), selector,
               material->GetEffectiveBlendMode());
}

// Draws hair with blend mode 4 and the pre-pass flag into its own colour and depth targets, using
// the RenderMesh technique and writing depth as colour. Without both targets it does nothing.
// Targets and override are saved first and restored at the end, so the hair passes that follow see
// the caller's setup.
void RenderContext::DrawHairDepthPrepass(const DeferredSubset* list, u32 count, const MeshDrawParams& params)
{
    if (!hairPrepassColour || !hairPrepassDepth)
        return;
    const MaterialRows& rows = MeshRows();
    Texture* savedColour[4] = {m_colourTargets[0], m_colourTargets[1], m_colourTargets[2], m_colourTargets[3]};
    Texture* savedDepth = m_depthTarget;
    SetRenderTarget(hairPrepassColour, hairPrepassDepth, false);
    const ShaderId* savedOverride = overrideTechnique;
    overrideTechnique = ShaderCache::Get("RenderMesh");
    ShaderVars::SetBool(*this, MeshRow(rows.depthAsColor), true);
    ShaderVars::SetBool(*this, MeshRow(rows.foliage), false);
    const Material* current = nullptr;
    for (u32 i = 0; i < count; ++i)
    {
        const Material* material = SubsetMaterialOf(params, list[i].subset->materialIndex);
        if (material && material->GetBlendMode() == 4 && (material->GetFlags() & Material::kFlagDepthPrepass))
            DrawDeferredSubset(current, material, list[i], params, 1, true, true);
    }
    overrideTechnique = savedOverride;
    ShaderVars::SetBool(*this, MeshRow(rows.depthAsColor), false);
    ShaderVars::SetVector(*this, MeshRow(rows.transparencyFloats), 1.0f, 1.0f, 0.5f);
    SetRenderTargets(savedColour, savedDepth, false);
}

// Draws the back faces of double-sided hair in reverse list order, then the front faces of all
// listed hair in list order, so that front strands blend over those behind. From lodIndex 2 on,
// materials with blend mode 4 or above skip the first step and get front faces only.
void RenderContext::DrawHairSubsets(const DeferredSubset* list, u32 count, const MeshDrawParams& params)
{
    const Material* current = nullptr;
    // The test happens before the decrement, so a count of 3 visits 2, 1, 0 and a count of 0 never
    // enters the loop, although i is unsigned.
    for (u32 i = count; i-- > 0;)
    {
        const Material* material = SubsetMaterialOf(params, list[i].subset->materialIndex);
        if (material && (material->GetFlags() & Material::kFlagDoubleSided) &&
            (params.lodIndex < 2 || material->GetBlendMode() < 4))
            DrawDeferredSubset(current, material, list[i], params, 2, false, false);
    }
    for (u32 i = 0; i < count; ++i)
        DrawDeferredSubset(current, SubsetMaterialOf(params, list[i].subset->materialIndex), list[i], params, 1, false,
                           false);
    m_deviceState.wanted[kRenderStateCull] = 2;
}

// Draws the mesh for depth or shadows. Technique and variables are kept from one subset to the
// next as long as material, foliage, skinning kind and bias stay the same. With useMaterials off
// no material is looked up and the alpha switches are turned off, so everything draws as solid.
void RenderContext::DrawMeshDepth(const Mesh& mesh, const MeshDrawParams& params)
{
    const MaterialRows& rows = MeshRows();
    // 1
    static const mat4 kIdentity;
    SetSubsetTransform(mesh.positionRange.min, mesh.positionRange.max, params.transform ? *params.transform : kIdentity);
    ShaderVars::SetBool(*this, MeshRow(rows.skinning), mesh.maxJoint >= 0 && params.paletteCount != 0);
    const float savedBias = m_depthBias;
    u32 currentIndex = kNoMaterialIndex;
    const Material* current = nullptr;
    bool alphaBlended = false;
    u32 selector = 1;
    const MeshSubset* previous = nullptr;
    const Array<MeshSubset*>& subsets = mesh.Subsets();
    for (u32 i = 0; i < subsets.Count(); ++i)
    {
        const MeshSubset& subset = *subsets[i];
        // 2
        if (subset.hiddenFromDepth)
            continue;
        // Shadows leave out decals and subsets marked noShadow; an ordinary depth pass leaves out
        // the subsets that exist for shadows only.
        if (params.shadowMode ? (subset.noShadow || subset.depthBias != 0) : subset.shadowOnly != 0)
            continue;
        // 3
        if (subset.materialIndex != currentIndex)
        {
            currentIndex = subset.materialIndex;
            current = nullptr;
            if (params.useMaterials)
            {
                const Material* material = SubsetMaterialOf(params, subset.materialIndex);
                if (!material)
                    continue;
                const u32 alternateBits = params.tint ? params.tint->transparencyMask : 0u;
                const u32 passes = u32(passMask) & ((material->GetPassMask() & ~alternateBits) |
                                                    (material->GetAlternatePassMask() & alternateBits));
                // Bit 0x200 alone is not enough: under a context mask of 0x208, a material sharing
                // just 0x200 is skipped, while one sharing 0x208 is drawn.
                if (passes == 0 || ((u32(passMask) & 0x200) && passes == 0x200))
                    continue;
                // Forces the new material to select its technique, and makes step 5 apply it even
                // if the subset otherwise matches the previous one.
                m_techniqueValid = false;
                const u32 blend = material->GetBlendMode();
                alphaBlended |= blend == 2 || blend == 3 || blend == 4;
                if (!BindMaterialForPass(params, *material, true))
                    continue;
                current = material;
                selector = (material->GetFlags() & Material::kFlagDoubleSided) ? 3 : 1;
            }
            else
            {
                ShaderVars::SetBool(*this, MeshRow(rows.binaryAlpha), false);
                ShaderVars::SetBool(*this, MeshRow(rows.maskedBinaryAlpha), false);
                ShaderVars::SetBool(*this, MeshRow(rows.textureAlpha), false);
                ShaderVars::SetVector(*this, MeshRow(rows.transparencyFloats), 1.0f, 1.0f, 0.5f);
            }
        }
        else if (params.useMaterials && !current)
            continue;
        // 4
        if (params.cullFrustum && params.transform &&
            !Frustum::TestSphereTransformed(subset.boundingSphere, *params.transform, params.cullFrustum))
            continue;
        const s32 morph = MorphFirstVertex(params, subset, i);
        const VertexDeclaration* used = subset.vertexDeclaration;
        const VertexBufferDesc* stream0 = subset.vertexStreams.Count() ? subset.vertexStreams[0] : nullptr;
        u32 offset = 0;
        if (morph >= 0)
        {
            used = m_manager->GetStandardVertexDeclaration(params.morphBuffer->vertexType);
            stream0 = params.morphBuffer;
            offset = u32(morph);
        }
        const IndexBufferDesc* indices = params.indexStream ? params.indexStream : subset.indexBuffer;
        BindGeometry(used, stream0, indices);
        if (offset != 0)
            BindStream(used, 0, stream0, offset);
        SetSubsetSkinning(*this, params, subset);
        // 5
        const bool same = previous && previous->foliage == subset.foliage &&
                          previous->rigidSkinning == subset.rigidSkinning && previous->depthBias == subset.depthBias;
        if (!(m_techniqueValid && same))
        {
            m_techniqueValid = false;
            ShaderVars::SetBool(*this, MeshRow(rows.foliage), subset.foliage != 0);
            ShaderVars::SetBool(*this, MeshRow(rows.rigidSkinning), subset.rigidSkinning != 0);
            // Worked out from the saved bias each time, so the offsets of successive subsets do
            // not add up.
            SetDepthBias(savedBias + float(subset.depthBias) * kDecalStep);
            ShaderVars::SetFloat(*this, MeshRow(rows.celShaded), params.celShaded ? 1.0f : 0.0f);
            SelectTechnique(overrideTechnique);
            ApplyTechnique();
        }
        previous = &subset;
        // 6
        m_deviceState.wanted[kRenderStateCull] = CullWordOf(selector);
        const u32 kind = indices ? indices->primitiveType : kPRIM_TriangleList;
        if (params.indexStream) [[unlikely]]
            DrawStreamIndices(params, subset);
        else if (params.indexCount != 0)
            DrawIndexedPrimitive(kind, params.indexCount / 3, params.startIndex, subset.vertexCount, 0);
        else
            DrawIndexedPrimitive(kind, Primitive::CountFromIndices(kind, indices ? indices->count : 0), 0,
                                 subset.vertexCount, 0);
        if (used && used->HasInstanceStream())
            m_deviceState.device->SetStreamSourceFreq(0, 1);
    }
    // 7
    if (selector != 1)
        m_deviceState.wanted[kRenderStateCull] = 2;
    // Whoever draws next must not take this depth technique for its own, so it is marked as no
    // longer applied.
    m_techniqueValid = false;
    SetDepthBias(savedBias);
    // Tested or masked materials put their own texture in the albedo row, so white goes back in
    // once the mesh is done.
    if (alphaBlended)
        ShaderVars::SetTexture(*this, MeshRow(rows.albedo), m_manager->GetCommonTexture(GraphicsManager::kCommonWhite));
}
