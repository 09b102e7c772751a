/*
 * Prices travel between the border nodes of a patch and lays obstacle effects over those prices.
 * ComputeBorderCosts fills the obstruction-free table; AddObstacle and RemoveObstacle keep a list
 * of records, from which ApplyRecords derives a second table. The first table is not altered by
 * obstacles, so removing one just means deriving again. Whatever reprices the first table must
 * call ApplyRecords afterwards.
 */
#include "nav/Patch.h"

#include "nav/NavGraphSearch.h"
#include "nav/NavObstacle.h"
#include "nav/Navigation.h"
#include "nav/NavigationGraph.h"
#include "nav/PathTileNavData.h"
#include "nav/TerrainGraphCostModifier.h"

#include <algorithm>
#include <climits>

namespace
{
constexpr s32 kCrossingCost = 32768;
constexpr float kObstacleReach = 4.0f;

// Needs i <= j. Columns are stored one after another: pair (1, 3) is at 1 + 3 * 4 / 2 = 7, and 4
// nodes take 10 values.
u32 PairIndex(u32 i, u32 j)
{
    return i + j * (j + 1) / 2;
}
} // namespace

// Resumable: with 4 nodes and a budget of 2, the first call prices (0, 1) and (0, 2) and leaves
// the cursor at (0, 3). The border nodes must not change between calls, as the cursor holds
// positions among them.
bool Patch::ComputeBorderCosts(const NavGraphCostModifier* modifier, u32& cursorI, u32& cursorJ, s32 budget)
{
    const u32 n = m_borderNodes.Count();
    m_costTable.Resize(n * (n + 1) / 2);
    NavGraphSearch* search = n > 1 ? m_graph->CreateSearch() : nullptr;
    s32 priced = 0;
    for (u32 i = cursorI; i < n; ++i)
    {
        const u32 from = m_tile->GetNode(m_borderNodes[i] & 0xFFFFFu).graphNode;
        // The saved j applies to the resumed row alone; later rows start next to the diagonal.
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
    // The obstructed table is a copy with changes, so it has to be derived again from the new
    // prices.
    ApplyRecords();
}

void NavMeshPatch::RebuildCosts()
{
    CostTable().Free();
    u32 i = 0;
    u32 j = 0;
    ComputeBorderCosts(nullptr, i, j, -1);
    ApplyRecords();
}

bool Patch::PairSegment(u32 i, u32 j, vec2& outFrom, vec2& outTo) const
{
    const HLGNode& a = m_tile->GetNode(m_borderNodes[i] & 0xFFFFFu);
    m_graph->NodePosition2D(outFrom, a.graphNode);
    if (i != j)
    {
        m_graph->NodePosition2D(outTo, m_tile->GetNode(m_borderNodes[j] & 0xFFFFFu).graphNode);
        return true;
    }
    // A diagonal pair stands for the crossing from a node to its linked twin, whose position comes
    // from the twin's own patch graph.
    const HLGNode* twin = a.linked >= 0 ? Navigation::FindHLGNode(u32(a.linked)) : nullptr;
    if (!twin || !twin->patch)
        return false;
    twin->patch->GetGraph()->NodePosition2D(outTo, twin->graphNode);
    return true;
}

void Patch::AddObstacle(NavObstacle* obstacle)
{
    if (m_obstacles.Count() == 0)
        m_tile->AddObstructedPatch(this);
    m_obstacles.Add(obstacle);
    const u32 n = m_borderNodes.Count();
    const s16 factor = obstacle->BlocksCompletely() ? s16(-1) : s16(4);
    bool added = false;
    // Records hold i and j in one byte each, so nodes from 256 on get none.
    for (u32 j = 0; j < n && j < 256; ++j)
    {
        for (u32 i = 0; i <= j; ++i)
        {
            vec2 from;
            vec2 to;
            if (!PairSegment(i, j, from, to) || obstacle->SegmentDistance(from, to) >= kObstacleReach)
                continue;
            m_records.Add(OverlayRecord{obstacle, u8(i), u8(j), factor});
            added = true;
        }
    }
    if (added)
        ApplyRecords();
}

void Patch::RemoveObstacle(NavObstacle* obstacle)
{
    // Runs backwards so that removing a record does not shift ones still to be visited.
    for (u32 k = m_records.Count(); k-- > 0;)
        if (m_records[k].obstacle == obstacle)
            m_records.RemoveAt(k);
    ApplyRecords();
    const s32 at = m_obstacles.Find(obstacle);
    if (at < 0)
        return;
    m_obstacles.RemoveAt(u32(at));
    if (m_obstacles.Count() == 0)
    {
        m_obstacles.Free();
        m_tile->RemoveObstructedPatch(this);
    }
}

// Edits the obstacles' lists directly, so a later TakeBack will not look for this patch.
void Patch::DropObstacles()
{
    for (NavObstacle* obstacle : m_obstacles)
    {
        const s32 at = obstacle->Patches().Find(m_identity);
        if (at >= 0)
            obstacle->Patches().RemoveAt(u32(at));
    }
    m_records.Free();
    m_obstructedTable.Free();
    m_obstacles.Free();
    m_tile->RemoveObstructedPatch(this);
}

void Patch::ApplyRecords()
{
    if (m_records.Count() == 0)
    {
        m_records.Free();
        m_obstructedTable.Free();
        return;
    }
    m_obstructedTable.Resize(0);
    m_obstructedTable.AppendRange(m_costTable.Data(), m_costTable.Count());
    for (const OverlayRecord& record : m_records)
    {
        const u32 index = PairIndex(record.i, record.j);
        if (index >= m_obstructedTable.Count())
            continue;
        s32& value = m_obstructedTable[index];
        if (record.factor < 0)
            value = -1;
        else if (value != -1)
        {
            // Multiplies the obstruction-free cost, so soft obstacles do not add up: 100 becomes
            // 400 under one or two of them. The 64-bit product is capped before narrowing, and a
            // pair at -1 stays blocked whatever the record order.
            const s64 raised = s64(record.factor) * m_costTable[index];
            value = s32(std::max<s64>(value, std::min<s64>(raised, INT32_MAX)));
        }
    }
}

s32 Patch::ObstacleFactor(const vec2& from, const vec2& to) const
{
    s32 factor = 1;
    for (const NavObstacle* obstacle : m_obstacles)
    {
        if (obstacle->SegmentDistance(from, to) >= kObstacleReach)
            continue;
        if (obstacle->BlocksCompletely())
            return -1;
        // The loop goes on after a soft obstacle, because a blocking one further on overrides it.
        factor = 4;
    }
    return factor;
}
