/*
 * Files entries in nested squares, small circles deep and large ones near the root. Update makes a
 * position relative, FindCell descends and creates missing children, and MoveToCell refiles when
 * the node changed. m_nodes and m_cells share one index, and recycled nodes are chained through
 * children[0] from m_freeHead. Both queries walk with a local stack, while CountAndPrune puts
 * empty nodes on that chain for AllocNode to reuse.
 */
#include "core/QuadTree.h"

#include <algorithm>

namespace
{
// Popping a node and pushing four children adds three per level, so depth 42 peaks at 127; a
// larger kMaxDepth needs a larger stack.
constexpr u32 kStackSize = 128;
} // namespace

QuadTree::QuadTree(float originX, float originZ, float size, u32 depth, MemoryTag tag)
    : m_depth(std::min(depth, kMaxDepth)), m_tag(tag), m_nodes(tag), m_cells(tag)
{
    SetOrigin(originX, originZ, size);
    // On the empty arrays this answers index 0, the root where FindCell and both queries start.
    AllocNode();
}

void QuadTree::SetOrigin(float originX, float originZ, float size)
{
    m_origin[0] = originX;
    m_origin[1] = originZ;
    m_originFixed[0] = ToFixed(originX);
    m_originFixed[1] = ToFixed(originZ);
    m_size = size;
    m_sizeFixed = ToFixed(size);
}

u16 QuadTree::AllocNode()
{
    u16 index;
    if (m_freeHead != kNoNode)
    {
        index = m_freeHead;
        m_freeHead = m_nodes[index].children[0];
    }
    else
    {
        if (m_nodes.Count() >= kNoNode)
            return kNoNode; // every index is taken; the caller keeps the entry higher up
        index = u16(m_nodes.Count());
        m_nodes.Add(Node{});
        m_cells.Add(Array<Entry>(m_tag));
    }
    for (u16& child : m_nodes[index].children)
        child = kNoNode;
    return index;
}

u32 QuadTree::GetFreeNodeCount() const
{
    u32 count = 0;
    for (u16 i = m_freeHead; i != kNoNode; i = m_nodes[i].children[0])
        ++count;
    return count;
}

// With side 1024, depth 3 or more, x 600, z 100 and radius 100, the first step takes slot 1 (x
// becomes 88) and the second slot 0. At the third, e is 128, g is 64 and room is 92, so the entry
// stays in the node of side 256; a radius of 92 would go deeper.
u16 QuadTree::FindCell(s32 x, s32 z, s32 radius, bool noCreate)
{
    if (x < 0 || z < 0 || x >= m_sizeFixed || z >= m_sizeFixed || m_depth == 0)
        return 0;
    s32 e = m_sizeFixed / 2;
    u16 node = 0;
    for (u32 level = 0;;)
    {
        if (e <= 0)
            return node; // cells smaller than the fixed-point unit
        // An odd side leaves the upper half one unit wider; it stays in the upper child.
        const s32 column = std::min(x / e, 1);
        const s32 row = std::min(z / e, 1);
        x -= column * e;
        z -= row * e;
        const s32 g = e / 2;
        // The position lies inside the child, so a radius up to its margin g fits without a test;
        // a larger one must clear all four loose edges.
        if (radius > g)
        {
            const s32 room = std::min(std::min(g + x, g + e - x), std::min(g + z, g + e - z));
            if (radius > room)
                return node;
        }
        const u32 slot = u32(column + 2 * row);
        u16 child = m_nodes[node].children[slot];
        if (child == kNoNode)
        {
            if (noCreate)
                return kNoNode;
            child = AllocNode();
            if (child == kNoNode)
                return node;
            // Indexed afresh, because AllocNode may have added to m_nodes and a reference taken
            // before it could dangle.
            m_nodes[node].children[slot] = child;
        }
        node = child;
        if (++level == m_depth)
            return node;
        e = g;
    }
}

void QuadTree::AddToCell(u16 node, Entry entry)
{
    Array<Entry>& cell = m_cells[node];
    // The next multiple of 8 above the count: 0 to 7 give 8, and 8 gives 16, so there is room for
    // the Add.
    const u32 rounded = (cell.Count() + 8) & ~7u;
    if (cell.Capacity() < rounded)
        cell.SetCapacity(rounded);
    cell.Add(entry);
}

void QuadTree::MoveToCell(u16 oldNode, Entry entry, u16 newNode)
{
    if (oldNode != kNoNode)
    {
        Array<Entry>& cell = m_cells[oldNode];
        const s32 index = cell.Find(entry);
        if (index >= 0)
            cell.RemoveAtSwap(u32(index));
    }
    AddToCell(newNode, entry);
}

// z comes before x here and in QueryCircle, but FindCell takes x first. Pass kNoNode as
// currentNode for a first filing and keep the result for the next call, or the entry stays behind
// in its old cell.
u16 QuadTree::Update(s32 z, s32 x, Entry entry, s32 radius, u16 currentNode)
{
    const u16 node = FindCell(x - m_originFixed[0], z - m_originFixed[1], radius, false);
    if (node != currentNode)
        MoveToCell(currentNode, entry, node);
    return node;
}

u32 QuadTree::QueryCircle(s32 radius, s32 z, s32 x, Array<Entry>& out) const
{
    struct Item
    {
        u16 node;
        s64 x, z; // query position relative to the node's lower corner
        s64 side;
    };
    Item stack[kStackSize];
    u32 top = 0;
    stack[top++] = {0, s64(x) - m_originFixed[0], s64(z) - m_originFixed[1], m_sizeFixed};
    const s64 radiusSquared = s64(radius) * radius;
    u32 found = 0;
    while (top > 0)
    {
        const Item item = stack[--top];
        const s64 h = item.side / 2;
        // Distance from q to the loose span, which reaches h beyond the node at both ends: with
        // side 1024, q = -700 gives 188 and q = 1600 gives 64.
        const auto gap = [h, &item](s64 q) { return q < -h ? -h - q : (q >= item.side + h ? q - (item.side + h) : 0); };
        const s64 dx = gap(item.x);
        const s64 dz = gap(item.z);
        // The root is exempt because FindCell files positions outside the square there.
        if (item.node != 0 && dx * dx + dz * dz > radiusSquared)
            continue;
        const Array<Entry>& cell = m_cells[item.node];
        if (cell.Count() > 0)
            out.AppendRange(cell.Data(), cell.Count());
        found += cell.Count();
        for (u32 slot = 0; slot < 4; ++slot)
        {
            const u16 child = m_nodes[item.node].children[slot];
            if (child == kNoNode)
                continue;
            stack[top++] = {child, item.x - ((slot & 1) ? h : 0), item.z - ((slot & 2) ? h : 0), h};
        }
    }
    return found;
}

u32 QuadTree::QueryRect(s32 minX, s32 minZ, s32 maxX, s32 maxZ, Array<Entry>& out) const
{
    struct Item
    {
        u16 node;
        s64 loX, loZ, hiX, hiZ; // the node's loose square
    };
    Item stack[kStackSize];
    u32 top = 0;
    const s64 half = m_sizeFixed / 2;
    stack[top++] = {0, s64(m_originFixed[0]) - half, s64(m_originFixed[1]) - half,
                    s64(m_originFixed[0]) + m_sizeFixed + half, s64(m_originFixed[1]) + m_sizeFixed + half};
    u32 found = 0;
    while (top > 0)
    {
        const Item item = stack[--top];
        const bool overlaps = item.loX <= maxX && minX <= item.hiX && item.loZ <= maxZ && minZ <= item.hiZ;
        if (item.node != 0 && !overlaps)
            continue;
        const Array<Entry>& cell = m_cells[item.node];
        if (cell.Count() > 0)
            out.AppendRange(cell.Data(), cell.Count());
        found += cell.Count();
        // A child's loose square keeps w/8 less on its own side and w/4 + w/8 less on the far side.
        const s64 wx = item.hiX - item.loX;
        const s64 wz = item.hiZ - item.loZ;
        // For a root at 0 with side 1024 the loose span is -512 to 1536 and wx is 2048; a lower
        // child gets -256 to 768, an upper one 256 to 1280.
        for (u32 slot = 0; slot < 4; ++slot)
        {
            const u16 child = m_nodes[item.node].children[slot];
            if (child == kNoNode)
                continue;
            Item next{child, 0, 0, 0, 0};
            if (slot & 1)
            {
                next.loX = item.loX + wx / 4 + wx / 8;
                next.hiX = item.hiX - wx / 8;
            }
            else
            {
                next.loX = item.loX + wx / 8;
                next.hiX = item.hiX - (wx / 4 + wx / 8);
            }
            if (slot & 2)
            {
                next.loZ = item.loZ + wz / 4 + wz / 8;
                next.hiZ = item.hiZ - wz / 8;
            }
            else
            {
                next.loZ = item.loZ + wz / 8;
                next.hiZ = item.hiZ - (wz / 4 + wz / 8);
            }
            stack[top++] = next;
        }
    }
    return found;
}

// Children are settled before their parent, so an emptied branch collapses in one call. The node
// passed in is not itself recycled, which keeps the root alive. A remembered index of an empty
// cell may later stand for another square.
u32 QuadTree::CountAndPrune(u16 node)
{
    u32 total = m_cells[node].Count();
    if (total == 0)
        m_cells[node].Free();
    for (u16& slot : m_nodes[node].children)
    {
        const u16 child = slot;
        if (child == kNoNode)
            continue;
        const u32 count = CountAndPrune(child);
        if (count == 0)
        {
            m_cells[child].Free();
            // An empty subtree has already cleared its own child slots, so the link overwrites
            // nothing still needed.
            m_nodes[child].children[0] = m_freeHead;
            m_freeHead = child;
            slot = kNoNode;
        }
        total += count;
    }
    return total;
}
