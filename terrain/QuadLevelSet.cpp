/*
 * Runs a stack of quad levels whose cell width doubles with the level number, and owns what they
 * share: index lists, spare patch buffers and a hash table of patch LODs. Setup chooses the levels
 * and builds the lists. Each frame, Update moves the levels around the viewer and Gather then
 * collects their tiles, passing down each window so that the next coarser level can leave that
 * area out. Patch buffers go out through AcquireTileData, which also writes the LOD table, and
 * come back through RecycleTileData.
 */
#include "terrain/QuadLevelSet.h"

#include "core/Frustum.h"
#include "core/MathUtil.h"
#include "core/Matrix.h"
#include "core/Memory.h"
#include "render/RenderDevice.h"
#include "render/SceneFrame.h"
#include "render/records/IndexBuffer.h"
#include "terrain/QuadLevel.h"
#include "terrain/QuadLevelDynamic.h"
#include "terrain/QuadLevelStatic.h"
#include "terrain/QuadPatchBuffer.h"

namespace
{
IndexBufferDesc* MakeTerrainIndexBuffer(RenderDevice& device, const u16* indices, u32 count)
{
    IndexBufferDescription description;
    description.defaultPool = 0;
    description.is32 = 0;
    description.count = count;
    description.primitiveType = 2;
    description.data = indices;
    IndexBufferDesc* desc = device.CreateIndexBuffer(MemoryTag::Mesh, description);
    if (desc && !desc->HasDeviceBuffer())
        device.DestroyIndexBuffer(desc);
    return desc;
}
} // namespace

// Entries run from front, the newest, towards higher indices with wrap-around. On false the ring
// is unchanged and the buffer still belongs to the caller.
bool QuadLevelSet::Pool::PushFront(QuadPatchBuffer* buffer)
{
    if (count == capacity)
    {
        const u32 grown = capacity ? capacity * 2 : 32;
        auto** fresh = static_cast<QuadPatchBuffer**>(
            Memory::AllocAligned(sizeof(QuadPatchBuffer*) * grown, 16, MemoryTag::Terrain));
        if (fresh == nullptr)
            return false;
        // Oldest last: entry k of the new ring is the k-th newest.
        for (u32 k = 0; k < count; ++k)
            fresh[k] = slots[(front + k) % capacity];
        Memory::SafeFree(slots);
        slots = fresh;
        capacity = grown;
        front = 0;
    }
    // The first push into a fresh ring of 32 lands in slot 31, the next in slot 30. Adding
    // capacity first keeps the unsigned subtraction from going below zero.
    front = (front + capacity - 1) % capacity;
    slots[front] = buffer;
    ++count;
    return true;
}

QuadPatchBuffer* QuadLevelSet::Pool::PopBack()
{
    if (count == 0)
        return nullptr;
    --count;
    // With front at 30 and two entries, count is now 1 and this is slot 31, the first one pushed.
    return slots[(front + count) % capacity];
}

QuadLevel* QuadLevelSet::MakeLevel(bool dynamic)
{
    if (dynamic)
        return new QuadLevelDynamic();
    return new QuadLevelStatic();
}

QuadLevelSet::QuadLevelSet(LevelFactory factory) : m_factory(factory) {}

QuadLevelSet::~QuadLevelSet() { Release(); }


bool QuadLevelSet::Setup(s32 size, float heightScale, float thirdValue, float originX, float originZ)
{
    m_heightScale = heightScale;
    m_thirdValue = thirdValue;
    m_origin[0] = originX;
    m_origin[1] = originZ;
    m_size = size;
    m_centre[0] = m_centre[1] = kNoCentre;

    // d is the cell size of the current level number, 2^(level + 7). It is 64 bits wide so that
    // doubling cannot overflow for a large size.
    s64 d = 512;
    s32 level = 2;
    while (d < size)
    {
        d *= 2;
        ++level;
    }
    m_firstLevel = level;
    // Only an exact match gives a dynamic level: 2048 gets one at level 4, while 1500 starts with
    // a static level 4 of 2048 units. A size above 4096 reaches the bound and gets no levels.
    if (d == size && level < kLevelBound)
    {
        if (QuadLevel* dynamic = m_factory ? m_factory(true) : nullptr)
        {
            m_levels.Add(dynamic);
            dynamic->Initialize(this, level, level, 7);
        }
        ++level;
    }
    // b and c add up to level + 7, as in the dynamic level, so each step doubles the cell. Gather
    // relies on that factor of two.
    for (; level < kLevelBound; ++level)
        if (QuadLevel* fixed = m_factory ? m_factory(false) : nullptr)
        {
            m_levels.Add(fixed);
            fixed->Initialize(this, level, level + 1, 6);
        }

    RenderDevice& device = RenderDevice::Get();
    u16* scratch = static_cast<u16*>(Memory::AllocAligned(kPatchFullIndexCount * sizeof(u16), 16, MemoryTag::Terrain));
    if (!device.HasManager() || scratch == nullptr)
    {
        Memory::SafeFree(scratch);
        return false;
    }
    BuildFullPatchIndices(scratch);
    m_sharedIndices = MakeTerrainIndexBuffer(device, scratch, kPatchFullIndexCount);
    bool made = m_sharedIndices != nullptr;
    for (u32 lod = 0; lod < kPatchLodCount && made; ++lod)
    {
        const s32 cells = s32(kPatchMaxCells >> lod);
        for (u8 mask : kPatchEdgeFlagOrder)
        {
            u16* cursor = scratch;
            BuildPatchIndices(cursor, 0, 0, cells, cells + 1, mask);
            m_stitched[lod][mask] = MakeTerrainIndexBuffer(device, scratch, u32(cursor - scratch));
            made = made && m_stitched[lod][mask] != nullptr;
        }
    }
    Memory::Free(scratch);
    if (!made)
        return false;

    // Until the table is filled here, lookups return their fallback and writes do nothing.
    m_kindSlots.Resize(kKindSlots, true);
    for (u32 i = 0; i < kKindSlots; ++i)
        m_kindSlots[i] = -1;

    // The levels are filled again only where a reset loses their buffers; a layer that keeps
    // them through a resize does not rebuild them.
    if (device.HasManager() && device.ResetLosesBuffers())
    {
        device.AddResetCallback(nullptr, &QuadLevelSet::OnDeviceReset, this);
        m_callbackRegistered = true;
    }
    return true;
}

void QuadLevelSet::Update(const SceneFrame& frame)
{
    if (frame.terrainUpdateLock == 0)
    {
        if (!m_hold)
            m_viewerPosition = frame.cullView.eye;
        const s32 cell[2] = {RoundToInt(m_viewerPosition.x - m_origin[0]), RoundToInt(m_viewerPosition.z - m_origin[1])};
        if (!m_hold)
        {
            m_centre[0] = cell[0];
            m_centre[1] = cell[1];
        }
        if (m_levels.Count() != 0 && m_levels[0]->NeedsUpdate(m_centre))
        {
            // The first pass prepares, and stops at the first level that is not ready, so coarser
            // levels wait for finer ones. The second commits all levels in one frame, which keeps
            // each hole in step with the finer window.
            bool ready = true;
            for (u32 i = 0; i < m_levels.Count() && ready; ++i)
                ready = m_levels[i]->Update(m_centre, false);
            if (ready)
                for (u32 i = 0; i < m_levels.Count(); ++i)
                    (void)m_levels[i]->Update(m_centre, true);
        }
    }

    ++m_frameCount;
    m_tilesBuiltThisFrame = 0;
    if (m_frameCount >= kTrimPeriod)
    {
        m_frameCount = 0;
        // One pool is visited per period, so a full round takes 6 x 300 = 1800 frames. Pool n
        // keeps n + 1 spares: one at LOD 0, six at LOD 5, where a patch has the fewest cells.
        m_trimIndex = (m_trimIndex + 1) % s32(kPoolCount);
        Pool& pool = m_pools[m_trimIndex];
        while (pool.count > u32(m_trimIndex) + 1)
            QuadPatchBuffer::Destroy(pool.PopBack());
    }
}

void QuadLevelSet::Gather(SceneFrame& frame)
{
    mat4 clipToWorld;
    if (!mat4::Invert(frame.cullView.matrices[SceneView::kWorldToProject], clipToWorld))
        clipToWorld = mat4::Identity();
    const Frustum frustum = Frustum::FromMatrix(clipToWorld);
    // The first level gets an empty rectangle. For the others, halving turns finer cell numbers
    // into their own: a window from 4 to 8 becomes 2 to 4.
    s32 hole[4] = {0, 0, 0, 0};
    for (u32 i = 0; i < m_levels.Count(); ++i)
    {
        if (i > 0)
        {
            const s32* window = m_levels[i - 1]->GetValidRect();
            for (u32 k = 0; k < 4; ++k)
                hole[k] = window[k] >> 1;
        }
        m_levels[i]->AddSnapshots(&frame, m_viewerPosition, hole, frustum, frame.arena);
    }
}

QuadPatchBuffer* QuadLevelSet::AcquireTileData(QuadPatchBuffer*& held, s32 lod, s32 x, s32 z)
{
    if (held && held->lod == lod)
    {
        QuadPatchBuffer* same = held;
        held = nullptr;
        return same;
    }
    // The table takes the new LOD before a buffer is found, so it holds that LOD even when null is
    // returned.
    SetPatchLod(x, z, lod);
    if (held)
    {
        RecycleTileData(held);
        held = nullptr;
    }
    if (QuadPatchBuffer* spare = m_pools[lod].PopBack())
        return spare;
    return QuadPatchBuffer::Create(lod);
}

void QuadLevelSet::RecycleTileData(QuadPatchBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    if (!m_pools[buffer->lod].PushFront(buffer))
        QuadPatchBuffer::Destroy(buffer); // no room to keep it spare
}

s32 QuadLevelSet::FindPatchLod(s32 x, s32 z, s32 fallback) const
{
    if (m_kindSlots.Count() == 0)
        return fallback;
    // Patches can share a slot: x 1, z 5 and x 3, z 5 both hash to 1029, so both coordinates are
    // compared along the chain.
    for (s32 e = m_kindSlots[KindSlot(x, z)]; e >= 0; e = m_kindEntries[u32(e)].next)
        if (m_kindEntries[u32(e)].x == x && m_kindEntries[u32(e)].z == z)
            return m_kindEntries[u32(e)].kind;
    return fallback;
}

void QuadLevelSet::SetPatchLod(s32 x, s32 z, s32 lod)
{
    if (m_kindSlots.Count() == 0)
        return;
    s32& head = m_kindSlots[KindSlot(x, z)];
    for (s32 e = head; e >= 0; e = m_kindEntries[u32(e)].next)
        if (m_kindEntries[u32(e)].x == x && m_kindEntries[u32(e)].z == z)
        {
            m_kindEntries[u32(e)].kind = lod;
            return;
        }
    // Removed entries are reused before the array grows. Chains hold indices because growing may
    // move the entries; head refers to the other array and stays valid.
    s32 entry = m_kindFree;
    if (entry >= 0)
        m_kindFree = m_kindEntries[u32(entry)].next;
    else
    {
        entry = s32(m_kindEntries.Count());
        m_kindEntries.Add(KindEntry{});
    }
    m_kindEntries[u32(entry)] = KindEntry{x, z, lod, head};
    head = entry;
}

void QuadLevelSet::RemovePatchLod(s32 x, s32 z)
{
    if (m_kindSlots.Count() == 0)
        return;
    // link addresses the index that leads to the current entry, either the slot's head or the
    // previous entry's next, so one assignment unlinks both cases. That must happen before the
    // entry's own next is rewritten for the free list.
    for (s32* link = &m_kindSlots[KindSlot(x, z)]; *link >= 0; link = &m_kindEntries[u32(*link)].next)
    {
        KindEntry& entry = m_kindEntries[u32(*link)];
        if (entry.x == x && entry.z == z)
        {
            const s32 removed = *link;
            *link = entry.next;
            entry.next = m_kindFree;
            m_kindFree = removed;
            return;
        }
    }
}

void QuadLevelSet::OnDeviceReset(void* set)
{
    QuadLevelSet* self = static_cast<QuadLevelSet*>(set);
    for (u32 i = 0; i < self->m_levels.Count(); ++i)
        self->m_levels[i]->Invalidate();
}

void QuadLevelSet::Release()
{
    for (u32 i = 0; i < m_levels.Count(); ++i)
    {
        // Levels go first: a static level hands its clumps to the source from its destructor, so a
        // source that is still set must be alive here. Any buffer recycled meanwhile is drained
        // with the pools below. A custom factory must allocate its levels with new.
        delete m_levels[i];
        m_levels[i] = nullptr;
    }
    RenderDevice& device = RenderDevice::Get();
    device.DestroyIndexBuffer(m_sharedIndices);
    for (auto& row : m_stitched)
        for (IndexBufferDesc*& list : row)
            device.DestroyIndexBuffer(list);
    for (Pool& pool : m_pools)
    {
        while (pool.count != 0)
            QuadPatchBuffer::Destroy(pool.PopBack());
        Memory::SafeFree(pool.slots);
        pool = Pool();
    }
    // The list keeps the other users' order (moving the last entry into the hole would not).
    if (m_callbackRegistered)
        RenderDevice::Get().RemoveResetCallback(this, nullptr, &QuadLevelSet::OnDeviceReset);
    m_callbackRegistered = false;
    m_levels.Free();
    m_kindSlots.Free();
    m_kindEntries.Free();
    m_kindFree = -1;
}
