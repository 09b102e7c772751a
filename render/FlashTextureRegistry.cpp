/*
 * Shares a few render targets among the registered movie screens and passes their recorded
 * drawings to the renderer. Register adds an entry without a slot; UpdateSlots then tests
 * visibility, takes slots back, hands free ones out and records the movies. The recordings leave
 * through GetSlot followed by ReleaseSnapshots, or through TakeRecordings, which gives the
 * references away. The lock covers the recordings and names, not the entry list or the slot
 * assignments.
 */
#include "render/FlashTextureRegistry.h"

#include "core/Frustum.h"
#include "core/Memory.h"
#include "render/CoRenderMesh.h"
#include "render/RenderDevice.h"
#include "render/RenderSnapshot.h"
#include "render/SceneFrame.h"
#include "render/SceneDrawContext.h"
#include "render/SceneGraph.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/Texture.h"
#include "resources/RsBuiltinTypes.h"

#include <new>

namespace
{
// Empty until SetMovieHooks runs; without a record hook UpdateSlots still assigns slots but
// records nothing.
FlashTextureRegistry::MovieHooks s_movieHooks;

const char kUnnamedMovie[] = "<Unnamed flash movie>";
} // namespace

// The first registry gets generation 1, so 0 matches no registry at the start.
std::atomic<u32> FlashTextureRegistry::s_generation{0};

void FlashTextureRegistry::SetMovieHooks(const MovieHooks& hooks)
{
    s_movieHooks = hooks;
}

FlashTextureRegistry::FlashTextureRegistry(u32 format)
    : m_generation(s_generation.fetch_add(1, std::memory_order_acq_rel) + 1)
{
    RenderDevice& device = RenderDevice::Get();
    for (FlashTextureSlot& slot : m_slots)
    {
        // Without a device manager the slot has neither texture nor handle; GetSlot then answers
        // false for it and TakeRecordings releases its recording.
        slot.texture =
            device.HasManager() ? device.CreateTexture(format, kSlotSize, kSlotSize, 1, kTEXFLAG_RenderTarget) : nullptr;
        if (slot.texture)
            slot.handle = RsRef<Texture>(
                RsHandle(RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Texture), slot.texture)));
    }
}

// Entries that hold a slot have their mesh called here, so those meshes must still exist.
FlashTextureRegistry::~FlashTextureRegistry()
{
    // The slots first, so that no mesh keeps a modifier of this registry.
    for (FlashTextureEntry* entry : m_entries)
        FreeSlot(*entry);
    for (FlashTextureEntry* entry : m_entries)
        DestroyEntry(entry);
    m_entries.Free();
    ReleaseSnapshots();
    RenderDevice& device = RenderDevice::Get();
    SceneGraph* graph = SceneGraph::Get();
    for (FlashTextureSlot& slot : m_slots)
    {
        RuntimeRows::Detach(slot.handle.GetWord());
        // The draw context drops the texture before it is released, so that it keeps no pointer to
        // a dead one.
        if (graph && slot.texture)
            graph->GetContext().Forget(slot.texture);
        if (device.HasManager() && slot.texture)
            device.ReleaseTexture(slot.texture, true);
        slot.texture = nullptr;
    }
}

// Searches for the first entry not below the mesh. With addresses 10, 20 and 30, looking for 25
// ends at index 2, which holds 30, so the answer is -1.
s32 FlashTextureRegistry::Find(const CoRenderMesh* mesh) const
{
    u32 lo = 0;
    u32 hi = m_entries.Count();
    while (lo < hi)
    {
        const u32 mid = (lo + hi) / 2;
        if (m_entries[mid]->mesh < mesh)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < m_entries.Count() && m_entries[lo]->mesh == mesh ? s32(lo) : -1;
}

bool FlashTextureRegistry::Register(CoRenderMesh* mesh, DUIMovieInstance* movieView, RsRef<Material> material,
                                    TextureAttributeModifier* modifier)
{
    // Each failing return comes before the modifier is stored, so on false the caller still owns
    // it.
    if (!mesh || !modifier || Find(mesh) >= 0)
        return false;
    void* block = Memory::Alloc(sizeof(FlashTextureEntry), MemoryTag::Graphics);
    if (!block)
        return false;
    FlashTextureEntry* entry = new (block) FlashTextureEntry();
    entry->mesh = mesh;
    entry->movieView = movieView;
    entry->modifier = modifier;
    Array<AttributeModifier*> modifiers(MemoryTag::SceneGraph);
    modifiers.Add(modifier);
    entry->modifiers.Set(material, modifiers);
    u32 at = 0;
    // Inserting before the first higher address keeps the order that the binary search in Find
    // relies on.
    while (at < m_entries.Count() && m_entries[at]->mesh < mesh)
        ++at;
    m_entries.InsertAt(at, entry);
    return true;
}

void FlashTextureRegistry::Unregister(CoRenderMesh* mesh)
{
    const s32 index = Find(mesh);
    if (index < 0)
        return;
    FlashTextureEntry* entry = m_entries[u32(index)];
    // The mesh was given the entry's modifier table, so it must let go before the entry is
    // destroyed.
    FreeSlot(*entry);
    m_entries.RemoveAt(u32(index));
    DestroyEntry(entry);
}

// Does nothing for an entry without a slot. The slot's recording stays, since the render thread
// may still want it.
void FlashTextureRegistry::FreeSlot(FlashTextureEntry& entry)
{
    if (entry.slot < 0)
        return;
    m_slots[entry.slot].entry = nullptr;
    entry.slot = -1;
    entry.mesh->ClearMaterialModifiers();
}

void FlashTextureRegistry::DestroyEntry(FlashTextureEntry* entry)
{
    // The entry was built by placement new in a Memory block, so it is destroyed and freed in two
    // steps.
    entry->~FlashTextureEntry(); // the table deletes the modifier
    Memory::Free(entry);
}

// Slots of screens that left the view are freed before any are handed out, so they can be reused
// in the same frame: if the holder of slot 1 leaves, a waiting screen gets slot 1. A screen that
// stays in view keeps its slot, even when one with a lower address is waiting.
u32 FlashTextureRegistry::UpdateSlots(const SceneFrame& frame)
{
    bool wanted = false;
    for (FlashTextureEntry* entry : m_entries)
    {
        entry->visible = Frustum::TestBox3(entry->mesh->worldBox, frame.cullView.worldPlanes.planes);
        if (entry->visible)
            wanted |= entry->slot < 0;
        else
            FreeSlot(*entry);
    }
    if (wanted)
    {
        u32 free = 0;
        for (FlashTextureEntry* entry : m_entries)
        {
            if (!entry->visible || entry->slot >= 0)
                continue;
            // The search never steps back, because slots already passed are taken and none is
            // freed in this loop.
            while (free < kSlotCount && m_slots[free].entry)
                ++free;
            if (free == kSlotCount)
                break;
            FlashTextureSlot& slot = m_slots[free];
            slot.entry = entry;
            entry->slot = s32(free);
            // The handle goes into the modifier before the mesh receives the table, so the mesh is
            // given the right texture.
            entry->modifier->Value = slot.handle;
            entry->mesh->SetMaterialModifiers(entry->modifiers, (entry->mesh->flags & MeshInstance::kModifierMark) != 0);
        }
    }

    std::lock_guard guard(m_snapshotLock);
    u32 active = 0;
    for (FlashTextureSlot& slot : m_slots)
    {
        // A recording the render thread has not drawn yet gives way to this frame's.
        if (slot.snapshot)
            slot.snapshot->Release();
        slot.snapshot = nullptr;
        if (!slot.entry || !s_movieHooks.record)
            continue;
        slot.snapshot = s_movieHooks.record(slot.entry->movieView);
        // The name is fetched now so that GetSlot need not ask the movie for it later.
        const char* name = s_movieHooks.name ? s_movieHooks.name(slot.entry->movieView) : nullptr;
        slot.name.Assign(name && name[0] ? name : kUnnamedMovie);
        if (slot.snapshot)
            ++active;
    }
    // This stays the count of the last update; taking or releasing the recordings does not lower
    // it.
    m_activeCount.store(active, std::memory_order_release);
    return active;
}

// The snapshot and name are only lent: the next UpdateSlots, TakeRecordings or ReleaseSnapshots
// may end them. An index past the last recording gives nulls and false.
bool FlashTextureRegistry::GetSlot(u32 index, FlashRenderSnapshot*& snapshot, Texture*& texture,
                                   const char*& name) const
{
    std::lock_guard guard(m_snapshotLock);
    snapshot = nullptr;
    texture = nullptr;
    name = nullptr;
    // The slots held at the last UpdateSlots are those it recorded: the render thread reads no
    // entry, which the simulation may have unregistered since.
    for (const FlashTextureSlot& slot : m_slots)
    {
        // The index counts down only on slots with a recording: if slots 0 and 2 recorded, index 1
        // finds slot 2.
        if (!slot.snapshot || index-- != 0)
            continue;
        snapshot = slot.snapshot;
        texture = slot.texture;
        name = slot.name.CStr();
        break;
    }
    return snapshot && texture;
}

u32 FlashTextureRegistry::TakeRecordings(FlashRenderSnapshot** snapshots, u32* slots, u32 capacity)
{
    std::lock_guard guard(m_snapshotLock);
    u32 taken = 0;
    for (u32 index = 0; index < kSlotCount; ++index)
    {
        FlashTextureSlot& slot = m_slots[index];
        if (!slot.snapshot)
            continue;
        // Recordings that do not fit are released, not kept. With capacity 1 and recordings in
        // slots 0 and 2, the caller gets slot 0's.
        if (taken == capacity || !slot.texture)
        {
            slot.snapshot->Release();
            slot.snapshot = nullptr;
            continue;
        }
        snapshots[taken] = slot.snapshot;
        slots[taken] = index;
        ++taken;
        // The reference now belongs to the caller, so the slot forgets it without a Release.
        slot.snapshot = nullptr;
    }
    return taken;
}

void FlashTextureRegistry::ReleaseSnapshots()
{
    // UpdateSlots and TakeRecordings hold this same non-recursive lock, so neither may call this
    // function while holding it.
    std::lock_guard guard(m_snapshotLock);
    for (FlashTextureSlot& slot : m_slots)
    {
        if (slot.snapshot)
            slot.snapshot->Release();
        slot.snapshot = nullptr;
    }
}
