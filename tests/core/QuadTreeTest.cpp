/*
 * Checks a loose quadtree that files circles by fixed-point centre and radius. Update returns the
 * node an entry now lives in, and the caller keeps it and passes it to the next Update or
 * MoveToCell so the entry can leave its old cell. Query results are compared with a brute-force
 * pass over all objects, and the pruning test follows nodes to the free list and back into use.
 * Node 0 is the root, which also takes circles that lie outside the square.
 */
#include "core/QuadTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// The tests keep positions as floats and convert at the call, since the tree takes fixed-point
// coordinates.
s32 F(float v) { return QuadTree::ToFixed(v); }

// Also proves that the node is linked: one that cannot be reached from the root gives ~0u, which
// matches no expected level.
u32 LevelOf(const QuadTree& tree, u16 node)
{
    // Walks down from the root to find the node's level.
    struct Step
    {
        u16 node;
        u32 level;
    };
    std::vector<Step> open{{0, 0}};
    while (!open.empty())
    {
        const Step s = open.back();
        open.pop_back();
        if (s.node == node)
            return s.level;
        for (u32 slot = 0; slot < 4; ++slot)
            if (tree.GetChild(s.node, slot) != QuadTree::kNoNode)
                open.push_back({tree.GetChild(s.node, slot), s.level + 1});
    }
    return ~0u;
}

TEST(QuadTreeTest, FindCellDescendsWhileTheCircleFits)
{
    QuadTree tree(0, 0, 1024, 5, MemoryTag::Misc);
    // A centre outside the square falls back to the root. The far edge already counts as outside,
    // so 1024 is rejected in a square that starts at 0 and is 1024 wide.
    EXPECT_EQ(tree.FindCell(F(-1), F(10), F(1), false), 0);
    EXPECT_EQ(tree.FindCell(F(10), F(1024), F(1), false), 0);
    // With the last argument true the call just looks up. The path does not exist yet, so it
    // returns kNoNode, and the node count of 1 shows that nothing was created.
    EXPECT_EQ(tree.FindCell(F(16), F(16), F(1), true), QuadTree::kNoNode);
    EXPECT_EQ(tree.GetNodeCount(), 1u);

    const u16 leaf = tree.FindCell(F(16), F(16), F(1), false);
    // Level 5 is the depth limit given above; its cells are 1024 / 32 = 32 wide, and (16, 16) is
    // the centre of the first one.
    EXPECT_EQ(LevelOf(tree, leaf), 5u);
    EXPECT_EQ(tree.FindCell(F(16), F(16), F(1), true), leaf);
    EXPECT_EQ(tree.FindCell(F(512), F(512), F(600), false), 0);
    // Radius 30 fits the loose margin (32) of a level-4 node but not the room left in a level-5 one.
    EXPECT_EQ(LevelOf(tree, tree.FindCell(F(64), F(64), F(30), false)), 4u);

    // With a depth limit of 0 the root is the whole tree.
    QuadTree flat(0, 0, 1024, 0, MemoryTag::Misc);
    EXPECT_EQ(flat.FindCell(F(16), F(16), F(1), false), 0);
}

struct Object
{
    float x, z, r;
    // The node last returned by Update; kNoNode means the object has not been filed yet.
    u16 node = QuadTree::kNoNode;
};

TEST(QuadTreeTest, QueriesReturnEveryOverlappingEntry)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> position(-650, 650), radius(0, 40), unit(0, 1);
    // The square ends at 500 while positions reach 650, so some objects lie outside it. About one
    // in twenty gets radius 300, too large for the small cells.
    QuadTree tree(-500, -500, 1000, 6, MemoryTag::Misc);
    std::vector<Object> objects(3000);
    for (u32 i = 0; i < objects.size(); ++i)
    {
        Object& o = objects[i];
        o = Object{position(rng), position(rng), unit(rng) < 0.05f ? 300.0f : radius(rng)};
        o.node = tree.Update(F(o.z), F(o.x), i, F(o.r), o.node);
    }
    // Move a third of them; the cells must follow.
    for (u32 i = 0; i < objects.size(); i += 3)
    {
        Object& o = objects[i];
        o.x = position(rng);
        o.z = position(rng);
        o.node = tree.Update(F(o.z), F(o.x), i, F(o.r), o.node);
    }

    for (int q = 0; q < 300; ++q)
    {
        const float qx = position(rng), qz = position(rng), qr = radius(rng) * 3;
        Array<QuadTree::Entry> found;
        const u32 count = tree.QueryCircle(F(qr), F(qz), F(qx), found);
        ASSERT_EQ(count, found.Count());
        std::vector<bool> hit(objects.size());
        // The flags catch an entry that is reported twice, which the count alone would hide.
        for (QuadTree::Entry e : found)
        {
            ASSERT_FALSE(hit[e]) << "reported twice";
            hit[e] = true;
        }
        for (u32 i = 0; i < objects.size(); ++i)
        {
            const Object& o = objects[i];
            // The check runs one way: an overlapping object must be found, while extra candidates
            // are accepted. The 0.01 leaves out borderline pairs that rounding to fixed point
            // could tip; with radii 10 and 5, a hit is demanded up to a distance of 14.99.
            if (std::hypot(o.x - qx, o.z - qz) <= qr + o.r - 0.01f)
            {
                ASSERT_TRUE(hit[i]) << "query " << q << " missed " << i;
            }
        }

        const float x0 = position(rng), z0 = position(rng);
        const float x1 = x0 + radius(rng) * 4, z1 = z0 + radius(rng) * 4;
        Array<QuadTree::Entry> inRect;
        const u32 rectCount = tree.QueryRect(F(x0), F(z0), F(x1), F(z1), inRect);
        ASSERT_EQ(rectCount, inRect.Count());
        std::vector<bool> rectHit(objects.size());
        for (QuadTree::Entry e : inRect)
            rectHit[e] = true;
        for (u32 i = 0; i < objects.size(); ++i)
        {
            const Object& o = objects[i];
            // Distance from the centre to the rectangle along x, or 0 between its sides: for sides
            // 10 and 20, a centre at 7 gives 3 and one at 15 gives 0.
            const float dx = std::max({x0 - o.x, o.x - x1, 0.0f});
            const float dz = std::max({z0 - o.z, o.z - z1, 0.0f});
            if (std::hypot(dx, dz) <= o.r - 0.01f)
            {
                ASSERT_TRUE(rectHit[i]) << "rect " << q << " missed " << i;
            }
        }
    }

    // Far away, only the root's entries come back, and they always do.
    Array<QuadTree::Entry> far;
    const u32 rootCount = tree.GetCell(0).Count();
    // Without entries in the root, the two comparisons below would pass on empty results.
    ASSERT_GT(rootCount, 0u);
    EXPECT_EQ(tree.QueryCircle(F(1), F(1e5f), F(1e5f), far), rootCount);
    far.Free();
    EXPECT_EQ(tree.QueryRect(F(9e4f), F(9e4f), F(9.1e4f), F(9.1e4f), far), rootCount);
}

TEST(QuadTreeTest, CountAndPruneFreesEmptySubtreesForReuse)
{
    QuadTree tree(0, 0, 1024, 5, MemoryTag::Misc);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> position(0, 1024);
    std::vector<Object> objects(200);
    for (u32 i = 0; i < objects.size(); ++i)
    {
        Object& o = objects[i];
        o = Object{position(rng), position(rng), 2};
        o.node = tree.Update(F(o.z), F(o.x), i, F(o.r), o.node);
    }
    const u32 grown = tree.GetNodeCount();
    ASSERT_GT(grown, 50u);
    // Nothing can be pruned while each branch still leads to an entry, so this call merely counts.
    EXPECT_EQ(tree.CountAndPrune(0), 200u);
    EXPECT_EQ(tree.GetFreeNodeCount(), 0u);

    // Every entry moves up to the root: all subtrees empty and go back to the free list.
    for (u32 i = 0; i < objects.size(); ++i)
    {
        tree.MoveToCell(objects[i].node, i, 0);
        objects[i].node = 0;
    }
    EXPECT_EQ(tree.CountAndPrune(0), 200u);
    for (u32 slot = 0; slot < 4; ++slot)
        EXPECT_EQ(tree.GetChild(0, slot), QuadTree::kNoNode);
    // The root itself is never freed, hence one less than the full count.
    EXPECT_EQ(tree.GetFreeNodeCount(), grown - 1);

    // Refiling the same positions reuses the freed nodes instead of growing.
    for (u32 i = 0; i < objects.size(); ++i)
    {
        Object& o = objects[i];
        // The node was set to 0 above, so Update takes the entry out of the root. Equal circles
        // follow equal paths and need exactly as many nodes as the first time.
        o.node = tree.Update(F(o.z), F(o.x), i, F(o.r), o.node);
    }
    EXPECT_EQ(tree.GetNodeCount(), grown);
    EXPECT_EQ(tree.GetFreeNodeCount(), 0u);
    EXPECT_EQ(tree.GetCell(0).Count(), 0u);
    EXPECT_EQ(tree.CountAndPrune(0), 200u);

    // An entry the old cell does not hold leaves it unchanged; the new cell still gains it.
    const u16 some = objects[0].node;
    const u32 before = tree.GetCell(some).Count();
    // Entries run from 0 to 199, so 9999 is in no cell. The root was empty before, which is why it
    // holds one entry afterwards.
    tree.MoveToCell(some, 9999, 0);
    EXPECT_EQ(tree.GetCell(some).Count(), before);
    EXPECT_EQ(tree.GetCell(0).Count(), 1u);
}
} // namespace
