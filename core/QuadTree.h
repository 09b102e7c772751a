#pragma once

#include "core/Array.h"

// A loose quadtree over a square of the horizontal plane (world x and z), filing entries by a
// position and a radius. Entries are pointer-sized words (object pointers or indexes) that the
// tree files but does not own. A node of side s holds entries whose circle lies within its square
// grown by s / 2 on every side. Positions are fixed point (world units * 16384, truncated) so
// that descent uses integer division. Child slot i covers the quarter whose x half is i % 2 and
// z half i / 2. The tree takes no lock: its owner serialises access.
class QuadTree
{
public:
    using Entry = uptr;
    static constexpr u16 kNoNode = 0xffff;
    static constexpr float kFixedScale = 16384.0f;
    // Queries keep a stack of 128 entries and a tree of depth d needs 3 * d + 1 of them.
    static constexpr u32 kMaxDepth = 42;

    // Node 0, the root, always exists. A depth above kMaxDepth is lowered to it.
    QuadTree(float originX, float originZ, float size, u32 depth, MemoryTag tag);

    static s32 ToFixed(float v) { return s32(v * kFixedScale); }

    // Entries already filed stay in their cells.
    void SetOrigin(float originX, float originZ, float size);

    // Positions relative to the origin and the radius in fixed point. A position outside the
    // square, or a tree of depth 0, answers node 0; with noCreate a missing child answers kNoNode.
    u16 FindCell(s32 x, s32 z, s32 radius, bool noCreate);
    void AddToCell(u16 node, Entry entry);
    // Removes the entry from oldNode (when given and present) and adds it to newNode.
    void MoveToCell(u16 oldNode, Entry entry, u16 newNode);
    // Absolute fixed-point position: refiles the entry when its cell changed; returns its cell.
    u16 Update(s32 z, s32 x, Entry entry, s32 radius, u16 currentNode);

    // Append the entries of every cell the area may touch (absolute fixed point) and return how
    // many were appended. Whole cells are reported; exact tests are the caller's. Node 0's
    // entries are always reported.
    u32 QueryCircle(s32 radius, s32 z, s32 x, Array<Entry>& out) const;
    u32 QueryRect(s32 minX, s32 minZ, s32 maxX, s32 maxZ, Array<Entry>& out) const;

    // Entries under node; frees the storage of empty cells and the nodes of empty subtrees.
    u32 CountAndPrune(u16 node);

    u32 GetDepth() const { return m_depth; }
    u32 GetNodeCount() const { return m_nodes.Count(); }
    u32 GetFreeNodeCount() const;
    const Array<Entry>& GetCell(u16 node) const { return m_cells[node]; }
    u16 GetChild(u16 node, u32 slot) const { return m_nodes[node].children[slot]; }

private:
    struct Node
    {
        u16 children[4];
    };

    u16 AllocNode();

    float m_origin[2];
    s32 m_originFixed[2];
    float m_size;
    s32 m_sizeFixed;
    u32 m_depth;
    MemoryTag m_tag;
    u16 m_freeHead = kNoNode;
    Array<Node> m_nodes;
    Array<Array<Entry>> m_cells;
};
