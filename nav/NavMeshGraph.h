#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Shapes.h"
#include "nav/NavigationGraph.h"

class BinaryReadCursor;
class BinaryWriteCursor;
class NavMeshSearch;

// One edge of a mesh triangle: edge i joins corner i and corner (i + 1) mod 3.
struct NavMeshEdge
{
    s32 cost;      // step cost across the edge
    float width;   // the largest agent radius that passes through it
    u16 neighbour; // triangle behind it, 0xFFFF for none
    u8 kind;       // 0 ordinary, non-zero a link (1: to the terrain)
    u8 zero;
};

struct NavMeshTriangle
{
    u16 corners[3];
    u16 spare; // carried through loading and saving, never read
    NavMeshEdge edges[3];
    s32 nodeCost;       // entry cost for an agent of no width
    float minClearance; // an agent whose radius does not exceed it fits anywhere in the triangle
    float clearance;    // used for costs and portal entries
    u16 boundaryCount;  // boundary edges of this triangle ...
    u16 boundaryFirst;  // ... as a run of the boundary index list
};
static_assert(sizeof(NavMeshEdge) == 12 && sizeof(NavMeshTriangle) == 60, "the file holds these records as they are");

struct NavMeshBoundaryEdge
{
    u16 first;
    u16 second;
};

struct NavMeshGroup
{
    Array<u16> members{MemoryTag::Container};
    u16 id = 0;
    u8 flag = 0;
};

struct NavMeshExtraRecord
{
    u32 words[6];
};

// The navigation graph of walkable geometry the terrain grid cannot describe: a triangle mesh
// made offline and never changed after loading. Nodes are triangles; a spatial grid of buckets
// finds the triangle under a position. Stored coordinates are local to the mesh; every query
// subtracts the origin first.
class NavMeshGraph final : public NavigationGraph
{
public:
    static constexpr u16 kNone = 0xFFFF;
    // Triangle indices are 16 bits with 0xFFFF meaning none.
    static constexpr u32 kMaxTriangles = 65534;
    // The most cells of the look-up grid: each takes at least one entry of the buckets, whose offsets are 16 bits.
    static constexpr u32 kMaxGridCells = 0xFFFF;
    static constexpr u32 kVersion = 1000;

    NavMeshGraph();
    ~NavMeshGraph() override;
    NavMeshGraph(const NavMeshGraph&) = delete;
    NavMeshGraph& operator=(const NavMeshGraph&) = delete;

    // One serialised mesh record. Every count and index is checked against what it refers to;
    // false (the mesh then unusable) on a short or inconsistent record. `tileOrigin` is the path
    // tile's world origin.
    [[nodiscard]] bool Read(BinaryReadCursor& in, const vec3& tileOrigin);
    void Write(BinaryWriteCursor& out) const;

    // Building a mesh in code (tools, tests): the same checks as Read.
    struct Source
    {
        const char* name = nullptr;
        vec3 localOrigin;
        const vec3* vertices = nullptr;
        u32 vertexCount = 0;
        const NavMeshTriangle* triangles = nullptr;
        u32 triangleCount = 0;
        const NavMeshBoundaryEdge* boundaryEdges = nullptr;
        u32 boundaryEdgeCount = 0;
        const u16* boundaryIndices = nullptr;
        u32 boundaryIndexCount = 0;
        float cellSize = 4.0f;
    };
    // Computes the bounds and a grid of buckets over the triangles.
    [[nodiscard]] bool Build(const Source& source, const vec3& tileOrigin);

    const NavMeshTriangle& Triangle(u32 node) const { return m_triangles[node]; }
    // A corner in the mesh's local frame.
    const vec3& Vertex(u32 i) const { return m_vertices[i]; }
    const vec3& GetOrigin() const { return m_origin; }
    const Box3& GetBounds() const { return m_bounds; }
    // Moves the mesh with its path tile: the world origin becomes the tile's plus the local one.
    void SetTileOrigin(const vec3& tileOrigin) { m_origin = tileOrigin + m_localOrigin; }
    void SetMargin(float margin) { m_margin = margin; }

    // Entry cost of a triangle for an agent of this radius and obstacle falloff.
    s32 TriangleCost(u32 triangle, float radius, float falloff) const;
    // Local points; true when an agent of this radius keeps clear of the triangle's boundary
    // edges along the whole segment.
    bool SegmentFits(const vec2& from, const vec2& to, float radius, u32 triangle) const;
    // The straight cost from one local point to another when the segment fits both triangles.
    bool StraightCost(u32 a, u32 b, const vec2& from, const vec2& to, float radius, s32& outCost) const;
    // The triangle's centroid in the local frame (x, z).
    vec2 LocalCentre(u32 triangle) const;

    u32 NodeCount() const override { return m_triangles.Count(); }
    u32 MaxNeighbours() const override { return 3; }
    bool HasNeighbour(u32 node, u32 dir) const override { return m_triangles[node].edges[dir].neighbour != kNone; }
    u32 Neighbour(u32 node, u32 dir) const override { return m_triangles[node].edges[dir].neighbour; }
    s32 EdgeCost(u32 node, u32 dir) const override { return m_triangles[node].edges[dir].cost; }
    s32 NodeCost(u32 node) const override { return m_triangles[node].nodeCost; }
    bool IsPassable(u32 node) const override { return node != kNone; }
    u32 GraphKind() const override { return kKindMesh; }
    Patch* GetPatch() const override { return m_patch; }
    void SetPatch(Patch* patch) override { m_patch = patch; }
    NavGraphSearch* CreateSearch() override;
    void ReleaseSearch(NavGraphSearch* search) override;
    NavGraphCostModifier* CreateCostModifier(float radius, float falloff) const override;
    s32 Clearance(u32 node, const vec3& position) const override;
    bool ObstacleDirection(const vec3& position, u32 node, s32& outClearance, vec2& outDirection) const override;
    u32 NodeAt2D(float x, float z) const override;
    bool FindNode2D(float x, float z, u32& outNode) const override;
    u32 NodeAt(const vec3& position) const override;
    bool FindNode(const vec3& position, u32& outNode) const override;
    bool NodeContains(u32 node, const vec3& position) const override;
    const vec3& NodePosition(vec3& out, u32 node) const override;
    const vec2& NodePosition2D(vec2& out, u32 node) const override;
    const vec3& ProjectOnNode(vec3& out, u32 node, const vec3& position) const override;
    float HeightAt(u32 node, const vec3& position) const override;
    bool FitsOnNode(const vec3& position, float radius, u32 node) const override;
    bool FitsAt(const vec3& position, float radius) const override;
    bool WalkLine(const vec3& from, const vec3& to, const Entity* agent, s32& outCost, vec3& outReached,
                  u32 flag) const override;
    u32 ContentHash() const override { return 0; }
    String GetName() const override { return m_name; }
    // Whether the triangle contains the local ground point; a point on an edge counts as inside.
    bool ContainsPoint2D(u32 node, const vec2& xz) const;

private:
    bool Validate() const;
    void Clear();
    vec2 Corner2D(u32 triangle, u32 corner) const;
    bool NodeContainsLocal(u32 node, const vec3& local) const;
    bool FindNodeLocal(const vec3& local, u32& outNode) const;
    // Smallest squared ground distance from a local point to the triangle's boundary edges
    // (the largest float when it has none).
    float BoundaryDistanceSquared(u32 triangle, const vec2& p) const;

    Patch* m_patch = nullptr;
    vec3 m_origin;
    vec3 m_localOrigin;
    Array<vec3> m_vertices{MemoryTag::NavMesh};
    Array<NavMeshTriangle> m_triangles{MemoryTag::NavMesh};
    Array<NavMeshBoundaryEdge> m_boundaryEdges{MemoryTag::NavMesh};
    Array<u16> m_boundaryIndices{MemoryTag::Container};
    float m_margin = 0.0f;
    s32 m_gridWidth = 0;
    s32 m_gridHeight = 0;
    float m_cellSize = -1.0f;
    float m_inverseCellSize = -1.0f;
    Array<u16> m_grid{MemoryTag::NavMesh};
    Array<u16> m_buckets{MemoryTag::NavMesh};
    Box3 m_bounds;
    CriticalSection m_lock;
    Array<NavMeshSearch*> m_searchPool{MemoryTag::GraphSearch};
    Array<NavMeshGroup> m_groups{MemoryTag::NavMesh};
    String m_name;
    Array<NavMeshExtraRecord> m_extras{MemoryTag::Container};
};
