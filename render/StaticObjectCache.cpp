/*
 * Turns packed placement records into lists of mesh and foliage instances and runs those lists
 * through each frame. Create acquires the placement set and the batched file it names; BuildStep
 * works through the records in timed slices, where BuildChunk fills one list and InitInstance
 * decides which records become instances. The records are let go after the last chunk, because the
 * lists hold copies of what they need. UpdateForFrame gathers the visible work, and ReleaseHidden
 * follows once the frame is drawn. The two sources are shared by all objects and must be set
 * before Create.
 */
#include "render/StaticObjectCache.h"

#include "core/Memory.h"
#include "core/Timer.h"
#include "platform/PlatformTime.h"
#include "render/BatchedMeshFile.h"
#include "render/BatchedSet.h"
#include "render/MeshSet.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/SceneView.h"
#include "resources/Clumps.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <new>
#include <type_traits>

namespace
{
StaticObjectCache::PlacementSource s_source;
StaticObjectCache::BatchedSource s_batchedSource;
std::atomic<s32> s_liveObjects{0};

template <class T>
T ReadAt(const u8* bytes, u32 offset)
{
    // Records are packed bytes with no promised alignment, so the value is copied out instead of
    // read through a cast pointer.
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

SceneStaticObject* MakeStaticObject(u32 placement, const u32 id[2], const vec3& position, s32 category)
{
    return StaticObjectCache::Create(id, position, placement, category);
}

void Grow(Box3& box, const Box3& by)
{
    box.min = vec3(std::min(box.min.x, by.min.x), std::min(box.min.y, by.min.y), std::min(box.min.z, by.min.z));
    box.max = vec3(std::max(box.max.x, by.max.x), std::max(box.max.y, by.max.y), std::max(box.max.z, by.max.z));
}

// Inside out on purpose: growing it by a first box gives exactly that box (min(FLT_MAX, 5) is 5,
// max(-FLT_MAX, 5) is 5), and growing another box by it changes nothing.
constexpr Box3 kEmptyBox{vec3(FLT_MAX, FLT_MAX, FLT_MAX), vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX)};

template <class Element>
void DestroyList(StaticInstanceList<Element>* list)
{
    if (!list)
        return;
    // Only the first count slots hold live elements; the buffer was sized for the whole chunk, and
    // slots left over by rejected records are raw memory.
    for (u32 i = 0; i < list->count; ++i)
        list->instances[i].~Element();
    Memory::Free(list->instances);
    Memory::Free(list->states);
    Memory::Free(list->order);
    list->~StaticInstanceList<Element>();
    Memory::Free(list);
}
} // namespace

StaticMeshPlacement StaticMeshPlacement::Read(const u8* record)
{
    StaticMeshPlacement p;
    p.offset = vec3(ReadAt<float>(record, 0), ReadAt<float>(record, 4), ReadAt<float>(record, 8));
    p.rotation = quat(ReadAt<float>(record, 12), ReadAt<float>(record, 16), ReadAt<float>(record, 20),
                      ReadAt<float>(record, 24));
    p.scale = ReadAt<float>(record, 28);
    p.value = ReadAt<u32>(record, 32);
    p.flags = ReadAt<u32>(record, 36);
    p.meshSet = ReadAt<u32>(record, 40);
    p.extra = ReadAt<u32>(record, 44);
    return p;
}

StaticFoliagePlacement StaticFoliagePlacement::Read(const u8* record)
{
    StaticFoliagePlacement p;
    p.mesh = StaticMeshPlacement::Read(record);
    // The floats start at 48 + 12 = 60, and 14 of them take 56 bytes, which ends exactly at the
    // 116 of kSize.
    const u8* in = record + StaticMeshPlacement::kSize + kParamsHeader;
    float f[14];
    std::memcpy(f, in, sizeof(f));
    FoliageInstance::SimParams& s = p.params;
    s.WindResponseMag = f[0];
    s.BranchWindResponseMag = f[1];
    s.WindResponseFreq = vec2(f[2], f[3]);
    s.BranchFlutter = f[4];
    s.LeafFlutter = f[5];
    s.BranchFreq = f[6];
    s.LeafFreq = f[7];
    s.BranchBendRange = vec2(f[8], f[9]);
    s.LeafBendRange = vec2(f[10], f[11]);
    s.BranchWavelength = f[12];
    s.LeafWavelength = f[13];
    return p;
}

void StaticObjectCache::SetPlacementSource(const PlacementSource& source)
{
    // Objects release through whatever source is set at that moment, so a source has to stay in
    // place while any object still holds something acquired from it.
    s_source = source;
}

void StaticObjectCache::SetBatchedSource(const BatchedSource& source)
{
    s_batchedSource = source;
}

void StaticObjectCache::RegisterFactory()
{
    SceneGraph::SetStaticObjectFactory(&MakeStaticObject);
}

StaticObjectCache* StaticObjectCache::Create(const u32 id[2], const vec3& position, u32 placement, s32 category)
{
    void* block = Memory::Alloc(sizeof(StaticObjectCache), MemoryTag::SceneGraph);
    auto* object = new (block) StaticObjectCache;
    s_liveObjects.fetch_add(1);
    object->id[0] = id[0];
    object->id[1] = id[1];
    object->position = position;
    object->category = category;
    // An object without placements never gets past the first test in BuildStep, so it keeps these
    // unlimited bounds for life.
    object->m_bounds = Box3(vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX), vec3(FLT_MAX, FLT_MAX, FLT_MAX));
    object->m_placementHandle = placement;
    if (s_source.acquire && (placement & 1u))
        object->m_placements = s_source.acquire(placement);
    object->SetClump(ClumpRef::Create(placement));
    // Read now, because the placement set is released at the end of the build, while the batched
    // set may be made later.
    const u32 batched = object->m_placements ? object->m_placements->batchedMeshes : MeshInstance::kNoHandle;
    if (s_batchedSource.acquire && (batched & 1u))
        if ((object->m_batchedFile = s_batchedSource.acquire(batched)) != nullptr)
            object->m_secondHandle = batched;
    return object;
}

s32 StaticObjectCache::LiveCount()
{
    return s_liveObjects.load();
}

StaticObjectCache::~StaticObjectCache()
{
    s_liveObjects.fetch_sub(1);
    for (StaticMeshList* list : m_meshLists)
        DestroyList(list);
    for (StaticFoliageList* list : m_foliageLists)
        DestroyList(list);
    m_meshLists.Free();
    m_foliageLists.Free();
    // The set was given a pointer to the data in Init, so it is destroyed before the data; the
    // file they were made from is let go after both.
    if (m_batched)
    {
        m_batched->~BatchedSet();
        Memory::Free(m_batched);
    }
    if (m_batchedData)
    {
        BatchedMeshFile::ReleaseMaterials(*m_batchedData);
        m_batchedData->~BatchedMeshData();
        Memory::Free(m_batchedData);
    }
    if (m_batchedFile && s_batchedSource.release)
        s_batchedSource.release(m_secondHandle);
    ReleasePlacements();
    SetClump(nullptr);
}

void StaticObjectCache::SetClump(ClumpRef* clump)
{
    if (clump == m_clump)
        return;
    if (clump)
        (void)clump->AddRef(1);
    if (m_clump)
        m_clump->Destroy(); // drops the reference taken here
    m_clump = clump;
}

void StaticObjectCache::AddRef()
{
    m_refs.fetch_add(1);
}

void StaticObjectCache::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last holder. No
    // member may be touched after the block is freed.
    if (m_refs.fetch_sub(1) == 1)
    {
        this->~StaticObjectCache();
        Memory::Free(this);
    }
}

void StaticObjectCache::ReleasePlacements()
{
    if (m_placements && s_source.release)
        s_source.release(m_placementHandle);
    // Cleared so that a second call, from the destructor after a finished build, releases nothing
    // twice.
    m_placements = nullptr;
}

void StaticObjectCache::MakeBatchedSet()
{
    if (!m_batchedData)
    {
        void* block = Memory::AllocAligned(sizeof(BatchedMeshData), 16, MemoryTag::SceneGraph);
        if (!block)
            return;
        m_batchedData = new (block) BatchedMeshData;
    }
    BatchedMeshFile::ReleaseMaterials(*m_batchedData); // a bind whose set could not be made
    if (!m_batchedFile->Bind(*m_batchedData, m_batchedRefused))
        return; // asked again next frame while its meshes load
    void* block = Memory::AllocAligned(sizeof(BatchedSet), 16, MemoryTag::SceneGraph);
    if (!block)
        return;
    m_batched = new (block) BatchedSet;
    if (!m_batched->Init(m_batchedData, position))
        m_batchedRefused = true; // the set stays empty and draws nothing
}

void StaticObjectCache::UpdateForFrame(SceneFrame& frame, const SceneView& view)
{
    if (m_batchedFile && !m_batched && !m_batchedRefused)
        MakeBatchedSet();
    if (m_batched)
        m_batched->Gather(frame, view.eye, view.worldPlanes);
    // There is no test for a finished build: chunks completed so far are drawn while later slices
    // are still adding lists.
    for (StaticMeshList* list : m_meshLists)
        if (list)
        {
            list->Update(frame, view);
            list->Complete(frame);
        }
    for (StaticFoliageList* list : m_foliageLists)
        if (list)
        {
            list->Update(frame, view);
            list->Complete(frame);
        }
}

void StaticObjectCache::ReleaseHidden(SceneFrame& frame)
{
    if (m_batched)
        m_batched->RegisterResidency(frame);
    for (StaticMeshList* list : m_meshLists)
        if (list)
            list->ReleaseHidden(frame);
    for (StaticFoliageList* list : m_foliageLists)
        if (list)
            list->ReleaseHidden(frame);
}

bool StaticObjectCache::BuildStep()
{
    if (!m_placements || m_built)
        return true;
    // Only the first slice starts from nothing. Later ones keep the bounds gathered so far, so
    // GetBounds covers just the finished chunks until the build ends.
    if (!m_inProgress)
    {
        m_bounds = kEmptyBox;
        m_resumeType = m_resumeMesh = m_resumeFoliage = 0;
    }
    const u64 start = Platform::ReadTimeStampCounter();
    bool builtOne = false;
    // Before each chunk but the first of the slice: past the budget, stop and remember the place.
    auto outOfTime = [&]()
    {
        // The clock is read only between chunks, so a slice can run over the 1/30 s by up to the
        // length of one chunk.
        if (builtOne && double(Platform::ReadTimeStampCounter() - start) * Timer::SecondsPerTick > kStepSeconds)
        {
            m_inProgress = true;
            return true;
        }
        builtOne = true;
        return false;
    };
    // The loop takes up the saved type. With 250 meshes the chunks are 107, 107 and 36; stopped
    // after two, the next slice goes on at record 214. Stopped among the foliage, m_resumeMesh
    // already equals the mesh count and the mesh loop is passed over.
    for (; m_resumeType < StaticPlacementSet::kVisualTypes; ++m_resumeType)
    {
        const StaticPlacementSet::Records& meshes = m_placements->mesh[m_resumeType];
        while (m_resumeMesh < meshes.count)
        {
            if (outOfTime())
                return false;
            BuildChunk<MeshInstance, StaticMeshPlacement>(m_resumeType, meshes, m_resumeMesh, kMeshChunk, m_meshLists);
        }
        const StaticPlacementSet::Records& foliage = m_placements->foliage[m_resumeType];
        while (m_resumeFoliage < foliage.count)
        {
            if (outOfTime())
                return false;
            BuildChunk<PlacedFoliageInstance, StaticFoliagePlacement>(m_resumeType, foliage, m_resumeFoliage,
                                                                      kFoliageChunk, m_foliageLists);
        }
        // Both positions belong to one type; carried over, they would skip the next type's first
        // records.
        m_resumeMesh = m_resumeFoliage = 0;
    }
    m_resumeType = 0;
    m_inProgress = false;
    ReleasePlacements();
    m_built = true;
    return true;
}

template <class Element, class Placement>
void StaticObjectCache::BuildChunk(u32 type, const StaticPlacementSet::Records& records, u32& next, u32 chunk,
                                   Array<StaticInstanceList<Element>*>& lists)
{
    // Never more than 107 with the chunk sizes BuildStep passes, which the u8 indices in order can
    // hold.
    const u32 take = std::min(records.count - next, chunk);
    auto* elements = static_cast<Element*>(Memory::Alloc(sizeof(Element) * take, MemoryTag::SceneGraph));
    auto* states =
        static_cast<MeshInstanceState*>(Memory::Alloc(sizeof(MeshInstanceState) * take, MemoryTag::SceneGraph));
    Box3 bounds = kEmptyBox;
    u32 accepted = 0;
    for (u32 i = 0; i < take; ++i)
    {
        const Placement placement = Placement::Read(records.bytes + size_t(next + i) * Placement::kSize);
        // Built in the slot after the last accepted one, so the live elements stay dense: if the
        // second of three records is rejected, records 0 and 2 end up in slots 0 and 1.
        Element* element = new (&elements[accepted]) Element;
        MeshInstanceState* state = new (&states[accepted]) MeshInstanceState;
        bool ok;
        if constexpr (std::is_same_v<Placement, StaticFoliagePlacement>)
        {
            ok = InitInstance(*element, *state, placement.mesh, type);
            if (ok)
                element->params = placement.params;
        }
        else
            ok = InitInstance(*element, *state, placement, type);
        if (!ok)
        {
            // accepted has not moved, so the next record is constructed over this slot and the
            // element has to be destroyed first.
            element->~Element();
            continue;
        }
        Grow(bounds, element->worldBox);
        ++accepted;
    }
    next += take;

    void* block = Memory::Alloc(sizeof(StaticInstanceList<Element>), MemoryTag::SceneGraph);
    auto* list = new (block) StaticInstanceList<Element>;
    // If no record was accepted the list is still added, with count 0 and inside-out bounds.
    // Growing m_bounds by those changes nothing.
    list->bounds = bounds;
    const float m = StaticInstanceList<Element>::kWideMargin;
    list->wideBounds = Box3(bounds.min - vec3(m, m, m), bounds.max + vec3(m, m, m));
    list->visualType = u8(type);
    list->count = accepted;
    list->instances = elements;
    list->states = states;
    list->order = static_cast<u8*>(Memory::AllocZeroed(accepted + 16, MemoryTag::SceneGraph));
    for (u32 i = 0; i < accepted; ++i)
        list->order[i] = u8(i);
    lists.Add(list);
    Grow(m_bounds, bounds);
}

bool StaticObjectCache::InitInstance(MeshInstance& instance, MeshInstanceState& state,
                                     const StaticMeshPlacement& placement, u32 type) const
{
    // Written as a negated comparison so that NaN is refused along with zero, tiny and negative
    // scales; the division below relies on it.
    if (!(placement.scale > kMinScale))
        return false;
    state.value = placement.value;
    instance.opacity = 0.0f; // appears over its first updates
    instance.uniformScale = placement.scale;
    instance.reciprocalScale = 1.0f / placement.scale;
    if (placement.scale == 1.0f)
        instance.flags |= MeshInstance::kUnitScale;
    else
        instance.flags &= ~u32(MeshInstance::kUnitScale);
    if (placement.flags & StaticMeshPlacement::kCastsShadows)
        instance.flags |= MeshInstance::kShadowCaster;
    else
        instance.flags &= ~u32(MeshInstance::kShadowCaster);
    instance.SetMesh(placement.meshSet);
    instance.visualType = u8(type);
    if (placement.flags & StaticMeshPlacement::kOptional)
        instance.flags |= MeshInstance::kOptional;
    else
        instance.flags &= ~u32(MeshInstance::kOptional);
    // Checked only after the fields above are filled, so a refused instance is half set up and the
    // caller must discard it.
    const MeshSet* set = instance.GetMeshSet();
    if (!set || set->LevelCount() == 0 || !set->LevelMesh(0).IsValid())
        return false;
    mat4 world = quat::ToMatrix(placement.rotation);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            world.m[r][c] *= placement.scale;
    const vec3 at = position + placement.offset;
    world.m[3][0] = at.x;
    world.m[3][1] = at.y;
    world.m[3][2] = at.z;
    instance.worldMatrix = world;
    // BuildChunk reads worldBox as soon as this returns, so the bounds have to be current for the
    // matrix just stored.
    instance.UpdateBounds();
    return true;
}
