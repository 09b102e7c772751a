/*
 * Checks the A* search over terrain grids of 32 by 32 cells, and the pool that lends such searches
 * to graphs. A plain Dijkstra over the same cells supplies the exact cost, and the exact route
 * where only one is cheapest. The other tests work on the search itself: its heuristic, running in
 * slices, the expansion limit, refused ends and cost-only queries. Begin prepares a search and
 * Step advances it until it returns true, while Search and FindPath give the result in one call.
 * The pool count belongs to the class and not to one graph, so the pool tests allow for searches
 * that earlier tests may have left there.
 */
#include "nav/TerrainGraphSearch.h"

#include "tests/nav/AsciiTerrain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <queue>
#include <random>
#include <thread>
#include <vector>

namespace
{
// Brute-force reference: Dijkstra over the same cells and costs, with the number of optimal
// paths to each cell (capped at 2) so a test knows where the optimum is unique.
struct Reference
{
    // Cost from the start to each cell, with the start cell's own cost included; -1 marks a cell
    // that was not reached.
    std::vector<s64> cost;
    std::vector<int> ways;
    // The cell before this one on the first cheapest path found. It is -1 for the start, which is
    // what ends the walk back from a goal.
    std::vector<s32> parent;
};

// Runs until the queue is empty instead of stopping at a goal, so one call answers for each goal.
// If the modifier refuses the start cell, each cost stays -1, and the caller reads that as no
// path.
Reference Dijkstra(const TerrainGraph& graph, const TerrainGraphCostModifier& modifier, u32 start)
{
    Reference ref;
    ref.cost.assign(1024, -1);
    ref.ways.assign(1024, 0);
    ref.parent.assign(1024, -1);
    s32 startCost = 0;
    if (!modifier.CellCost(graph.Cell(start), startCost))
        return ref;
    using Item = std::pair<s64, u32>;
    // std::greater turns the queue into a min-heap on cost; the default order would hand out the
    // dearest cell first.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    std::vector<bool> done(1024, false);
    ref.cost[start] = startCost;
    ref.ways[start] = 1;
    open.push({startCost, start});
    while (!open.empty())
    {
        const auto [c, node] = open.top();
        open.pop();
        // The queue cannot lower the cost of an entry, so a cell that got cheaper is pushed again.
        // Its older, dearer entries come out later and are dropped here.
        if (done[node])
            continue;
        done[node] = true;
        for (u32 dir = 0; dir < 4; ++dir)
        {
            if (!graph.HasNeighbour(node, dir))
                continue;
            const u32 next = graph.Neighbour(node, dir);
            s32 enter = 0;
            if (!modifier.CellCost(graph.Cell(next), enter))
                continue;
            // A step pays the fixed step cost plus the cost of the cell it enters. The search has
            // to count the same way for the two totals to be comparable.
            const s64 nc = c + NavigationGraph::kStepCost + enter;
            // A cheaper route makes the earlier ones worthless, so the count of ways is taken over
            // from the new predecessor, not added to. On a tie the counts are summed: a cell
            // reached at equal cost from two neighbours with one way each gets 2, and its path is
            // no longer unique. The cap at 2 keeps the count from overflowing on open ground.
            if (ref.cost[next] < 0 || nc < ref.cost[next])
            {
                ref.cost[next] = nc;
                ref.ways[next] = ref.ways[node];
                ref.parent[next] = s32(node);
                open.push({nc, next});
            }
            else if (nc == ref.cost[next])
                ref.ways[next] = std::min(2, ref.ways[next] + ref.ways[node]);
        }
    }
    return ref;
}

TEST(TerrainSearchTest, FindPathMatchesBruteForceOnSeededPairs)
{
    AsciiTerrain map(TestMapRows());
    const TerrainGraphCostModifier narrow(1.0f, 8.0f);
    // The fixed seed gives the same 200 pairs on each run, so the totals checked at the end do not
    // vary between runs.
    std::mt19937 random(20261218);
    // One search object serves all the pairs, so the loop also shows that nothing left from one
    // search leaks into the next.
    std::unique_ptr<TerrainGraphSearch> search(new TerrainGraphSearch(&map.graph));
    int found = 0;
    int unique = 0;
    int exact = 0;
    for (int pair = 0; pair < 200; ++pair)
    {
        const u32 start = random() % 1024;
        const u32 goal = random() % 1024;
        // Odd pairs use the narrow modifier and even ones the default. The reference must get the
        // same one, or it would measure other costs.
        const TerrainGraphCostModifier& modifier = (pair & 1) ? narrow : TerrainGraphCostModifier::Default();
        SCOPED_TRACE(testing::Message() << "pair " << pair << ": " << start << " -> " << goal);
        const Reference ref = Dijkstra(map.graph, modifier, start);

        std::unique_ptr<PathPoints> path(search->FindPath(start, goal, &modifier));
        if (ref.cost[goal] < 0)
        {
            EXPECT_EQ(path, nullptr);
            continue;
        }
        ASSERT_NE(path, nullptr);
        ++found;
        // The heuristic's pull toward the straight line may cost up to four base steps.
        EXPECT_GE(search->GetCost(), ref.cost[goal]);
        EXPECT_LE(search->GetCost(), ref.cost[goal] + 131072);
        // Counts the pairs where the search hit the true optimum. A dearer path within the bound
        // passes, but the last check of the test demands that more than nine tenths are exact.
        exact += search->GetCost() == ref.cost[goal] ? 1 : 0;
        ASSERT_GE(path->count, 1u);
        EXPECT_EQ(path->points[0].node, start);
        EXPECT_EQ(path->points[path->count - 1].node, goal);
        EXPECT_EQ(path->points[path->count - 1].cost, search->GetCost());
        for (u32 i = 1; i < path->count; ++i)
        {
            const u32 a = path->points[i - 1].node;
            const u32 b = path->points[i].node;
            // Cells are numbered row * 32 + column, so a step along a row changes the number by 1
            // and a step between rows by 32. The larger is placed first because the numbers are
            // unsigned and would wrap.
            const u32 step = a > b ? a - b : b - a;
            EXPECT_TRUE(step == 1 || step == 32) << a << " " << b;
            s32 enter = 0;
            ASSERT_TRUE(modifier.CellCost(map.graph.Cell(b), enter));
            // Point costs are running totals, so each must exceed the one before by exactly one
            // step and the entered cell's cost.
            EXPECT_EQ(path->points[i].cost, path->points[i - 1].cost + NavigationGraph::kStepCost + enter);
        }
        // Cells can be compared one by one only if there is a single cheapest path and the search
        // found it. With a tie, another route of the same cost would be just as right.
        if (ref.ways[goal] == 1 && search->GetCost() == ref.cost[goal])
        {
            ++unique;
            std::vector<u32> expected;
            // Walks the parents from goal to start and inserts in front, so the list ends up in
            // path order. The index is signed because the start's parent of -1 stops the loop.
            for (s32 n = s32(goal); n >= 0; n = ref.parent[u32(n)])
                expected.insert(expected.begin(), u32(n));
            ASSERT_EQ(path->count, expected.size());
            for (u32 i = 0; i < path->count; ++i)
                EXPECT_EQ(path->points[i].node, expected[i]);
        }
    }
    // The map must exercise both outcomes and unique optima.
    EXPECT_GT(found, 100);
    EXPECT_LT(found, 200);
    EXPECT_GT(unique, 10);
    EXPECT_GT(exact, found * 9 / 10);
}

// The cross-track term: none along the start-goal line, 32768 a cell off it, 131072 at four
// cells off and beyond.
TEST(TerrainSearchTest, TheHeuristicPullsTowardTheStraightLine)
{
    AsciiTerrain map(TestMapRows());
    AStarSearch<TerrainGraph> search(&map.graph, new TerrainGraphCostModifier(0.0f, 8.0f), 2048, 1024);
    AStarPolicy<TerrainGraph> policy;
    const u32 start = 0 * 32 + 0;
    const u32 goal = 0 * 32 + 20; // along row 0
    policy.Prepare(search, start, goal);
    struct Case
    {
        u32 row, column;
        s32 offLine;
    };
    // {0, 25} lies past the goal but still on the line through both ends, so it adds nothing. {3,
    // 10} is 13 steps from the goal and three cells off, giving 13 step costs plus 98304. {9, 3}
    // is nine cells off and gets the same 131072 as four.
    const Case cases[] = {{0, 5, 0}, {0, 25, 0}, {1, 5, 32768}, {3, 10, 3 * 32768}, {4, 10, 131072}, {9, 3, 131072}};
    for (const Case& c : cases)
    {
        const s32 manhattan = (s32(c.row) + std::abs(s32(c.column) - 20)) * NavigationGraph::kStepCost;
        EXPECT_EQ(policy.Heuristic(search, c.row * 32 + c.column), manhattan + c.offLine) << c.row << " " << c.column;
    }
}

TEST(TerrainSearchTest, BudgetedStepsGiveTheSamePathAsOneCall)
{
    AsciiTerrain map(TestMapRows());
    const u32 start = 0 * 32 + 0;
    const u32 goal = 31 * 32 + 31;
    AStarSearch<TerrainGraph> whole(&map.graph, new TerrainGraphCostModifier(0.0f, 8.0f), 2048, 1024);
    ASSERT_TRUE(whole.Search(start, goal, nullptr));

    AStarSearch<TerrainGraph> stepped(&map.graph, new TerrainGraphCostModifier(0.0f, 8.0f), 2048, 1024);
    ASSERT_TRUE(stepped.Begin(start, goal, nullptr));
    u32 calls = 0;
    for (;;)
    {
        // Step takes the budget by reference and subtracts the expansions it made, so it is
        // refilled before each call.
        s32 budget = 7;
        const u32 before = stepped.GetExpansions();
        const bool done = stepped.Step(budget);
        EXPECT_EQ(budget, 7 - s32(stepped.GetExpansions() - before));
        ++calls;
        if (done)
            break;
        // A call that has not finished must have used its whole budget; stopping early would leave
        // a remainder here.
        EXPECT_EQ(budget, 0);
    }
    EXPECT_GT(calls, 10u);
    EXPECT_TRUE(stepped.Succeeded());
    EXPECT_EQ(stepped.GetExpansions(), whole.GetExpansions());
    EXPECT_EQ(stepped.GetCost(), whole.GetCost());
    const Array<const SearchRecord*>& a = whole.GetPath();
    const Array<const SearchRecord*>& b = stepped.GetPath();
    ASSERT_EQ(a.Count(), b.Count());
    for (u32 i = 0; i < a.Count(); ++i)
        EXPECT_EQ(a[i]->node, b[i]->node);
    EXPECT_EQ(&stepped.GetPath(), &b); // cached, not rebuilt
    EXPECT_EQ(stepped.GetPath()[0], b[0]);

    // A budget of 0 runs to the end and goes negative by the expansions made.
    AStarSearch<TerrainGraph> unlimited(&map.graph, new TerrainGraphCostModifier(0.0f, 8.0f), 2048, 1024);
    ASSERT_TRUE(unlimited.Begin(start, goal, nullptr));
    s32 budget = 0;
    EXPECT_TRUE(unlimited.Step(budget));
    EXPECT_EQ(budget, -s32(unlimited.GetExpansions()));
}

// Measures how many expansions this route takes, then sets the limit to exactly that number and to
// one less, which pins the boundary from both sides.
TEST(TerrainSearchTest, ExpansionLimitFailsASearchThatNeedsMore)
{
    AsciiTerrain map(TestMapRows());
    const u32 start = 0;
    const u32 goal = 31 * 32 + 31;
    AStarSearch<TerrainGraph> probe(&map.graph, new TerrainGraphCostModifier(0.0f, 8.0f), 2048, 1024);
    ASSERT_TRUE(probe.Search(start, goal, nullptr));
    const u32 needed = probe.GetExpansions();
    // Makes sure the route is long enough for the limit to matter.
    ASSERT_GT(needed, 100u);

    AStarSearch<TerrainGraph> enough(&map.graph, new TerrainGraphCostModifier(0.0f, 8.0f), needed, 1024);
    EXPECT_TRUE(enough.Search(start, goal, nullptr));
    AStarSearch<TerrainGraph> short1(&map.graph, new TerrainGraphCostModifier(0.0f, 8.0f), needed - 1, 1024);
    EXPECT_FALSE(short1.Search(start, goal, nullptr));
    EXPECT_EQ(short1.GetState(), 2u);
    EXPECT_EQ(short1.GetExpansions(), needed); // the attempt past the limit finishes it

    // The pooled terrain search carries the 2048 limit.
    TerrainGraphSearch search(&map.graph);
    EXPECT_EQ(search.GetAStar().GetMaxExpansions(), 2048u);
}

TEST(TerrainSearchTest, EndsOfASearch)
{
    AsciiTerrain map(TestMapRows());
    TerrainGraphSearch search(&map.graph);
    const u32 open = 0;
    const u32 wall = 2 * 32 + 4;
    // Confirms that the map really has a wall at this cell, so that a change to the map fails here
    // and not in the cases below.
    ASSERT_EQ(map.graph.Cell(wall), 31);

    // Start equal to goal: one expansion, one point at the goal point, cost of the start cell.
    const vec3 startPoint(0.25f, 0.0f, 0.75f);
    const vec3 goalPoint(0.5f, 0.0f, 0.5f);
    std::unique_ptr<PathPoints> single(search.FindPath(open, open, startPoint, goalPoint, nullptr));
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(single->count, 1u);
    EXPECT_EQ(single->points[0].position, goalPoint);
    EXPECT_EQ(search.GetCost(), map.graph.NodeCost(open));
    EXPECT_EQ(search.GetAStar().GetExpansions(), 1u);

    // A blocked or refused end fails at Begin without expansions.
    const TerrainGraphCostModifier wide(2.5f, 8.0f);
    const u32 nearWall = 3 * 32 + 5; // clearance 0
    struct EndCase
    {
        u32 start, goal;
        const TerrainGraphCostModifier* modifier;
    };
    // Each kind of refusal is tried at the start and at the goal: the wall with no modifier given,
    // and the cell beside it with a modifier that asks for more clearance than it has.
    const EndCase cases[] = {{wall, open, nullptr}, {open, wall, nullptr}, {nearWall, open, &wide}, {open, nearWall, &wide}};
    for (const EndCase& c : cases)
    {
        EXPECT_FALSE(search.Begin(c.start, c.goal, c.modifier));
        EXPECT_EQ(search.GetState(), 2u);
        EXPECT_EQ(search.GetAStar().GetExpansions(), 0u);
        EXPECT_EQ(search.FindPath(c.start, c.goal, c.modifier), nullptr);
    }
}

TEST(TerrainSearchTest, CostSearchRunsFromTheExpensiveEnd)
{
    AsciiTerrain map(TestMapRows());
    TerrainGraphSearch search(&map.graph);
    const u32 cheap = 0;                 // clearance 29, class 0
    const u32 costly = 12 * 32 + 22;     // class 3 marsh
    s32 forward = 0;
    s32 backward = 0;
    ASSERT_TRUE(search.FindCost(cheap, costly, nullptr, forward));
    EXPECT_EQ(search.GetAStar().GetStart(), costly);
    ASSERT_TRUE(search.FindCost(costly, cheap, nullptr, backward));
    EXPECT_EQ(search.GetAStar().GetStart(), costly);
    // A path's total holds the cost of both end cells and of each one between, so walking it the
    // other way costs the same. That is why the search may choose its end freely.
    EXPECT_EQ(forward, backward);
    const Reference ref = Dijkstra(map.graph, TerrainGraphCostModifier::Default(), costly);
    EXPECT_EQ(forward, ref.cost[cheap]);
}

TEST(TerrainSearchTest, PoolRebindsSearchesToTheAskingGraph)
{
    AsciiTerrain first(TestMapRows());
    std::vector<std::string> openRows(32, std::string(32, '.'));
    AsciiTerrain second(openRows);
    NavGraphSearch* search = first.graph.CreateSearch();
    ASSERT_NE(search, nullptr);
    first.graph.ReleaseSearch(search);
    // Read after the release and used as the base for the next check, because the pool may already
    // hold searches from earlier tests.
    const u32 pooled = TerrainGraphSearch::PooledCount();
    ASSERT_GE(pooled, 1u);

    NavGraphSearch* again = second.graph.CreateSearch();
    EXPECT_EQ(TerrainGraphSearch::PooledCount(), pooled - 1);
    EXPECT_EQ(again->GetGraph(), &second.graph);
    // Straight across the open map: the first map's walls would make this longer.
    s32 cost = 0;
    ASSERT_TRUE(again->FindCost(0, 31, nullptr, cost));
    // 31 steps along the top row with no cell cost added, which also shows that open cells of this
    // map are free.
    EXPECT_EQ(cost, 31 * NavigationGraph::kStepCost);
    second.graph.ReleaseSearch(again);
}

// Run under the tsan preset as well: the pool is shared by every thread.
TEST(TerrainSearchTest, PoolSurvivesManyThreads)
{
    std::vector<std::string> openRows(32, std::string(32, '.'));
    AsciiTerrain map(openRows);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
    {
        // The thread number is copied because the loop variable changes while threads start. The
        // map and the counter are shared by reference, and the joins below keep them alive long
        // enough.
        threads.emplace_back([&map, &failures, t] {
            for (int i = 0; i < 10000; ++i)
            {
                NavGraphSearch* search = map.graph.CreateSearch();
                // A search from the pool may have been used by another thread before, yet it must
                // arrive bound to this graph and back in state 0.
                if (!search || search->GetGraph() != &map.graph || search->GetState() != 0)
                    ++failures;
                // Each thread runs a real search in 10 of its 10000 rounds, at rounds that differ
                // between threads. The rest only take and return, which keeps the pressure on the
                // pool.
                if (search && (i % 1000) == t)
                {
                    s32 cost = 0;
                    // Cell 33 is row 1, column 1, so the cheapest way from cell 0 is two steps.
                    if (!search->FindCost(0, 33, nullptr, cost) || cost != 2 * NavigationGraph::kStepCost)
                        ++failures;
                }
                map.graph.ReleaseSearch(search);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // A thread holds one search at a time, so eight threads need no more than eight at once; the 2
    // is allowance on top.
    EXPECT_LE(TerrainGraphSearch::PooledCount(), 8u + 2u);
}
} // namespace
