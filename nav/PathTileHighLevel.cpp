/*
 * Keeps a tile's high-level graph: the border nodes of its patches, the portals that say where
 * each node crosses into another patch, and the per-patch cost tables. ReadHLG and WriteHLG move
 * it through a chunk, BuildTerrainBorder makes crossings between two terrain patches, and
 * LinkBorderNodes joins nodes to their twins in other patches. m_nodes and m_portals are parallel
 * arrays, indexed by the low 20 bits of the identities in a patch's list. Nodes must exist on both
 * sides before linking.
 */
#include "nav/NavMeshGraph.h"
#include "nav/Navigation.h"
#include "nav/NavigationGraph.h"
#include "nav/Patch.h"
#include "nav/PathTileNavData.h"
#include "nav/TerrainGraph.h"
#include "nav/TerrainGraphCostModifier.h"
#include "world/BinaryCursor.h"

#include <cmath>

namespace
{
constexpr u32 kPatchIndexMask = 0xFFFFFu;
// Kinds 254 and 255 belong to the searches' start and goal nodes.
constexpr u32 kMaxBorderNodes = 254;
// Index and graph node in the record, then kind, other patch, start, end and own patch.
constexpr u32 kBorderNodeRecord = 8;
constexpr u32 kPortalRecord = 4 + 4 + 12 + 12 + 4;

bool SamePatchIndex(u32 a, u32 b)
{
    return (a & kPatchIndexMask) == (b & kPatchIndexMask);
}

// A patch with no passable cell gets no record in the chunk. Both terrain passes of WriteHLG ask
// this, so the border records and the portal records cover the same patches.
bool StoredInChunk(const TerrainPatch* patch)
{
    return static_cast<const TerrainGraph*>(patch->GetGraph())->PassableCount() > 0;
}

void WriteVec3(BinaryWriteCursor& out, const vec3& v)
{
    out.F32(v.x);
    out.F32(v.y);
    out.F32(v.z);
}

vec3 ReadVec3(BinaryReadCursor& in)
{
    vec3 v;
    v.x = in.F32();
    v.y = in.F32();
    v.z = in.F32();
    return v;
}

// Where the node lies along start to end, in x and z: 0 at start, 1 at end (0 for a crossing of
// no length).
float DefaultPosition(const NavigationGraph& graph, u32 node, const vec3& start, const vec3& end)
{
    // NodePosition2D puts z in position.y. The result is not clamped: with start x 0, end x 4 and
    // the node at x 1 it is 1 * 4 / 16 = 0.25, and a node before start gives a negative value.
    vec2 position;
    graph.NodePosition2D(position, node);
    const float ex = end.x - start.x;
    const float ez = end.z - start.z;
    const float lengthSq = ex * ex + ez * ez;
    if (lengthSq <= 0.0f)
        return 0.0f;
    return ((position.x - start.x) * ex + (position.y - start.z) * ez) / lengthSq;
}

// A border node's clearance in 1/16384 units: a terrain cell's clearance bits (0 when blocked),
// or the mesh triangle's clearance truncated to whole units (held within what the units can show).
s32 NodeClearance(const NavigationGraph& graph, u32 node)
{
    if (graph.GraphKind() == NavigationGraph::kKindTerrain)
    {
        const u32 bits = static_cast<const TerrainGraph&>(graph).Cells()[node] & TerrainGraph::kClearanceMask;
        return bits >= TerrainGraph::kBlockedClearance ? 0 : s32(bits << 14);
    }
    const float clearance = static_cast<const NavMeshGraph&>(graph).Triangle(node).clearance;
    // The largest whole number whose product with 16384 still fits in s32: 131071 * 16384 =
    // 2147467264.
    constexpr float kLimit = 131071.0f;
    if (clearance != clearance)
        return 0;
    const float held = clearance > kLimit ? kLimit : (clearance < -kLimit ? -kLimit : clearance);
    return s32(held) * 16384;
}

bool ReadPatchRecord(BinaryReadCursor& in, Patch& patch, Array<HLGNode>& nodes, u32 tileNumber)
{
    const u32 identity = in.U32();
    const u32 count = in.Count(kBorderNodeRecord);
    if (!in.Ok() || !SamePatchIndex(identity, patch.GetIdentity()) || count > kMaxBorderNodes)
        return false;
    const u32 graphNodes = patch.GetGraph()->NodeCount();
    patch.BorderNodes().Reserve(count);
    for (u32 i = 0; i < count; ++i)
    {
        const u32 index = in.U32();
        const u32 graphNode = in.U32();
        // A slot that has a patch was claimed by an earlier record, so a repeated index is
        // refused.
        if (!in.Ok() || index >= nodes.Count() || nodes[index].patch != nullptr || graphNode >= graphNodes ||
            graphNode > 0xFFFFu)
            return false;
        HLGNode& node = nodes[index];
        node.patch = &patch;
        node.identity = index | (tileNumber << 20);
        node.linked = -1;
        node.graphNode = u16(graphNode);
        node.kind = u8(i);
        node.clearance = NodeClearance(*patch.GetGraph(), graphNode);
        patch.BorderNodes().Add(node.identity);
    }
    return true;
}

void WritePatchRecord(BinaryWriteCursor& out, const Patch& patch, const Array<HLGNode>& nodes)
{
    out.U32(patch.GetIdentity());
    out.U32(patch.BorderNodes().Count());
    for (u32 identity : patch.BorderNodes())
    {
        out.U32(identity & kPatchIndexMask);
        out.U32(nodes[identity & kPatchIndexMask].graphNode);
    }
}

bool ReadOverlays(BinaryReadCursor& in, TerrainPatch& patch)
{
    const u32 count = in.Count(4);
    if (!in.Ok())
        return false;
    patch.Overlays().Reserve(count);
    for (u32 i = 0; i < count; ++i)
        patch.Overlays().Add(in.U32());
    return in.Ok();
}

void WriteOverlays(BinaryWriteCursor& out, const TerrainPatch& patch)
{
    out.U32(patch.Overlays().Count());
    for (u32 identity : patch.Overlays())
        out.U32(identity);
}

// Needs the border list that ReadPatchRecord built: the chunk holds one portal for each entry, in
// list order, and gives no node index of its own.
bool ReadPortals(BinaryReadCursor& in, Patch& patch, Array<BorderPortal>& portals)
{
    const u32 count = patch.BorderNodes().Count();
    if (u64(count) * kPortalRecord > in.Remaining())
        return false;
    for (u32 identity : patch.BorderNodes())
    {
        BorderPortal& portal = portals[identity & kPatchIndexMask];
        portal.patch = &patch;
        portal.kind = s32(in.U32());
        portal.otherPatch = in.U32();
        portal.start = ReadVec3(in);
        portal.end = ReadVec3(in);
        const u32 own = in.U32();
        if (!in.Ok() || !SamePatchIndex(own, patch.GetIdentity()))
            return false;
        portal.nodeIdentity = identity;
    }
    // The table size follows from the number of border nodes, n * (n + 1) / 2, so 3 nodes need 6
    // values. Another count is refused.
    const u32 values = in.Count(4);
    if (!in.Ok() || u64(values) != u64(count) * (count + 1) / 2)
        return false;
    Array<s32>& table = patch.CostTable();
    table.Resize(values, true);
    for (u32 i = 0; i < values; ++i)
        table[i] = s32(in.U32());
    return in.Ok();
}

void WritePortals(BinaryWriteCursor& out, const Patch& patch, const Array<BorderPortal>& portals)
{
    for (u32 identity : patch.BorderNodes())
    {
        const BorderPortal& portal = portals[identity & kPatchIndexMask];
        out.S32(portal.kind);
        out.U32(portal.otherPatch);
        WriteVec3(out, portal.start);
        WriteVec3(out, portal.end);
        out.U32(patch.GetIdentity());
    }
    out.U32(patch.CostTable().Count());
    for (s32 value : patch.CostTable())
        out.S32(value);
}
} // namespace

void PathTileNavData::ClearHLG()
{
    for (TerrainPatch* patch : m_terrainPatches)
    {
        patch->BorderNodes().Free();
        patch->CostTable().Free();
        patch->Overlays().Free();
    }
    for (NavMeshPatch* patch : m_meshPatches)
    {
        patch->BorderNodes().Free();
        patch->CostTable().Free();
    }
    m_nodes.Free();
    m_portals.Free();
}

bool PathTileNavData::ReadHLG(BinaryReadCursor& in)
{
    ClearHLG();
    const u32 nodeCount = in.U32();
    // Every node index lies below 2^20, and a node in use takes bytes of the chunk.
    if (!in.Ok() || nodeCount > kPatchIndexMask + 1 || nodeCount > in.Remaining())
    {
        in.Fail();
        return false;
    }
    m_nodes.Resize(nodeCount, true);
    m_portals.Resize(nodeCount, true);
    bool ok = true;
    // The border records of all patches come first, then all portals, with terrain before mesh
    // each time. WriteHLG keeps the same order.
    for (u32 i = 0; ok && i < m_terrainPatches.Count(); ++i)
        ok = ReadPatchRecord(in, *m_terrainPatches[i], m_nodes, m_tileNumber) && ReadOverlays(in, *m_terrainPatches[i]);
    for (u32 i = 0; ok && i < m_meshPatches.Count(); ++i)
        ok = ReadPatchRecord(in, *m_meshPatches[i], m_nodes, m_tileNumber);
    for (u32 i = 0; ok && i < m_terrainPatches.Count(); ++i)
        ok = ReadPortals(in, *m_terrainPatches[i], m_portals);
    for (u32 i = 0; ok && i < m_meshPatches.Count(); ++i)
        ok = ReadPortals(in, *m_meshPatches[i], m_portals);
    if (!ok)
    {
        in.Fail();
        ClearHLG();
        return false;
    }
    // The default position is not stored, so it is worked out here. Portal ends are relative to
    // the tile, hence the added origin.
    for (u32 i = 0; i < nodeCount; ++i)
    {
        const HLGNode& node = m_nodes[i];
        BorderPortal& portal = m_portals[i];
        if (node.patch)
            portal.defaultPosition =
                DefaultPosition(*node.patch->GetGraph(), node.graphNode, m_origin + portal.start, m_origin + portal.end);
    }
    return true;
}

void PathTileNavData::WriteHLG(BinaryWriteCursor& out) const
{
    // Counts free slots too, because the records name nodes by index and the reader must size its
    // arrays to reach the highest one.
    out.U32(m_nodes.Count());
    for (const TerrainPatch* patch : m_terrainPatches)
    {
        if (!StoredInChunk(patch))
            continue;
        WritePatchRecord(out, *patch, m_nodes);
        WriteOverlays(out, *patch);
    }
    for (const NavMeshPatch* patch : m_meshPatches)
        WritePatchRecord(out, *patch, m_nodes);
    for (const TerrainPatch* patch : m_terrainPatches)
        if (StoredInChunk(patch))
            WritePortals(out, *patch, m_portals);
    for (const NavMeshPatch* patch : m_meshPatches)
        WritePortals(out, *patch, m_portals);
}

// Returns the slot of the new node, whose portal has the same slot in m_portals. A freed slot is
// taken first and reset; otherwise both arrays grow by one, which keeps them in step. The caller
// fills in the portal's kind, ends and other patch.
u32 PathTileNavData::AddBorderNode(Patch& patch, u32 graphNode)
{
    u32 index;
    if (m_freeNodes.Count() != 0)
    {
        index = m_freeNodes.Last();
        m_freeNodes.RemoveAtSwap(m_freeNodes.Count() - 1);
        m_nodes[index] = HLGNode();
        m_portals[index] = BorderPortal();
    }
    else
    {
        index = m_nodes.AddDefault();
        m_portals.AddDefault();
    }
    HLGNode& node = m_nodes[index];
    node.patch = &patch;
    node.identity = index | (m_tileNumber << 20);
    node.graphNode = u16(graphNode);
    node.kind = u8(patch.BorderNodes().Count());
    node.clearance = NodeClearance(*patch.GetGraph(), graphNode);
    patch.BorderNodes().Add(node.identity);
    m_portals[index].patch = &patch;
    m_portals[index].nodeIdentity = node.identity;
    return index;
}

// Drops the patch's nodes whose portal has the given kind. The nodes that stay keep their old kind
// although their list positions may change; RenumberBorderNodes brings the two back in line.
void PathTileNavData::RemoveBorderNodes(Patch& patch, s32 portalKind)
{
    Array<u32>& list = patch.BorderNodes();
    for (u32 k = 0; k < list.Count();)
    {
        const u32 index = list[k] & kPatchIndexMask;
        const BorderPortal& portal = m_portals[index];
        if (portal.kind != portalKind)
        {
            ++k;
            continue;
        }
        // Must run before the slot is reset, because the search uses the portal. The twin's link
        // is cleared when it names this node; otherwise it would lead to a slot that AddBorderNode
        // may hand out again.
        if (const BorderPortal* twin = FindTwin(patch, portal))
        {
            HLGNode& twinNode = twin->patch->GetTile()->GetNode(twin->nodeIdentity & kPatchIndexMask);
            if (twinNode.linked == s32(m_nodes[index].identity))
                twinNode.linked = -1;
        }
        m_nodes[index] = HLGNode();
        m_portals[index] = BorderPortal();
        m_freeNodes.Add(index);
        // The last entry moves into position k, so k stays put and that entry is looked at next.
        list.RemoveAtSwap(k);
    }
}

// Finds the portal that describes the same crossing from the other side. Given a portal of patch
// itself, it searches the patch that the portal leads to; given another patch's portal, it
// searches patch. Null when there is no match.
const BorderPortal* PathTileNavData::FindTwin(const Patch& patch, const BorderPortal& portal) const
{
    const Patch* other = &patch;
    if (portal.patch == &patch)
        other = Navigation::ResolvePatch(portal.otherPatch);
    if (!other || !portal.patch)
        return nullptr;
    const vec3 start = portal.patch->GetTile()->GetOrigin() + portal.start;
    const vec3 end = portal.patch->GetTile()->GetOrigin() + portal.end;
    const PathTileNavData* otherTile = other->GetTile();
    auto near = [](const vec3& a, const vec3& b) {
        // The differences on the three axes are summed: 0.0004 on x and 0.0005 on z pass, 0.0006
        // on each do not.
        return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) <= 0.001f;
    };
    for (u32 identity : other->BorderNodes())
    {
        const u32 index = identity & kPatchIndexMask;
        if (otherTile->m_nodes[index].kind >= kMaxBorderNodes)
            continue;
        const BorderPortal& candidate = otherTile->m_portals[index];
        if (candidate.otherPatch != portal.patch->GetIdentity())
            continue;
        if (near(otherTile->m_origin + candidate.start, start) && near(otherTile->m_origin + candidate.end, end))
            return &candidate;
    }
    return nullptr;
}

namespace
{
// A null other visits all border nodes of the tile. The top 12 bits of otherPatch are the tile
// number: 5242887 >> 20 is 5.
template <class Fn>
void ForEachBorderNodeInto(PathTileNavData& tile, const PathTileNavData* other, Fn&& fn)
{
    auto visit = [&](Patch& patch) {
        for (u32 identity : patch.BorderNodes())
        {
            BorderPortal& portal = tile.GetPortal(identity & kPatchIndexMask);
            if (other && (portal.otherPatch >> 20) != other->GetTileNumber())
                continue;
            fn(patch, tile.GetNode(identity & kPatchIndexMask), portal);
        }
    };
    for (u32 i = 0; i < tile.GetTerrainCount(); ++i)
        visit(*tile.GetTerrainPatch(i));
    for (u32 i = 0; i < tile.GetMeshCount(); ++i)
        visit(*tile.GetMeshPatch(i));
}
} // namespace

// Sets links on this tile's nodes alone; the other tile needs its own call for the way back. A
// node whose twin is missing, or whose twin's tile is not connected, keeps the link it had.
void PathTileNavData::LinkBorderNodes(const PathTileNavData* other)
{
    ForEachBorderNodeInto(*this, other, [this](Patch& patch, HLGNode& node, const BorderPortal& portal) {
        const BorderPortal* twin = FindTwin(patch, portal);
        if (twin && twin->patch->GetTile()->IsConnected())
            node.linked = s32(twin->nodeIdentity);
    });
}

// Clears a link when the twin can still be found, so it has to run while the other tile's patches
// resolve and keep their border nodes.
void PathTileNavData::UnlinkBorderNodes(const PathTileNavData* other)
{
    ForEachBorderNodeInto(*this, other, [this](Patch& patch, HLGNode& node, const BorderPortal& portal) {
        if (FindTwin(patch, portal))
            node.linked = -1;
    });
}

// Makes each node's kind equal to its place in the list again and takes the clearance anew from
// the graph.
void PathTileNavData::RenumberBorderNodes(Patch& patch)
{
    const Array<u32>& list = patch.BorderNodes();
    for (u32 k = 0; k < list.Count(); ++k)
    {
        HLGNode& node = m_nodes[list[k] & kPatchIndexMask];
        node.kind = u8(k);
        node.clearance = NodeClearance(*patch.GetGraph(), node.graphNode);
    }
}

// Rebuilds the crossings between two adjacent 32 by 32 terrain patches, a on the low side and b on
// the high side, along x or else along z. A run of rows open on both sides becomes a pair of
// nodes, one per patch. Links are not set here; LinkBorderNodes does that by matching the portals.
void PathTileNavData::BuildTerrainBorder(TerrainPatch& a, TerrainPatch& b, bool alongX)
{
    const s32 kindA = alongX ? 2 : 4;
    const s32 kindB = alongX ? 6 : 0;
    a.GetTile()->RemoveBorderNodes(a, kindA);
    b.GetTile()->RemoveBorderNodes(b, kindB);

    const TerrainGraph& graphA = *static_cast<const TerrainGraph*>(a.GetGraph());
    const TerrainGraph& graphB = *static_cast<const TerrainGraph*>(b.GetGraph());
    // Row r of the border: A's cell on its high side, B's on its low side.
    auto cellA = [alongX](u32 r) { return alongX ? r * 32 + 31 : 31 * 32 + r; };
    // With alongX, row 5 pairs A's cell 5 * 32 + 31 = 191 with B's cell 160; otherwise it pairs 31
    // * 32 + 5 = 997 with 5.
    auto cellB = [alongX](u32 r) { return alongX ? r * 32 : r; };
    auto open = [&](u32 r) { return graphA.IsPassable(cellA(r)) && graphB.IsPassable(cellB(r)); };
    const TerrainGraphCostModifier modifier(0.0f, 20.0f);
    // A cell the modifier refuses gives the largest cost, so a row with a real cost beats it.
    auto crossingCost = [&](u32 r) {
        s32 ca = 0;
        s32 cb = 0;
        const bool ok = modifier.CellCost(graphA.Cell(cellA(r)), ca) && modifier.CellCost(graphB.Cell(cellB(r)), cb);
        return ok ? s64(ca) + cb : s64(INT64_MAX);
    };
    auto midpoint = [&](u32 r) {
        vec3 pa;
        vec3 pb;
        graphA.NodePosition(pa, cellA(r));
        graphB.NodePosition(pb, cellB(r));
        return (pa + pb) * 0.5f;
    };
    const vec3 along = alongX ? vec3(0.0f, 0.0f, 0.5f) : vec3(0.5f, 0.0f, 0.0f);

    for (u32 first = 0; first < 31;)
    {
        if (!open(first))
        {
            ++first;
            continue;
        }
        u32 last = first;
        while (last < 31 && open(last + 1))
            ++last;
        // The search starts from the middle row, 4 + 5 / 2 = 6 for a run from 4 to 9. Another row
        // has to be strictly cheaper to replace it, so equal costs leave the crossing in the
        // middle.
        u32 row = first + (last - first) / 2;
        s64 best = crossingCost(row);
        for (u32 r = first; r < last; ++r)
        {
            const s64 c = crossingCost(r);
            if (c < best)
            {
                best = c;
                row = r;
            }
        }
        const vec3 start = midpoint(first) - along;
        const vec3 end = midpoint(last) + along;
        PathTileNavData* tileA = a.GetTile();
        PathTileNavData* tileB = b.GetTile();
        const u32 ia = tileA->AddBorderNode(a, cellA(row));
        const u32 ib = tileB->AddBorderNode(b, cellB(row));
        // Both portals get the same segment, each stored relative to its own tile's origin, which
        // is what lets FindTwin pair them.
        auto fill = [](PathTileNavData& tile, u32 index, s32 kind, u32 otherPatch, const vec3& s, const vec3& e) {
            BorderPortal& portal = tile.m_portals[index];
            const HLGNode& node = tile.m_nodes[index];
            portal.kind = kind;
            portal.otherPatch = otherPatch;
            portal.start = s - tile.m_origin;
            portal.end = e - tile.m_origin;
            portal.defaultPosition = DefaultPosition(*node.patch->GetGraph(), node.graphNode, s, e);
        };
        fill(*tileA, ia, kindA, b.GetIdentity(), start, end);
        fill(*tileB, ib, kindB, a.GetIdentity(), start, end);
        first = last + 1;
    }
}
