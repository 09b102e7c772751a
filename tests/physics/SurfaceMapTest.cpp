/*
 * Builds small quad trees by hand and checks which value a lookup finds, then sends such maps
 * through their byte stream and their reflected text form. Make turns raw 16-bit words into a map,
 * so a test states the exact tree it descends. The words used as leaves have 0x4000 set and their
 * value in the low byte; the others are child node indexes. Broken indexes, cycles and cut streams
 * are tried too, and must end in a defined value.
 */
#include "physics/PhysicalSurfaceMap.h"
#include "reflection/Attribute.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace
{
// In the nodes argument the innermost braces are one node's four words, in the order low x low z,
// high x low z, low x high z, high x high z.
PhysicalSurfaceMap Make(u32 width, u32 height, std::initializer_list<PackedQuadTree::Node> nodes)
{
    PhysicalSurfaceMap map;
    map.coverage.width = width;
    map.coverage.height = height;
    for (const PackedQuadTree::Node& node : nodes)
        map.coverage.nodes.Add(node);
    return map;
}

struct LookupCase
{
    const char* what;
    u32 x;
    u32 z;
    u8 expected;
};

TEST(SurfaceMapTest, LookupDescendsByQuarters)
{
    // Sides of 4 split at 2: cell (3, 1) is high in x and low in z, so it takes word [1], 0x4005,
    // which gives 5.
    const PhysicalSurfaceMap flat = Make(4, 4, {{{0x4002, 0x4005, 0x400D, 0x4000}}});
    const LookupCase cases[] = {
        {"low low", 0, 0, 2}, {"high low", 3, 1, 5}, {"low high", 1, 2, 13}, {"high high", 2, 3, 0},
        {"huge index ends high", 0xffffffffu, 0xffffffffu, 0},
    };
    for (const LookupCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(flat.coverage.Lookup(c.x, c.z), c.expected);
    }

    // Word [0] leads to node 1, which splits the low quarter again.
    const PhysicalSurfaceMap deep = Make(4, 4, {{{1, 0x4001, 0x4001, 0x4001}}, {{0x4007, 0x4008, 0x4009, 0x400A}}});
    EXPECT_EQ(deep.coverage.Lookup(0, 0), 7);
    EXPECT_EQ(deep.coverage.Lookup(1, 0), 8);
    EXPECT_EQ(deep.coverage.Lookup(1, 1), 10);
    EXPECT_EQ(deep.coverage.Lookup(2, 2), 1);

    // A side of 1 answers 0 even though the four words are leaves of 3.
    EXPECT_EQ(Make(1, 4, {{{0x4003, 0x4003, 0x4003, 0x4003}}}).coverage.Lookup(0, 0), 0) << "width 1";
    // Without nodes there is no root to start from: the lookup answers 0xFE, and GetMaterial turns
    // that into 0.
    EXPECT_EQ(Make(4, 4, {}).coverage.Lookup(0, 0), 0xFE);
    EXPECT_EQ(Make(4, 4, {}).GetMaterial(0, 0), 0u);
    // A child index past the nodes is no leaf.
    EXPECT_EQ(Make(4, 4, {{{7, 0x4001, 0x4001, 0x4001}}}).coverage.Lookup(0, 0), 0);
    // The largest sides with a node leading back to itself: the quarters still shrink, so the
    // descent ends (the middle of the range wrapped around before and never moved).
    const PhysicalSurfaceMap cycle = Make(0xffffffffu, 0xffffffffu, {{{0, 0, 0, 0}}});
    EXPECT_EQ(cycle.coverage.Lookup(5, 5), 0);
    EXPECT_EQ(cycle.coverage.Lookup(0xfffffff0u, 0x80000000u), 0);
    // GetMaterial passes 25 (0x19) through, while 26 (0x1A) and 255 come back as 0.
    EXPECT_EQ(Make(4, 4, {{{0x40FF, 0x401A, 0x4019, 0x4001}}}).GetMaterial(0, 0), 0u);
    EXPECT_EQ(Make(4, 4, {{{0x40FF, 0x401A, 0x4019, 0x4001}}}).GetMaterial(3, 0), 0u);
    EXPECT_EQ(Make(4, 4, {{{0x40FF, 0x401A, 0x4019, 0x4001}}}).GetMaterial(0, 3), 25u);
}

TEST(SurfaceMapTest, StreamRoundTripsAndShortStreamsStayInside)
{
    const PhysicalSurfaceMap map = Make(4, 4, {{{1, 0x4001, 0x4002, 0x4003}}, {{0x4007, 0x4008, 0x4009, 0x400A}}});
    Array<u8> bytes;
    map.Write(bytes, false);
    // Width, height and node count take 4 bytes apiece, then come two nodes of four 2-byte words.
    ASSERT_EQ(bytes.Count(), 12u + 16u);
    PhysicalSurfaceMap* loaded = PhysicalSurfaceMap::Load(bytes.Data(), bytes.Count());
    ASSERT_EQ(loaded->coverage.nodes.Count(), 2u);
    EXPECT_EQ(loaded->coverage.Lookup(0, 0), 7);
    EXPECT_EQ(loaded->coverage.Lookup(3, 3), 3);
    delete loaded;

    // Cut inside node 1: its unread words are zero, and the descent still stays inside.
    loaded = PhysicalSurfaceMap::Load(bytes.Data(), 12 + 8 + 3);
    // These 23 bytes hold the first word of node 1 and one byte of its second; the half word is
    // dropped, not kept as 8.
    ASSERT_EQ(loaded->coverage.nodes.Count(), 2u);
    EXPECT_EQ(loaded->coverage.nodes[1].words[0], 0x4007);
    EXPECT_EQ(loaded->coverage.nodes[1].words[1], 0u);
    // Word [1] of node 1 is now 0, which is no leaf but leads back to node 0.
    EXPECT_EQ(loaded->coverage.Lookup(1, 0), 0);
    delete loaded;

    // A node count far beyond the stream is bounded by it.
    bytes[8] = 0xff;
    bytes[9] = 0xff;
    bytes[10] = 0xff;
    bytes[11] = 0x7f;
    // Bytes 8 to 11 now make the count 0x7fffffff, but the 16 bytes after the header hold only two
    // nodes.
    loaded = PhysicalSurfaceMap::Load(bytes.Data(), bytes.Count());
    EXPECT_EQ(loaded->coverage.nodes.Count(), 2u);
    delete loaded;

    // Six bytes hold the width and half of the height, so the height and the node count stay 0.
    loaded = PhysicalSurfaceMap::Load(bytes.Data(), 6);
    EXPECT_EQ(loaded->coverage.width, 4u);
    EXPECT_EQ(loaded->coverage.height, 0u);
    EXPECT_EQ(loaded->coverage.Lookup(0, 0), 0xFE);
    delete loaded;

    // A big-endian target's stream has every value reversed.
    Array<u8> swapped;
    map.Write(swapped, true);
    // The width 4 becomes 00 00 00 04, and the first node word, 1, becomes 00 01 at byte 12.
    EXPECT_EQ(swapped[3], 4);
    EXPECT_EQ(swapped[12], 0);
    EXPECT_EQ(swapped[13], 1);
}
TEST(SurfaceMapTest, TheCoverageMapIsReflectedAndItsTextFormIsAnEmptyBlock)
{
    const AttributeArray& attributes = PhysicalSurfaceMap::GetAttributes();
    ASSERT_EQ(attributes.Count(), 1u);
    EXPECT_EQ(attributes[0]->GetName(), Name::Intern("CoverageMap"));
    EXPECT_EQ(attributes[0]->GetFlags() & 0x2u, 0u);
    EXPECT_EQ(PackedQuadTree::GetAttributes().Count(), 0u);

    const PhysicalSurfaceMap map = Make(4, 4, {{{0x4002, 0x4005, 0x400D, 0x4000}}});
    TextOutputDataStream out;
    Attribute::WriteTyped(out, PhysicalSurfaceMap::ClassName(), &map, PhysicalSurfaceMap::GetAttributes());
    const std::string text = out.Finish().CStr();
    // The text names the attribute and its type, but carries none of the words.
    EXPECT_NE(text.find("CoverageMap"), std::string::npos) << text;
    EXPECT_NE(text.find("PackedQuadTree<unsigned char,1>"), std::string::npos) << text;
    EXPECT_EQ(text.find("4002"), std::string::npos) << "the tree is not in the text: " << text;
}
} // namespace
