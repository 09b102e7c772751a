/*
 * Stores a navigation graph as segments of nodes plus junctions that list ids, and loads and
 * writes it as one flat binary stream. Read and Write must visit the fields in the same order. A
 * node id splits into a segment and an index within it; IndexSlots turns that into one dense
 * numbering, so it must run again after the segments change and before SlotOf is used. Two static
 * resource managers tie the graph and the nav mesh record to their resource types once
 * RegisterResourceTypes has run.
 */
#include "nav/NavigationSystemGraph.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_Mount.h"
#include "world/BinaryCursor.h"
#include "world/BinaryRsManager.h"
#include "world/ObjectData.h"

#include <new>

QUILL_RTTI_DEFINE(NavigationSystemGraph, RTTIObject, MemoryTag::Gameplay, RTTICreate<NavigationSystemGraph>,
                  &NavigationSystemGraph::DeclareAttributes, nullptr)
QUILL_RECORD_DEFINE(NavMeshData, &NavMeshData::DeclareAttributes)

namespace
{
// The smallest stored node: eleven words (an empty name is its length word alone).
constexpr size_t kMinNodeBytes = 4 * 11;

// Names are read into a fixed buffer: the rest of a longer name is skipped.
constexpr u32 kNameCapacity = 256;

class NavSystemGraphRsManager final : public BinaryStreamRsManager
{
public:
    void* Create(const RsTypeDescriptor* descriptor) override
    {
        (void)descriptor;
        return new NavigationSystemGraph();
    }
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override
    {
        (void)descriptor;
        delete static_cast<NavigationSystemGraph*>(instance);
    }
    // The caller receives a new graph that Destroy later deletes. A stream that ends early still
    // yields a graph, holding what was read up to then.
    void* LoadBytes(const char* name, const u8* bytes, size_t size) override
    {
        (void)name;
        auto* graph = new NavigationSystemGraph();
        BinaryReadCursor in(bytes, size, false);
        graph->Read(in);
        return graph;
    }
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override
    {
        (void)context, (void)descriptor, (void)params, (void)header, (void)tail;
        // The big-endian targets of the platform table: "360", "PS3", "WiiU".
        const u32 target = Rs_GetSettings().targetPlatform;
        Array<u8> bytes(MemoryTag::Gameplay);
        BinaryWriteCursor out(bytes, target >= 1 && target <= 3);
        static_cast<const NavigationSystemGraph*>(object)->Write(out);
        // The bytes are gathered first so that the file gets a single write.
        if (main != nullptr && bytes.Count() != 0)
            (void)main->Write(bytes.Data(), bytes.Count());
    }
};

// Created zeroed in the manager's tag; destroyed with every entry's arrays.
class NavMeshDataRsManager final : public RsObjectManager<NavMeshData>
{
public:
    NavMeshDataRsManager() : RsObjectManager<NavMeshData>(MemoryTag::NavMesh) {}
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override
    {
        (void)descriptor, (void)instance;
        return u32(sizeof(NavMeshData));
    }
};

NavSystemGraphRsManager s_graphManager;
NavMeshDataRsManager s_navMeshDataManager;
} // namespace

// Only these two fields are reachable as attributes; nodes and junctions travel through Read and
// Write, which in turn leave objectData out.
void NavigationSystemGraph::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<u32>("MaxSegmentLength", false,
                                         QUILL_MEMBER_POSITION(NavigationSystemGraph, MaxSegmentLength)));
    list.Add(new ReferenceAttribute<RsRef<ObjectData>>("ObjectData", false,
                                                       QUILL_MEMBER_POSITION(NavigationSystemGraph, objectData)));
}

// The id 0xFFFFFFFF stands for no node. The pointer leads into the segment's array, so adding
// nodes there can invalidate it.
NavSystemNode* NavigationSystemGraph::FindNode(u32 id)
{
    const u32 segment = SegmentOf(id);
    if (id == 0xFFFFFFFFu || segment >= segments.Count() || IndexOf(id) >= segments[segment].Count())
        return nullptr;
    return &segments[segment][IndexOf(id)];
}

const NavSystemNode* NavigationSystemGraph::FindNode(u32 id) const
{
    return const_cast<NavigationSystemGraph*>(this)->FindNode(id);
}

u32 NavigationSystemGraph::GetTotalNodeCount() const
{
    u32 total = 0;
    for (const Array<NavSystemNode>& segment : segments)
        total += segment.Count();
    return total;
}

// Segments of 3, 0 and 5 nodes start at slots 0, 3 and 3, so index 4 in the third segment is slot
// 7, the last of 8.
void NavigationSystemGraph::IndexSlots()
{
    m_firstSlot.Resize(segments.Count());
    u32 next = 0;
    for (u32 s = 0; s < segments.Count(); ++s)
    {
        m_firstSlot[s] = next;
        next += segments[s].Count();
    }
}

u32 NavigationSystemGraph::SlotOf(u32 id) const
{
    // The second test catches a segment added since the last IndexSlots, which has no first slot
    // yet.
    if (FindNode(id) == nullptr || SegmentOf(id) >= m_firstSlot.Count())
        return 0xFFFFFFFFu;
    return m_firstSlot[SegmentOf(id)] + IndexOf(id);
}

// Appends to the arrays without clearing them, so it expects a newly made graph. Each loop also
// checks the cursor, so reading stops once the cursor has failed.
void NavigationSystemGraph::Read(BinaryReadCursor& in)
{
    MaxSegmentLength = in.U32();
    const u32 segmentCount = in.Count(4);
    segments.Reserve(segmentCount);
    for (u32 s = 0; s < segmentCount && in.Ok(); ++s)
    {
        Array<NavSystemNode>& nodes = segments[segments.Add(Array<NavSystemNode>(MemoryTag::Gameplay))];
        // The 44 bytes are word0, the name length, three words each for position and direction,
        // then length, junction and word10. A change to the stored node must change this constant,
        // Read and Write together.
        const u32 nodeCount = in.Count(kMinNodeBytes);
        nodes.Reserve(nodeCount);
        for (u32 i = 0; i < nodeCount && in.Ok(); ++i)
        {
            NavSystemNode node;
            node.word0 = in.U32();
            char name[kNameCapacity];
            const u32 kept = in.String(name, kNameCapacity);
            // The text is copied on interning because the buffer is gone after this pass; an empty
            // name leaves the node's default.
            if (kept != 0)
                node.name = Name::Intern(name, kept, Name::CopyText);
            in.Vec3(node.position);
            in.Vec3(node.direction);
            node.length = in.F32();
            node.junction = in.S32();
            node.word10 = in.U32();
            // A node cut off by the end of the data is dropped rather than added half filled.
            if (in.Ok())
                nodes.Add(node);
        }
    }
    const u32 junctionCount = in.Count(4);
    junctions.Reserve(junctionCount);
    for (u32 j = 0; j < junctionCount && in.Ok(); ++j)
    {
        Array<u32>& members = junctions[junctions.Add(Array<u32>(MemoryTag::Gameplay))];
        const u32 memberCount = in.Count(4);
        members.Reserve(memberCount);
        for (u32 m = 0; m < memberCount && in.Ok(); ++m)
            members.Add(in.U32());
    }
    IndexSlots();
}

void NavigationSystemGraph::Write(BinaryWriteCursor& out) const
{
    out.U32(MaxSegmentLength);
    out.U32(segments.Count());
    for (const Array<NavSystemNode>& nodes : segments)
    {
        out.U32(nodes.Count());
        for (const NavSystemNode& node : nodes)
        {
            out.U32(node.word0);
            out.String(node.name.IsEmpty() ? nullptr : node.name.Text());
            out.Vec3(node.position);
            out.Vec3(node.direction);
            out.F32(node.length);
            out.S32(node.junction);
            out.U32(node.word10);
        }
    }
    out.U32(junctions.Count());
    for (const Array<u32>& members : junctions)
    {
        out.U32(members.Count());
        for (u32 id : members)
            out.U32(id);
    }
}

void NavigationSystemGraph::RegisterResourceTypes()
{
    RsTypeDescriptor& graph = Rs_BuiltinType(RsBuiltinType::NavigationSystemGraph);
    graph.manager = &s_graphManager;
    RsHandleWord::BindHandleTypes<NavigationSystemGraph>(&graph);
    // The graph registers without attribute getter, writer or reader, since its manager handles
    // the stream itself; the mesh record below relies on the generic record functions.
    Rs_DescriptorRegistry::Register(&graph, nullptr, nullptr, nullptr);

    RsTypeDescriptor& mesh = Rs_BuiltinType(RsBuiltinType::NavMeshData);
    mesh.manager = &s_navMeshDataManager;
    mesh.attributeListGetter = &NavMeshData::GetAttributes;
    mesh.writer = &RsWriteRecord<NavMeshData>;
    mesh.reader = &RsReadRecord<NavMeshData>;
    RsHandleWord::BindHandleTypes<NavMeshData>(&mesh);
    Rs_DescriptorRegistry::Register(&mesh, mesh.attributeListGetter, mesh.writer, mesh.reader);
}
