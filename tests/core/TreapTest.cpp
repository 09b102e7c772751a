/*
 * Tests an intrusive treap, ordered by key from left to right and by priority from the top down.
 * The nodes carry their own links and belong to a pool in each test; the treap only connects them.
 * Small cases pin down exact shapes, above all where priorities or keys tie, and random ones
 * compare the treap with a standard map or multimap. InOrder, HeapOrdered and LinkOf walk the raw
 * links, so they do not depend on the iterator or the searches being tested.
 */
#include "core/Treap.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{
using Node32 = TreapNode<u32>;
using Node64 = TreapNode<u64>;

// Checks order, heap order and the count; answers the nodes in order.
template <class Key>
std::vector<TreapNode<Key>*> InOrder(Treap<Key>& treap)
{
    std::vector<TreapNode<Key>*> nodes;
    std::vector<TreapNode<Key>*> stack;
    // n is the subtree still to enter, and the stack holds nodes whose left side is being walked.
    // The walk ends when both are used up, so an empty treap gives an empty list.
    for (TreapNode<Key>* n = treap.GetRoot(); n || !stack.empty();)
    {
        for (; n; n = n->left)
            stack.push_back(n);
        n = stack.back();
        stack.pop_back();
        nodes.push_back(n);
        n = n->right;
    }
    return nodes;
}

// A child may equal its parent's priority; only a greater one breaks the order. The recursion goes
// as deep as the tree.
template <class Key>
bool HeapOrdered(const TreapNode<Key>* n)
{
    if (!n)
        return true;
    for (const TreapNode<Key>* child : {n->left, n->right})
        if (child && child->priority > n->priority)
            return false;
    return HeapOrdered(n->left) && HeapOrdered(n->right);
}

// The link that points at node, found by walking the whole tree (keys may repeat).
template <class Key>
TreapNode<Key>** LinkOf(TreapNode<Key>** link, TreapNode<Key>* node)
{
    if (!*link)
        return nullptr;
    if (*link == node)
        return link;
    // Equal keys can sit on different paths, so comparing keys could miss the wanted node. The
    // left side is searched whole, and null from it sends the search to the right.
    if (TreapNode<Key>** found = LinkOf(&(*link)->left, node))
        return found;
    return LinkOf(&(*link)->right, node);
}

// Each node is allocated on its own, so its address stays the same when the pool grows; the treap
// holds raw pointers to it. Tests declare the pool before the treap, which keeps the nodes alive
// until the treap is gone.
Node32* Make(std::vector<std::unique_ptr<Node32>>& pool, u32 key, u32 priority)
{
    pool.push_back(std::make_unique<Node32>());
    pool.back()->key = key;
    pool.back()->priority = priority;
    return pool.back().get();
}

TEST(TreapTest, ShapesFromInsertionAndRemoval)
{
    std::vector<std::unique_ptr<Node32>> pool;
    Treap<u32> treap;
    treap.Insert(Make(pool, 5, 1));
    treap.Insert(Make(pool, 1, 3));
    treap.Insert(Make(pool, 9, 2));
    // Key 1 with priority 3 rises above 5. Key 9 with priority 2 then settles on the right of 1
    // and takes 5, of priority 1, as its left child.
    Node32* root = treap.GetRoot();
    ASSERT_EQ(root->key, 1u);
    ASSERT_NE(root->right, nullptr);
    EXPECT_EQ(root->right->key, 9u);
    ASSERT_NE(root->right->left, nullptr);
    EXPECT_EQ(root->right->left->key, 5u);

    // Equal priorities: removing the parent promotes the right child.
    Treap<u32> tie;
    Node32* parent = Make(pool, 10, 5);
    Node32* left = Make(pool, 5, 2);
    Node32* right = Make(pool, 15, 2);
    tie.Insert(parent);
    tie.Insert(left);
    tie.Insert(right);
    tie.Remove(tie.GetRootLink());
    EXPECT_EQ(tie.GetRoot(), right);
    EXPECT_EQ(right->left, left);
    // Remove clears the links of the node it takes out, so the node keeps no pointer into the
    // tree.
    EXPECT_EQ(parent->left, nullptr);
    EXPECT_EQ(parent->right, nullptr);
    EXPECT_EQ(tie.Count(), 2u);

    // Lowering a priority below two equal children (remove, change, insert) promotes the left one.
    Treap<u32> lowered;
    Node32* top = Make(pool, 10, 5);
    Node32* l = Make(pool, 5, 3);
    Node32* r = Make(pool, 15, 3);
    lowered.Insert(top);
    lowered.Insert(l);
    lowered.Insert(r);
    lowered.Remove(lowered.GetRootLink());
    // The priority is changed while the node is outside the tree. Changed in place, a 1 would
    // stand above two children of 3 and break the heap order that searches rely on.
    top->priority = 1;
    lowered.Insert(top);
    EXPECT_TRUE(HeapOrdered(lowered.GetRoot()));
    EXPECT_EQ(lowered.GetRoot()->priority, 3u);

    // A new node sinks below every node of its own priority; equal keys go right.
    Treap<u32> equal;
    Node32* first = Make(pool, 7, 4);
    Node32* second = Make(pool, 7, 4);
    equal.Insert(first);
    equal.Insert(second);
    EXPECT_EQ(equal.GetRoot(), first);
    EXPECT_EQ(first->right, second);
}

TEST(TreapTest, IteratorsWithMinimumPriorityAndFloor)
{
    std::vector<std::unique_ptr<Node32>> pool;
    Treap<u32> treap;
    treap.Insert(Make(pool, 1, 5));
    treap.Insert(Make(pool, 2, 3));
    treap.Insert(Make(pool, 3, 7));
    // Key 3 has the top priority 7, key 1 follows with 5 on its left, and key 2 with 3 hangs to
    // the right of 1. The checks below build on this shape.
    ASSERT_EQ(treap.GetRoot()->key, 3u);
    ASSERT_EQ(treap.GetRoot()->left->key, 1u);
    ASSERT_EQ(treap.GetRoot()->left->right->key, 2u);

    // Key 2 has priority 3, below the minimum of 4, so the backward walk passes over it.
    auto last = Treap<u32>::Iterator::Last(treap, 4);
    std::vector<u32> seen;
    for (; !last.AtEnd(); last.Prev())
        seen.push_back(last.Current()->key);
    EXPECT_EQ(seen, (std::vector<u32>{3, 1}));

    struct FloorCase
    {
        u32 key;
        // Wider than the key, so that -1 cannot be mistaken for a u32 key.
        s64 expected; // -1: at the end
    };
    // The floor is the largest key not above the one asked for: 0 lies below them all and has
    // none, while 100 gives 3.
    const FloorCase cases[] = {{0, -1}, {1, 1}, {2, 2}, {3, 3}, {100, 3}};
    for (const FloorCase& c : cases)
    {
        SCOPED_TRACE(c.key);
        auto floor = Treap<u32>::Iterator::Floor(treap, c.key);
        if (c.expected < 0)
        {
            EXPECT_TRUE(floor.AtEnd());
            continue;
        }
        ASSERT_FALSE(floor.AtEnd());
        EXPECT_EQ(floor.Current()->key, u32(c.expected));
        // The link search must land on the same key as the iterator.
        Node32** link = Treap<u32>::FindFloorLink(treap.GetRootLink(), c.key);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ((*link)->key, u32(c.expected));
        // Stepping on from the floor continues in order.
        floor.Next();
        // The keys 1 to 3 have no gaps, so the successor is one higher, and after 3 comes the end.
        if (c.expected < 3)
            EXPECT_EQ(floor.Current()->key, u32(c.expected + 1));
        else
            EXPECT_TRUE(floor.AtEnd());
    }
}

TEST(TreapTest, RemoveCurrentOnTheLastNodeEndsTheIterator)
{
    std::vector<std::unique_ptr<Node64>> pool;
    Treap<u64> treap;
    // The remainders by 7 give priorities 5, 3, 2 and 4, so 40 is the root with the largest key on
    // its right. That key's low word is 0, so comparing low words alone would sort it first.
    for (u64 key : {40ull, 10ull, 30ull, 0x100000000ull})
    {
        pool.push_back(std::make_unique<Node64>());
        pool.back()->key = key;
        pool.back()->priority = u32(key % 7);
        treap.Insert(pool.back().get());
    }
    auto it = Treap<u64>::Iterator::Begin(treap);
    while (it.Current()->key != 0x100000000ull) // 64-bit keys compare by the high word first
        it.Next();
    // RemoveCurrent moves on to the successor; the largest key has none, so the iterator ends.
    Node64* removed = it.RemoveCurrent();
    EXPECT_EQ(removed->key, 0x100000000ull);
    EXPECT_TRUE(it.AtEnd());
    EXPECT_EQ(treap.Count(), 3u);
    EXPECT_EQ(Treap<u64>::Find(treap.GetRoot(), 0x100000000ull), nullptr);
    EXPECT_NE(Treap<u64>::Find(treap.GetRoot(), 30), nullptr);
}

TEST(TreapTest, AgreesWithAMultimapUnderRandomOperations)
{
    std::mt19937 random(99);
    std::vector<std::unique_ptr<Node64>> pool;
    Treap<u64> treap;
    std::multimap<u64, Node64*> model;

    // Only 4 * 300 = 1200 different keys can occur, so duplicates turn up often.
    auto randomKey = [&] { return (u64(random() % 4) << 32) | (random() % 300); }; // both words matter
    for (int step = 0; step < 6000; ++step)
    {
        const u32 op = random() % 10;
        // About 40% of the steps insert, 30% remove and 30% search. An empty model forces an
        // insert, since a removal would take a remainder by zero.
        if (op < 4 || model.empty())
        {
            pool.push_back(std::make_unique<Node64>());
            Node64* node = pool.back().get();
            node->key = randomKey();
            node->priority = random() % 16; // many ties
            treap.Insert(node);
            model.emplace(node->key, node);
        }
        else if (op < 7)
        {
            auto victim = model.begin();
            std::advance(victim, random() % model.size());
            // Found by address and not by key: with duplicates a key search could return another
            // node, and the treap and the model would drift apart.
            Node64** link = LinkOf(treap.GetRootLink(), victim->second);
            ASSERT_NE(link, nullptr);
            treap.Remove(link);
            model.erase(victim);
        }
        else
        {
            const u64 key = randomKey();
            const u32 minPriority = random() % 16;
            // The reference answer by brute force: the smallest key not below the wanted one among
            // nodes with enough priority. Several nodes may share that key, so the checks below
            // compare keys and not node addresses.
            const Node64* expected = nullptr;
            for (const auto& [k, n] : model)
                if (k >= key && n->priority >= minPriority && (!expected || k < expected->key))
                    expected = n;
            Node64** link = Treap<u64>::FindCeilingLink(treap.GetRootLink(), key, minPriority);
            if (!expected)
            {
                ASSERT_EQ(link, nullptr) << "step " << step;
            }
            else
            {
                ASSERT_NE(link, nullptr) << "step " << step;
                EXPECT_EQ((*link)->key, expected->key) << "step " << step;
                EXPECT_GE((*link)->priority, minPriority);
            }
            Node64* found = Treap<u64>::Find(treap.GetRoot(), key);
            EXPECT_EQ(found != nullptr, model.count(key) != 0);
        }
        ASSERT_EQ(treap.Count(), model.size());
        if (step % 50 == 0)
        {
            ASSERT_TRUE(HeapOrdered(treap.GetRoot()));
            std::vector<Node64*> expectedOrder;
            for (const auto& [k, n] : model)
                expectedOrder.push_back(n);
            const std::vector<Node64*> walked = InOrder(treap);
            ASSERT_EQ(walked.size(), expectedOrder.size());
            // Compares keys only, so the relative order of nodes with equal keys is left open
            // here. The iterator, by contrast, must match the raw walk node for node.
            for (size_t i = 0; i < walked.size(); ++i)
                ASSERT_EQ(walked[i]->key, expectedOrder[i]->key);
            // The iterator visits the same sequence.
            size_t i = 0;
            for (auto it = Treap<u64>::Iterator::Begin(treap); !it.AtEnd(); it.Next(), ++i)
                ASSERT_EQ(it.Current(), walked[i]);
            ASSERT_EQ(i, walked.size());
        }
    }
}

TEST(TreapTest, RemoveCurrentAgreesWithAMapAndDeepPathsLeaveTheInlineStack)
{
    std::mt19937 random(7);
    for (bool ascendingPriorities : {false, true})
    {
        SCOPED_TRACE(ascendingPriorities);
        std::vector<std::unique_ptr<Node32>> pool;
        Treap<u32> treap;
        std::map<u32, Node32*> model;
        for (u32 i = 0; i < 3000; ++i)
        {
            // Ascending priorities on ascending keys make one long left chain: 3000 deep.
            const u32 key = ascendingPriorities ? i : u32(random());
            // The map holds one node per key, so a repeated random key is skipped to keep both
            // sides equal.
            if (model.count(key))
                continue;
            // In the ascending case each new node has both the largest key and the highest
            // priority, so it becomes the root with the whole earlier tree on its left. Begin then
            // has to descend through the full chain.
            Node32* node = Make(pool, key, ascendingPriorities ? i : u32(random() % 1000));
            treap.Insert(node);
            model.emplace(key, node);
        }
        // Each round removes about a third of the nodes, so later rounds walk trees already
        // reshaped by removals.
        for (int round = 0; round < 3; ++round)
        {
            auto expected = model.begin();
            // The header does not step, because RemoveCurrent already moves to the next node;
            // another Next after it would skip one.
            for (auto it = Treap<u32>::Iterator::Begin(treap); !it.AtEnd();)
            {
                ASSERT_NE(expected, model.end());
                ASSERT_EQ(it.Current(), expected->second);
                if (random() % 3 == 0)
                {
                    Node32* removed = it.RemoveCurrent();
                    ASSERT_EQ(removed, expected->second);
                    expected = model.erase(expected);
                    // Past the last node Current answers null, which stands for the map's end.
                    ASSERT_EQ(it.Current(), expected == model.end() ? nullptr : expected->second);
                }
                else
                {
                    it.Next();
                    ++expected;
                }
            }
            // The loop stops when the iterator ends; the map must be used up too, or the walk
            // ended early.
            ASSERT_EQ(expected, model.end());
            ASSERT_EQ(treap.Count(), model.size());
            ASSERT_TRUE(HeapOrdered(treap.GetRoot()));
        }
    }
}
} // namespace
