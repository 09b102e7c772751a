#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "reflection/RTTIObject.h"

// A quadtree packed into 16-bit node words over a grid of width x height cells: each node holds
// four words, one per quarter ([0] low x low z, [1] high x low z, [2] low x high z, [3] high x high
// z); a word below 0x4000 is a child node index, from 0x4000 up a leaf whose low byte is the
// quarter's value.
class PackedQuadTree : public Object
{
public:
    // Reflected without attributes of its own: its text form is the type name and an empty block,
    // the tree itself lives only in the binary stream.
    static constexpr const char* ClassName() { return "PackedQuadTree<unsigned char,1>"; }
    static const AttributeArray& GetAttributes();

    struct Node
    {
        u16 words[4];
    };

    // The value of the cell; 0xFE for a tree without nodes, 0 when the descent ends without a leaf
    // (the rectangle shrank to one cell, or a child index lies past the nodes).
    u8 Lookup(u32 x, u32 z) const;

    Array<Node> nodes{MemoryTag::PhysicsData};
    Array<u8> values{MemoryTag::PhysicsData};
    u32 width = 0;
    u32 height = 0;
};

// The physical material of every spot of one terrain tile.
class PhysicalSurfaceMap : public Object
{
    QUILL_RECORD(PhysicalSurfaceMap)
public:
    // The one attribute, "CoverageMap": the tree.
    static void DeclareAttributes(AttributeArray& list);

    // Reads the little-endian stream (width, height, node count, nodes). A stream shorter than its
    // header or nodes still gives a map: the node count is bounded by the bytes present and a node
    // that was not read in full reads as zero. Never null.
    static PhysicalSurfaceMap* Load(const u8* data, u32 size);
    // The stream for a target; swapped (big-endian targets) reverses every value.
    void Write(Array<u8>& out, bool swap) const;

    // The tile's material at a cell: values below 26 are materials, any other gives 0.
    u32 GetMaterial(u32 x, u32 z) const;

    PackedQuadTree coverage;
};
