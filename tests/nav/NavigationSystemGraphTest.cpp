/*
 * Checks the stored form of the navigation system graph by writing graphs to bytes and reading
 * them back, both directly through cursors and through the resource manager registered for the
 * type. `MakeNode` supplies recognisable field values, while `Stored` and `Loaded` form the two
 * halves of the round trip. The cases cover field order and size, long names, truncated or absurd
 * input, and the byte order chosen by the target platform. The manager test also changes the
 * shared resource settings and puts them back at its end.
 */
#include "nav/NavLevelServices.h"
#include "nav/NavigationSystemGraph.h"
#include "reflection/RTTIType.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsManager.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_Mount.h"
#include "world/BinaryCursor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Fills the fields with values that mostly differ, so that fields read in the wrong order show up.
// `onPath` is left at its default.
NavSystemNode MakeNode(const char* name, const vec3& position)
{
    NavSystemNode node;
    node.word0 = 0xA1B2C3D4u;
    node.name = Name::Intern(name);
    node.position = position;
    node.direction = vec3(1.0f, 0.0f, 0.0f);
    node.length = 4.5f;
    node.junction = 3;
    node.word10 = 77;
    return node;
}

Array<u8> Stored(const NavigationSystemGraph& graph)
{
    Array<u8> bytes(MemoryTag::Gameplay);
    BinaryWriteCursor out(bytes);
    graph.Write(out);
    return bytes;
}

// Returns the graph even when reading failed, so a test can look at what was kept; `ok` receives
// the cursor's verdict.
std::unique_ptr<NavigationSystemGraph> Loaded(const Array<u8>& bytes, bool* ok = nullptr)
{
    auto graph = std::make_unique<NavigationSystemGraph>();
    BinaryReadCursor in(bytes.Data(), bytes.Count());
    graph->Read(in);
    if (ok)
        *ok = in.Ok();
    return graph;
}

TEST(NavigationSystemGraphTest, OneNodeRoundTripsWithEveryField)
{
    NavigationSystemGraph graph;
    graph.MaxSegmentLength = 12;
    graph.segments.Add(Array<NavSystemNode>(MemoryTag::Gameplay));
    graph.segments[0].Add(MakeNode("Gate", vec3(1.0f, 2.0f, 3.0f)));
    const Array<u8> bytes = Stored(graph);
    // Four count words, the node's eleven words and the name's five bytes.
    EXPECT_EQ(bytes.Count(), 4u * 4 + 4 * 11 + 5);

    bool ok = false;
    const auto back = Loaded(bytes, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back->MaxSegmentLength, 12u);
    ASSERT_EQ(back->segments.Count(), 1u);
    ASSERT_EQ(back->segments[0].Count(), 1u);
    const NavSystemNode& node = back->segments[0][0];
    EXPECT_EQ(node.word0, 0xA1B2C3D4u);
    EXPECT_STREQ(node.name.Text(), "Gate");
    EXPECT_EQ(node.position.z, 3.0f);
    EXPECT_EQ(node.direction.x, 1.0f);
    EXPECT_EQ(node.length, 4.5f);
    EXPECT_EQ(node.junction, 3);
    EXPECT_EQ(node.word10, 77u);
    EXPECT_EQ(node.onPath, 0);
    EXPECT_TRUE(back->junctions.IsEmpty());
}

TEST(NavigationSystemGraphTest, NamesAreCutAt255AndTheRestSkipped)
{
    // The lengths sit at the edges of the limit: nothing, exactly full, and 45 characters too
    // many. The second node and the junction are there to reveal a reader that loses its place
    // after the name.
    const struct
    {
        u32 length;
        u32 kept;
    } cases[] = {{0, 0}, {255, 255}, {300, 255}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        NavigationSystemGraph graph;
        graph.segments.Add(Array<NavSystemNode>(MemoryTag::Gameplay));
        const std::string name(c.length, 'n');
        graph.segments[0].Add(MakeNode(name.c_str(), vec3()));
        graph.segments[0].Add(MakeNode("After", vec3(5.0f, 0.0f, 0.0f)));
        graph.junctions.Add(Array<u32>(MemoryTag::Gameplay));
        graph.junctions[0].Add(NavigationSystemGraph::MakeNodeId(0, 1));

        bool ok = false;
        const auto back = Loaded(Stored(graph), &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(back->segments[0].Count(), 2u);
        EXPECT_EQ(std::string(back->segments[0][0].name.Text()), std::string(c.kept, 'n'));
        EXPECT_TRUE(back->segments[0][0].name.IsEmpty() == (c.length == 0));
        // The skipped bytes of a long name do not shift the fields after it.
        EXPECT_STREQ(back->segments[0][1].name.Text(), "After");
        EXPECT_EQ(back->segments[0][1].position.x, 5.0f);
        ASSERT_EQ(back->junctions.Count(), 1u);
        // Segment 0 adds nothing to the id, so node 1 of it is plain 1.
        EXPECT_EQ(back->junctions[0][0], 1u);
    }
}

TEST(NavigationSystemGraphTest, ShortFileKeepsWhatWasReadAndHugeCountsAllocateNothing)
{
    NavigationSystemGraph graph;
    graph.segments.Add(Array<NavSystemNode>(MemoryTag::Gameplay));
    graph.segments[0].Add(MakeNode("FirstNodeOfTheSegment", vec3()));
    graph.segments[0].Add(MakeNode("SecondNodeOfTheSegment", vec3()));
    Array<u8> bytes = Stored(graph);
    bytes.Resize(bytes.Count() - 10); // into the second node
    // Starts as true so that the false expected below must come from the reader.
    bool ok = true;
    auto back = Loaded(bytes, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(back->segments.Count(), 1u);
    // The node that was cut short is not added, while the complete one before it stays.
    EXPECT_EQ(back->segments[0].Count(), 1u);

    // A segment count of four billion in a file of twelve bytes.
    const u8 huge[] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    NavigationSystemGraph refused;
    BinaryReadCursor in(huge, sizeof(huge));
    refused.Read(in);
    EXPECT_FALSE(in.Ok());
    EXPECT_TRUE(refused.segments.IsEmpty());
    // Capacity is checked as well as the count, because reserving room from the stored count would
    // claim the memory before the missing data is noticed.
    EXPECT_LT(refused.segments.Capacity(), 16u);
}

TEST(NavigationSystemGraphTest, ManagerSwapsForBigEndianTargetsOnly)
{
    // The types are registered first, since the manager looked up next must already be in place.
    Navigation_RegisterTypes();
    RsManager* manager = Rs_BuiltinType(RsBuiltinType::NavigationSystemGraph).manager;
    ASSERT_NE(manager, nullptr);
    auto* graph = static_cast<NavigationSystemGraph*>(manager->Create(nullptr));
    ASSERT_NE(graph, nullptr);
    EXPECT_FALSE(graph->objectData.IsValid());
    for (const char* name : {"MaxSegmentLength", "ObjectData"})
        EXPECT_NE(NavigationSystemGraph::StaticType()->FindAttribute(Name::Intern(name)), nullptr) << name;
    // Four different bytes, so the first byte written tells the order: 0x04 for little endian,
    // 0x01 for big endian.
    graph->MaxSegmentLength = 0x01020304u;

    // The settings outlive this test, so the previous target is kept and restored after the loop.
    const u32 savedTarget = Rs_GetSettings().targetPlatform;
    const struct
    {
        u32 target;
        u8 first;
    } cases[] = {{0, 0x04}, {1, 0x01}, {2, 0x01}, {3, 0x01}, {6, 0x04}};
    // One graph serves all five targets, so writing must not swap it in place: after target 1 a
    // swapped graph would give 0x04 instead of 0x01 for target 2.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        Rs_GetSettings().targetPlatform = c.target;
        std::unique_ptr<MemFile> file(MemFile::CreateGrowable("graph"));
        RsEntryHeader header{};
        manager->Write(nullptr, nullptr, nullptr, graph, header, nullptr, file.get());
        // An empty graph is three words: the maximum segment length and two counts of zero.
        ASSERT_EQ(file->GetSize(), 12);
        EXPECT_EQ(file->GetData()[0], c.first);
    }
    Rs_GetSettings().targetPlatform = savedTarget;
    // The manager created the graph, so the manager also destroys it.
    manager->Destroy(nullptr, graph);

    RsManager* meshes = Rs_BuiltinType(RsBuiltinType::NavMeshData).manager;
    ASSERT_NE(meshes, nullptr);
    void* mesh = meshes->Create(nullptr);
    ASSERT_NE(mesh, nullptr);
    // The size reported for a new mesh is that of the bare structure.
    EXPECT_EQ(meshes->GetInstanceSize(nullptr, mesh), u32(sizeof(NavMeshData)));
    meshes->Destroy(nullptr, mesh);
}
} // namespace
