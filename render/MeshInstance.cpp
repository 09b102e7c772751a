/*
 * Keeps a placed mesh's levels, material lists, overrides and modifiers in step with the
 * references it holds on shared resources. Two states run side by side: the requested level, set
 * by SetLOD, and the drawn level, set by SetDrawnLOD, which may lag behind and still hold an
 * earlier mesh. Both pick from per-level lists that RebuildLevelLists interns with the overrides
 * applied. A changed override reaches those lists when RebuildMaterials runs, and the drawn list
 * follows at the next SetDrawnLOD.
 */
#include "render/MeshInstance.h"

#include "core/MathUtil.h"
#include "reflection/AttributeModifier.h"
#include "render/MeshSet.h"
#include "render/RenderResourceCache.h"
#include "render/SceneFrame.h"
#include "render/SceneView.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/Texture.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"

#include <cmath>
#include <new>

namespace
{
// Bit 0 marks a handle that refers to something, so the rows alone do not decide: 0x31 and 0x37
// are the same, 0x31 and 0x30 are not.
bool SameHandle(u32 a, u32 b)
{
    return ((a ^ b) & 1u) == 0 && (a >> 4) == (b >> 4);
}

} // namespace

// Each slot starts on the empty list with a reference of its own, so later code can release a
// slot's list without testing for null.
MeshInstance::MeshInstance()
{
    MaterialList* empty = MaterialList::Empty();
    m_drawnList = m_requestedList = empty;
    empty->AddRef();
    empty->AddRef();
    for (MaterialList*& list : m_levelLists)
    {
        list = empty;
        empty->AddRef();
    }
}

MeshInstance::~MeshInstance()
{
    if (flags & kTextureRefsHeld)
        CollectTextureReferences(false);
    // The requested level goes first. If texture references are held, SetDrawnLOD collects them
    // again at its end, and it finds none because both lists are empty by then.
    SetLOD(-1);
    SetDrawnLOD(-1);
    for (MaterialList*& list : m_levelLists)
        list->Release();
    m_drawnList->Release();
    m_requestedList->Release();
    Rs_InstanceMgr* instances = Rs_InstanceMgr::Get();
    if (instances)
    {
        ScopedLock hold(instances->GetLock());
        // Gives back the one reference SetMaterialOverride took for each stored replacement.
        for (const MaterialList::Override& entry : m_overrides)
            (void)instances->AddRefRows(&entry.to, 1, -1);
    }
    if (m_modifierState)
    {
        ClearMaterialModifiers();
        m_modifierState->~MaterialModifierState();
        Memory::Free(m_modifierState);
        m_modifierState = nullptr;
    }
}

// Binary search by row, which needs the bound entries sorted. The result points into the array, so
// it is dead once the modifiers are bound again or cleared.
const MaterialModifierState::Bound* MaterialModifierState::Find(u32 material) const
{
    u32 lo = 0;
    u32 hi = bound.Count();
    while (lo < hi)
    {
        const u32 mid = (lo + hi) / 2;
        if ((bound[mid].material >> 4) < (material >> 4))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < bound.Count() && (bound[lo].material >> 4) == (material >> 4) ? &bound[lo] : nullptr;
}

MaterialModifierState* MeshInstance::MakeModifierState()
{
    if (!m_modifierState)
        if (void* block = Memory::AllocAligned(sizeof(MaterialModifierState), 16, MemoryTag::SceneGraph))
            m_modifierState = new (block) MaterialModifierState();
    return m_modifierState;
}

void MeshInstance::SetMaterialModifiers(const MaterialModifierTable& table, bool mark)
{
    if (!m_modifierState)
    {
        if (!MakeModifierState())
            return;
    }
    else if (m_modifierState->lastTable == &table && mark == ((flags & kModifierMark) != 0))
        return;
    ClearMaterialModifiers();
    MaterialModifierState& state = *m_modifierState;
    const AttributeArray& attributes = Material::GetAttributes();
    Array<u32> textures(MemoryTag::SceneGraph);
    // The table is sorted by row, so the bound entries are too.
    for (const MaterialModifierTable::Entries::Item& entry : table.GetEntries())
    {
        MaterialModifierState::Bound& bound = state.bound[state.bound.AddDefault()];
        bound.material = entry.first.GetWord();
        bound.modifiers.Init(MemoryTag::SceneGraph);
        for (const AttributeModifier* modifier : entry.second)
        {
            AttributeModifier* copy = modifier ? modifier->Bind(attributes) : nullptr;
            if (!copy)
                continue; // the material class has no attribute of that name and type
            bound.modifiers.Add(copy);
            if (!RTTIType::IsKindOf(modifier->GetType(), TextureAttributeModifier::StaticType()))
                continue;
            const u32 texture = static_cast<const TypedAttributeModifier<RsRef<Texture>>*>(copy)->Value.GetWord();
            // A handle with bit 0 clear counts as known, so it is never added. The search keeps
            // one entry per row, and the array is stored so that ClearMaterialModifiers releases
            // exactly what was referenced.
            bool known = (texture & 1u) == 0;
            for (u32 i = 0; !known && i < textures.Count(); ++i)
                known = (textures[i] >> 4) == (texture >> 4);
            if (!known)
                textures.Add(texture);
        }
    }
    RenderResourceCache::AddRef(textures.Data(), textures.Count());
    state.textures = textures;
    state.lastTable = &table;
    if (mark)
        flags |= kModifierMark;
    else
        flags &= ~kModifierMark;
}

// The assignment clones the caller's modifiers into this instance's own templates, so the caller's
// table need not outlive the call. The mark flag keeps its present state.
void MeshInstance::AdoptMaterialModifiers(const MaterialModifierTable& table)
{
    if (!MakeModifierState())
        return;
    m_modifierState->lastTable = nullptr; // the templates change in place: bind them again
    m_modifierState->templates = table;
    SetMaterialModifiers(m_modifierState->templates, (flags & kModifierMark) != 0);
}

// Drops the bound copies and their texture references but keeps the state block and its templates
// for the next binding.
void MeshInstance::ClearMaterialModifiers()
{
    if (!m_modifierState)
        return;
    MaterialModifierState& state = *m_modifierState;
    for (MaterialModifierState::Bound& bound : state.bound)
        for (AttributeModifier* modifier : bound.modifiers)
            delete modifier;
    state.bound.Resize(0);
    state.lastTable = nullptr;
    RenderResourceCache::Release(state.textures.Data(), state.textures.Count());
    state.textures.Resize(0);
}

// The new reference is taken before the old one is dropped. With the same list on both sides the
// count could otherwise touch 0, and a purge on another thread could free it.
void MeshInstance::SetList(MaterialList*& slot, MaterialList* list)
{
    list->AddRef();
    slot->Release();
    slot = list;
}

// Two counts move here: the references on a list's materials, held through the resource cache, and
// the list's own count, moved by SetList. The materials are released first, while the slot still
// keeps the list alive. Empty lists carry no material references, hence the HoldsMaterials tests.
void MeshInstance::SelectMaterialList(s32 level, MaterialList*& slot)
{
    if (level < 0)
    {
        if (!slot->HoldsMaterials())
            return;
        RenderResourceCache::ReleaseMaterialList(slot);
        SetList(slot, MaterialList::Empty());
        return;
    }
    MaterialList* wanted = m_levelLists[level < s32(kLevels) ? level : kLevels - 1];
    if (wanted == slot)
        return;
    // Taking the new materials before releasing the old ones keeps those in both lists referenced
    // throughout.
    if (wanted->HoldsMaterials())
        RenderResourceCache::AddRefMaterialList(wanted);
    if (slot->HoldsMaterials())
        RenderResourceCache::ReleaseMaterialList(slot);
    SetList(slot, wanted);
}

// Refills the per-level lists and returns the level clamped to the last one: 3 on a mesh of two
// levels gives 1, and -1 stays -1. The drawn and requested lists are left alone, so callers have
// to select them again.
s32 MeshInstance::RebuildLevelLists(s32 level)
{
    const u32 count = m_resolved ? m_resolved->LevelCount() : 0;
    if (!m_resolved)
    {
        for (MaterialList*& list : m_levelLists)
            SetList(list, MaterialList::Empty());
        return -1;
    }
    for (u32 i = 0; i < count; ++i)
    {
        const Array<RsRef<Material>>& handles = m_resolved->_NonMagicalLODCache[i].Materials;
        // Reads the references as plain handle words, which requires RsRef<Material> to be exactly
        // one 32-bit word.
        const u32* words = reinterpret_cast<const u32*>(handles.Data());
        if (m_overrides.IsEmpty())
        {
            // A list that cannot be made leaves the level's list as it was.
            if (MaterialList* list = MaterialList::Intern(words, handles.Count()))
            {
                // Intern already counted a reference for this slot, so the pointer is stored
                // directly; SetList would add a second one.
                m_levelLists[i]->Release();
                m_levelLists[i] = list;
            }
        }
        else
            (void)MaterialList::Remap(m_levelLists[i], words, handles.Count(), m_overrides.Data(), m_overrides.Count());
    }
    for (u32 i = count; i < kLevels; ++i)
        SetList(m_levelLists[i], MaterialList::Empty());
    return level < s32(count) - 1 ? level : s32(count) - 1;
}

// The registration remembers which mesh set and level were referenced. That lets the old parts be
// released correctly even after m_meshSet has moved on, as happens for the drawn side after
// SetMesh.
void MeshInstance::Register(Registration& registration, s32 level)
{
    if (SameHandle(registration.meshSet, m_meshSet) && registration.level == level)
        return;
    if ((m_meshSet & 1u) && level >= 0)
        RenderResourceCache::AddRefMeshParts(m_meshSet, level);
    if ((registration.meshSet & 1u) && registration.level >= 0)
        RenderResourceCache::ReleaseMeshParts(registration.meshSet, registration.level);
    registration.meshSet = m_meshSet;
    registration.level = level;
}

void MeshInstance::SetMesh(u32 meshSetHandle)
{
    if (SameHandle(meshSetHandle, m_meshSet))
        return;
    const s32 requested = m_requestedLevel;
    // Going through -1 drops the old mesh's holdings and makes the SetLOD below take effect even
    // when the level number comes out the same.
    SetLOD(-1);
    m_meshSet = meshSetHandle;
    m_resolved = nullptr;
    if (meshSetHandle & 1u)
    {
        // Forces the next SetDrawnLOD through although its level may be unchanged; until then the
        // drawn side keeps the previous mesh.
        flags |= kListsChanged;
        m_resolved = static_cast<const MeshSet*>(RenderResource::ResolveLoaded(meshSetHandle));
        Rs_InstanceMgr* instances = Rs_InstanceMgr::Get();
        if (!m_resolved && instances)
            m_resolved = static_cast<const MeshSet*>(instances->Request(
                meshSetHandle >> 4, RsHandleWord::GetDescriptor(meshSetHandle), 1000, false, true, false));
        if (m_resolved)
        {
            (void)RebuildLevelLists(-1);
            visualType = m_resolved->visualType;
        }
    }
    const s32 count = m_resolved ? s32(m_resolved->LevelCount()) : 0;
    // Keeps the earlier request within the new mesh: level 2 on a mesh of two levels becomes 1,
    // and an earlier -1 stays -1.
    SetLOD(requested < count - 1 ? requested : count - 1);
    // Distances become integer keys of value x 16384, so 2.5 gives 40960.
    highMipKey = m_resolved ? SaturatingCast<s64>(double(m_resolved->HighMipForceDistance) * 16384.0) : 0;
}

void MeshInstance::SetLOD(s32 level)
{
    if ((!m_resolved && level >= 0) || level == m_requestedLevel)
        return;
    m_requestedLevel = level;
    m_requestedMesh = m_resolved ? m_resolved->LevelMesh(level).GetWord() : kNoHandle;
    Register(m_requestedRegistration, level);
    SelectMaterialList(level, m_requestedList);
}

// The texture references come from the material lists, so held ones are dropped before the switch
// and collected again after it. Without that they would go on describing the old lists.
void MeshInstance::SetDrawnLOD(s32 level)
{
    if (!m_resolved && level >= 0)
        return;
    if (level == m_drawnLevel && !(flags & kListsChanged))
        return;
    const bool held = (flags & kTextureRefsHeld) != 0;
    if (held)
    {
        CollectTextureReferences(false);
        flags &= ~kTextureRefsHeld;
    }
    m_drawnLevel = level;
    m_drawnMesh = m_resolved ? m_resolved->LevelMesh(level).GetWord() : kNoHandle;
    Register(m_drawnRegistration, level);
    SelectMaterialList(level, m_drawnList);
    flags &= ~kListsChanged;
    if (held)
    {
        CollectTextureReferences(true);
        flags |= kTextureRefsHeld;
    }
}

bool MeshInstance::IsLevelReady(s32 level) const
{
    if (!m_resolved || level < 0 || u32(level) >= m_resolved->LevelCount())
        return false;
    const u32 mesh = m_resolved->LevelMesh(level).GetWord();
    // Tests the instance's own list, so replacement materials count and the ones they replace do
    // not.
    return (mesh & 1u) && RsHandleWord::IsLoaded(mesh) &&
           RenderResourceCache::AreMaterialTexturesLoaded(m_levelLists[level]);
}

// Tries the wanted level and the higher numbers first, then the lower ones downwards. With levels
// 0 and 3 ready out of four, a wish for 1 gives 3; with just 0 ready it gives 0.
s32 MeshInstance::FindLoadedLOD(s32 wanted) const
{
    const s32 count = m_resolved ? s32(m_resolved->LevelCount()) : 0;
    if (count == 0)
        return -1;
    for (s32 l = wanted > 0 ? wanted : 0; l < count; ++l)
        if (IsLevelReady(l))
            return l;
    for (s32 l = (wanted < count ? wanted : count) - 1; l >= 0; --l)
        if (IsLevelReady(l))
            return l;
    return -1;
}

void MeshInstance::UpdateBounds()
{
    if (m_resolved)
        UpdateBoundsFrom(m_resolved->_BoundingBox, m_resolved->_BoundingSphere);
}

// Moves the box centre through the matrix and sums the absolute axis contributions for the extent,
// so the world box encloses the rotated one. Half sizes (1, 2, 3) turned 90 degrees about y give
// (3, 2, 1). The radius uses uniformScale instead, which has to agree with the matrix's scale.
void MeshInstance::UpdateBoundsFrom(const Box3& box, const Sphere& local)
{
    const mat4& m = worldMatrix;
    const auto place = [&m](const vec3& p)
    {
        return vec3{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                    p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                    p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
    };
    const vec3 centre = (box.min + box.max) * 0.5f;
    const vec3 half = (box.max - box.min) * 0.5f;
    const vec3 worldCentre = place(centre);
    const vec3 extent{half.x * std::fabs(m.m[0][0]) + half.y * std::fabs(m.m[1][0]) + half.z * std::fabs(m.m[2][0]),
                      half.x * std::fabs(m.m[0][1]) + half.y * std::fabs(m.m[1][1]) + half.z * std::fabs(m.m[2][1]),
                      half.x * std::fabs(m.m[0][2]) + half.y * std::fabs(m.m[1][2]) + half.z * std::fabs(m.m[2][2])};
    worldBox.min = worldCentre - extent;
    worldBox.max = worldCentre + extent;
    // A sphere about the box's centre (the usual case) is placed by the same product.
    const bool sameCentre = local.centre.x == centre.x && local.centre.y == centre.y && local.centre.z == centre.z;
    sphere.centre = sameCentre ? worldCentre : place(local.centre);
    sphere.radius = uniformScale * local.radius;
    flags |= kBoundsValid;
    // Very small objects lose the shadow flag here, and growing again does not set it back in this
    // method.
    if ((flags & kShadowCaster) && sphere.radius < 0.031622775f)
        flags &= ~kShadowCaster;
}

// Releases the recorded references and, when switched on, records a new set. A texture used twice
// is recorded and counted twice, which balances because the release goes through the same array.
void MeshInstance::CollectTextureReferences(bool on)
{
    if (!m_textureRefs.IsEmpty())
        RenderResourceCache::Release(m_textureRefs.Data(), m_textureRefs.Count());
    m_textureRefs.Resize(0);
    if (!on)
        return;
    u32 inlineHandles[64];
    Array<u32> collected(inlineHandles, 64, MemoryTag::SceneGraph);
    auto collect = [&](MaterialList* list, bool request)
    {
        for (u32 handle : list->handles)
        {
            const Material* material = static_cast<const Material*>(request ? RenderResource::ResolveOrRequest(handle)
                                                                            : RenderResource::ResolveLoaded(handle));
            if (!material)
                continue;
            for (u32 slot = 0; slot < Material::kSlotCount; ++slot)
                if (!((material->GetTextureSlotMask() >> slot) & 1u) && material->textures[slot].IsValid())
                    collected.Add(material->textures[slot].GetWord());
        }
    };
    // Materials of the drawn list are requested when missing; those of the requested list
    // contribute only if already loaded.
    collect(m_drawnList, true);
    collect(m_requestedList, false);
    if (collected.IsEmpty())
        return;
    RenderResourceCache::AddRef(collected.Data(), collected.Count());
    m_textureRefs.SetCapacity(collected.Count());
    m_textureRefs.AppendRange(collected.Data(), collected.Count());
}

// Instances sharing a list merge their wishes for the frame. The first one overwrites the sizes
// and queues the list; later ones can only lower them, so 400, 100, 900 ends at 100. A distance of
// 20 with reciprocalScale 0.5 counts as 10, which is then squared.
void MeshInstance::RequestTextureStreaming(SceneFrame& frame, float distance, s64 forceKey, s64 limitKey,
                                           const SceneView& view)
{
    const Mesh* mesh = static_cast<const Mesh*>(RenderResource::ResolveLoaded(m_requestedMesh));
    MaterialList* list = m_requestedList;
    if (!mesh || !list)
        return;
    constexpr u32 kForced = 0x80000000u;
    const float scaled = distance * reciprocalScale;
    const float g = scaled * scaled * view.pixelAreaFactor;
    const float wanted[2] = {g * mesh->mipConstantUV0, g * mesh->mipConstantUV1};
    const bool forced = forceKey < limitKey;
    constexpr auto relaxed = std::memory_order_relaxed;
    // The forced bit is masked out because a forced request of this frame may still be merged
    // into. Any other flag bit starts the request afresh.
    if (list->streamingStamp.load(relaxed) != frame.frameNumber || (list->streamingFlags.load(relaxed) & ~kForced) != 0)
    {
        list->wantedSizes[0].store(wanted[0], relaxed);
        list->wantedSizes[1].store(wanted[1], relaxed);
        list->streamingFlags.store(forced ? kForced : 0u, relaxed);
        list->streamingStamp.store(frame.frameNumber, relaxed);
        (void)frame.AddStreamingRequest(*list); // without room the list is asked for next frame
        return;
    }
    for (u32 i = 0; i < 2; ++i)
        if (wanted[i] < list->wantedSizes[i].load(relaxed))
            list->wantedSizes[i].store(wanted[i], relaxed);
    if (forced)
        list->streamingFlags.fetch_or(kForced, relaxed);
}

// A `to` with bit 0 clear removes the override. The level lists do not change here; the flag set
// at the end records that they are out of date until RebuildMaterials.
void MeshInstance::SetMaterialOverride(u32 from, u32 to)
{
    u32 lo = 0;
    u32 hi = m_overrides.Count();
    while (lo < hi)
    {
        const u32 mid = (lo + hi) / 2;
        if ((m_overrides[mid].from >> 4) < (from >> 4))
            lo = mid + 1;
        else
            hi = mid;
    }
    const bool present = lo < m_overrides.Count() && (m_overrides[lo].from >> 4) == (from >> 4);
    // A missing entry reads as no handle, so removing an override that does not exist changes no
    // reference.
    const u32 old = present ? m_overrides[lo].to : kNoHandle;
    if (!SameHandle(old, to))
    {
        Rs_InstanceMgr* instances = Rs_InstanceMgr::Get();
        if (instances)
        {
            ScopedLock hold(instances->GetLock());
            if (old & 1u)
                (void)instances->AddRefRows(&old, 1, -1);
            if (to & 1u)
                (void)instances->AddRefRows(&to, 1, 1);
        }
        // A replacement on a mesh already drawn is loaded at once with its diffuse texture, so the
        // mesh does not drop out of the frames while its new material loads.
        if ((to & 1u) && m_drawnLevel >= 0)
            if (const Material* replacement = Material::Resolve(to))
                replacement->EnsureDiffuseLoaded();
        if (to & 1u)
        {
            // Inserting at lo keeps the array sorted by row, which the binary searches here and in
            // MaterialList::Remap depend on.
            if (present)
                m_overrides[lo].to = to;
            else
                (void)m_overrides.InsertAt(lo, MaterialList::Override{from, to});
        }
        else if (present)
            m_overrides.RemoveAt(lo);
    }
    flags |= kOverridesChanged;
}

// Pairs apply in order, so the last one for a row wins, and the lists are rebuilt once for the
// whole batch.
void MeshInstance::SetMaterialOverrides(const MaterialList::Override* pairs, u32 count)
{
    for (u32 i = 0; i < count; ++i)
        SetMaterialOverride(pairs[i].from, pairs[i].to);
    RebuildMaterials();
}

void MeshInstance::RebuildMaterials()
{
    if (m_resolved)
    {
        const s32 level = RebuildLevelLists(m_requestedLevel);
        SelectMaterialList(level, m_requestedList);
        // The requested list is switched at once, while the drawn list waits for SetDrawnLOD,
        // which this flag forces through.
        flags |= kListsChanged;
    }
    flags &= ~kOverridesChanged;
}

// Hands out the number above the highest one in use, so holes left by released numbers are not
// filled: base 4 with mask 101 gives 7. Mask 0 is handled first because __builtin_clz(0) is
// undefined.
s32 MeshInstance::AcquireModifierSlot()
{
    if (m_modifierMask == 0)
    {
        m_modifierBase = 0;
        m_modifierMask = 1;
        return 0;
    }
    const s32 bit = 32 - __builtin_clz(m_modifierMask);
    if (bit > 31)
        return -1; // all 32 numbers in use
    m_modifierMask |= 1u << bit;
    return m_modifierBase + bit;
}

// Numbers outside the 32-wide window are ignored. When the lowest number goes, the window slides
// up: base 0 with mask 1101 becomes base 2 with mask 11, so numbers 2 and 3 keep their meaning. An
// empty mask returns before __builtin_ctz, which is undefined for 0.
void MeshInstance::ReleaseModifierSlot(s32 id)
{
    const s32 bit = id - m_modifierBase;
    if (bit < 0 || bit > 31)
        return;
    m_modifierMask &= ~(1u << bit);
    if (m_modifierMask == 0 || (m_modifierMask & 1u))
        return;
    const s32 shift = __builtin_ctz(m_modifierMask);
    m_modifierMask >>= shift;
    m_modifierBase += shift;
}
