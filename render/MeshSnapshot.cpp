/*
 * Turns mesh instances into per-frame snapshots and draws them. Gather settles on a loaded level
 * through TakeReadyLevel, then ResolveAndList resolves one material per subset, gathers their
 * flags and enters the snapshot in the frame's pass lists; Draw and DrawDepth later work from that
 * stored state. Material copies, foliage motion, palettes and morph data live in the frame's
 * arena, so running out of room drops a feature instead of failing the frame. A snapshot cloned
 * into another frame needs CopyAttachments as well, because CopyMeshFrom leaves some pointers into
 * the source frame. Dynamic snapshots add level switching, skinning, a tint and blend shapes,
 * which PrepareDeformation blends after Gather.
 */
#include "render/MeshSnapshot.h"

#include "core/Frustum.h"
#include "core/Log.h"
#include "core/MathUtil.h"
#include "reflection/AttributeModifier.h"
#include "render/CoRenderFoliage.h"
#include "render/CoRenderMesh.h"
#include "render/FoliageInstance.h"
#include "render/MaterialList.h"
#include "render/MeshSet.h"
#include "render/RenderResourceCache.h"
#include "render/RenderDevice.h"
#include "render/Renderer.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/ShadowCaster.h"
#include "render/SkinningSource.h"
#include "render/StaticInstanceList.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/MeshDrawParams.h"
#include "render/records/MeshFile.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexDeclaration.h"
#include "sim/Entity.h"

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace
{
// Copies made for a frame are freed with its arena, never destroyed one by one.
static_assert(std::is_trivially_destructible_v<Material>);

// The flag bits one subset material gives its snapshot.
u32 SubsetMaterialFlags(const Material* material)
{
    // A subset without a material adds no flags, so it cannot bring the snapshot into a pass list
    // by itself.
    if (!material)
        return 0;
    const u32 shaderClass = material->GetShaderClass();
    const u32 blend = material->GetBlendMode();
    const u16 materialFlags = material->GetFlags();
    const u32 passMask = material->GetPassMask();
    const bool translucent =
        shaderClass == 2 || (shaderClass == 0 && blend < 4 && (materialFlags & Material::kFlagTransparent));
    // Translucent implies blended, but not the reverse. Shader class 0 with blend mode 5 is
    // blended only; class 0 with mode 2 and the transparent flag is both, and also gets
    // kBinaryAlpha.
    const bool blended = shaderClass == 1 || (shaderClass == 0 && blend >= 4) || translucent;
    u32 flags = 0;
    flags |= blended ? RenderSnapshot::kBlended : 0u;
    flags |= translucent ? RenderSnapshot::kTranslucent : 0u;
    flags |= (passMask & 0x010) ? RenderSnapshot::kScreenCopy2 : 0u;
    flags |= (passMask & 0x020) ? RenderSnapshot::kRefraction : 0u;
    flags |= (passMask & 0x040) ? RenderSnapshot::kBloomList : 0u;
    // 0x83F covers bits 0 to 5 and bit 11, so the two bits tested first (0x010 and 0x020) also
    // bring the opaque list, while a material with 0x040 alone is in the bloom list only.
    flags |= (passMask & 0x83F) ? RenderSnapshot::kOpaqueList : 0u;
    flags |= (materialFlags & Material::kFlagImageProcessBlocker) ? RenderSnapshot::kDepthAsColour : 0u;
    flags |= ((materialFlags & Material::kFlagShaderHair) && !blended) ? RenderSnapshot::kUnblendedHair : 0u;
    flags |= (materialFlags & Material::kFlagShaderVolumeFog) ? RenderSnapshot::kVolumeFog : 0u;
    flags |= blend == 2 ? RenderSnapshot::kBinaryAlpha : 0u;
    return flags;
}

// Copies raw bytes, so T must be trivially copyable, and pointers inside the elements still lead
// to the source. Empty input and a full arena both give null; callers then set their count to 0.
template <class T>
T* CopyToArena(SceneFrame& frame, const T* source, u32 count)
{
    if (!source || count == 0)
        return nullptr;
    void* block = frame.Alloc(u32(sizeof(T) * count));
    if (!block)
        return nullptr;
    std::memcpy(block, source, sizeof(T) * count);
    return static_cast<T*>(block);
}

// The skeleton's pose of a skinned instance, with its source; null without either.
void* SkinningPose(const CoRenderMesh& instance, ISkinningSource*& source)
{
    source = SkinningSource::Get();
    Entity* owner = instance.GetOwner();
    if (!source || !owner || !(instance.flags & MeshInstance::kSkinned))
        return nullptr;
    return source->GetRootPose(owner);
}

// A copy of a palette (header and matrices) in another frame's arena; null when it has no room.
const SkinningMatricesHeader* CopyPalette(SceneFrame& frame, const SkinningMatricesHeader* palette)
{
    // Each matrix takes 48 bytes, twelve floats. A palette with a count of 0 is still copied, as a
    // header with null matrices.
    if (!palette)
        return nullptr;
    auto* header = static_cast<SkinningMatricesHeader*>(frame.Alloc(u32(sizeof(SkinningMatricesHeader))));
    float* matrices = palette->count ? static_cast<float*>(frame.Alloc(u32(48u * palette->count))) : nullptr;
    if (!header || (palette->count && !matrices))
        return nullptr;
    *header = *palette;
    if (matrices)
        std::memcpy(matrices, palette->matrices, 48u * palette->count);
    // The header assignment brought over the source frame's pointer, so it has to be replaced
    // after that assignment, not before.
    header->matrices = matrices;
    return header;
}

// Rejects -1, and a level that is not the drawn one, before asking the instance.
bool LevelIsReady(const MeshInstance& instance, s32 level)
{
    return level >= 0 && level == instance.GetDrawnLevel() && instance.IsLevelReady(level);
}
} // namespace

void MeshSnapshot::CopyMeshFrom(const MeshSnapshot& other, SceneFrame& destination)
{
    CopyFrom(other);
    visible = other.visible;
    shadowReceiver = other.shadowReceiver;
    lod = other.lod;
    lodCount = other.lodCount;
    scale = other.scale;
    nearestDistance = other.nearestDistance;
    projectedSize = other.projectedSize;
    transform = other.transform;
    sizeKey = other.sizeKey;
    // Copies the array of pointers, not the materials. Entries that point to copies made in the
    // source frame stay there until CopyAttachments replaces them.
    subsetMaterials = CopyToArena(destination, other.subsetMaterials, other.subsetCount);
    // The count follows the copy, so a failed allocation never leaves a count beside a null array.
    subsetCount = subsetMaterials ? other.subsetCount : 0;
    lodMesh = other.lodMesh;
    // Shadow caster and foliage motion are still the source frame's records here; CopyAttachments
    // gives this snapshot its own.
    shadowCaster = other.shadowCaster;
    foliageMotion = other.foliageMotion;
}

// Runs after CopyMeshFrom and while the source frame's arena is still alive, since it reads from
// the records there. Loaded materials are shared between frames and keep their pointers.
void MeshSnapshot::CopyAttachments(SceneFrame& source, SceneFrame& destination)
{
    // Materials the source frame copied for this snapshot live in its arena: copy them along.
    for (u32 i = 0; i < subsetCount; ++i)
        if (subsetMaterials[i] && source.materialCopies.Find(subsetMaterials[i]) >= 0)
        {
            void* block = destination.Alloc(u32(sizeof(Material)));
            Material* copy = block ? new (block) Material(*subsetMaterials[i]) : nullptr;
            // Registering the copy lets a further clone, from this destination into a third frame,
            // recognise it as arena memory.
            if (copy)
                destination.materialCopies.Add(copy);
            // Becomes null when there was no room: the subset loses its material instead of
            // keeping a pointer into the source arena.
            subsetMaterials[i] = copy;
        }
    if (foliageMotion)
    {
        FoliageMotion* motion = destination.AllocRecord<FoliageMotion>();
        if (motion)
            *motion = *foliageMotion;
        foliageMotion = motion;
    }
    if (!shadowCaster)
        return;
    ShadowCaster* copy = destination.AllocRecord<ShadowCaster>();
    if (copy)
    {
        *copy = *shadowCaster;
        // The caster points back to its snapshot, and the assignment copied the old owner's
        // address.
        copy->snapshot = this;
    }
    shadowCaster = copy;
}

void MeshSnapshot::SetFoliageMotionVars(SceneDrawContext& context) const
{
    // The row numbers are looked up once, on the first call, and then reused for every draw.
    static const s32 kStrengthRow = SceneDrawContext::Row("g_vFoliageMotionStrength");
    static const s32 kWindRow = SceneDrawContext::Row("g_vWind");
    static const s32 kOffsetRow = SceneDrawContext::Row("g_vFoliageOffset");
    static const s32 kBranchBendRow = SceneDrawContext::Row("g_vBranchBendRange");
    static const s32 kLeafBendRow = SceneDrawContext::Row("g_vLeafBendRange");
    static const s32 kBranchRow = SceneDrawContext::Row("g_vBranchParams");
    static const s32 kLeafRow = SceneDrawContext::Row("g_vLeafParams");
    if (!foliageMotion)
    {
        // Only the strength is written for a mesh without motion; the other rows are left as they
        // are.
        context.SetVector(kStrengthRow, vec4{0.0f, 0.0f, 0.0f, 0.0f});
        return;
    }
    // Branches start to sway above 5% of the screen and reach full motion at 10%; leaves between
    // 12.5% and 16%.
    const auto ramp = [](float s, float from, float to)
    {
        // Linear from 0 to 1 and clamped at both ends. At size 0.075 the branch factor is 0.025 /
        // 0.05 = 0.5 while the leaf factor is still 0.
        const float t = (s - from) / (to - from);
        return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    };
    // In shadow passes the size is scaled by the shadow detail, so the same mesh can reach a
    // different strength there than in the colour pass.
    const float size = projectedSize * (context.renderingShadows ? context.shadowDetail : 1.0f);
    const float branch = ramp(size, 0.05f, 0.10f);
    const float leaf = ramp(size, 0.125f, 0.16f);
    const float* v = foliageMotion->values;
    context.SetVector(kStrengthRow, vec4{branch, leaf, leaf, 0.0f});
    // The wind vector fades with the branch factor too, not only the strength row.
    context.SetVector(kWindRow, vec4{branch * v[7], branch * v[8], branch * v[9], 0.0f});
    context.SetVector(kOffsetRow, vec4{v[3], v[4], v[5], v[6]});
    context.SetVector(kBranchBendRow, vec4{v[10], v[11], 0.0f, 0.0f});
    context.SetVector(kLeafBendRow, vec4{v[12], v[13], 0.0f, 0.0f});
    context.SetVector(kBranchRow, vec4{v[14], v[15], v[16], v[17]});
    context.SetVector(kLeafRow, vec4{v[18], v[19], v[20], v[21]});
}

// Needs a shadow caster; the pointer is not tested. Every caster enters the list of all casters,
// but only one that passes the tests below gets keys and enters kCasters.
void MeshSnapshot::TestShadowCaster(SceneFrame& frame)
{
    ShadowCaster& caster = *shadowCaster;
    frame.passes[SceneFrame::kAllCasters].Add(this);
    const Plane* planes = frame.cullView.worldPlanes.planes;
    // Tests the sphere swept from start to end, so a caster that is itself outside the view still
    // counts when the swept volume reaches into it.
    caster.inFrustum = Frustum::TestSweptSphere(caster.start, caster.end, caster.radius, planes) ? 1 : 0;
    // Unless it casts always, a caster must be drawn in depth and must not be fading; comparing
    // both bits with kDepthDraw checks the two conditions at once.
    if ((!caster.castAlways && (flags & (kDepthDraw | kFading)) != kDepthDraw) || !caster.inFrustum)
        return;
    const Plane& nearPlane = planes[0];
    // The plane distance is negated so that depth grows on the negative side of the near plane.
    // Either end of the sweep may be the nearer, hence the sorting below.
    const float a = -nearPlane.Distance(caster.start);
    const float b = -nearPlane.Distance(caster.end);
    const float smaller = a < b ? a : b;
    const float larger = a < b ? b : a;
    // Widened by the radius and kept at 0 or above. Ends at depths 10 and 30 with radius 4 give
    // the range 6 to 34, and keys 98304 and 557056.
    const float nearDepth = smaller - caster.radius > 0.0f ? smaller - caster.radius : 0.0f;
    const float farDepth = larger + caster.radius > 0.0f ? larger + caster.radius : 0.0f;
    caster.farKey = SaturatingCast<s64>(double(farDepth) * 16384.0);
    caster.nearKey = SaturatingCast<s64>(double(nearDepth) * 16384.0);
    const ShadowCascade& overview = frame.cascades[SceneFrame::kOverviewCascade];
    // The point of the start sphere that lies furthest against the sun direction, one radius from
    // its centre.
    const vec3 front = caster.start - vec3::GetNormalized(frame.weather.sunDirection) * caster.radius;
    const mat4& m = overview.lightViewProjection;
    // Only the z of the row vector times the matrix, without dividing by w, which fits a light
    // projection whose w stays 1.
    caster.lightDepth = front.x * m.m[0][2] + front.y * m.m[1][2] + front.z * m.m[2][2] + m.m[3][2];
    caster.depthKey = SaturatingCast<s64>(double(caster.lightDepth) * 1000000.0);
    for (u32 c = 0; c < 4; ++c)
    {
        // The sphere's diameter as a share of the cascade's extent, clamped to 0..1. Radius 2 with
        // inverse extent 0.01 gives 0.04, a key of about 655 out of 16384.
        const float size = 2.0f * caster.radius * frame.cascades[c].inverseExtent;
        caster.sizeKeys[c] = SaturatingCast<s64>(double(size < 0.0f ? 0.0f : (size > 1.0f ? 1.0f : size)) * 16384.0);
    }
    frame.passes[SceneFrame::kCasters].Add(this);
}

// Without both flags the mesh counts as fully faded in and `complete` stays false. With the
// default rate of 4, 0.1 after the start gives 0.4, and 0.25 after it the fade is complete. The
// instance is not changed here; TakeReadyLevel clears the flag.
float MeshSnapshot::ComputeFadeIn(const MeshInstance& instance, float now, bool& complete)
{
    complete = false;
    const u32 both = MeshInstance::kFadingIn | MeshInstance::kFadeInAllowed;
    if ((instance.flags & both) != both)
        return 1.0f;
    const float factor = (now - instance.fadeStartTime) * instance.fadeInRate;
    if (factor <= 0.0f)
        return 0.0f;
    if (factor >= 1.0f)
    {
        complete = true;
        return 1.0f;
    }
    return factor;
}

const Mesh* MeshSnapshot::TakeReadyLevel(SceneFrame& frame, MeshInstance& instance)
{
    // An instance that has drawn before falls back to another loaded level, so it does not vanish
    // while the wanted one loads. One that has never drawn waits instead and fades in. The search
    // may give -1, which the next test rejects.
    if (!LevelIsReady(instance, instance.GetDrawnLevel()) && instance.drawnOnce)
        instance.SetDrawnLOD(instance.FindLoadedLOD(instance.GetRequestedLevel()));
    const Mesh* drawn = LevelIsReady(instance, instance.GetDrawnLevel())
                            ? static_cast<const Mesh*>(RenderResource::ResolveLoaded(instance.GetDrawnMesh()))
                            : nullptr;
    if (!drawn)
    {
        // Renewed on every frame without a mesh, so the fade counts from the last such frame and
        // not from when loading began.
        instance.fadeStartTime = frame.renderClock;
        instance.flags |= MeshInstance::kFadingIn;
        return nullptr;
    }
    instance.drawnOnce = 1;
    lodMesh = instance.GetDrawnMesh();
    // The level has passed LevelIsReady, so it is not negative and fits the byte.
    lod = u8(instance.GetDrawnLevel());
    bool complete = false;
    // Multiplies into the opacity the snapshot already carries, so that must be set before this
    // call, and the call must run once per gather.
    opacity *= ComputeFadeIn(instance, frame.renderClock, complete);
    if (complete)
        instance.flags &= ~MeshInstance::kFadingIn;
    scale = instance.uniformScale;
    return drawn;
}

// Expects subsetMaterials and subsetCount to be filled from this same mesh. Gives back the flags
// of the modified copies for the caller to add.
u32 MeshSnapshot::ApplyMaterialModifiers(SceneFrame& frame, const MeshInstance& instance, const Mesh& mesh)
{
    MaterialModifierState* state = instance.GetModifierState();
    if (!state || state->bound.IsEmpty())
        return 0;
    for (MaterialModifierState::Bound& bound : state->bound)
        for (AttributeModifier* modifier : bound.modifiers)
        {
            // Every bound modifier advances once per call, even when no subset of the drawn level
            // uses its material.
            modifier->Update(frame.frameDelta);
            modifier->Weight = state->alpha;
        }
    // A subset is keyed by the material its level names in the mesh set, before replacements.
    const MeshSet* set = instance.GetMeshSet();
    // The names come from the drawn level, the one whose subsets are walked; the material indices
    // are only valid for that level.
    const s32 level = instance.GetDrawnLevel();
    const Array<RsRef<Material>>* named =
        set && level >= 0 && u32(level) < set->LevelCount() ? &set->_NonMagicalLODCache[level].Materials : nullptr;
    const Array<MeshSubset*>& subsets = mesh.Subsets();
    u32 extra = 0;
    for (u32 i = 0; named && i < subsetCount; ++i)
    {
        const u32 index = subsets[i]->materialIndex;
        // An index past the named materials finds no modifiers, and the subset keeps its resolved
        // material.
        const MaterialModifierState::Bound* bound =
            index < named->Count() ? state->Find((*named)[index].GetWord()) : nullptr;
        if (!bound || bound->modifiers.IsEmpty() || !subsetMaterials[i])
            continue;
        void* block = frame.Alloc(u32(sizeof(Material)));
        if (!block)
            continue; // the subset keeps its material
        // The resolved material is shared with everything else that uses it, so modifiers work on
        // a copy that belongs to this frame.
        Material* copy = new (block) Material(*subsetMaterials[i]);
        for (AttributeModifier* modifier : bound->modifiers)
            modifier->Apply(copy);
        // Recorded so that CopyAttachments can tell this copy from a loaded material.
        frame.materialCopies.Add(copy);
        subsetMaterials[i] = copy;
        // Flags are only added: those the unmodified material gave remain set even if the copy
        // would no longer give them.
        extra |= SubsetMaterialFlags(copy);
    }
    return extra;
}

// Call after TakeReadyLevel, which settles the drawn level and the fade part of the opacity. Flags
// must be complete before the pass lists are chosen, so materials and modifiers come first and
// EnterPassLists last.
void MeshSnapshot::ResolveAndList(SceneFrame& frame, const MeshInstance& instance, const Mesh& mesh, u32 lit, u32 unlit)
{
    const Array<MeshSubset*>& subsets = mesh.Subsets();
    // Cleared first, so an empty mesh or a full arena leaves no materials and a count of 0.
    subsetCount = 0;
    subsetMaterials =
        subsets.IsEmpty() ? nullptr : static_cast<const Material**>(frame.Alloc(u32(sizeof(void*) * subsets.Count())));
    if (subsetMaterials)
    {
        subsetCount = subsets.Count();
        const MaterialList* list = instance.GetDrawnList();
        for (u32 i = 0; i < subsetCount; ++i)
        {
            // A subset whose material index lies past the level's list draws without one; the
            // list is never read beyond its end.
            const u32 index = subsets[i]->materialIndex;
            const u32 handle = index < list->handles.Count() ? list->handles[index] : MaterialList::kNoHandle;
            const Material* material = static_cast<const Material*>(RenderResource::ResolveLoaded(handle));
            subsetMaterials[i] = material;
            flags |= SubsetMaterialFlags(material);
        }
        // Has to follow the loop above, because modifiers copy the materials it resolved.
        flags |= ApplyMaterialModifiers(frame, instance, mesh);
    }
    // Fading covers a lowered instance opacity as well as the fade-in after loading.
    if (opacity < 1.0f)
        flags |= kFading;
    flags |= mesh.lightingFlag ? lit : unlit;
    for (const MeshSubset* subset : subsets)
        if (subset->depthBias != 0)
            flags |= kDepthBiasSubsets;

    // Below a thousandth the mesh is hidden altogether and enters no list.
    if ((flags & kFading) && opacity < 0.001f)
        visible = 0;
    if (visible && (instance.flags & MeshInstance::kOptional) && frame.options.switchB == 0)
        visible = 0;
    if (visible)
        EnterPassLists(frame, (flags & kOpaqueList) != 0);
}

void MeshSnapshot::EnterPassLists(SceneFrame& frame, bool opaque)
{
    if (opaque)
    {
        frame.passes[SceneFrame::kOpaque].Add(this);
        // Only a binary-alpha mesh that takes no shadows stays out of the pre-pass. The colour
        // draws set forceDepthWrite under exactly that condition, so its depth is written there;
        // the two tests must change together.
        if (shadowReceiver || !(flags & kBinaryAlpha))
            frame.passes[SceneFrame::kDepthPrePass].Add(this);
    }
    // Independent of the opaque list: a snapshot may be in both, in one or in none.
    if (flags & kBloomList)
        frame.passes[SceneFrame::kBloom].Add(this);
    if (flags & kDepthAsColour)
        frame.passes[SceneFrame::kDepthAsColour].Add(this);
}

void MeshSnapshot::UpdateSortDistance(const SceneView& view, bool attached)
{
    // A hidden snapshot, or one whose mesh is not loaded, keeps its earlier distance and key.
    if (!visible || !DrawnMesh())
        return;
    // Transparent meshes sort by the far corner of their box, the others by its nearest point.
    // Volume fog counts with the others even when blended.
    const bool transparent = (flags & (kBlended | kTranslucent | kFading)) && !(flags & kVolumeFog);
    float nearest = 0.0f;
    MeshInstance::ComputeBoxDistances(view, Box3(boundsMin, boundsMax), transparent, nearest, distance);
    // Shifts the key by two steps so that attached meshes get a fixed order against what they are
    // attached to. At distance 10 the key is 163840; an opaque attached mesh gets 163842, a faded
    // one 163838.
    if (attached)
        distance += opacity >= 1.0f ? 2.0f / 16384.0f : -2.0f / 16384.0f;
    sortKey = SaturatingCast<s64>(double(distance) * 16384.0);
}

const Mesh* MeshSnapshot::DrawnMesh() const
{
    // The handle is resolved again at each use instead of keeping a pointer from Gather, so
    // callers must test for null.
    return static_cast<const Mesh*>(RenderResource::ResolveLoaded(lodMesh));
}

u8 MeshSnapshot::PassCelShadedMark(const SceneDrawContext& context) const
{
    // Gives 0 in a pass that does not take the mark, so while only cel-shaded meshes are drawn,
    // such a pass draws nothing from here.
    return context.PassTakesCelShadedMark() ? celShaded : u8(0);
}

// The parameters point into this snapshot, which must stay in place until the draw call returns.
// Fade, tint, skinning and shadow mode are left to the caller.
void MeshSnapshot::FillDrawParams(MeshDrawParams& params, const SceneDrawContext& context) const
{
    params.decalPass = context.decalPass ? 1 : 0;
    params.transform = &transform;
    params.lodIndex = lod;
    params.subsetMaterials = subsetMaterials;
    params.subsetMaterialCount = subsetCount;
    params.celShaded = PassCelShadedMark(context);
    params.useMaterials = 1;
}

// Fills the caller's tint and returns its address, or null when nothing fades; the caller's object
// must therefore outlive the draw call.
const MeshDrawTint* MeshSnapshot::FadingTint(MeshDrawTint& tint) const
{
    if (!(flags & kFading))
        return nullptr;
    tint.opacity = opacity;
    tint.transparencyMask = ~0u;
    return &tint;
}

void MeshSnapshot::Draw(SceneDrawContext& context, SceneFrame& frame)
{
    const Mesh* mesh = DrawnMesh();
    if (!mesh || (frame.post.OnlyDrawCelShaded && !PassCelShadedMark(context)))
        return;
    Renderer::BindShadowTextures(frame, context, shadowReceiver != 0);
    (void)Renderer::SetLocalLightVars(frame, *this, context);
    // Kind 14 is split by DrawSpecialPass into passes of kinds 8 and 6; other kinds draw colour
    // once.
    if (context.passKind == 14)
        DrawSpecialPass(context, *mesh);
    else
        DrawColour(context, *mesh);
}

void MeshSnapshot::DrawDepth(SceneDrawContext& context, SceneFrame& frame)
{
    const Mesh* mesh = DrawnMesh();
    // Shadows come only from snapshots drawn in depth that are not fading; the scene's depth
    // passes skip the meshes that are not cel-shaded while only those are drawn.
    if (!mesh || (context.renderingShadows && (flags & (kFading | kDepthDraw)) != kDepthDraw))
        return;
    if (!context.renderingShadows && frame.post.OnlyDrawCelShaded && !PassCelShadedMark(context))
        return;
    DrawMeshDepth(context, *mesh, false);
}

void MeshSnapshot::DrawSpecialPass(SceneDrawContext& context, const Mesh& mesh)
{
    static const s32 kDepthRow = SceneDrawContext::Row("g_bDepth");
    const s32 passKind = context.passKind;
    // Depth goes first, then colour, both as kind 8. A fading opaque mesh takes just this branch,
    // while a translucent one is blended too and draws its colour again below as kind 6.
    if (flags & (kTranslucent | kFading))
    {
        context.passKind = 8;
        const char* technique = context.techniqueOverride;
        context.techniqueOverride = "RenderMesh";
        context.SetBool(kDepthRow, true);
        DrawMeshDepth(context, mesh, true);
        // Technique and depth switch are put back before the colour draw, which must not run with
        // the depth settings.
        context.techniqueOverride = technique;
        context.SetBool(kDepthRow, false);
        DrawColour(context, mesh);
    }
    if (flags & kBlended)
    {
        context.passKind = 6;
        DrawColour(context, mesh);
    }
    // Draw tests for kind 14, so leaving 6 or 8 here would send the next mesh down the ordinary
    // path.
    context.passKind = passKind;
}

StaticMeshSnapshot* StaticMeshSnapshot::Create(SceneFrame& frame)
{
    return frame.AllocRecord<StaticMeshSnapshot>();
}

RenderSnapshot* StaticMeshSnapshot::Clone(SceneFrame& destination) const
{
    StaticMeshSnapshot* copy = Create(destination);
    if (!copy)
        return nullptr;
    copy->CopyMeshFrom(*this, destination);
    // Instance pointers are shared with the source snapshot; only frame data is copied.
    copy->instance = instance;
    copy->foliageInstance = foliageInstance;
    copy->instanceValue = instanceValue;
    return copy;
}

void StaticMeshSnapshot::Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena)
{
    (void)group;
    (void)view;
    (void)arena;
    // Draws whichever level the instance has ready; unlike the dynamic version, no level is
    // requested here.
    const Mesh* drawn = TakeReadyLevel(frame, *instance);
    if (!drawn)
    {
        visible = 0;
        return;
    }
    // Must follow TakeReadyLevel, which sets the scale the motion is built with.
    foliageMotion = foliageInstance ? MakeFoliageMotion(frame, foliageInstance->params) : nullptr;
    ResolveAndList(frame, *instance, *drawn, kLitStatic, kUnlitStatic);
}

void StaticMeshSnapshot::DrawColour(SceneDrawContext& context, const Mesh& mesh)
{
    MeshDrawParams params;
    FillDrawParams(params, context);
    params.fade = shaderLodFactor;
    params.forceDepthWrite = (flags & kBinaryAlpha) && !shadowReceiver;
    MeshDrawTint tint;
    params.tint = FadingTint(tint);
    SetFoliageMotionVars(context);
    // The pass kind is tested as a set of bits: kind 6 matches an override mask holding 2 or 4.
    // Without a match -1 is passed instead of the override technique.
    context.DrawMesh(mesh, params, (u32(context.passKind) & overrideMask) ? techniqueOverride : -1);
}

void StaticMeshSnapshot::DrawMeshDepth(SceneDrawContext& context, const Mesh& mesh, bool transparentPass)
{
    (void)transparentPass; // a static snapshot's tint belongs to its colour draw alone
    MeshDrawParams params;
    FillDrawParams(params, context);
    params.shadowMode = context.renderingShadows ? 1 : 0;
    SetFoliageMotionVars(context);
    context.DrawMeshDepth(mesh, params);
}

DynamicMeshSnapshot* DynamicMeshSnapshot::Create(SceneFrame& frame)
{
    return frame.AllocRecord<DynamicMeshSnapshot>();
}

RenderSnapshot* DynamicMeshSnapshot::Clone(SceneFrame& destination) const
{
    DynamicMeshSnapshot* copy = Create(destination);
    if (!copy)
        return nullptr;
    copy->CopyMeshFrom(*this, destination);
    copy->serial = serial;
    copy->attached = attached;
    copy->materialReady = materialReady;
    copy->instance = instance;
    std::memcpy(copy->tint, tint, sizeof(tint));
    // A null copy is accepted by FillSkinning, which then draws the mesh in its bind pose.
    copy->palette = CopyPalette(destination, palette);
    copy->morphWeights = CopyToArena(destination, morphWeights, morphWeightCount);
    copy->morphWeightCount = copy->morphWeights ? morphWeightCount : 0;
    copy->litByStaticOnly = litByStaticOnly;
    copy->morphBuffer = morphBuffer;
    // Ranges are pairs of numbers, hence twice the count. The vertex buffer they refer to is
    // shared, not copied.
    copy->morphRanges = CopyToArena(destination, morphRanges, morphRangeCount * 2);
    copy->morphRangeCount = copy->morphRanges ? morphRangeCount : 0;
    return copy;
}

void DynamicMeshSnapshot::Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena)
{
    (void)view;
    (void)arena;
    CoRenderMesh& mesh = *instance;
    // Read before TakeReadyLevel, which overwrites `lod` with the level actually drawn.
    const s32 wanted = lod;
    if (wanted != mesh.GetRequestedLevel())
        mesh.SetLOD(wanted);
    // The drawn level changes only once the wanted one is ready; until then the old level goes on
    // drawing. Changed material lists select the same level again so that its list is renewed.
    if (mesh.IsLevelReady(wanted) && (wanted != mesh.GetDrawnLevel() || (mesh.flags & MeshInstance::kListsChanged)))
        mesh.SetDrawnLOD(wanted);
    const Mesh* drawn = TakeReadyLevel(frame, mesh);
    if (!drawn)
    {
        visible = 0;
        return;
    }
    litByStaticOnly = mesh.LitByStaticOnlyLights ? 1 : 0;
    celShaded = mesh.CelShaded ? 1 : 0;
    // Set before ResolveAndList, which may clear it again for faded-out or optional meshes.
    visible = 1;
    UpdateDynamicFoliage(frame);
    StartSkinning(frame, *drawn, group);
    ResolveAndList(frame, mesh, *drawn, kLitDynamic, kUnlitDynamic);
    if (!visible)
        return;

    // The tint: colour factor = colour 3 x colour 4, the effect factor, opacity and transparency
    // mask, the two effect values, then colours 1 and 2.
    const vec4* c = mesh.effectColours;
    // Only zero or not zero matters here; DrawTint turns it into no pass bits or all of them.
    const float mask = opacity < 1.0f ? -1.0f : 0.0f;
    const float values[16] = {c[2].x * c[3].x,
                              c[2].y * c[3].y,
                              c[2].z * c[3].z,
                              mesh.effectFactor,
                              opacity,
                              mask,
                              mesh.effectValues[0],
                              mesh.effectValues[1],
                              c[0].x,
                              c[0].y,
                              c[0].z,
                              c[0].w,
                              c[1].x,
                              c[1].y,
                              c[1].z,
                              c[1].w};
    // The order of the sixteen values is shared with DrawTint, which reads them back by index.
    std::memcpy(tint, values, sizeof(tint));
    dropShadowBlobs = mesh.DropShadow ? 1 : 0;
    if (dropShadowBlobs)
        blobPositions[0] = transform.Row(3);
    FollowBoneLevel(mesh, wanted);
}

const FoliageMotion* MeshSnapshot::MakeFoliageMotion(SceneFrame& frame, const FoliageInstance::SimParams& params) const
{
    // No room for the record means no motion: the mesh draws still.
    FoliageMotion* motion = frame.AllocRecord<FoliageMotion>();
    if (!motion)
        return nullptr;
    const vec3 position = transform.Row(3);
    // Wind is evaluated at the instance's translation, row 3 of its transform, so the whole mesh
    // gets one response.
    const vec3 response =
        FoliageInstance::ComputeWindResponse(params, frame.simulationTime, position, frame.globalWind);
    *motion = FoliageMotion::Build(params, scale, frame.simulationTime, frame.renderView.eye, response);
    return motion;
}

void DynamicMeshSnapshot::UpdateDynamicFoliage(SceneFrame& frame)
{
    foliageMotion = nullptr;
    const CoRenderFoliage* foliage = CoRenderFoliage::Cast(instance);
    if (!foliage)
        return;
    foliageMotion = MakeFoliageMotion(frame, foliage->params);
}

void DynamicMeshSnapshot::StartSkinning(SceneFrame& frame, const Mesh& drawn, TaskDispatcher* group)
{
    // Cleared first, so each early return leaves the mesh without a palette.
    palette = nullptr;
    ISkinningSource* source = nullptr;
    void* pose = drawn.maxJoint >= 0 ? SkinningPose(*instance, source) : nullptr;
    if (!pose || !frame.arena)
        return;
    // Joints count from 0, so a mesh whose highest joint is 40 asks for 41 matrices. FillSkinning
    // checks the same relation before drawing.
    palette = source->RequestSkinningPalette(pose, frame.frameNumber, u32(drawn.maxJoint) + 1u, *frame.arena, group);
    if (!palette || drawn.maxBlendShape < 0)
        return;
    const float* weights = nullptr;
    const u32 count = source->GetBlendShapeWeights(pose, weights);
    // Copied because PrepareDeformation reads the weights later, by which time the pose's own
    // array may have changed.
    morphWeights = CopyToArena(frame, weights, count);
    morphWeightCount = morphWeights ? count : 0;
    frame.deformation[0].Add(this);
}

void DynamicMeshSnapshot::FollowBoneLevel(CoRenderMesh& mesh, s32 wanted)
{
    ISkinningSource* source = nullptr;
    void* pose = SkinningPose(mesh, source);
    if (!pose || source->IsAttachedSkeleton(mesh.GetOwner()))
        return;
    // Animation detail follows mesh detail.
    const s32 drawnLevel = mesh.GetDrawnLevel();
    // Takes the finer of the two levels, then limits it to what the skeleton has. Drawn 3 and
    // wanted 2 with two bone levels gives 1; a skeleton reporting no levels ends at 0.
    s32 level = drawnLevel < wanted ? drawnLevel : wanted;
    const s32 last = s32(source->GetLevelCount(pose)) - 1;
    level = level < last ? level : last;
    source->SetBoneLevel(pose, u8(level > 0 ? level : 0));
}

namespace
{
// The subset's vertices with its targets added at their weights, as morph vertices at `out`.
void BlendSubset(const MeshSubset& subset, const float* weights, u32 weightCount, float* out)
{
    // The caller must supply room for the whole base array; targets are then added on top of it.
    std::memcpy(out, subset.morphBase.Data(), sizeof(float) * subset.morphBase.Count());
    for (u32 t = 0; t < subset.blendShapeTargets.Count(); ++t)
    {
        // A target without a key gets 0xFFFF, which lies past the weights of any ordinary pose and
        // so counts as weight 0.
        const u16 key = t < subset.blendShapeTargetKeys.Count() ? subset.blendShapeTargetKeys[t] : 0xFFFF;
        const float weight = key < weightCount ? weights[key] * BlendShapeRecord::kUnit : 0.0f;
        if (weight == 0.0f)
            continue;
        const Array<u8>& records = subset.blendShapeTargets[t];
        // The condition requires a whole record, so leftover bytes at the end are not read.
        for (u32 at = 0; at + sizeof(BlendShapeRecord) <= records.Count(); at += sizeof(BlendShapeRecord))
        {
            BlendShapeRecord record;
            // The records are a plain byte array, so they are copied out instead of being read in
            // place, where they might be misaligned.
            std::memcpy(&record, records.Data() + at, sizeof(record));
            // The loader refuses records past the subset; one made in code is skipped.
            if (record.vertex >= subset.vertexCount)
                continue;
            // Widened to 64 bits so the product cannot wrap. Floats 0 to 2 are position, 3 to 5
            // normal, 6 to 8 tangent.
            float* to = out + u64(record.vertex) * MeshSubset::kMorphFloats;
            for (u32 c = 0; c < 3; ++c)
            {
                to[c] += weight * float(record.position[c]);
                to[3 + c] += weight * float(record.normal[c]);
                to[6 + c] += weight * float(record.tangent[c]);
            }
        }
    }
}
} // namespace

// Takes space from a vertex total shared by the whole frame without locking, so snapshots must be
// prepared one at a time. Each call appends to the ranges the snapshot already has.
void DynamicMeshSnapshot::PrepareDeformation(SceneFrame& frame)
{
    const Mesh* mesh = static_cast<const Mesh*>(RenderResource::ResolveLoaded(lodMesh));
    if (!mesh || mesh->maxBlendShape < 0 || frame.morphStopped)
        return;
    const Array<MeshSubset*>& subsets = mesh->Subsets();
    for (u32 i = 0; i < subsets.Count() && !frame.morphStopped; ++i)
    {
        const MeshSubset& subset = *subsets[i];
        // BlendSubset writes as many floats as the base holds, so this must equal the size of the
        // locked range.
        const bool decoded = subset.morphBase.Count() == subset.vertexCount * MeshSubset::kMorphFloats;
        if (subset.blendShapeTargetKeys.IsEmpty() || !decoded)
            continue;
        float largest = 0.0f;
        for (u16 key : subset.blendShapeTargetKeys)
            if (key < morphWeightCount && std::fabs(morphWeights[key]) > largest)
                largest = std::fabs(morphWeights[key]);
        // Weights this small would hardly move a vertex; the subset draws undeformed and uses no
        // space. Negative weights count by their size.
        if (largest <= 0.001f)
            continue;
        if (frame.morphVertexTotal + subset.vertexCount > kMorphVertexBudget)
        {
            // The ranges given so far stay; nothing more is blended this frame.
            frame.morphStopped = true;
            Log::Get().Printf(kLogAlways, 0,
                              "Morphing stops for this frame at %u of the deformation buffer's %u vertices: subset %u "
                              "of %u vertices does not fit",
                              frame.morphVertexTotal, kMorphVertexBudget, i, subset.vertexCount);
            break;
        }
        // Allocated before the buffer is touched, so a full arena leaves no blended vertices
        // without a range. The arena cannot grow a block, so each subset gets a new array one pair
        // longer.
        u32* ranges = static_cast<u32*>(frame.Alloc(u32(sizeof(u32) * 2 * (morphRangeCount + 1))));
        if (!ranges)
            break;
        if (frame.deformationBuffer)
        {
            // The frame's first range discards what the buffer held; later ones add to it.
            RenderDevice& device = RenderDevice::Get();
            // The no-overwrite lock promises not to touch vertices already written, which holds
            // because the total only moves forward.
            const u32 lock = frame.morphVertexTotal == 0 ? VertexBuffer::kLockDiscard : VertexBuffer::kLockNoOverwrite;
            void* at = device.LockVertices(*frame.deformationBuffer, lock, frame.morphVertexTotal, subset.vertexCount);
            if (!at)
                break;
            BlendSubset(subset, morphWeights, morphWeightCount, static_cast<float*>(at));
            device.UnlockVertices(*frame.deformationBuffer);
        }
        if (morphRangeCount)
            std::memcpy(ranges, morphRanges, sizeof(u32) * 2 * morphRangeCount);
        // A pair is the subset's index and its first vertex: subset 2 blended at vertex 500 adds
        // 2, 500.
        ranges[morphRangeCount * 2] = i;
        ranges[morphRangeCount * 2 + 1] = frame.morphVertexTotal;
        morphBuffer = frame.deformationBuffer;
        morphRanges = ranges;
        ++morphRangeCount;
        // Advanced only after success; a failed lock or allocation leaves the space for the next
        // snapshot.
        frame.morphVertexTotal += subset.vertexCount;
    }
}

void DynamicMeshSnapshot::FillMorphs(MeshDrawParams& params) const
{
    // Without a deformation buffer, ranges may exist while the buffer is null; the mesh then draws
    // unmorphed.
    if (!morphBuffer || morphRangeCount == 0)
        return;
    params.morphBuffer = morphBuffer;
    // Relies on MorphRange having the layout of the pair written by PrepareDeformation.
    params.morphRanges = reinterpret_cast<const MeshDrawParams::MorphRange*>(morphRanges);
    params.morphRangeCount = morphRangeCount;
}

bool DynamicMeshSnapshot::FillSkinning(MeshDrawParams& params, const Mesh& mesh) const
{
    // Without a palette the mesh draws in its bind pose.
    if (!palette)
        return true;
    // A mesh whose highest joint is 41 needs 42 matrices. With fewer, the callers skip the draw
    // instead of letting it read past the palette.
    if (mesh.maxJoint >= 0 && u32(mesh.maxJoint) >= palette->count)
        return false;
    params.palette = palette->matrices;
    params.paletteCount = palette->count;
    return true;
}

MeshDrawTint DynamicMeshSnapshot::DrawTint() const
{
    // Colour factor, effect factor, opacity, transparency mask (every pass bit while fading), the
    // two layer factors, then the two vectors.
    MeshDrawTint drawTint;
    drawTint.colour = vec3(tint[0], tint[1], tint[2]);
    drawTint.incandescence = tint[3];
    drawTint.opacity = tint[4];
    drawTint.transparencyMask = tint[5] != 0.0f ? ~0u : 0u;
    drawTint.layer1 = tint[6];
    drawTint.layer2 = tint[7];
    drawTint.vectorA = vec4{tint[8], tint[9], tint[10], tint[11]};
    drawTint.vectorB = vec4{tint[12], tint[13], tint[14], tint[15]};
    return drawTint;
}

void DynamicMeshSnapshot::DrawColour(SceneDrawContext& context, const Mesh& mesh)
{
    MeshDrawParams params;
    FillDrawParams(params, context);
    if (!FillSkinning(params, mesh))
        return;
    FillMorphs(params);
    params.fade = shaderLodFactor;
    params.forceDepthWrite = (flags & kBinaryAlpha) && !shadowReceiver;
    const MeshDrawTint drawTint = DrawTint();
    // The tint is a local, so it must stay in scope until DrawMesh returns.
    params.tint = &drawTint;
    SetFoliageMotionVars(context);
    context.DrawMesh(mesh, params, (u32(context.passKind) & overrideMask) ? techniqueOverride : -1);
}

void DynamicMeshSnapshot::DrawMeshDepth(SceneDrawContext& context, const Mesh& mesh, bool transparentPass)
{
    MeshDrawParams params;
    FillDrawParams(params, context);
    if (!FillSkinning(params, mesh))
        return;
    FillMorphs(params);
    const MeshDrawTint drawTint = DrawTint();
    // Only the depth draw made by DrawSpecialPass passes the tint; ordinary depth and shadow draws
    // go without.
    params.tint = transparentPass ? &drawTint : nullptr;
    params.shadowMode = context.renderingShadows ? 1 : 0;
    SetFoliageMotionVars(context);
    context.DrawMeshDepth(mesh, params);
}
