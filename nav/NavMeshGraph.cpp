/*
 * Holds a tile's triangle mesh as a search graph: a triangle is a node, and its edges link it to
 * its neighbours. Read and Build fill the tables and run Validate before they report success,
 * which lets the queries index the tables without checks of their own. A world position becomes
 * mesh-local by subtracting m_origin; a cell grid then gives the candidate triangles and a
 * ground-plane test picks one. Clearance tests and WalkLine measure against the boundary edges a
 * triangle lists. m_lock guards the search pool alone, so loading must not overlap queries.
 */
#include "nav/NavMeshGraph.h"

#include "core/MathUtil.h"
#include "nav/NavMeshSearch.h"
#include "world/BinaryCursor.h"

#include <cfloat>
#include <cmath>
#include <new>

namespace
{
constexpr float kMeshThird = 1.0f / 3.0f;
constexpr u32 kMeshNameCapacity = 256;
// The largest stored cost of a triangle or an edge: a crossing's cost plus a triangle's and its
// clearance grade still fit one step's sum.
constexpr s32 kLargestCost = s32(1) << 28;

// The sign tells on which side of a the vector b lies; zero means they are parallel.
float MeshCross(const vec2& a, const vec2& b)
{
    return a.x * b.y - a.y * b.x;
}

float MeshDot(const vec2& a, const vec2& b)
{
    return a.x * b.x + a.y * b.y;
}

// Drops the height. The world's z lands in the vec2's y, so a ground point's y is compared with z
// bounds throughout.
vec2 MeshGround(const vec3& v)
{
    return vec2(v.x, v.z);
}

// Parameters of the crossing of segment a-b and edge p-q along each; false when parallel.
bool MeshIntersect(const vec2& a, const vec2& b, const vec2& p, const vec2& q, float& alongSegment, float& alongEdge)
{
    // Solves a + r * t = p + s * u. With a (0,0), b (2,0), p (1,-1) and q (1,3) the denominator is
    // 8, t is 4 / 8 = 0.5 and u is 2 / 8 = 0.25, both giving the point (1,0). Neither parameter is
    // limited to 0..1; the caller does that.
    const vec2 r = b - a;
    const vec2 s = q - p;
    const float denominator = MeshCross(r, s);
    if (std::fabs(denominator) < 0.00001f)
        return false;
    const vec2 w = p - a;
    alongSegment = MeshCross(w, s) / denominator;
    alongEdge = MeshCross(w, r) / denominator;
    return true;
}

// The parameter along the edge p-q where the line through a and b crosses it; false when the two
// are parallel (within 0.00001). The same arithmetic as MeshIntersect's edge parameter.
bool MeshEdgeParameter(const vec2& a, const vec2& b, const vec2& p, const vec2& q, float& alongEdge)
{
    const vec2 r = b - a;
    const float denominator = MeshCross(r, q - p);
    if (std::fabs(denominator) < 0.00001f)
        return false;
    alongEdge = MeshCross(p - a, r) / denominator;
    return true;
}

// The 2D contains test over a triangle's corners: every cross product of the same sign, zero
// counting as positive.
bool MeshContains(const vec2 (&corners)[3], const vec2& p)
{
    // Accepting either sign makes the test independent of the corners' winding. A point exactly on
    // an edge counts as inside, so two triangles sharing that edge both contain it.
    bool negative = false;
    bool positive = false;
    for (u32 i = 0; i < 3; ++i)
    {
        const vec2& a = corners[i];
        const float side = MeshCross(corners[i == 2 ? 0 : i + 1] - a, p - a);
        (side < 0.0f ? negative : positive) = true;
    }
    return !(negative && positive);
}

float MeshClamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// How far an edge parameter is from the nearer end of its edge: 0.25 gives 0.25, 0.9 gives 0.1,
// and 1.2 gives -0.2. The larger the value, the less the crossing depends on rounding at a corner.
float MeshMinSide(float u)
{
    return u < 1.0f - u ? u : 1.0f - u;
}

// Takes exactly 60 bytes: 8 for the corners and the spare, 12 for an edge three times over, 16 for
// the rest. Read's size check counts on that number, and WriteMeshTriangle must keep the same
// order.
void ReadMeshTriangle(BinaryReadCursor& in, NavMeshTriangle& t)
{
    for (u16& corner : t.corners)
        corner = in.U16();
    t.spare = in.U16();
    for (NavMeshEdge& e : t.edges)
    {
        e.cost = in.S32();
        e.width = in.F32();
        e.neighbour = in.U16();
        e.kind = in.U8();
        e.zero = in.U8();
    }
    t.nodeCost = in.S32();
    t.minClearance = in.F32();
    t.clearance = in.F32();
    t.boundaryCount = in.U16();
    t.boundaryFirst = in.U16();
}

void WriteMeshTriangle(BinaryWriteCursor& out, const NavMeshTriangle& t)
{
    for (u16 corner : t.corners)
        out.U16(corner);
    out.U16(t.spare);
    for (const NavMeshEdge& e : t.edges)
    {
        out.S32(e.cost);
        out.F32(e.width);
        out.U16(e.neighbour);
        out.U8(e.kind);
        out.U8(e.zero);
    }
    out.S32(t.nodeCost);
    out.F32(t.minClearance);
    out.F32(t.clearance);
    out.U16(t.boundaryCount);
    out.U16(t.boundaryFirst);
}

// The count comes from the caller, since not every list has one directly in front of it: the
// boundary indices' count stands in the header, the others are read just before the call.
void ReadMeshU16s(BinaryReadCursor& in, Array<u16>& out, u32 n)
{
    out.Resize(n, true);
    for (u32 i = 0; i < n; ++i)
        out[i] = in.U16();
}

void WriteMeshU16s(BinaryWriteCursor& out, const Array<u16>& values)
{
    out.U32(values.Count());
    for (u16 v : values)
        out.U16(v);
}
} // namespace

NavMeshGraph::NavMeshGraph() = default;

NavMeshGraph::~NavMeshGraph()
{
    {
        // The pool holds searches that were handed back. One still in use is not deleted here
        // although it was made with a pointer to this graph, so it must be released before the
        // graph goes.
        ScopedLock hold(m_lock);
        for (NavMeshSearch* search : m_searchPool)
            delete search;
        m_searchPool.Free();
    }
    Clear();
}

// Leaves the bounds, origins and margin as they were. With no grid and no triangles the position
// lookups find nothing, so the old values are not acted on.
void NavMeshGraph::Clear()
{
    m_vertices.Free();
    m_triangles.Free();
    m_boundaryEdges.Free();
    m_boundaryIndices.Free();
    m_grid.Free();
    m_buckets.Free();
    m_groups.Free();
    m_extras.Free();
    m_name = String();
    m_gridWidth = 0;
    m_gridHeight = 0;
    m_cellSize = -1.0f;
    m_inverseCellSize = -1.0f;
}

bool NavMeshGraph::Read(BinaryReadCursor& in, const vec3& tileOrigin)
{
    Clear();
    in.U32(); // version: written, never checked
    in.Vec3(m_localOrigin);
    char name[kMeshNameCapacity];
    in.String(name, kMeshNameCapacity);
    m_name = String(name);

    const u32 vertexCount = in.U32();
    const u32 triangleCount = in.U32();
    const u32 edgeCount = in.U32();
    const u32 indexCount = in.U32();
    // Summed in 64 bits so that huge counts cannot wrap to a small total. This check comes before
    // the first Resize: a damaged header is refused instead of causing an enormous allocation.
    const u64 bytes = u64(vertexCount) * 12 + u64(triangleCount) * 60 + u64(edgeCount) * 4 + u64(indexCount) * 2;
    if (!in.Ok() || bytes > in.Remaining() || triangleCount > kMaxTriangles)
    {
        in.Fail();
        return false;
    }
    m_vertices.Resize(vertexCount, true);
    for (vec3& v : m_vertices)
        in.Vec3(v);
    m_triangles.Resize(triangleCount, true);
    for (NavMeshTriangle& t : m_triangles)
        ReadMeshTriangle(in, t);
    m_boundaryEdges.Resize(edgeCount, true);
    for (NavMeshBoundaryEdge& e : m_boundaryEdges)
    {
        e.first = in.U16();
        e.second = in.U16();
    }
    ReadMeshU16s(in, m_boundaryIndices, indexCount);
    in.Vec3(m_bounds.min);
    in.Vec3(m_bounds.max);

    // A zero here means that no group block follows. Write puts a 1 even when there are no groups,
    // followed by a count of 0.
    if (in.U32() != 0)
    {
        // A group takes at least 7 bytes: 2 for the id, 1 for the flag and 4 for its member count.
        const u32 groupCount = in.Count(7);
        m_groups.Resize(groupCount, true);
        for (u32 i = 0; i < groupCount && in.Ok(); ++i)
        {
            NavMeshGroup& group = m_groups[i];
            group.id = in.U16();
            group.flag = in.U8();
            ReadMeshU16s(in, group.members, in.Count(2));
        }
    }

    m_gridWidth = in.S32();
    m_gridHeight = in.S32();
    m_cellSize = in.F32();
    ReadMeshU16s(in, m_grid, in.Count(2));
    ReadMeshU16s(in, m_buckets, in.Count(2));
    const u32 extraCount = in.Count(24);
    m_extras.Resize(extraCount, true);
    for (NavMeshExtraRecord& extra : m_extras)
        for (u32& word : extra.words)
            word = in.U32();

    // The reads above are not checked one by one; a failure shows here. Validate has to wait until
    // everything is loaded because it compares the tables with one another.
    if (!in.Ok() || !Validate())
    {
        in.Fail();
        Clear();
        return false;
    }
    // Validate checks the cell size just for a grid that has cells. For an empty one this value
    // may be meaningless, but FindNodeLocal returns before using it.
    m_inverseCellSize = 1.0f / m_cellSize;
    // Vertices and bounds stay relative to this point. With a tile at x 100 and a local origin of
    // 5, world x 112 is local x 7.
    m_origin = tileOrigin + m_localOrigin;
    m_margin = 0.0f;
    return true;
}

// The queries rely on what is checked here: every stored index points into its table, costs lie in
// 0..kLargestCost, and grid cells lead to complete buckets. A new table or index field needs its
// check here too.
bool NavMeshGraph::Validate() const
{
    const u32 vertexCount = m_vertices.Count();
    const u32 triangleCount = m_triangles.Count();
    if (triangleCount > kMaxTriangles)
        return false;
    // Corners and bounds are measured and compared: infinity or NaN would turn into costs no
    // integer can hold.
    for (const vec3& v : m_vertices)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return false;
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(m_bounds.min[a]) || !std::isfinite(m_bounds.max[a]))
            return false;
    for (const NavMeshTriangle& t : m_triangles)
    {
        // Costs add up along a search: negative ones make no sense to it, and larger ones would
        // overflow a step's sum.
        if (t.nodeCost < 0 || t.nodeCost > kLargestCost)
            return false;
        for (u32 i = 0; i < 3; ++i)
        {
            if (t.edges[i].cost < 0 || t.edges[i].cost > kLargestCost)
                return false;
            if (t.corners[i] >= vertexCount)
                return false;
            // kNone marks an edge with no triangle behind it and is the one value allowed outside
            // the triangle range.
            if (t.edges[i].neighbour != kNone && t.edges[i].neighbour >= triangleCount)
                return false;
        }
        // A triangle's boundary edges are a run inside the shared index list; the distance tests
        // walk that run without looking at the list's end.
        if (u32(t.boundaryFirst) + t.boundaryCount > m_boundaryIndices.Count())
            return false;
    }
    for (u16 index : m_boundaryIndices)
        if (index >= m_boundaryEdges.Count())
            return false;
    for (const NavMeshBoundaryEdge& e : m_boundaryEdges)
        if (e.first >= vertexCount || e.second >= vertexCount)
            return false;

    // Negative sizes are refused first, since they would turn into huge unsigned numbers. The
    // product is taken in 64 bits, where two s32 sizes cannot overflow.
    if (m_gridWidth < 0 || m_gridHeight < 0 || u64(m_gridWidth) * u64(m_gridHeight) != m_grid.Count())
        return false;
    // Written as a negated condition so that a NaN cell size is refused as well.
    if (m_grid.Count() != 0 && !(m_cellSize > 0.0f && std::isfinite(m_cellSize)))
        return false;
    // A grid cell stores where its bucket starts: first a count, then that many triangle numbers.
    // A start of 5 with m_buckets[5] == 2 uses entries 5, 6 and 7, so the table needs at least 8.
    for (u16 start : m_grid)
    {
        if (start >= m_buckets.Count())
            return false;
        const u32 count = m_buckets[start];
        if (u32(start) + 1 + count > m_buckets.Count())
            return false;
        for (u32 i = 0; i < count; ++i)
            if (m_buckets[start + 1 + i] >= triangleCount)
                return false;
    }
    return true;
}

// Must mirror Read field by field. The world origin, the inverse cell size and the margin are not
// stored; Read sets them again.
void NavMeshGraph::Write(BinaryWriteCursor& out) const
{
    out.U32(kVersion);
    out.Vec3(m_localOrigin);
    out.String(m_name.Length() != 0 ? m_name.CStr() : nullptr);
    out.U32(m_vertices.Count());
    out.U32(m_triangles.Count());
    out.U32(m_boundaryEdges.Count());
    out.U32(m_boundaryIndices.Count());
    for (const vec3& v : m_vertices)
        out.Vec3(v);
    for (const NavMeshTriangle& t : m_triangles)
        WriteMeshTriangle(out, t);
    for (const NavMeshBoundaryEdge& e : m_boundaryEdges)
    {
        out.U16(e.first);
        out.U16(e.second);
    }
    for (u16 index : m_boundaryIndices)
        out.U16(index);
    out.Vec3(m_bounds.min);
    out.Vec3(m_bounds.max);
    out.U32(1);
    out.U32(m_groups.Count());
    for (const NavMeshGroup& group : m_groups)
    {
        out.U16(group.id);
        out.U8(group.flag);
        WriteMeshU16s(out, group.members);
    }
    out.S32(m_gridWidth);
    out.S32(m_gridHeight);
    out.F32(m_cellSize);
    WriteMeshU16s(out, m_grid);
    WriteMeshU16s(out, m_buckets);
    out.U32(m_extras.Count());
    for (const NavMeshExtraRecord& extra : m_extras)
        for (u32 word : extra.words)
            out.U32(word);
}

// The source's arrays must not be this graph's own tables, because Clear empties those first.
// Groups and extras stay empty after a build. On failure the graph is left cleared.
bool NavMeshGraph::Build(const Source& source, const vec3& tileOrigin)
{
    Clear();
    if (source.triangleCount > kMaxTriangles || source.vertexCount == 0 || !(source.cellSize > 0.0f))
        return false;
    m_name = String(source.name ? source.name : "");
    m_localOrigin = source.localOrigin;
    m_vertices.AppendRange(source.vertices, source.vertexCount);
    m_triangles.AppendRange(source.triangles, source.triangleCount);
    m_boundaryEdges.AppendRange(source.boundaryEdges, source.boundaryEdgeCount);
    m_boundaryIndices.AppendRange(source.boundaryIndices, source.boundaryIndexCount);
    // Starts from the first vertex, which is why a source without vertices was refused above.
    m_bounds = Box3(m_vertices[0], m_vertices[0]);
    for (const vec3& v : m_vertices)
    {
        for (int a = 0; a < 3; ++a)
        {
            m_bounds.min[a] = std::fmin(m_bounds.min[a], v[a]);
            m_bounds.max[a] = std::fmax(m_bounds.max[a], v[a]);
        }
    }
    m_cellSize = source.cellSize;
    // The extra cell takes in the far border: a width of 8 with cells of 4 gives 3 columns, and a
    // point at x 8 falls into column 2. Saturating to s32 before widening keeps the product below
    // within 64 bits.
    const s64 columns = s64(SaturatingCast<s32>((m_bounds.max.x - m_bounds.min.x) / m_cellSize)) + 1;
    const s64 rows = s64(SaturatingCast<s32>((m_bounds.max.z - m_bounds.min.z) / m_cellSize)) + 1;
    // Bounds far wider than the cell size (or not finite) make a grid no table holds.
    if (columns * rows > s64(kMaxGridCells))
    {
        Clear();
        return false;
    }
    m_gridWidth = s32(columns);
    m_gridHeight = s32(rows);
    m_grid.Resize(u32(m_gridWidth * m_gridHeight), true);
    for (s32 row = 0; row < m_gridHeight; ++row)
    {
        for (s32 column = 0; column < m_gridWidth; ++column)
        {
            const float x0 = m_bounds.min.x + float(column) * m_cellSize;
            const float z0 = m_bounds.min.z + float(row) * m_cellSize;
            // Reserves the cell's count entry; its triangles follow directly behind it. A cell
            // without triangles still costs this one entry, so all cells count towards the bucket
            // limit.
            const u32 start = m_buckets.Add(0);
            // Triangles are entered in ascending order, so where several contain a point, the
            // lowest number is the one found.
            for (u32 t = 0; t < m_triangles.Count(); ++t)
            {
                vec2 lo = Corner2D(t, 0);
                vec2 hi = lo;
                for (u32 c = 1; c < 3; ++c)
                {
                    const vec2 p = Corner2D(t, c);
                    lo = vec2(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y));
                    hi = vec2(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y));
                }
                // Compares bounding boxes and lets touching ones through. A triangle ending at x 4
                // is therefore listed in the cells on both sides of that border. A listed triangle
                // may still miss the cell; the lookup tests it exactly.
                if (hi.x < x0 || lo.x > x0 + m_cellSize || hi.y < z0 || lo.y > z0 + m_cellSize)
                    continue;
                m_buckets.Add(u16(t));
                ++m_buckets[start];
            }
            // Cell starts are stored as u16. Checking the total after each cell ensures that the
            // start written below fits.
            if (m_buckets.Count() > 0xFFFF)
            {
                Clear();
                return false;
            }
            m_grid[u32(row * m_gridWidth + column)] = u16(start);
        }
    }
    // The source's neighbours, costs and boundary runs were copied unchecked, so they get the same
    // test as a file's.
    if (!Validate())
    {
        Clear();
        return false;
    }
    m_inverseCellSize = 1.0f / m_cellSize;
    m_origin = tileOrigin + m_localOrigin;
    return true;
}

vec2 NavMeshGraph::Corner2D(u32 triangle, u32 corner) const
{
    return MeshGround(m_vertices[m_triangles[triangle].corners[corner]]);
}

// The mean of the corners, still relative to m_origin and without height; NodePosition gives the
// same centre in the world.
vec2 NavMeshGraph::LocalCentre(u32 triangle) const
{
    const NavMeshTriangle& t = m_triangles[triangle];
    const vec3 sum = (m_vertices[t.corners[0]] + m_vertices[t.corners[1]]) + m_vertices[t.corners[2]];
    return vec2(sum.x * kMeshThird, sum.z * kMeshThird);
}

bool NavMeshGraph::ContainsPoint2D(u32 node, const vec2& p) const
{
    const vec2 corners[3] = {Corner2D(node, 0), Corner2D(node, 1), Corner2D(node, 2)};
    return MeshContains(corners, p);
}

bool NavMeshGraph::NodeContainsLocal(u32 node, const vec3& local) const
{
    if (!ContainsPoint2D(node, MeshGround(local)))
        return false;
    const NavMeshTriangle& t = m_triangles[node];
    float low = m_vertices[t.corners[0]].y;
    float high = low;
    for (u32 c = 1; c < 3; ++c)
    {
        low = std::fmin(low, m_vertices[t.corners[c]].y);
        high = std::fmax(high, m_vertices[t.corners[c]].y);
    }
    // The height window reaches from 4 below the lowest corner to 1000 above the highest, both
    // ends excluded. Corners at heights 2, 3 and 5 accept heights between -2 and 1005. Stacked
    // triangles can thus both accept a point, and the search order decides.
    return local.y > low - 4.0f && local.y < high + 1000.0f;
}

bool NavMeshGraph::FindNodeLocal(const vec3& local, u32& outNode) const
{
    if (m_grid.Count() == 0)
        return false;
    // Height is tested too: a point above the mesh's bounds is refused here, although NodeContains
    // may accept it for a triangle. The negated form also turns away NaN.
    for (int a = 0; a < 3; ++a)
        if (!(local[a] >= m_bounds.min[a] && local[a] <= m_bounds.max[a]))
            return false;
    // Compared before the conversion: a cell size far finer than the bounds puts the cell past
    // any integer.
    const float columnAt = (local.x - m_bounds.min.x) * m_inverseCellSize;
    const float rowAt = (local.z - m_bounds.min.z) * m_inverseCellSize;
    if (!(columnAt >= 0.0f && columnAt < float(m_gridWidth) && rowAt >= 0.0f && rowAt < float(m_gridHeight)))
        return false;
    const s32 column = s32(columnAt);
    const s32 row = s32(rowAt);
    if (column >= m_gridWidth || row >= m_gridHeight)
        return false;
    const u32 start = m_grid[u32(row * m_gridWidth + column)];
    const u32 count = m_buckets[start];
    for (u32 i = 0; i < count; ++i)
    {
        const u32 triangle = m_buckets[start + 1 + i];
        if (NodeContainsLocal(triangle, local))
        {
            outNode = triangle;
            return true;
        }
    }
    return false;
}

bool NavMeshGraph::FindNode(const vec3& position, u32& outNode) const
{
    return FindNodeLocal(position - m_origin, outNode);
}

// A failed FindNode leaves its output alone, so the preset kNone is what comes back when no
// triangle holds the position.
u32 NavMeshGraph::NodeAt(const vec3& position) const
{
    u32 node = kNone;
    FindNode(position, node);
    return node;
}

bool NavMeshGraph::FindNode2D(float x, float z, u32& outNode) const
{
    const vec2 p(x - m_origin.x, z - m_origin.z);
    if (!(p.x >= m_bounds.min.x && p.x <= m_bounds.max.x && p.y >= m_bounds.min.z && p.y <= m_bounds.max.z))
        return false;
    // Without a height the first triangle in table order that covers the point wins, even where
    // others lie above or below it. This walks the whole table instead of using the grid, so its
    // cost grows with the mesh.
    for (u32 t = 0; t < m_triangles.Count(); ++t)
    {
        if (ContainsPoint2D(t, p))
        {
            outNode = t;
            return true;
        }
    }
    return false;
}

u32 NavMeshGraph::NodeAt2D(float x, float z) const
{
    u32 node = kNone;
    FindNode2D(x, z, node);
    return node;
}

bool NavMeshGraph::NodeContains(u32 node, const vec3& position) const
{
    return NodeContainsLocal(node, position - m_origin);
}

// The corners' mean in world space, which for a triangle lies inside it. The node must be a valid
// triangle number.
const vec3& NavMeshGraph::NodePosition(vec3& out, u32 node) const
{
    const NavMeshTriangle& t = m_triangles[node];
    const vec3 sum = (m_vertices[t.corners[0]] + m_vertices[t.corners[1]]) + m_vertices[t.corners[2]];
    out = m_origin + sum * kMeshThird;
    return out;
}

const vec2& NavMeshGraph::NodePosition2D(vec2& out, u32 node) const
{
    vec3 p;
    NodePosition(p, node);
    out = vec2(p.x, p.z);
    return out;
}

// Moves the position straight up or down onto the triangle's plane. It does not ask whether the
// point lies over the triangle; outside it the plane is simply extended.
const vec3& NavMeshGraph::ProjectOnNode(vec3& out, u32 node, const vec3& position) const
{
    const NavMeshTriangle& t = m_triangles[node];
    const vec3& c0 = m_vertices[t.corners[0]];
    vec3 n = vec3::Cross(m_vertices[t.corners[1]] - c0, m_vertices[t.corners[2]] - c0);
    vec3::Normalize(n);
    const vec3 local = position - m_origin;
    // A vertical triangle has no height under a point: its first corner's height stands in.
    const float y = std::fabs(n.y) > 0.0f ? c0.y - (n.x * (local.x - c0.x) + n.z * (local.z - c0.z)) / n.y : c0.y;
    out = vec3(position.x, y + m_origin.y, position.z);
    return out;
}

float NavMeshGraph::HeightAt(u32 node, const vec3& position) const
{
    vec3 out;
    return ProjectOnNode(out, node, position).y;
}

float NavMeshGraph::BoundaryDistanceSquared(u32 triangle, const vec2& p) const
{
    const NavMeshTriangle& t = m_triangles[triangle];
    // Stays FLT_MAX for a triangle with no boundary edges, which callers read as no obstacle near.
    // The result is squared, so compare it with a squared reach.
    float best = FLT_MAX;
    for (u32 i = 0; i < t.boundaryCount; ++i)
    {
        const NavMeshBoundaryEdge& e = m_boundaryEdges[m_boundaryIndices[t.boundaryFirst + i]];
        const vec2 a = MeshGround(m_vertices[e.first]);
        // Segment2 takes a start and a direction, not two end points, hence the subtraction.
        const float d = PointSegmentDistanceSq2D(Segment2{a, MeshGround(m_vertices[e.second]) - a}, p);
        best = std::fmin(best, d);
    }
    return best;
}

s32 NavMeshGraph::Clearance(u32 node, const vec3& position) const
{
    const vec3 local = position - m_origin;
    const float distance = std::sqrt(BoundaryDistanceSquared(node, MeshGround(local)));
    // A triangle without boundary edges is as clear as a clearance can say.
    return distance < 2147483520.0f ? s32(distance) : 0x7FFFFFFF;
}

bool NavMeshGraph::ObstacleDirection(const vec3& position, u32 node, s32& outClearance, vec2& outDirection) const
{
    const vec3 local = position - m_origin;
    const vec2 p = MeshGround(local);
    const NavMeshTriangle& t = m_triangles[node];
    float best = FLT_MAX;
    // Without boundary edges this stays at the position: the direction comes out as zero and the
    // clearance as the largest integer.
    vec2 closest = p;
    for (u32 i = 0; i < t.boundaryCount; ++i)
    {
        const NavMeshBoundaryEdge& e = m_boundaryEdges[m_boundaryIndices[t.boundaryFirst + i]];
        const vec2 a = MeshGround(m_vertices[e.first]);
        const Segment2 segment{a, MeshGround(m_vertices[e.second]) - a};
        float along = 0.0f;
        const float d = PointSegmentDistanceSq2D(segment, p, &along);
        if (d <= best) // a later edge wins a tie
        {
            best = d;
            closest = a + segment.direction * along;
        }
    }
    const float distance = std::sqrt(best);
    outClearance = distance < 2147483520.0f ? s32(distance) : 0x7FFFFFFF;
    // Not normalised: it points from the position to the nearest boundary point and its length is
    // the unrounded distance. outClearance drops the fraction, so 3.9 becomes 3.
    outDirection = closest - p;
    return true;
}

bool NavMeshGraph::FitsOnNode(const vec3& position, float radius, u32 node) const
{
    // A triangle whose smallest clearance already covers the radius needs no measuring. The margin
    // counts just in the measured test below.
    if (m_triangles[node].minClearance >= radius)
        return true;
    // Both sides stay squared to save the root. With no margin and radius 2, a nearest edge 1.5
    // away gives 2.25 against 4, and the agent does not fit.
    const float reach = m_margin + radius;
    return BoundaryDistanceSquared(node, MeshGround(position - m_origin)) >= reach * reach;
}

bool NavMeshGraph::FitsAt(const vec3& position, float radius) const
{
    u32 node = 0;
    return FindNode(position, node) && FitsOnNode(position, radius, node);
}

// The triangle's own cost plus a surcharge for tight places: 8 steps where the clearance is at or
// below the radius, falling to none at the falloff.
s32 NavMeshGraph::TriangleCost(u32 triangle, float radius, float falloff) const
{
    const NavMeshTriangle& t = m_triangles[triangle];
    // With no falloff beyond the radius there is no band to grade: nothing is added, as on the
    // terrain, instead of dividing by zero.
    if (!(falloff > radius))
        return t.nodeCost;
    const float c = t.clearance;
    const float clamped = std::fmin(falloff, std::fmax(radius, c));
    // With radius 1, falloff 5 and clearance 3, f is 0.5 and 8 * (1 - 0.25) adds 6 steps. The cast
    // drops fractions, so the surcharge goes in whole steps.
    const float f = (clamped - radius) / (falloff - radius);
    // f is a NaN for an infinite falloff and a clearance as wide.
    return t.nodeCost + SaturatingCast<s32>(8.0f * (1.0f - f * f)) * NavigationGraph::kStepCost;
}

// Tests the path piece against the boundary edges this one triangle lists. A caller crossing
// several triangles must ask for each of them. An edge exactly at the reach does not block.
bool NavMeshGraph::SegmentFits(const vec2& from, const vec2& to, float radius, u32 triangle) const
{
    const NavMeshTriangle& t = m_triangles[triangle];
    if (t.minClearance >= radius)
        return true;
    const float reach = m_margin + radius;
    const Segment2 path{from, to - from};
    for (u32 i = 0; i < t.boundaryCount; ++i)
    {
        const NavMeshBoundaryEdge& e = m_boundaryEdges[m_boundaryIndices[t.boundaryFirst + i]];
        const vec2 a = MeshGround(m_vertices[e.first]);
        if (SegmentSegmentDistanceSq2D(path, Segment2{a, MeshGround(m_vertices[e.second]) - a}) < reach * reach)
            return false;
    }
    return true;
}

bool NavMeshGraph::StraightCost(u32 a, u32 b, const vec2& from, const vec2& to, float radius, s32& outCost) const
{
    // Both triangles are asked because either may list a boundary edge the other does not. outCost
    // is left alone when the crossing is refused.
    if (!SegmentFits(from, to, radius, a) || !SegmentFits(from, to, radius, b))
        return false;
    const vec2 d = to - from;
    const float cost = std::sqrt(MeshDot(d, d)) * float(NavigationGraph::kStepCost);
    // A crossing too long for a cost (corners far apart) is no crossing.
    if (!(cost < 1.0e9f))
        return false;
    outCost = s32(cost);
    return true;
}

// Reuses the search released last, or makes a new one after the lock is given up. The result is
// null when that allocation fails.
NavGraphSearch* NavMeshGraph::CreateSearch()
{
    {
        ScopedLock hold(m_lock);
        if (m_searchPool.Count() != 0)
        {
            NavMeshSearch* search = m_searchPool.Last();
            m_searchPool.Resize(m_searchPool.Count() - 1);
            return search;
        }
    }
    return new (std::nothrow) NavMeshSearch(this);
}

void NavMeshGraph::ReleaseSearch(NavGraphSearch* search)
{
    if (!search)
        return;
    // The cast is unchecked, so the search must be one of a mesh graph, and this graph's own since
    // it keeps its pointer. Hand it back once: a second release would let two users receive the
    // same search.
    NavMeshSearch* mesh = static_cast<NavMeshSearch*>(search);
    // Reset before it enters the pool, because another thread may take it as soon as the lock
    // opens.
    mesh->Reset();
    ScopedLock hold(m_lock);
    m_searchPool.Add(mesh);
}

NavGraphCostModifier* NavMeshGraph::CreateCostModifier(float radius, float falloff) const
{
    return new NavMeshCostModifier(radius, falloff);
}

// Follows the straight line from triangle to triangle through their shared edges and checks the
// agent's radius on the way. Success sets outCost to 0 and leaves outReached alone; failure sets
// outReached and leaves outCost alone. Points reached along the way carry the graph origin's
// height, not the surface's, so their x and z are what counts.
bool NavMeshGraph::WalkLine(const vec3& from, const vec3& to, const Entity* agent, s32& outCost, vec3& outReached,
                            u32) const
{
    const float radius = AgentRadius(agent); // the falloff prices searches, not walks
    const vec3 localFrom = from - m_origin;
    const vec2 a = MeshGround(localFrom);
    const vec2 b = MeshGround(to - m_origin);
    auto reachedAt = [&](const vec2& p) { outReached = vec3(p.x + m_origin.x, m_origin.y, p.y + m_origin.z); };

    u32 current = 0;
    if (!FindNodeLocal(localFrom, current))
    {
        outReached = from;
        return false;
    }

    // The edge of the start triangle the segment leaves through.
    s32 exit = -1;
    float exitU = 0.0f;
    // Below any value an accepted crossing can give, so one lying a rounding error outside its
    // edge can still be chosen.
    float bestSide = -1.0f;
    for (u32 i = 0; i < 3; ++i)
    {
        float t = 0.0f;
        float u = 0.0f;
        if (!MeshIntersect(a, b, Corner2D(current, i), Corner2D(current, (i + 1) % 3), t, u))
            continue;
        // The small tolerance keeps a line through a corner from slipping between two edges. Of
        // several crossings, the one farthest from its edge's ends wins.
        if (t > -0.00001f && t < 1.00001f && u > -0.00001f && u < 1.00001f && MeshMinSide(u) > bestSide)
        {
            bestSide = MeshMinSide(u);
            exit = s32(i);
            exitU = u;
        }
    }
    // No edge is crossed when the target lies inside the start triangle, so the agent's clearance
    // along the line alone decides.
    if (exit < 0)
    {
        if (SegmentFits(a, b, radius, current))
        {
            outCost = 0;
            return true;
        }
        outReached = to;
        return false;
    }
    const vec2 e0 = Corner2D(current, u32(exit));
    // The parameter may lie slightly outside 0..1 because of the tolerance above; clamping puts
    // the entry point on the edge itself.
    vec2 entry = e0 + (Corner2D(current, (u32(exit) + 1) % 3) - e0) * MeshClamp01(exitU);
    if (!SegmentFits(a, entry, radius, current))
    {
        reachedAt(entry);
        return false;
    }
    const NavMeshEdge& first = m_triangles[current].edges[exit];
    // In the start triangle a nonzero kind ends the walk as a success whether or not a neighbour
    // exists. The loop below looks at the kind just for edges without a neighbour.
    if (first.kind != 0)
    {
        outCost = 0;
        return true;
    }
    if (first.neighbour == kNone)
    {
        outReached = from;
        return false;
    }
    u32 previous = current;
    current = first.neighbour;

    const vec2 d = b - a;
    // Each step enters a new triangle along a straight line; the bound only stops a walk that
    // rounding keeps turning between two triangles.
    for (u32 steps = 0; steps <= m_triangles.Count(); ++steps)
    {
        const vec2 corners[3] = {Corner2D(current, 0), Corner2D(current, 1), Corner2D(current, 2)};
        // The walk has arrived when the triangle holds the target or the entry point already lies
        // beyond it. With a at 0 and b at 10 along x, an entry at 11 gives 110 against 100 and
        // counts as passed.
        if (MeshDot(d, d) < MeshDot(d, entry - a) || MeshContains(corners, b))
        {
            if (SegmentFits(entry, b, radius, current))
            {
                outCost = 0;
                return true;
            }
            reachedAt(entry);
            return false;
        }
        const NavMeshTriangle& t = m_triangles[current];
        s32 entryEdge = -1;
        // Finds the edge just crossed so that the walk cannot turn back through it. This needs
        // links in both directions: a triangle that does not name the previous one stops the walk.
        for (u32 i = 0; i < 3; ++i)
            if (t.edges[i].neighbour == previous)
                entryEdge = s32(i);
        if (entryEdge < 0)
            break;
        // Edge i runs from corner i to corner i + 1, wrapping round. Entering through edge 2
        // leaves edges 0 and 1 as possible exits.
        const u32 after = (u32(entryEdge) + 1) % 3;
        const u32 before = (u32(entryEdge) + 2) % 3;
        float u[2] = {0.0f, 0.0f};
        const u32 candidates[2] = {after, before};
        s32 chosen = -1;
        // The first edge crossed well inside is the exit; the other is only needed without one.
        for (u32 k = 0; k < 2 && chosen < 0; ++k)
        {
            const u32 edge = candidates[k];
            // A parallel edge gets 0, which the test below takes as a corner hit and passes over.
            if (!MeshEdgeParameter(a, b, corners[edge], corners[edge == 2 ? 0 : edge + 1], u[k]))
                u[k] = 0.0f;
            if (u[k] > 0.001f && u[k] < 0.999f)
                chosen = s32(k);
        }
        // The line runs through or very near a corner. Both parameters are clamped and the
        // crossing farther from its edge's ends is taken; on a tie, the second candidate. With
        // -0.2 and 0.9995 the clamped margins are 0 and 0.0005, so the second is chosen.
        if (chosen < 0)
        {
            u[0] = MeshClamp01(u[0]);
            u[1] = MeshClamp01(u[1]);
            chosen = MeshMinSide(u[0]) > MeshMinSide(u[1]) ? 0 : 1;
        }
        const u32 exitEdge = candidates[chosen];
        const vec2 s0 = corners[exitEdge];
        const vec2 crossing = s0 + (corners[exitEdge == 2 ? 0 : exitEdge + 1] - s0) * u[chosen];
        const NavMeshEdge& edge = t.edges[exitEdge];
        if (edge.neighbour == kNone)
        {
            if (edge.kind != 0)
            {
                outCost = 0;
                return true;
            }
            break;
        }
        // The crossing becomes the new entry only after this piece has passed, so on a stop the
        // entry is the last point the agent was found to reach.
        if (!SegmentFits(entry, crossing, radius, current))
            break;
        previous = current;
        current = edge.neighbour;
        entry = crossing;
    }
    // Reached by a closed edge, a piece too narrow for the agent, a missing link back or the step
    // limit. All of them report the last entry point.
    reachedAt(entry);
    return false;
}
