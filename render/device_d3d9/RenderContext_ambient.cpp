/*
 * Draws a mesh's subsets as a range of instances, with either the full material binding or the
 * alpha-only binding used for depth. DrawAmbientMesh first sends the mesh's box to the shader
 * variables. Then, subset by subset, it binds the material, applies one fixed technique and sets
 * stencil and cull before the draw. The declaration that joins the subset's streams to the
 * instance stream is cached in the subset itself. The cull word is shared device state, so it is
 * saved before the loop and put back after it.
 */
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderContext.h"
#include "render/device_d3d9/ShaderVarSetters.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/ShaderCache.h"
#include "render/records/ShaderVars.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexDeclaration.h"
#include "render/records/VertexFormats.h"

namespace
{
constexpr u32 kAmbientCullWord = 1;
constexpr s32 kAmbientCullNone = 1;
constexpr s32 kAmbientCullBack = 2;
constexpr u32 kAmbientMaxStreams = 4;

// The subset's declaration with the instance stream of `instanceType`, made once and kept with the
// subset until it meets another instance format.
const VertexDeclaration* InstancingDeclaration(GraphicsManager& manager, MeshSubset& subset, u8 instanceType)
{
    // One format is kept at a time, so a subset drawn alternately with two instance types goes
    // back to the manager at each switch. A null declaration never counts as a hit and is asked
    // for again.
    if (subset.instancingDeclaration && subset.instancingType == instanceType)
        return subset.instancingDeclaration;
    const VertexLayout* layouts[kAmbientMaxStreams] = {};
    const u32 count = subset.vertexStreams.Count();
    if (count == 0 || count > kAmbientMaxStreams)
        return nullptr;
    // One missing buffer or unknown layout rejects the whole set, so the manager never gets a gap
    // in the array.
    for (u32 i = 0; i < count; ++i)
        if (!subset.vertexStreams[i] || !(layouts[i] = VertexFormats::Get(subset.vertexStreams[i]->vertexType)))
            return nullptr;
    const VertexDeclaration::InstanceStream instance{VertexFormats::Get(instanceType), 1};
    if (!instance.layout)
        return nullptr;
    subset.instancingDeclaration = manager.GetVertexDeclaration(layouts, count, &instance);
    subset.instancingType = instanceType;
    return subset.instancingDeclaration;
}
} // namespace

// Returns true once at least one subset was drawn; false also covers a mesh whose materials or
// buffers were all unavailable.
bool RenderContext::DrawAmbientMesh(Mesh& mesh, const Material* const* materials, u32 materialCount,
                                    const VertexBufferDesc& instances, u32 first, u32 last, bool depth,
                                    bool stencilMark)
{
    static const ShaderId* const technique = ShaderCache::Get("RenderAmbMesh");
    static const s32 doubleSidedRow = ShaderVars::Find("g_bDoubleSided");
    if (!m_manager || last < first)
        return false;
    const vec3 centre = mesh.boundingBox.Centre();
    // A box from (0,0,0) to (4,2,6) gives centre (2,1,3) and half size (2,1,3).
    const vec3 half = (mesh.boundingBox.max - mesh.boundingBox.min) * 0.5f;
    ShaderVars::SetVector(*this, ShaderVars::kSubsetCenter, centre.x, centre.y, centre.z);
    ShaderVars::SetVector(*this, ShaderVars::kSubsetRange, half.x, half.y, half.z);
    const s32 savedCull = m_deviceState.wanted[kAmbientCullWord];
    bool drawn = false;
    for (MeshSubset* subset : mesh.Subsets())
    {
        const Material* material = subset->materialIndex < materialCount ? materials[subset->materialIndex] : nullptr;
        if (!material)
            continue; // its list is still resolving: drawn once the material is there
        const bool doubleSided = (material->GetFlags() & Material::kFlagDoubleSided) != 0;
        ShaderVars::SetBool(*this, u32(doubleSidedRow), doubleSided);
        if (depth)
        {
            const u32 blend = material->GetBlendMode();
            if (!ApplyMaterialAlphaOnly(*material, blend == 2 || blend == 4, blend == 3))
                continue;
        }
        else if (!ApplyMaterial(nullptr, *material, 1.0f))
            continue;
        SelectTechnique(technique);
        ApplyTechnique();
        SetStencilMode(1, !depth && stencilMark ? 1u : 0u);
        // Set after ApplyTechnique so that this choice has the last word over any cull state the
        // technique brings.
        m_deviceState.wanted[kAmbientCullWord] = doubleSided ? kAmbientCullNone : kAmbientCullBack;
        const VertexDeclaration* declaration = InstancingDeclaration(*m_manager, *subset, instances.vertexType);
        if (!declaration || !subset->indexBuffer)
            continue;
        DrawInstanced(declaration, subset->vertexStreams.Data(), &instances, subset->indexBuffer, first, last);
        drawn = true;
    }
    m_deviceState.wanted[kAmbientCullWord] = savedCull;
    return drawn;
}
