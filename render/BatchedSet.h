#pragma once

#include "core/Array.h"
#include "core/Frustum.h"
#include "core/Shapes.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "render/MeshSnapshot.h"

class Mesh;
struct MaterialList;
class IndexBuffer;
struct IndexBufferDesc;
struct SceneFrame;

// What a batched set is made from: instances of a few meshes, each with its own indices into its
// batch's mesh, grouped in batches of consecutive instances, and the slot order (leaf map) in which
// the hierarchy over the instances is built: neighbouring slots lie near each other.
struct BatchedMeshData
{
    struct Instance
    {
        Box3 bounds;
        u16 batch = 0;
        u16 indexCount = 0;
        const u16* indices = nullptr;
    };
    struct Batch
    {
        u32 firstInstance = 0;
        u32 lastInstance = 0; // inclusive
        const Mesh* mesh = nullptr;
        // The batch's material set, one material per subset index of the mesh; its texture
        // streaming goes through the residency cache. Held by the data's owner.
        MaterialList* materials = nullptr;
        u32 flags = 0; // snapshot flags of the batch's materials
    };

    Array<Instance> instances{MemoryTag::SceneGraph};
    Array<Batch> batches{MemoryTag::SceneGraph};
    Array<u16> leafMap{MemoryTag::SceneGraph}; // slot -> instance index
};

// Many small instances whose indices are merged per batch into one index stream, so that a batch
// draws with one call. Each frame the hierarchy over the instances is walked against the culling
// frustum; only batches whose visible instances changed are rebuilt (transparent batches sorted
// back to front), and every batch with visible instances becomes a snapshot. Render thread only.
class BatchedSet final
{
public:
    // Instances per leaf of the hierarchy the set builds.
    static constexpr u32 kLeafSlots = 4;
    // Child indices are 15-bit: a larger hierarchy is refused.
    static constexpr u32 kMaxNodes = 0x7FFF;

    BatchedSet() = default;
    ~BatchedSet() { Destroy(); }
    BatchedSet(const BatchedSet&) = delete;
    BatchedSet& operator=(const BatchedSet&) = delete;

    // The data stays the caller's and must outlive the set. False, with the set left empty, when
    // an instance, batch or slot refers outside the data, or the hierarchy would be too large.
    [[nodiscard]] bool Init(const BatchedMeshData* data, const vec3& offset);
    void Destroy();

    // The walk, the rebuilds and a snapshot per batch with visible instances in the frame's
    // batched-mesh list; stops making snapshots when the arena is full.
    void Gather(SceneFrame& frame, const vec3& viewpoint, const Frustum& frustum);
    // Every batch's material set joins the frame's texture streaming requests (after the frame).
    void RegisterResidency(SceneFrame& frame) const;

    struct InstanceState
    {
        Box3 bounds;
        float sortDistance = 0.0f;
        u8 visible = 0;
        u8 sorted = 0;
        u16 batch = 0;
    };
    struct BatchState
    {
        u32 indexCapacity = 0;
        u32 writePosition = 0;
        IndexBufferDesc* indices = nullptr;
        // The buffer the last rebuild wrote into and its descriptor's reset count then: a device reset makes a
        // new, empty buffer, possibly at the same address.
        const IndexBuffer* written = nullptr;
        u32 writtenResetCount = 0;
        u32 visibleIndexCount = 0;
        u32 firstDrawnIndex = 0;
        u8 visible = 0;
        Array<InstanceState*> visibleInstances{MemoryTag::SceneGraph};
        Box3 bounds;
        u32 rebuilds = 0;
    };

    const InstanceState& Instance(u32 index) const { return m_instances[index]; }
    const BatchState& Batch(u32 index) const { return m_batches[index]; }
    u32 BatchCount() const { return m_batches.Count(); }

    // By sort distance, largest first: selection below 16 entries; otherwise a merge sort through
    // a scratch array (on the stack below 1024 bytes) whose merges keep equal keys in order.
    static void SortBackToFront(InstanceState** items, u32 count);

private:
    struct Node
    {
        vec3 lower;
        u32 link = 0; // bits 0-14 left child, 15-29 right child (both 0: a leaf), 30 visible
        vec3 upper;
        u16 firstSlot = 0;
        u16 slotCount = 0;
    };
    static constexpr u32 kNodeVisible = 1u << 30;

    u32 BuildNode(u32 firstSlot, u32 slotCount);
    void Walk(const vec3& viewpoint, const Frustum& frustum, Array<u8>& changed);
    void Hide(u32 node, Array<u8>& changed);
    void Rebuild(u32 batch);
    InstanceState& SlotInstance(u32 slot) { return m_instances[m_data->leafMap[slot]]; }

    const BatchedMeshData* m_data = nullptr;
    vec3 m_offset{0.0f, 0.0f, 0.0f};
    Array<InstanceState> m_instances{MemoryTag::SceneGraph};
    Array<BatchState> m_batches{MemoryTag::SceneGraph};
    Array<Node> m_nodes{MemoryTag::SceneGraph};
    Array<u32> m_walkQueue{MemoryTag::SceneGraph};
};

// One batch of a batched set in a frame: the batch's mesh drawn with the indices its last rebuild
// wrote, as one draw.
class BatchedMeshSnapshot final : public MeshSnapshot
{
public:
    RenderSnapshot* Clone(SceneFrame& destination) const override;
    // Nothing without a mesh or while a material of the set is not loaded; otherwise level 0 at full opacity enters the
    // opaque and depth pre-pass lists when flag bit 0 (from the batch) says so, and the bloom and
    // depth-as-colour lists by their flags.
    void Gather(SceneFrame& frame, const SceneView& view, TaskDispatcher* group, VirtualArena* arena) override;
    // A shadow pass takes only batches that may be drawn in depth passes and are not fading.
    void DrawDepth(SceneDrawContext& context, SceneFrame& frame) override;

    const Mesh* mesh = nullptr;
    const MaterialList* materials = nullptr;
    const IndexBufferDesc* indices = nullptr;
    u32 firstIndex = 0;
    u32 indexCount = 0;

private:
    const Mesh* DrawnMesh() const override { return mesh; }
    void DrawColour(SceneDrawContext& context, const Mesh& drawn) override { DrawBatch(context, drawn, false); }
    void DrawMeshDepth(SceneDrawContext& context, const Mesh& drawn, bool transparentPass) override
    {
        (void)transparentPass;
        DrawBatch(context, drawn, true);
    }
    void DrawBatch(SceneDrawContext& context, const Mesh& drawn, bool depth);
};
