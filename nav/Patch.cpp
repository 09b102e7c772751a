#include "nav/Patch.h"

#include "nav/NavGraphSearch.h"
#include "nav/NavigationGraph.h"
#include "nav/PathTileNavData.h"
#include "nav/TerrainGraphCostModifier.h"

namespace
{
constexpr s32 kCrossingCost = 32768;

u32 PairIndex(u32 i, u32 j)
{
    return i + j * (j + 1) / 2;
}
} // namespace

bool Patch::ComputeBorderCosts(const NavGraphCostModifier* modifier, u32& cursorI, u32& cursorJ, s32 budget)
{
    const u32 n = m_borderNodes.Count();
    m_costTable.Resize(n * (n + 1) / 2);
    NavGraphSearch* search = n > 1 ? m_graph->CreateSearch() : nullptr;
    s32 priced = 0;
    for (u32 i = cursorI; i < n; ++i)
    {
        const u32 from = m_tile->GetNode(m_borderNodes[i] & 0xFFFFFu).graphNode;
        for (u32 j = i == cursorI && cursorJ > i ? cursorJ : i + 1; j < n; ++j)
        {
            if (budget >= 0 && priced >= budget)
            {
                cursorI = i;
                cursorJ = j;
                if (search)
                    m_graph->ReleaseSearch(search);
                return false;
            }
            const u32 to = m_tile->GetNode(m_borderNodes[j] & 0xFFFFFu).graphNode;
            s32 cost = -1;
            if (!search || !search->FindCost(from, to, modifier, cost))
                cost = -1;
            m_costTable[PairIndex(i, j)] = cost;
            ++priced;
        }
    }
    if (search)
        m_graph->ReleaseSearch(search);
    for (u32 i = 0; i < n; ++i)
        m_costTable[PairIndex(i, i)] = kCrossingCost;
    cursorI = n;
    cursorJ = 0;
    return true;
}

void TerrainPatch::RebuildCosts()
{
    CostTable().Free();
    u32 i = 0;
    u32 j = 0;
    ComputeBorderCosts(&TerrainGraphCostModifier::BorderDefault(), i, j, -1);
}

void NavMeshPatch::RebuildCosts()
{
    CostTable().Free();
    u32 i = 0;
    u32 j = 0;
    ComputeBorderCosts(nullptr, i, j, -1);
}
