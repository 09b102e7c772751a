/*
 * Turns a placed decal into a record that a frame can draw without going back to the projector.
 * The constructor copies the placement and material and fixes the opacity, Gather puts the record
 * on the opaque list, and Draw looks the material up again and draws the scene graph's decal
 * volume with it. Clone builds the same record in another frame's memory.
 */
#include "render/DecalSnapshot.h"

#include "render/DecalProjector.h"
#include "render/RenderResourceCache.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/MeshDrawParams.h"
#include "render/records/ShaderCache.h"

#include <new>

namespace
{
// The shader ids of "RenderDecal", "RenderDecalSoft" and "RenderDecalWet".
bool IsDecalShader(const Material& material)
{
    // A material without a shader counts as no decal material, so Draw takes the copying path for
    // it.
    const ShaderId* shader = material.GetShader();
    return shader && shader->id >= 55 && shader->id <= 57;
}
} // namespace

DecalSnapshot::DecalSnapshot()
{
    flags = kFlags;
}

DecalSnapshot::DecalSnapshot(const DecalProjector& decal) : transform(decal.projection), material(u32(decal.material))
{
    distance = 0.0f;
    sortKey = 0;
    nearKey = 0;
    // The fade is worked out once, so ageing the projector later does not change this record.
    opacity = DecalFade(decal);
    flags = kFlags;
}

RenderSnapshot* DecalSnapshot::Clone(SceneFrame& destination) const
{
    DecalSnapshot* copy = destination.AllocRecord<DecalSnapshot>();
    if (!copy)
        return nullptr;
    // CopyFrom is inherited and knows nothing of the fields declared in this class; a field added
    // here needs its own line below.
    copy->CopyFrom(*this);
    copy->transform = transform;
    copy->material = material;
    return copy;
}

void DecalSnapshot::Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena)
{
    (void)group;
    (void)view;
    (void)arena;
    frame.passes[SceneFrame::kOpaque].Add(this);
}

void DecalSnapshot::Draw(SceneDrawContext& context, SceneFrame& frame)
{
    const SceneGraph* graph = SceneGraph::Get();
    const Mesh* volume = graph ? graph->DecalVolume() : nullptr;
    const auto* loaded = static_cast<const Material*>(RenderResource::ResolveLoaded(material));
    if (!loaded || !volume || volume->Subsets().IsEmpty())
        return;
    const Material* drawn = loaded;
    if (!IsDecalShader(*loaded))
    {
        void* block = frame.Alloc(u32(sizeof(Material)));
        if (!block)
            return;
        // The shader name changes on a copy, because the loaded material may be in use elsewhere.
        Material* copy = new (block) Material(*loaded);
        copy->SetShaderName("RenderDecal");
        frame.materialCopies.Add(copy);
        drawn = copy;
    }
    // The decal volume's colour draw with the material bound and the decal's strength in the tint:
    // a decal on its way out draws through the material's transparent passes.
    MeshDrawTint tint;
    tint.colour = vec3{1.0f, 1.0f, 1.0f};
    tint.incandescence = 0.0f;
    tint.opacity = opacity;
    tint.transparencyMask = opacity < 1.0f ? ~0u : 0u;
    MeshDrawParams params;
    // The parameters point at this record and at locals, which must live until DrawMesh returns.
    params.transform = &transform;
    params.subsetMaterials = &drawn;
    params.subsetMaterialCount = 1;
    params.tint = &tint;
    context.DrawMesh(*volume, params);
}
