/*
 * Turns a radius and a falloff distance into a 32-entry table of extra costs and prices terrain
 * cells with it. The constructor fills the table once; CellCost then adds a cell's ground class
 * cost to the entry for its clearance, and NodeCost gets there through the graph's cell byte. The
 * flat price of a step is kept apart, in EdgeCost.
 */
#include "nav/TerrainGraphCostModifier.h"

#include "core/MathUtil.h"
#include "nav/TerrainGraph.h"

#include <cmath>

namespace
{
const s32 kTerrainClassCosts[4] = {0, 16384, 32768, 131072};
} // namespace

TerrainGraphCostModifier::TerrainGraphCostModifier(float radius, float falloff) : m_radius(radius), m_falloff(falloff)
{
    // A radius of 32 or more would start the table past its end: then no entry is usable, and
    // every clearance is refused because the first usable one lies beyond the last (31).
    const float loCeil = std::ceil(radius);
    const u32 lo = loCeil >= float(kTableSize) ? kTableSize : SaturatingCast<u32>(loCeil);
    const float hiCeil = std::ceil(falloff);
    // The cap at 31 keeps lo + k at 30 or below. When hi does not exceed lo, the usable entries
    // all stay 0.
    u32 hi = hiCeil >= 31.0f ? 31u : SaturatingCast<u32>(hiCeil);
    m_firstUsable = lo;
    m_falloffEnd = hi;

    for (u32 i = 0; i < kTableSize; ++i)
        m_table[i] = i < lo ? -1 : 0;
    if (hi > lo)
    {
        const u32 span = hi - lo;
        const float g = 1.0f / float(span);
        for (u32 k = 0; k < span; ++k)
        {
            const float t = 1.0f - g * float(k);
            // With radius 0 and falloff 8, clearance 0 costs 131072, clearance 4 (t = 0.5) costs
            // 32768 and clearance 8 costs nothing.
            m_table[lo + k] = s32(t * t * 16384.0f) * 8;
        }
    }
}

const TerrainGraphCostModifier& TerrainGraphCostModifier::Default()
{
    static const TerrainGraphCostModifier s_default(0.0f, 8.0f);
    return s_default;
}

const TerrainGraphCostModifier& TerrainGraphCostModifier::BorderDefault()
{
    static const TerrainGraphCostModifier s_border(1.0f, 8.0f);
    return s_border;
}

s32 TerrainGraphCostModifier::ClassCost(u32 groundClass)
{
    return kTerrainClassCosts[groundClass & 3u];
}

bool TerrainGraphCostModifier::CellCost(u8 cell, s32& outCost) const
{
    const u32 clearance = cell & TerrainGraph::kClearanceMask;
    if (clearance < m_firstUsable)
        return false;
    // The shift leaves the link bit above the class, and ClassCost masks it off. Cell 0x24 under
    // Default() is class 1, clearance 4: 16384 + 32768 = 49152.
    outCost = ClassCost(u32(cell) >> 5) + m_table[clearance];
    return clearance < TerrainGraph::kBlockedClearance;
}

bool TerrainGraphCostModifier::NodeCost(const NavigationGraph& graph, u32 node, s32& outCost) const
{
    if (graph.GraphKind() != NavigationGraph::kKindTerrain || node >= TerrainGraph::kNodeCount)
        return false;
    return CellCost(static_cast<const TerrainGraph&>(graph).Cell(node), outCost);
}

bool TerrainGraphCostModifier::EdgeCost(const NavigationGraph& graph, u32 dir, u32 node, s32& outCost) const
{
    outCost = NavigationGraph::kStepCost;
    return graph.HasNeighbour(node, dir);
}

NavGraphCostModifier* TerrainGraphCostModifier::Clone() const
{
    return new TerrainGraphCostModifier(*this);
}
