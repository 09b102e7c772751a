#include "bench/PairedRun.h"
#include "core/EntityHandleTable.h"
#include "nav/CoNavigation.h"
#include "nav/TerrainGraphSearch.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/nav/AsciiTerrain.h"
#include "tests/nav/MeshStrip.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <DetourNode.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// A 32 x 32 map with scattered walls and patches of costly ground, the same for every run.
std::vector<std::string> BenchMapRows()
{
    std::mt19937 random(4242);
    std::vector<std::string> rows(32, std::string(32, '.'));
    for (int wall = 0; wall < 14; ++wall)
    {
        const int x = int(random() % 28) + 2;
        const int z = int(random() % 28) + 2;
        const bool alongX = (random() & 1) != 0;
        const int length = int(random() % 9) + 3;
        for (int i = 0; i < length; ++i)
        {
            const int cx = alongX ? x + i : x;
            const int cz = alongX ? z : z + i;
            if (cx < 32 && cz < 32)
                rows[size_t(cz)][size_t(cx)] = '#';
        }
    }
    for (int patch = 0; patch < 6; ++patch)
    {
        const int x = int(random() % 28);
        const int z = int(random() % 28);
        const char c = "BCD"[random() % 3];
        for (int dz = 0; dz < 4; ++dz)
            for (int dx = 0; dx < 4; ++dx)
                if (rows[size_t(z + dz)][size_t(x + dx)] == '.')
                    rows[size_t(z + dz)][size_t(x + dx)] = c;
    }
    return rows;
}

// Polygon data for Detour in its build form: vertices in cells, each polygon's corners then its
// neighbours (0xffff for none), an area and flags per polygon.
struct DetourPolygons
{
    std::vector<unsigned short> verts;
    std::vector<unsigned short> polys;
    std::vector<unsigned char> areas;
    std::vector<unsigned short> flags;
};

// A Detour mesh and query made from polygon data of `corners` corners per polygon over a square of
// `extent` cells, for an agent two high that climbs one.
struct DetourMesh
{
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter filter;

    void Create(const DetourPolygons& in, int corners, float walkableRadius, float extent)
    {
        dtNavMeshCreateParams params = {};
        params.verts = in.verts.data();
        params.vertCount = int(in.verts.size() / 3);
        params.polys = in.polys.data();
        params.polyFlags = in.flags.data();
        params.polyAreas = in.areas.data();
        params.polyCount = int(in.areas.size());
        params.nvp = corners;
        params.walkableHeight = 2.0f;
        params.walkableRadius = walkableRadius;
        params.walkableClimb = 1.0f;
        params.bmin[1] = -1.0f;
        params.bmax[0] = extent;
        params.bmax[1] = 1.0f;
        params.bmax[2] = extent;
        params.cs = 1.0f;
        params.ch = 1.0f;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (!dtCreateNavMeshData(&params, &data, &size))
            std::abort();
        mesh = dtAllocNavMesh();
        if (dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA)))
            std::abort();
        query = dtAllocNavMeshQuery();
        if (dtStatusFailed(query->init(mesh, 2048)))
            std::abort();
    }
    ~DetourMesh()
    {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
};

// The same cells as a Detour mesh: one quad polygon per passable cell, its area chosen by ground
// class and clearance cost, and the area's cost the cell's entry cost in step units.
struct DetourGrid : DetourMesh
{
    dtPolyRef refs[1024] = {};

    explicit DetourGrid(const TerrainGraph& graph)
    {
        const TerrainGraphCostModifier& modifier = TerrainGraphCostModifier::Default();
        DetourPolygons in;
        for (int z = 0; z <= 32; ++z)
            for (int x = 0; x <= 32; ++x)
                in.verts.insert(in.verts.end(), {(unsigned short)x, 0, (unsigned short)z});
        std::vector<int> polyOfCell(1024, -1);
        int count = 0;
        for (u32 cell = 0; cell < 1024; ++cell)
            if (graph.IsPassable(cell))
                polyOfCell[cell] = count++;
        auto v = [](int x, int z) { return (unsigned short)(z * 33 + x); };
        for (u32 cell = 0; cell < 1024; ++cell)
        {
            if (polyOfCell[cell] < 0)
                continue;
            const int x = int(cell & 31);
            const int z = int(cell >> 5);
            in.polys.insert(in.polys.end(), {v(x, z), v(x, z + 1), v(x + 1, z + 1), v(x + 1, z)});
            const int neighbours[4][2] = {{x - 1, z}, {x, z + 1}, {x + 1, z}, {x, z - 1}};
            for (const auto& n : neighbours)
            {
                const bool inside = n[0] >= 0 && n[0] < 32 && n[1] >= 0 && n[1] < 32;
                const int poly = inside ? polyOfCell[size_t(n[1] * 32 + n[0])] : -1;
                in.polys.push_back(poly < 0 ? (unsigned short)0xffff : (unsigned short)poly);
            }
            const u8 c = graph.Cell(cell);
            const u32 clearance = c & 31u;
            in.areas.push_back((unsigned char)((c >> 5) * 9 + (clearance < 8 ? clearance : 8)));
            in.flags.push_back(1);
        }
        Create(in, 4, 0.0f, 32.0f);
        const dtPolyRef base = mesh->getPolyRefBase(mesh->getTileAt(0, 0, 0));
        for (u32 cell = 0; cell < 1024; ++cell)
            if (polyOfCell[cell] >= 0)
                refs[cell] = base | dtPolyRef(polyOfCell[cell]);
        for (u32 groundClass = 0; groundClass < 4; ++groundClass)
        {
            for (u32 clearance = 0; clearance <= 8; ++clearance)
            {
                s32 cost = 0;
                modifier.CellCost(u8((groundClass << 5) | clearance), cost);
                filter.setAreaCost(int(groundClass * 9 + clearance), float(16384 + cost) / 16384.0f);
            }
        }
    }
};

struct QueryPair
{
    u32 start;
    u32 goal;
};

// Reachable pairs whose grid distance lies in [lo, hi).
std::vector<QueryPair> PairsInBand(const TerrainGraph& graph, DetourGrid& detour, int lo, int hi)
{
    std::vector<QueryPair> pairs;
    std::mt19937 random(u32(lo * 100 + hi));
    TerrainGraphSearch search(const_cast<TerrainGraph*>(&graph));
    while (pairs.size() < 32)
    {
        const u32 a = random() % 1024;
        const u32 b = random() % 1024;
        const int d = std::abs(int(a & 31) - int(b & 31)) + std::abs(int(a >> 5) - int(b >> 5));
        s32 cost = 0;
        if (d < lo || d >= hi || !detour.refs[a] || !detour.refs[b] || !search.FindCost(a, b, nullptr, cost))
            continue;
        pairs.push_back({a, b});
    }
    return pairs;
}

void BM_TerrainSearchBesideDetour(benchmark::State& state)
{
    static AsciiTerrain map(BenchMapRows());
    static DetourGrid detour(map.graph);
    const std::vector<QueryPair> pairs = PairsInBand(map.graph, detour, int(state.range(0)), int(state.range(1)));
    AStarSearch<TerrainGraph> search(&map.graph, new TerrainGraphCostModifier(TerrainGraphCostModifier::Default()),
                                     2048, 1024);
    dtPolyRef path[1024];
    int pathCount = 0;
    double ourExpansions = 0.0;
    double ourCells = 0.0;
    double peerNodes = 0.0;
    double peerPolys = 0.0;
    for (const QueryPair& p : pairs)
    {
        search.Search(p.start, p.goal, nullptr);
        ourExpansions += search.GetExpansions();
        ourCells += search.GetPath().Count();
        vec3 s;
        vec3 g;
        map.graph.NodePosition(s, p.start);
        map.graph.NodePosition(g, p.goal);
        detour.query->findPath(detour.refs[p.start], detour.refs[p.goal], &s.x, &g.x, &detour.filter, path, &pathCount,
                               1024);
        peerNodes += detour.query->getNodePool()->getNodeCount();
        peerPolys += pathCount;
    }

    u32 sink = 0;
    RunPaired(
        state,
        PairedSide([&] {
            for (const QueryPair& p : pairs)
                sink += search.Search(p.start, p.goal, nullptr) ? 1u : 0u;
        }),
        PairedSide([&] {
            for (const QueryPair& p : pairs)
            {
                const float s[3] = {float(p.start & 31) + 0.5f, 0.0f, float(p.start >> 5) + 0.5f};
                const float g[3] = {float(p.goal & 31) + 0.5f, 0.0f, float(p.goal >> 5) + 0.5f};
                detour.query->findPath(detour.refs[p.start], detour.refs[p.goal], s, g, &detour.filter, path,
                                       &pathCount, 1024);
                sink += u32(pathCount);
            }
        }),
        double(pairs.size()));
    benchmark::DoNotOptimize(sink);
    const double n = double(pairs.size());
    state.counters["our_expansions"] = ourExpansions / n;
    state.counters["detour_nodes"] = peerNodes / n;
    state.counters["our_path_cells"] = ourCells / n;
    state.counters["detour_path_polys"] = peerPolys / n;
    // Time per expansion against Detour's time per node it touched.
    state.counters["ratio_per_expansion"] = state.counters["ratio"] * (peerNodes / ourExpansions);
}

// An agent of the given width in a world of its own, for the line walks that read it.
struct WalkAgent
{
    SimWorld* world = nullptr;
    Entity* entity = nullptr;

    explicit WalkAgent(float width)
    {
        CoNavigation::StaticType();
        EntityHandleTable::Create();
        world = new SimWorld(0, nullptr);
        world->Initialize();
        entity = Entity::Create(Name::Intern(""), world, nullptr);
        auto* navigation = new CoNavigation();
        navigation->MovementWidthOverride = width;
        entity->AddComponent(navigation);
    }
    ~WalkAgent()
    {
        delete world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }
};

// A Detour mesh of the strip's triangles: Detour winds its polygons the other way, so each
// triangle's corners go in reverse and its edges with them.
struct DetourStrip : DetourMesh
{
    dtPolyRef base = 0;

    explicit DetourStrip(const MeshStrip& strip)
    {
        DetourPolygons in;
        for (const vec3& v : strip.vertices)
            in.verts.insert(in.verts.end(), {(unsigned short)v.x, 0, (unsigned short)v.z});
        auto neighbour = [](const NavMeshEdge& e) {
            return e.neighbour == NavMeshGraph::kNone ? (unsigned short)0xffff : (unsigned short)e.neighbour;
        };
        for (const NavMeshTriangle& t : strip.triangles)
        {
            in.polys.insert(in.polys.end(), {t.corners[0], t.corners[2], t.corners[1]});
            in.polys.insert(in.polys.end(), {neighbour(t.edges[2]), neighbour(t.edges[1]), neighbour(t.edges[0])});
            in.areas.push_back(0);
            in.flags.push_back(1);
        }
        Create(in, 3, 0.5f, 64.0f);
        base = mesh->getPolyRefBase(mesh->getTileAt(0, 0, 0));
    }
};

// A line walk of a half-unit agent down a strip of 15 squares (30 triangles), from near one end to
// near the other, and Detour's ray cast along the same line over the same triangles.
void BM_MeshWalkBesideDetour(benchmark::State& state)
{
    static MeshStrip strip(15, 1);
    static DetourStrip detour(strip);
    WalkAgent agent(0.5f);
    const vec3 from(0.5f, 0.0f, 1.2f);
    const vec3 to(29.5f, 0.0f, 0.8f);
    s32 cost = 0;
    vec3 reached;
    if (!strip.graph.WalkLine(from, to, agent.entity, cost, reached, 0))
        std::abort();
    // The walk starts in triangle 1 (the upper one of the first square), as does the ray.
    const dtPolyRef start = detour.base | 1;
    float t = 0.0f;
    float normal[3];
    dtPolyRef visited[64];
    int visitedCount = 0;
    if (dtStatusFailed(detour.query->raycast(start, &from.x, &to.x, &detour.filter, &t, normal, visited, &visitedCount,
                                             64)) ||
        t < 1.0f)
        std::abort(); // both must reach the far end
    u32 sink = 0;
    RunPaired(
        state,
        PairedSide([&] {
            for (int i = 0; i < 64; ++i)
                sink += strip.graph.WalkLine(from, to, agent.entity, cost, reached, 0) ? 1u : 0u;
        }),
        PairedSide([&] {
            for (int i = 0; i < 64; ++i)
            {
                detour.query->raycast(start, &from.x, &to.x, &detour.filter, &t, normal, visited, &visitedCount, 64);
                sink += u32(visitedCount);
            }
        }),
        64.0);
    benchmark::DoNotOptimize(sink);
    state.counters["detour_polys_visited"] = double(visitedCount);
}

// A terrain line walk of an agent of no width across 30 open cells of one square, timed per cell
// crossed.
void BM_TerrainWalkPerCell(benchmark::State& state)
{
    static AsciiTerrain map({});
    const vec3 from(0.5f, 0.0f, 3.5f);
    const vec3 to(30.5f, 0.0f, 9.5f);
    s32 cost = 0;
    vec3 reached;
    if (!map.graph.WalkLine(from, to, nullptr, cost, reached, 0))
        std::abort();
    const double cells = 30.0 + 6.0; // one step per column and per row crossed
    u32 sink = 0;
    for (auto _ : state)
    {
        sink += map.graph.WalkLine(from, to, nullptr, cost, reached, 0) ? 1u : 0u;
        benchmark::DoNotOptimize(cost);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ns_per_cell"] =
        benchmark::Counter(double(state.iterations()) * cells, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(BM_TerrainSearchBesideDetour)->Args({1, 8})->Args({8, 20})->Args({20, 64});
BENCHMARK(BM_MeshWalkBesideDetour);
BENCHMARK(BM_TerrainWalkPerCell);
BENCHMARK_MAIN();
