#pragma once

#include "nav/NavMeshGraph.h"
#include "world/BinaryCursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// A strip of `columns` x `rows` squares of side 2 on the ground (y = 0), each split into two
// triangles along its diagonal, with the strip's outline as boundary edges. The right end of
// the strip is a link to the terrain instead of a boundary. `shift` moves every vertex; `adjust`
// may change the triangles before the graph is built.
struct MeshStrip
{
    std::vector<vec3> vertices;
    std::vector<NavMeshTriangle> triangles;
    std::vector<NavMeshBoundaryEdge> boundary;
    std::vector<u16> boundaryIndices;
    NavMeshGraph graph;

    MeshStrip(u32 columns, u32 rows, const vec3& origin = vec3(), float cellSize = 3.0f, bool builds = true,
              const vec3& shift = vec3(), const std::function<void(std::vector<NavMeshTriangle>&)>& adjust = {})
    {
        for (u32 z = 0; z <= rows; ++z)
            for (u32 x = 0; x <= columns; ++x)
                vertices.push_back(shift + vec3(2.0f * float(x), 0.0f, 2.0f * float(z)));
        auto v = [&](u32 x, u32 z) { return u16(z * (columns + 1) + x); };
        for (u32 z = 0; z < rows; ++z)
        {
            for (u32 x = 0; x < columns; ++x)
            {
                AddTriangle(v(x, z), v(x + 1, z), v(x + 1, z + 1));
                AddTriangle(v(x, z), v(x + 1, z + 1), v(x, z + 1));
            }
        }
        // Neighbours by shared corner pairs; unshared edges are boundary or, at the right end, links.
        for (u32 t = 0; t < triangles.size(); ++t)
        {
            for (u32 e = 0; e < 3; ++e)
            {
                const u16 a = triangles[t].corners[e];
                const u16 b = triangles[t].corners[(e + 1) % 3];
                NavMeshEdge& edge = triangles[t].edges[e];
                for (u32 o = 0; o < triangles.size() && edge.neighbour == NavMeshGraph::kNone; ++o)
                    for (u32 f = 0; f < 3; ++f)
                        if (o != t && triangles[o].corners[f] == b && triangles[o].corners[(f + 1) % 3] == a)
                            edge.neighbour = u16(o);
                if (edge.neighbour != NavMeshGraph::kNone)
                    continue;
                if (vertices[a].x == 2.0f * float(columns) && vertices[b].x == 2.0f * float(columns))
                    edge.kind = 1;
                else
                    boundary.push_back({a, b});
            }
        }
        for (u32 i = 0; i < boundary.size(); ++i)
            boundaryIndices.push_back(u16(i));
        for (NavMeshTriangle& t : triangles)
        {
            t.boundaryFirst = 0;
            t.boundaryCount = u16(boundary.size());
        }
        if (adjust)
            adjust(triangles);
        NavMeshGraph::Source source;
        source.name = "strip";
        source.vertices = vertices.data();
        source.vertexCount = u32(vertices.size());
        source.triangles = triangles.data();
        source.triangleCount = u32(triangles.size());
        source.boundaryEdges = boundary.data();
        source.boundaryEdgeCount = u32(boundary.size());
        source.boundaryIndices = boundaryIndices.data();
        source.boundaryIndexCount = u32(boundaryIndices.size());
        source.cellSize = cellSize;
        EXPECT_EQ(graph.Build(source, origin), builds);
    }

    void AddTriangle(u16 a, u16 b, u16 c)
    {
        NavMeshTriangle t{};
        t.corners[0] = a;
        t.corners[1] = b;
        t.corners[2] = c;
        for (NavMeshEdge& e : t.edges)
            e = NavMeshEdge{16384, 5.0f, NavMeshGraph::kNone, 0, 0};
        t.nodeCost = 100;
        t.minClearance = 0.5f;
        t.clearance = 10.0f;
        triangles.push_back(t);
    }
};

inline Array<u8> WriteMesh(const NavMeshGraph& graph, bool swap)
{
    Array<u8> bytes;
    BinaryWriteCursor out(bytes, swap);
    graph.Write(out);
    return bytes;
}
