/*
 * Checks SpatialGrid against a plain search over all entities, through random moves, removal,
 * recentring and positions far outside its square. The grid reads bounds and collision words
 * through callbacks that the fixture installs, here from CoGridBody. Entities are inserted, moved,
 * filed again by Update and then queried; a query straight after a move, without Update, is not
 * covered. The random generators have fixed seeds.
 */
#include "sim/SpatialGrid.h"

#include "core/EntityHandleTable.h"
#include "core/TaskDispatcher.h"
#include "core/ThreadPool.h"
#include "tests/sim/SimTestClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

// A physics component with the bounds and collision word the grid reads.
class CoGridBody final : public CoPhysics
{
    QUILL_RTTI(CoGridBody)
public:
    // The search below uses [1] as the radius and [2] as a height offset from the position. [0] is
    // varied too, but does not affect the expected hits.
    float bounds[3] = {0.5f, 0.5f, 0.0f};
    u32 word = 1;
};
QUILL_RTTI_DEFINE(CoGridBody, CoPhysics, MemoryTag::Object, RTTICreate<CoGridBody>, nullptr, nullptr)

namespace
{
// The cast is unchecked, so every entity put in a grid here must carry a CoGridBody as its physics
// component.
const CoGridBody* Body(const Component* physics)
{
    return static_cast<const CoGridBody*>(physics);
}

class SpatialGridTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SimTest::RegisterClasses();
        CoGridBody::StaticType();
        EntityHandleTable::Create();
        // A body is admitted when it shares a bit with the query: query 1 misses word 2, query 3
        // takes both 1 and 2.
        SpatialGrid::SetPhysicsAccess({
            [](const Component* physics, float out[3]) {
                for (int i = 0; i < 3; ++i)
                    out[i] = Body(physics)->bounds[i];
            },
            [](const Component* physics) { return Body(physics)->word; },
            [](u32 query, u32 body) { return (query & body) != 0; },
        });
    }
    void TearDown() override
    {
        // Bodies may have a root as parent, so the entities go before the roots. The grids are
        // locals of the tests and are already gone by now.
        for (Entity* entity : m_entities)
            delete entity;
        for (CoTransform* root : m_roots)
            delete root;
        Component::FlushPendingDestroys();
        SpatialGrid::SetPhysicsAccess({nullptr, nullptr, nullptr});
        EntityHandleTable::Destroy();
    }

    // count entities over a 400-unit square (the grid covers 330), a fifth of them parented to
    // moving roots, some with a collision word the queries do not admit.
    void MakeEntities(u32 count, std::mt19937& random)
    {
        std::uniform_real_distribution<float> coordinate(-200.0f, 200.0f);
        std::uniform_real_distribution<float> size(0.1f, 4.0f);
        for (int i = 0; i < 8; ++i)
        {
            m_roots.push_back(new CoTransform);
            m_roots.back()->SetWorldTransform(vec3(coordinate(random), 0, coordinate(random)),
                                              quat::FromAxisAngle(vec3(0, 1, 0), coordinate(random)));
        }
        for (u32 i = 0; i < count; ++i)
        {
            Entity* entity = new Entity;
            CoGridBody* body = new CoGridBody;
            body->bounds[0] = size(random);
            body->bounds[1] = size(random);
            body->bounds[2] = size(random) - 2.0f;
            body->word = i % 7 == 0 ? 2u : 1u;
            entity->AddComponent(body);
            body->SetWorldTransform(vec3(coordinate(random), coordinate(random) / 20.0f, coordinate(random)), quat());
            // Entities 0, 5, 10 and 15 go to roots 0, 5, 2 and 7. As 5 and 8 share no factor,
            // every root gets children.
            if (i % 5 == 0)
                body->SetParent(m_roots[i % m_roots.size()], nullptr);
            m_entities.push_back(entity);
        }
    }

    void Move(std::mt19937& random)
    {
        std::uniform_real_distribution<float> step(-30.0f, 30.0f);
        // Every third entity moves by itself, and all the roots move as well. Entity 5 is not in
        // the first group but still shifts with root 5, so the grid has to notice a move that
        // leaves the local position alone.
        for (size_t i = 0; i < m_entities.size(); i += 3)
        {
            CoTransform* body = m_entities[i]->GetTransform();
            body->SetLocalPosition(body->GetLocalPosition() + vec3(step(random), 0, step(random)));
        }
        for (CoTransform* root : m_roots)
            root->SetLocalPosition(root->GetLocalPosition() + vec3(step(random), 0, step(random)));
    }

    std::vector<Entity*> BruteForce(const float sphere[4], u32 word)
    {
        std::vector<Entity*> hits;
        // Uses the grid's own fixed-point conversion, so that hits right at the edge are decided
        // alike. The sums need 64 bits: 100 units is 1,638,400, whose square is far beyond 32.
        const s64 x = SpatialGrid::ToFixed(sphere[0]);
        const s64 y = SpatialGrid::ToFixed(sphere[1]);
        const s64 z = SpatialGrid::ToFixed(sphere[2]);
        const s64 r = SpatialGrid::ToFixed(sphere[3]);
        for (Entity* entity : m_entities)
        {
            const CoGridBody* body = Body(entity->GetTransform());
            if ((body->word & word) == 0)
                continue;
            const vec3 p = entity->GetTransform()->GetWorldPosition();
            const s64 dx = SpatialGrid::ToFixed(p.x) - x;
            // Position and offset are converted apart and then added; converting their sum could
            // round differently.
            const s64 dy = SpatialGrid::ToFixed(p.y) + SpatialGrid::ToFixed(body->bounds[2]) - y;
            const s64 dz = SpatialGrid::ToFixed(p.z) - z;
            const s64 reach = SpatialGrid::ToFixed(body->bounds[1]) + r;
            // Squares are compared, so no root is taken, and a sphere that just touches counts as
            // a hit.
            if (reach * reach >= dx * dx + dy * dy + dz * dz)
                hits.push_back(entity);
        }
        // The grid may report hits in any order, so both lists are sorted by address before they
        // are compared.
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    void ExpectQueriesAgree(SpatialGrid& grid, std::mt19937& random)
    {
        std::uniform_real_distribution<float> coordinate(-220.0f, 220.0f);
        std::uniform_real_distribution<float> radius(0.0f, 40.0f);
        Array<Entity*> result;
        for (int q = 0; q < 100; ++q)
        {
            const float sphere[4] = {coordinate(random), 0.0f, coordinate(random), radius(random)};
            const u32 count = grid.QuerySphere(sphere, 1, result);
            // The same array serves all the queries, so QuerySphere has to start it afresh instead
            // of appending. A failed ASSERT leaves this helper only, not the calling test.
            ASSERT_EQ(count, result.Count());
            std::vector<Entity*> found(result.begin(), result.end());
            std::sort(found.begin(), found.end());
            ASSERT_EQ(found, BruteForce(sphere, 1)) << "query " << q;
        }
    }

    std::vector<Entity*> m_entities;
    std::vector<CoTransform*> m_roots;
};

TEST_F(SpatialGridTest, QueriesAgreeWithBruteForceAsEntitiesMove)
{
    std::mt19937 random(7);
    SpatialGrid grid(0.0f, 0.0f, 330.0f);
    MakeEntities(2000, random);
    for (Entity* entity : m_entities)
        grid.Insert(entity);
    ExpectQueriesAgree(grid, random);
    for (int round = 0; round < 3; ++round)
    {
        Move(random);
        grid.Update(nullptr);
        ExpectQueriesAgree(grid, random);
    }

    // Removed entities are never reported and their entries are freed by the next update.
    for (size_t i = 0; i < 100; ++i)
        grid.Remove(m_entities[i]);
    grid.Update(nullptr);
    EXPECT_EQ(grid.GetEntryCount(), 1900u);
    const float everywhere[4] = {0, 0, 0, 1000};
    Array<Entity*> result;
    // Word 3 admits both kinds of body, so all 2000 - 100 are expected. The removed entities still
    // exist and are deleted in TearDown.
    grid.QuerySphere(everywhere, 3, result);
    EXPECT_EQ(result.Count(), 1900u);
}

TEST_F(SpatialGridTest, TheTaskPathFilesLikeTheSequentialPath)
{
    std::mt19937 random(11);
    SpatialGrid sequential(0.0f, 0.0f, 330.0f);
    SpatialGrid parallel(0.0f, 0.0f, 330.0f);
    MakeEntities(2000, random);
    for (Entity* entity : m_entities)
    {
        sequential.Insert(entity);
        parallel.Insert(entity);
    }
    // The dispatcher uses the pool and is declared after it, so it is destroyed first.
    ThreadPool pool(2, nullptr, nullptr, nullptr, "Sim");
    TaskDispatcher dispatcher(0, 1, 6, &pool, nullptr);
    for (int round = 0; round < 3; ++round)
    {
        Move(random);
        // Both grids hold the same entities and update after the same move, so the first update
        // must not use up anything the second needs to notice it.
        parallel.Update(&dispatcher);
        sequential.Update(nullptr);
        for (Entity* entity : m_entities)
            ASSERT_EQ(parallel.GetCell(entity), sequential.GetCell(entity));
    }
    ExpectQueriesAgree(parallel, random);
}

TEST_F(SpatialGridTest, RecentringPlacesEverythingAgain)
{
    std::mt19937 random(3);
    SpatialGrid grid(0.0f, 0.0f, 330.0f);
    MakeEntities(300, random);
    for (Entity* entity : m_entities)
        grid.Insert(entity);
    // Recentring only takes the entities out of their cells, which then read -1. The next Update
    // places them, where 0 is the root and also counts as placed.
    grid.Recentre(vec3(150.0f, 0.0f, -100.0f));
    for (Entity* entity : m_entities)
        EXPECT_EQ(grid.GetCell(entity), -1);
    grid.Update(nullptr);
    for (Entity* entity : m_entities)
        EXPECT_GE(grid.GetCell(entity), 0);
    ExpectQueriesAgree(grid, random);

    // Entities inserted while disabled are placed when the grid is switched on again.
    grid.SetDisabled(true);
    Entity* late = new Entity;
    late->AddComponent(new CoGridBody);
    m_entities.push_back(late);
    grid.Insert(late);
    EXPECT_EQ(grid.GetCell(late), -1);
    // Switching on does the placing itself, with no Update in between.
    grid.SetDisabled(false);
    EXPECT_GE(grid.GetCell(late), 0);
}

TEST_F(SpatialGridTest, FarCoordinatesClampInsteadOfOverflowing)
{
    EXPECT_EQ(SpatialGrid::ToFixed(1.0f), 16384);
    EXPECT_EQ(SpatialGrid::ToFixed(-2.5f), -40960);
    // One unit is 16384 steps, so 131072 units would be 2^31, one more than fits, and is held at
    // the maximum. The negative limit is its mirror image, -0x7fffffff.
    EXPECT_EQ(SpatialGrid::ToFixed(131072.0f), 0x7fffffff);
    EXPECT_EQ(SpatialGrid::ToFixed(-1.0e9f), -0x7fffffff);
    SpatialGrid grid(0.0f, 0.0f, 330.0f);
    Entity* far = new Entity;
    CoGridBody* body = new CoGridBody;
    far->AddComponent(body);
    body->SetWorldTransform(vec3(5.0e6f, 0.0f, -5.0e6f), quat());
    m_entities.push_back(far);
    grid.Insert(far);
    EXPECT_EQ(grid.GetCell(far), 0); // outside the square: the root
    // The entity and this sphere both lie beyond the limit and clamp to the same point, so they
    // meet. The sphere at the origin stays far from it and finds nothing.
    const float nearby[4] = {5.0e6f, 0.0f, -5.0e6f, 1.0f};
    Array<Entity*> result;
    EXPECT_EQ(grid.QuerySphere(nearby, 1, result), 1u);
    const float origin[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(grid.QuerySphere(origin, 1, result), 0u);
}
} // namespace
