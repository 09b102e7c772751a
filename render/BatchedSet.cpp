/*
 * Draws many static instances with few draw calls by merging the indices of each batch's visible
 * instances into one dynamic index buffer. Init checks the data, moves the bounds by the set's
 * offset, and builds a box hierarchy over the leaf slots. Each frame Gather walks that hierarchy
 * against the frustum, rebuilds the batches whose visible instances changed or whose buffer was
 * reset, and adds one snapshot per visible batch to the frame. The snapshot later resolves its
 * materials, enters the pass lists and draws the mesh with the merged indices. The set keeps a
 * pointer to its BatchedMeshData, which must outlive it.
 */
#include "render/BatchedSet.h"

#include "core/MathUtil.h"
#include "core/Memory.h"
#include "render/MaterialList.h"
#include "render/RenderDevice.h"
#include "render/RenderResourceCache.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/MeshDrawParams.h"
#include "render/records/Mesh.h"
#include "render/records/VertexBuffer.h"

#include <cstring>

namespace
{
// Flags that make a batch transparent: its instances are drawn back to front.
constexpr u32 kBackToFront = RenderSnapshot::kBlended | RenderSnapshot::kTranslucent | RenderSnapshot::kFading;
constexpr u32 kSelectionSortBelow = 16;
constexpr u32 kMergeRunBelow = 7;
constexpr u32 kStackScratchBytes = 1024;

// Each axis picks the face farther from the point, which gives the farthest corner without testing
// all eight. With a box from 0 to 10 and a point at 3, the gaps are 3 and 7, so the face at 10 is
// taken. A tie takes the maximum.
float FarCornerDistance(const Box3& box, const vec3& p)
{
    const vec3 far{p.x - box.min.x > box.max.x - p.x ? box.min.x : box.max.x,
                   p.y - box.min.y > box.max.y - p.y ? box.min.y : box.max.y,
                   p.z - box.min.z > box.max.z - p.z ? box.min.z : box.max.z};
    return (far - p).Length();
}

// Clamping the point into the box gives the nearest point of it, so the distance is zero for a
// viewpoint inside.
float NearestDistance(const Box3& box, const vec3& p)
{
    const auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
    const vec3 near{clamp(p.x, box.min.x, box.max.x), clamp(p.y, box.min.y, box.max.y),
                    clamp(p.z, box.min.z, box.max.z)};
    return (near - p).Length();
}

using SortItem = BatchedSet::InstanceState*;

// Each position in turn takes the first largest remaining key, swapped with what stood there.
void SelectionSort(SortItem* items, u32 count)
{
    // Writing the bound as i + 1 < count keeps a count of zero from wrapping. Equal keys may
    // change places through the swap: keys 5a, 5b, 9 end as 9, 5b, 5a.
    for (u32 i = 0; i + 1 < count; ++i)
    {
        u32 best = i;
        for (u32 j = i + 1; j < count; ++j)
            if (items[j]->sortDistance > items[best]->sortDistance)
                best = j;
        SortItem swap = items[i];
        items[i] = items[best];
        items[best] = swap;
    }
}

// The second run's entry goes first only when its key is strictly larger.
void MergeInto(const SortItem* a, u32 countA, const SortItem* b, u32 countB, SortItem* out)
{
    u32 i = 0, j = 0, k = 0;
    while (i < countA && j < countB)
        out[k++] = b[j]->sortDistance > a[i]->sortDistance ? b[j++] : a[i++];
    while (i < countA)
        out[k++] = a[i++];
    while (j < countB)
        out[k++] = b[j++];
}

// Sorts by descending key and leaves the result in `items`; `scratch` must have room for `count`
// entries and must not overlap them.
void MergeSort(SortItem* items, u32 count, SortItem* scratch)
{
    if (count < kMergeRunBelow)
    {
        SelectionSort(items, count);
        return;
    }
    // Halves of n / 2 and n - n / 2, each cut into two quarters sorted on their own; each pair is
    // merged into the scratch array, and the merged halves back into place.
    const u32 half = count / 2;
    const u32 rest = count - half;
    // For 21 items the halves are 10 and 11, the quarters 5, 5, 5 and 6, and the quarters start at
    // 0, 5, 10 and 15.
    const u32 q[4] = {half / 2, half - half / 2, rest / 2, rest - rest / 2};
    SortItem* starts[4] = {items, items + q[0], items + half, items + half + q[2]};
    // The four calls can share one scratch array because each has its result back in `items`
    // before the next begins, and the merges below start only after the last.
    for (u32 i = 0; i < 4; ++i)
        MergeSort(starts[i], q[i], scratch);
    MergeInto(starts[0], q[0], starts[1], q[1], scratch);
    MergeInto(starts[2], q[2], starts[3], q[3], scratch + half);
    MergeInto(scratch, half, scratch + half, rest, items);
}
} // namespace

// Puts the largest sort distance first. Short lists are sorted in place and need no scratch
// memory.
void BatchedSet::SortBackToFront(InstanceState** items, u32 count)
{
    if (count < kSelectionSortBelow)
    {
        SelectionSort(items, count);
        return;
    }
    SortItem stackScratch[kStackScratchBytes / sizeof(SortItem)];
    SortItem* scratch = stackScratch;
    const u32 bytes = u32(sizeof(SortItem)) * count;
    // With 8-byte pointers, 127 items take 1016 bytes and stay on the stack, while 128 take 1024
    // and go to the heap.
    if (bytes >= kStackScratchBytes)
    {
        scratch = static_cast<SortItem*>(Memory::AllocAligned(bytes, 16, MemoryTag::Container));
        if (!scratch)
        {
            if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
                callback();
            // Without scratch memory the list keeps the order it came in; it is still complete, so
            // the caller can go on to draw it.
            return;
        }
    }
    MergeSort(items, count, scratch);
    if (scratch != stackScratch)
        Memory::Free(scratch);
}

// Any earlier contents are dropped first and nothing is stored until the checks have passed, so a
// false answer leaves the set empty, and Gather then does nothing.
bool BatchedSet::Init(const BatchedMeshData* data, const vec3& offset)
{
    Destroy();
    if (!data)
        return false;
    const u32 instanceCount = data->instances.Count();
    // The per-frame code follows these batch numbers, ranges, slots and index pointers without
    // testing them, so bad data has to be turned away here.
    for (const BatchedMeshData::Instance& instance : data->instances)
        if (instance.batch >= data->batches.Count() || (instance.indexCount && !instance.indices))
            return false;
    for (const BatchedMeshData::Batch& batch : data->batches)
        if (batch.firstInstance > batch.lastInstance || batch.lastInstance >= instanceCount)
            return false;
    for (u16 slot : data->leafMap)
        if (slot >= instanceCount)
            return false;
    // Every hierarchy of n slots in leaves of up to four has fewer than n nodes (plus one).
    if (data->leafMap.Count() > kMaxNodes)
        return false;

    // Only the pointer is kept. Rebuild reads the source indices through it for as long as the set
    // lives.
    m_data = data;
    m_offset = offset;
    m_instances.Resize(instanceCount);
    for (u32 i = 0; i < instanceCount; ++i)
    {
        const BatchedMeshData::Instance& source = data->instances[i];
        InstanceState& state = m_instances[i];
        // Bounds are kept with the offset added so that culling and distances need no transform;
        // the indices and vertices stay in the data's own space.
        state.bounds = Box3(source.bounds.min + offset, source.bounds.max + offset);
        state.batch = source.batch;
        state.sorted = (data->batches[source.batch].flags & kBackToFront) ? 1 : 0;
    }
    RenderDevice& device = RenderDevice::Get();
    m_batches.Resize(data->batches.Count());
    for (u32 b = 0; b < data->batches.Count(); ++b)
    {
        const BatchedMeshData::Batch& source = data->batches[b];
        u32 total = 0;
        for (u32 i = source.firstInstance; i <= source.lastInstance; ++i)
            total += data->instances[i].indexCount;
        // Room for two rebuilds of every instance, so that the ring seldom discards.
        BatchState& batch = m_batches[b];
        // The total is rounded up to a multiple of 8 and doubled: 100 indices become 104, and the
        // capacity 208.
        batch.indexCapacity = 2 * ((total + 7) & ~7u);
        if (device.HasManager() && batch.indexCapacity > 0)
        {
            // The buffer is 16-bit to match the u16 indices that Rebuild copies, and dynamic
            // because it is rewritten as visibility changes.
            IndexBufferDescription description;
            description.defaultPool = 1;
            description.is32 = 0;
            description.dynamic = 1;
            description.count = batch.indexCapacity;
            batch.indices = device.CreateIndexBuffer(MemoryTag::SceneGraph, description);
        }
    }
    // With no leaf slots there are no nodes, and Gather returns early for such a set.
    if (!data->leafMap.IsEmpty())
    {
        m_nodes.Reserve(data->leafMap.Count() + 1);
        (void)BuildNode(0, data->leafMap.Count());
    }
    return true;
}

// The index buffers go back to the device before the batch states that hold them are dropped.
void BatchedSet::Destroy()
{
    for (BatchState& batch : m_batches)
        RenderDevice::Get().DestroyIndexBuffer(batch.indices);
    m_batches.Resize(0);
    m_instances.Resize(0);
    m_nodes.Resize(0);
    m_walkQueue.Resize(0);
    m_data = nullptr;
}

// Nodes are stored parent first, then the whole left subtree, then the right. The slot count must
// be at least one, since the first slot's bounds start the box; Init skips empty maps and the
// split below makes no empty half.
u32 BatchedSet::BuildNode(u32 firstSlot, u32 slotCount)
{
    // The node is addressed by index throughout, because the recursive calls add to the same
    // array.
    const u32 index = m_nodes.Count();
    m_nodes.Add(Node());
    Box3 box = SlotInstance(firstSlot).bounds;
    for (u32 s = firstSlot + 1; s < firstSlot + slotCount; ++s)
    {
        Box3::Extend(box, SlotInstance(s).bounds.min);
        Box3::Extend(box, SlotInstance(s).bounds.max);
    }
    m_nodes[index].lower = box.min;
    m_nodes[index].upper = box.max;
    m_nodes[index].firstSlot = u16(firstSlot);
    m_nodes[index].slotCount = u16(slotCount);
    if (slotCount > kLeafSlots)
    {
        const u32 left = BuildNode(firstSlot, slotCount / 2);
        const u32 right = BuildNode(firstSlot + slotCount / 2, slotCount - slotCount / 2);
        // The left child sits in the low 15 bits and the right child in the next 15. Ten slots
        // give a root with children 1 and 4, packed as 1 + 4 x 32768 = 131073. A leaf keeps both
        // at zero, which is unambiguous because node 0 is the root and no node's child.
        m_nodes[index].link = left | (right << 15);
    }
    return index;
}

// Takes a subtree that has left the frustum and clears its visible marks level by level, marking
// the batch of each instance that was visible.
void BatchedSet::Hide(u32 node, Array<u8>& changed)
{
    m_walkQueue.Resize(0);
    m_walkQueue.Add(node);
    for (u32 at = 0; at < m_walkQueue.Count(); ++at)
    {
        Node& n = m_nodes[m_walkQueue[at]];
        // A node without the mark has no marked node below it, since Walk reaches children only
        // through a parent it has just marked. The subtree can be skipped.
        if (!(n.link & kNodeVisible))
            continue;
        n.link &= ~kNodeVisible;
        const u32 left = n.link & 0x7FFF;
        const u32 right = (n.link >> 15) & 0x7FFF;
        if (left | right)
        {
            m_walkQueue.Add(left);
            m_walkQueue.Add(right);
            continue;
        }
        for (u32 s = n.firstSlot; s < u32(n.firstSlot) + n.slotCount; ++s)
        {
            InstanceState& instance = SlotInstance(s);
            if (instance.visible)
            {
                instance.visible = 0;
                changed[instance.batch] = 1;
            }
        }
    }
}

// Visits the hierarchy depth first, going left at once and keeping right children on a stack.
// Visibility is carried over from the previous frame, so `changed` receives only the batches in
// which some instance appeared or disappeared.
void BatchedSet::Walk(const vec3& viewpoint, const Frustum& frustum, Array<u8>& changed)
{
    Array<u32> stack(MemoryTag::SceneGraph);
    stack.Reserve(128);
    u32 node = 0;
    for (;;)
    {
        Node& n = m_nodes[node];
        const u32 left = n.link & 0x7FFF;
        const u32 right = (n.link >> 15) & 0x7FFF;
        if (Frustum::TestBox3(Box3(n.lower, n.upper), frustum.planes))
        {
            n.link |= kNodeVisible;
            if (left | right)
            {
                stack.Add(right);
                node = left;
                continue;
            }
            if (n.slotCount == 1)
            {
                // The node's test stands for its one instance.
                InstanceState& instance = SlotInstance(n.firstSlot);
                if (!instance.visible)
                {
                    instance.visible = 1;
                    changed[instance.batch] = 1;
                }
            }
            else
                for (u32 s = n.firstSlot; s < u32(n.firstSlot) + n.slotCount; ++s)
                {
                    InstanceState& instance = SlotInstance(s);
                    const u8 inside = Frustum::TestBox3(instance.bounds, frustum.planes) ? 1 : 0;
                    // Only a flip marks the batch; one whose instances all keep their state goes
                    // on drawing the indices already in its buffer.
                    if (inside != instance.visible)
                    {
                        instance.visible = inside;
                        changed[instance.batch] = 1;
                    }
                    if (inside && instance.sorted)
                        instance.sortDistance = FarCornerDistance(instance.bounds, viewpoint);
                }
        }
        else if (n.link & kNodeVisible)
            Hide(node, changed);
        // Reached after a leaf or a culled node; an inner node that passes continues with its left
        // child instead.
        if (stack.IsEmpty())
            break;
        node = stack[stack.Count() - 1];
        stack.Resize(stack.Count() - 1);
    }
}

// Collects the batch's visible instances with their joint bounds and index total, sorts them if
// the batch is transparent, and copies their index runs into the next free part of the batch's
// ring. Whenever it cannot write, it leaves a visible index count of zero, which makes Gather skip
// the batch.
void BatchedSet::Rebuild(u32 b)
{
    BatchState& batch = m_batches[b];
    const BatchedMeshData::Batch& source = m_data->batches[b];
    ++batch.rebuilds;
    batch.visibleInstances.Resize(0);
    batch.bounds = Box3();
    bool first = true;
    u32 total = 0;
    for (u32 i = source.firstInstance; i <= source.lastInstance; ++i)
    {
        InstanceState& instance = m_instances[i];
        if (!instance.visible)
            continue;
        // These pointers stay valid between frames because the instance array is resized only by
        // Init and Destroy.
        batch.visibleInstances.Add(&instance);
        if (first)
            batch.bounds = instance.bounds;
        else
        {
            Box3::Extend(batch.bounds, instance.bounds.min);
            Box3::Extend(batch.bounds, instance.bounds.max);
        }
        first = false;
        total += m_data->instances[i].indexCount;
    }
    batch.visibleIndexCount = total;
    if (total == 0)
        return;
    if (source.flags & kBackToFront)
        SortBackToFront(batch.visibleInstances.Data(), batch.visibleInstances.Count());
    // Rounding up keeps each write starting at a multiple of 8: 100 indices reserve 104, and 104
    // stay 104.
    const u32 reserved = (total + 7) & ~7u;
    if (!batch.indices || !batch.indices->HasDeviceBuffer() || reserved > batch.indexCapacity)
    {
        batch.visibleIndexCount = 0;
        return;
    }
    // With a capacity of 208 and 104 reserved, writes start at 0 and 104; a third would end at
    // 312, so it wraps to 0.
    if (batch.writePosition + reserved > batch.indexCapacity)
        batch.writePosition = 0;
    // Discard lets the driver hand out fresh storage while the GPU still reads the old one.
    // No-overwrite promises that earlier ranges are left alone, which holds because the position
    // only moves forward until it wraps.
    const u32 lockFlags = batch.writePosition == 0 ? VertexBuffer::kLockDiscard : VertexBuffer::kLockNoOverwrite;
    RenderDevice& device = RenderDevice::Get();
    auto* out = static_cast<u16*>(device.LockIndices(*batch.indices, lockFlags, batch.writePosition, reserved));
    if (!out)
    {
        batch.visibleIndexCount = 0;
        return;
    }
    for (const InstanceState* instance : batch.visibleInstances)
    {
        // Instance states and source instances run in parallel, so the pointer's offset in the
        // array is also the source index, even after sorting.
        const BatchedMeshData::Instance& data = m_data->instances[u32(instance - m_instances.Data())];
        // The indices need no rebasing, as all instances of a batch index the vertices of the same
        // mesh.
        std::memcpy(out, data.indices, sizeof(u16) * data.indexCount);
        out += data.indexCount;
    }
    device.UnlockIndices(*batch.indices);
    // Remembering the device buffer and its reset count lets Gather notice that the written
    // indices are gone.
    batch.written = batch.indices->bufferObject;
    batch.writtenResetCount = batch.indices->resetCount;
    batch.firstDrawnIndex = batch.writePosition;
    // Advances by the reserved count, not the drawn one, so the next range starts past the
    // padding.
    batch.writePosition += reserved;
}

// The order matters: the walk settles visibility, the reset check adds batches to rebuild, the
// rebuilds fix index ranges and bounds, and only then are snapshots made from them.
void BatchedSet::Gather(SceneFrame& frame, const vec3& viewpoint, const Frustum& frustum)
{
    if (!m_data || m_batches.IsEmpty() || m_nodes.IsEmpty())
        return;
    Array<u8> changed(MemoryTag::SceneGraph);
    changed.Resize(m_batches.Count());
    for (u8& mark : changed)
        mark = 0;
    Walk(viewpoint, frustum, changed);
    // A batch whose indices went with a device reset writes them again, from the ring's start.
    for (u32 b = 0; b < m_batches.Count(); ++b)
    {
        BatchState& batch = m_batches[b];
        if (batch.visible && batch.indices &&
            (batch.indices->bufferObject != batch.written || batch.indices->resetCount != batch.writtenResetCount))
        {
            changed[b] = 1;
            // At position zero Rebuild locks with discard, so nothing is appended to a range from
            // before the reset.
            batch.writePosition = 0;
        }
    }
    for (u32 b = 0; b < m_batches.Count(); ++b)
        if (changed[b])
        {
            Rebuild(b);
            m_batches[b].visible = m_batches[b].visibleIndexCount > 0 ? 1 : 0;
        }

    // Visible batches get a snapshot each frame whether or not they were rebuilt; unchanged ones
    // point at the range written earlier.
    for (u32 b = 0; b < m_batches.Count(); ++b)
    {
        const BatchState& batch = m_batches[b];
        if (!batch.visible || batch.visibleIndexCount == 0)
            continue;
        // When the frame has no room for another record, the remaining batches are left out of
        // this frame.
        BatchedMeshSnapshot* snapshot = frame.AllocRecord<BatchedMeshSnapshot>();
        if (!snapshot)
            return;
        const BatchedMeshData::Batch& source = m_data->batches[b];
        snapshot->mesh = source.mesh;
        snapshot->materials = source.materials;
        snapshot->indices = batch.indices;
        snapshot->firstIndex = batch.firstDrawnIndex;
        snapshot->indexCount = batch.visibleIndexCount;
        const float nearest = NearestDistance(batch.bounds, viewpoint);
        // Transparent batches sort by their farthest corner, the same measure used for their
        // instances, and the others by the nearest point.
        const float sortDistance =
            (source.flags & kBackToFront) ? FarCornerDistance(batch.bounds, viewpoint) : nearest;
        snapshot->transform = mat4();
        // The offset goes into the translation row because the vertices are still in the data's
        // space, while the bounds copied below already include it.
        snapshot->transform.SetRow(3, m_offset, 1.0f);
        snapshot->boundsMin = batch.bounds.min;
        snapshot->boundsMax = batch.bounds.max;
        snapshot->distance = sortDistance;
        // Keys are distances in steps of 1/16384, so 2.5 becomes 40960; the saturating cast holds
        // very large distances at the integer's limit.
        snapshot->sortKey = SaturatingCast<s64>(double(sortDistance) * 16384.0);
        snapshot->nearKey = SaturatingCast<s64>(double(nearest) * 16384.0);
        snapshot->nearestDistance = nearest;
        snapshot->opacity = 1.0f;
        snapshot->scale = 1.0f;
        snapshot->visible = 1;
        snapshot->shadowReceiver = nearest < 90.0f ? 1 : 0;
        // Or-ing keeps the flags the new record already carries.
        snapshot->flags |= source.flags;
        frame.owning[SceneFrame::kBatchedMeshes].Add(snapshot);
    }
}

void BatchedSet::RegisterResidency(SceneFrame& frame) const
{
    if (!m_data)
        return;
    // Materials are requested for all batches, visible or not, so turning the camera need not wait
    // for them; a refused request ends the loop.
    for (const BatchedMeshData::Batch& batch : m_data->batches)
        if (batch.materials && !frame.AddStreamingRequest(*batch.materials))
            return;
}

RenderSnapshot* BatchedMeshSnapshot::Clone(SceneFrame& destination) const
{
    BatchedMeshSnapshot* copy = destination.AllocRecord<BatchedMeshSnapshot>();
    if (!copy)
        return nullptr;
    // The shared mesh state is copied by the base, the batch's own fields below. The index buffer
    // is shared by pointer, so the clone draws the same range and no indices are duplicated.
    copy->CopyMeshFrom(*this, destination);
    copy->mesh = mesh;
    copy->materials = materials;
    copy->indices = indices;
    copy->firstIndex = firstIndex;
    copy->indexCount = indexCount;
    return copy;
}

void BatchedMeshSnapshot::Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena)
{
    (void)group;
    (void)view;
    (void)arena;
    if (!mesh || !materials || !materials->HoldsMaterials())
        return;
    // One material that is not loaded keeps the whole batch out of the pass lists for this frame,
    // rather than drawing some of its subsets.
    for (u32 handle : materials->handles)
        if (!RenderResource::ResolveLoaded(handle))
            return;
    lod = 0;
    lodCount = 1;
    opacity = 1.0f;
    const Array<MeshSubset*>& subsets = mesh->Subsets();
    subsetCount = 0;
    // The table comes from the frame's memory, so nothing here frees it. If there is none to be
    // had, the subset count stays zero.
    subsetMaterials =
        subsets.IsEmpty() ? nullptr : static_cast<const Material**>(frame.Alloc(u32(sizeof(void*) * subsets.Count())));
    if (subsetMaterials)
    {
        subsetCount = subsets.Count();
        for (u32 i = 0; i < subsetCount; ++i)
        {
            // A subset whose material number lies past the list gets a null entry, so the table
            // still has one entry per subset.
            const u32 index = subsets[i]->materialIndex;
            subsetMaterials[i] = index < materials->handles.Count()
                                     ? static_cast<const Material*>(RenderResource::ResolveLoaded(materials->handles[index]))
                                     : nullptr;
        }
    }
    // For a batch, bit 0 (not the opaque-list bit) sends it to the opaque and depth lists.
    EnterPassLists(frame, (flags & kLitDynamic) != 0);
}

void BatchedMeshSnapshot::DrawDepth(SceneDrawContext& context, SceneFrame& frame)
{
    // The shadow pass takes a batch only when its depth-draw flag is set and its fading flag is
    // not; other depth passes take it regardless.
    if (context.renderingShadows && (flags & (kFading | kDepthDraw)) != kDepthDraw)
        return;
    MeshSnapshot::DrawDepth(context, frame);
}

void BatchedMeshSnapshot::DrawBatch(SceneDrawContext& context, const Mesh& drawn, bool depth)
{
    if (drawn.Subsets().IsEmpty() || !indices)
        return;
    // The mesh draw with the batch's merged indices: each subset with its material bound, the
    // set's placement as the subset transform.
    MeshDrawParams params;
    FillDrawParams(params, context);
    // The merged range is passed along with the mesh, so only the visible instances' triangles are
    // drawn from its vertices.
    params.indexStream = indices;
    params.streamFirstIndex = firstIndex;
    params.streamIndexCount = indexCount;
    // The depth path returns before fade and tint are filled in, as those are set for the colour
    // draw only.
    if (depth)
    {
        params.shadowMode = context.renderingShadows ? 1 : 0;
        context.DrawMeshDepth(drawn, params);
        return;
    }
    params.fade = shaderLodFactor;
    // BatchedSet::Gather marks batches nearer than 90 units as shadow receivers, so for binary
    // alpha this forces depth writes on the batches from 90 units outwards.
    params.forceDepthWrite = (flags & kBinaryAlpha) && !shadowReceiver;
    MeshDrawTint tint;
    params.tint = FadingTint(tint);
    context.DrawMesh(drawn, params);
}
