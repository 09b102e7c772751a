/*
 * Loads, writes and queries the material grid of a terrain tile, stored as a packed quadtree. Load
 * turns a byte stream into nodes and bounds their number by the bytes present; GetMaterial
 * descends them through Lookup and maps values that are no material to kPMT_None. Child indices
 * are not checked on loading, so Lookup checks each one before following it.
 */
#include "physics/PhysicalSurfaceMap.h"

#include "physics/PhysicalMaterial.h"
#include "reflection/ObjectAttributeValue.h"

#include <cstring>

namespace
{
// Built byte by byte, so neither the alignment of the data nor the host's byte order matters.
u32 ReadU32(const u8* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

void AppendU32(Array<u8>& out, u32 value, bool swap)
{
    for (u32 i = 0; i < 4; ++i)
        out.Add(u8(swap ? value >> (24 - 8 * i) : value >> (8 * i)));
}

void AppendU16(Array<u8>& out, u16 value, bool swap)
{
    out.Add(u8(swap ? value >> 8 : value));
    out.Add(u8(swap ? value : value >> 8));
}
} // namespace

const AttributeArray& PackedQuadTree::GetAttributes()
{
    static AttributeList s_list;
    return s_list.Build(
        nullptr, [](AttributeArray&) {}, typeid(PackedQuadTree), typeid(PackedQuadTree*), ClassName());
}

void PhysicalSurfaceMap::DeclareAttributes(AttributeArray& list)
{
    auto* coverageMap =
        new ReferenceAttribute<PackedQuadTree>("CoverageMap", false, QUILL_MEMBER_POSITION(PhysicalSurfaceMap, coverage));
    coverageMap->ClearFlags(0x2);
    list.Add(coverageMap);
}
QUILL_RECORD_DEFINE(PhysicalSurfaceMap, &PhysicalSurfaceMap::DeclareAttributes)

u8 PackedQuadTree::Lookup(u32 x, u32 z) const
{
    if (nodes.IsEmpty())
        return 0xFE;
    // Node 0 is the root and covers the half-open rectangle [loX, hiX) by [loZ, hiZ). An odd side
    // gives its extra cell to the low half: width 5 splits at 3, into 0..2 and 3..4. Each turn
    // shortens both sides, so the descent ends even if child indices form a loop. A cell beyond
    // the grid ends up at the high edge.
    u32 node = 0;
    u32 loX = 0;
    u32 hiX = width;
    u32 loZ = 0;
    u32 hiZ = height;
    while (hiX - loX > 1 && hiZ - loZ > 1)
    {
        // Summed wide: at the largest sides the sum wrapped, the middle stayed put and a node
        // leading back to itself was descended for ever.
        const u32 midX = u32((u64(hiX) + loX + 1) / 2);
        const u32 midZ = u32((u64(hiZ) + loZ + 1) / 2);
        u32 quarter;
        if (x < midX)
        {
            hiX = midX;
            quarter = 0;
        }
        else
        {
            loX = midX;
            quarter = 1;
        }
        if (z < midZ)
            hiZ = midZ;
        else
        {
            loZ = midZ;
            quarter += 2;
        }
        const u16 word = nodes[node].words[quarter];
        // The cast keeps the low byte only, so a leaf word of 0x4005 gives 5.
        if (word >= 0x4000)
            return u8(word);
        if (word >= nodes.Count())
            return 0; // a child past the nodes is no leaf
        node = word;
    }
    return 0;
}

PhysicalSurfaceMap* PhysicalSurfaceMap::Load(const u8* data, u32 size)
{
    PhysicalSurfaceMap* map = new PhysicalSurfaceMap();
    PackedQuadTree& tree = map->coverage;
    if (size >= 4)
        tree.width = ReadU32(data);
    if (size >= 8)
        tree.height = ReadU32(data + 4);
    if (size < 12)
        return map;
    const u32 stored = ReadU32(data + 8);
    const u32 left = size - 12;
    // Rounded up so that a node cut short still counts. With 20 bytes left and 5 nodes stored, 3
    // are made; the 10 words present fill two and a half of them, and the rest stay zero from the
    // memset.
    const u32 present = (left + 7) / 8;
    const u32 count = stored < present ? stored : present;
    if (count == 0)
        return map;
    tree.nodes.Resize(count, true);
    std::memset(tree.nodes.Data(), 0, size_t(count) * sizeof(PackedQuadTree::Node));
    const u8* p = data + 12;
    const u32 wordsLeft = left / 2;
    for (u32 i = 0; i < count * 4 && i < wordsLeft; ++i)
        tree.nodes[i / 4].words[i % 4] = u16(p[2 * i] | (p[2 * i + 1] << 8));
    return map;
}

void PhysicalSurfaceMap::Write(Array<u8>& out, bool swap) const
{
    AppendU32(out, coverage.width, swap);
    AppendU32(out, coverage.height, swap);
    AppendU32(out, coverage.nodes.Count(), swap);
    for (const PackedQuadTree::Node& node : coverage.nodes)
        for (u16 word : node.words)
            AppendU16(out, word, swap);
}

u32 PhysicalSurfaceMap::GetMaterial(u32 x, u32 z) const
{
    const u8 value = coverage.Lookup(x, z);
    // The 0xFE of a tree without nodes is also out of range and becomes kPMT_None.
    return value < kPMT_Num ? u32(value) : u32(kPMT_None);
}
