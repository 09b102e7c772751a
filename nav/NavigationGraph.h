#pragma once

#include "core/String.h"
#include "core/Types.h"
#include "core/Vector.h"

class CoNavigation;
class Entity;
class NavGraphCostModifier;
class NavGraphSearch;
class Patch;

// The walkable graph of one patch of a path tile: a 32 x 32 terrain grid or a triangle mesh.
// Searches, smoothing and movement reach both kinds only through this interface. Nodes are
// indices local to the graph (0 .. NodeCount - 1); directions name the ways out of a node.
//
// Queries only read the graph and may run on any thread; SetPatch and the terrain's cell
// rewrites belong to loading and rebuilding. CreateSearch and ReleaseSearch are thread-safe.
class NavigationGraph
{
public:
    static constexpr s32 kStepCost = 16384;
    static constexpr u32 kKindTerrain = 0;
    static constexpr u32 kKindMesh = 1;

    virtual ~NavigationGraph() = default;

    virtual u32 NodeCount() const = 0;
    virtual u32 MaxNeighbours() const = 0;
    virtual bool HasNeighbour(u32 node, u32 dir) const = 0;
    virtual u32 NodeIndex(u32 node) const { return node; }
    // Only meaningful where HasNeighbour is true.
    virtual u32 Neighbour(u32 node, u32 dir) const = 0;
    virtual s32 EdgeCost(u32 node, u32 dir) const = 0;
    // Entry cost for an agent of no width.
    virtual s32 NodeCost(u32 node) const = 0;
    virtual bool IsPassable(u32 node) const = 0;
    virtual u32 GraphKind() const = 0;
    virtual Patch* GetPatch() const = 0;
    virtual void SetPatch(Patch* patch) = 0;

    // A search bound to this graph, from the kind's pool when one is free; null when memory
    // runs out. Give it back with ReleaseSearch.
    virtual NavGraphSearch* CreateSearch() = 0;
    virtual void ReleaseSearch(NavGraphSearch* search) = 0;

    static constexpr float kDefaultRadius = 0.0f;
    static constexpr float kDefaultFalloff = 8.0f;

    // New modifiers of the graph's kind; the caller owns them. Radius and falloff are in world
    // units. An agent's modifier takes its navigation's movement radius and obstacle falloff;
    // a null navigation, or an owner without one, gets the default modifier.
    virtual NavGraphCostModifier* CreateCostModifier(float radius, float falloff) const = 0;
    NavGraphCostModifier* CreateAgentCostModifier(const CoNavigation* navigation) const;
    virtual NavGraphCostModifier* CreateOwnerCostModifier(const Entity* owner) const;
    // The radius an agent walks lines with: its navigation's movement radius, 0 without one.
    static float AgentRadius(const Entity* agent);

    virtual s32 Clearance(u32 node, const vec3& position) const = 0;
    // The node's clearance and a ground-plane vector (x, z) toward the nearest obstacle, not
    // normalised.
    virtual bool ObstacleDirection(const vec3& position, u32 node, s32& outClearance, vec2& outDirection) const = 0;
    // The node under a ground position known to lie on the graph.
    virtual u32 NodeAt2D(float x, float z) const = 0;
    // False, with outNode untouched, when the point is not on the graph.
    virtual bool FindNode2D(float x, float z, u32& outNode) const = 0;
    virtual u32 NodeAt(const vec3& position) const = 0;
    virtual bool FindNode(const vec3& position, u32& outNode) const = 0;
    virtual bool NodeContains(u32 node, const vec3& position) const = 0;
    virtual const vec3& NodePosition(vec3& out, u32 node) const = 0;
    virtual const vec2& NodePosition2D(vec2& out, u32 node) const = 0;
    virtual const vec3& ProjectOnNode(vec3& out, u32 node, const vec3& position) const = 0;
    virtual float HeightAt(u32 node, const vec3& position) const = 0;
    virtual bool FitsOnNode(const vec3& position, float radius, u32 node) const = 0;
    virtual bool FitsAt(const vec3& position, float radius) const = 0;
    // WalkLine with its outputs thrown away.
    virtual bool IsLineWalkable(const vec3& from, const vec3& to, const Entity* agent, u32 flag) const;
    // True when `to` is reached along the straight line without entering a node the agent may
    // not enter; outReached is the last point reached. The flag is unused (callers pass 0).
    virtual bool WalkLine(const vec3& from, const vec3& to, const Entity* agent, s32& outCost, vec3& outReached,
                          u32 flag) const = 0;
    // Changes when the walkable content changes (0 for graphs that never change).
    virtual u32 ContentHash() const = 0;
    virtual bool AllowsShortcuts() const { return true; }
    virtual String GetName() const = 0;
};
