/*
 * Checks which pairs of 32-bit collision words may collide. A word packs layer, team mode, team,
 * system group and two ids, and ShouldCollide weighs two of them against the mask table that
 * InitCollision provides. The tests go through that decision case by case, then the table's rows,
 * the counter for system groups, and the hook and overlap filter through which Bullet asks the
 * same question while collision is set up.
 */
#include "physics/CollisionFilter.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace
{
// Every test starts with a new InitCollision, which supplies m_table, and ends with
// ShutdownCollision. A test that shuts down by itself must initialise again before it returns.
class CollisionFilterTest : public testing::Test
{
protected:
    void SetUp() override { Physics::InitCollision(&m_table); }
    void TearDown() override { Physics::ShutdownCollision(); }

    CollisionMaskTable* m_table = nullptr;
};

u32 Word(u32 layer, u32 mode = 0, u32 team = 0, u32 group = 0, u32 sub = 0, u32 excluded = 0)
{
    // The sub id starts at bit 5, the excluded id at bit 10 and the group at bit 21. Nothing is
    // masked here, so both ids must stay below 32 and the group below 2048. For example, sub id 3
    // adds 0x60 and excluded id 7 adds 0x1C00.
    return CollisionWord::Make(layer, mode, team) | (group << 21) | (sub << 5) | (excluded << 10);
}

struct ShouldCollideCase
{
    const char* what;
    u32 a;
    u32 b;
    bool expected;
};

// The rows follow the order of the decision. Words in one non-zero group are judged by their ids
// alone: 3/7 against 7/3 name each other and are rejected, 3/7 against 5/9 pass, and even Ghost
// and Rover pass there. Otherwise the layers must allow the pair, and only then do the team modes
// count, so allies are still rejected when one is a Ghost.
const ShouldCollideCase kCases[] = {
    {"one group, all ids 0", Word(kLAYER_Character, 0, 0, 9), Word(kLAYER_Character, 0, 0, 9), false},
    {"one group, layers that would meet", Word(kLAYER_Fixed, 0, 0, 9), Word(kLAYER_Character, 0, 0, 9), false},
    {"one group, layers that never meet", Word(kLAYER_Ghost, 0, 0, 9, 1, 2), Word(kLAYER_Rover, 0, 0, 9, 3, 4), true},
    {"3/7 against 7/3", Word(kLAYER_Character, 0, 0, 5, 3, 7), Word(kLAYER_Character, 0, 0, 5, 7, 3), false},
    {"3/7 against 5/9", Word(kLAYER_Character, 0, 0, 5, 3, 7), Word(kLAYER_Character, 0, 0, 5, 5, 9), true},
    {"different groups use layers", Word(kLAYER_Character, 0, 0, 5), Word(kLAYER_Character, 0, 0, 6), true},
    {"ghost meets nothing", Word(kLAYER_Ghost), Word(kLAYER_Character), false},
    {"ghost meets all", Word(kLAYER_Ghost), Word(kLAYER_All), true},
    {"rover found by AI query", Word(kLAYER_Rover), Word(kQUERY_AI), true},
    {"rover not found by all query", Word(kLAYER_Rover), Word(kQUERY_All), false},
    {"character and large character", Word(kLAYER_Character), Word(kLAYER_LargeCharacter), false},
    {"vehicle and character", Word(kLAYER_Vehicle), Word(kLAYER_Character), true},
    {"vehicle and large character", Word(kLAYER_Vehicle), Word(kLAYER_LargeCharacter), true},
    {"queries never meet queries", Word(kQUERY_All), Word(kQUERY_All), false},
    {"modes 0: layers decide", Word(kLAYER_Character, 0, 1), Word(kLAYER_Character, 0, 3), true},
    {"alliance P0 P1", Word(kLAYER_Character, 1, 1), Word(kLAYER_Character, 1, 2), false},
    {"alliance P0 P0", Word(kLAYER_Character, 1, 1), Word(kLAYER_Character, 1, 1), true},
    {"opponent hostile, neutral none", Word(kLAYER_Character, 2, 3), Word(kLAYER_Character, 0, 0), true},
    {"opponent neutral, neutral none", Word(kLAYER_Character, 2, 0), Word(kLAYER_Character, 0, 0), false},
    {"team-only against alliance, same team", Word(kLAYER_Character, 3, 2), Word(kLAYER_Character, 1, 2), true},
    {"team-only against alliance, other team", Word(kLAYER_Character, 3, 2), Word(kLAYER_Character, 1, 1), false},
    {"opponent against alliance", Word(kLAYER_Character, 2, 1), Word(kLAYER_Character, 1, 2), false},
    {"team-only against opponent", Word(kLAYER_Character, 3, 1), Word(kLAYER_Character, 2, 1), false},
    {"layer test before teams", Word(kLAYER_Ghost, 1, 1), Word(kLAYER_Character, 1, 1), false},
    {"team 14 has no allies", Word(kLAYER_Character, 1, 14), Word(kLAYER_Character, 1, 14), false},
    {"relation is asymmetric: neutral vs hostile", Word(kLAYER_Character, 2, 0), Word(kLAYER_Character, 0, 3), false},
};

TEST_F(CollisionFilterTest, ShouldCollideFollowsGroupsLayersAndTeams)
{
    for (const ShouldCollideCase& c : kCases)
    {
        // Names the failing row, since the loop goes on after a failed expectation.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Physics::ShouldCollide(c.a, c.b, *m_table), c.expected);
    }
}

// The rows as the set-up must leave them (besides bit 0).
const std::initializer_list<u32> kRows[32] = {
    {},
    {1, 3, 5, 6, 10, 11, 12, 17, 18, 19, 23, 24, 25, 27, 28, 30},
    {2, 5, 10, 11, 12, 17, 18, 19, 23, 24, 25, 27, 28, 30},
    {1, 5, 23, 24, 25, 27, 28, 30},
    {26},
    {1, 2, 3, 5, 7, 10, 11, 12, 17, 19, 23, 24, 25, 27, 28, 30},
    {1},
    {5, 10, 11, 12, 17, 18, 19, 23, 24, 25, 27, 28, 30},
    {10, 11, 17, 26},
    {9},
    {1, 2, 5, 7, 8, 12, 13, 14, 15, 19, 21, 22, 28, 29, 30},
    {1, 2, 5, 7, 8, 12, 13, 15, 18, 21, 28, 29, 30},
    {1, 2, 5, 7, 10, 11, 13, 14, 15, 17, 24, 29, 30},
    {10, 11, 12, 13, 17, 18, 19, 24, 30},
    {10, 12, 17, 18, 19},
    {10, 11, 12, 17, 18, 19, 25, 30},
    {},
    {1, 2, 5, 7, 8, 12, 13, 14, 15, 18, 19, 21, 22, 25, 27, 28, 29, 30},
    {1, 2, 7, 11, 13, 14, 15, 17, 24, 29, 30},
    {1, 2, 5, 7, 10, 13, 14, 15, 17, 24, 27, 28, 29, 30},
    {22},
    {10, 11, 17},
    {10, 17, 20},
    {1, 2, 3, 5, 7},
    {1, 2, 3, 5, 7, 12, 13, 18, 19},
    {1, 2, 3, 5, 7, 15, 17},
    {4, 8},
    {1, 2, 3, 5, 7, 17, 19},
    {1, 2, 3, 5, 7, 10, 11, 17, 19},
    {10, 11, 12, 17, 18, 19},
    {1, 2, 3, 5, 7, 10, 11, 12, 13, 15, 17, 18, 19},
    {},
};

TEST_F(CollisionFilterTest, MaskTableHoldsTheRowsAndIsSymmetric)
{
    EXPECT_EQ(m_table->masks[0], ~0u);
    for (u32 row = 1; row < 32; ++row)
    {
        SCOPED_TRACE(row);
        // Bit 0 belongs to every row because row 0 is all ones and the table is symmetric. Row 4,
        // which lists only 26, becomes 1 | 1 << 26 = 0x4000001, and row 26 lists 4 in return.
        u32 expected = 1;
        for (u32 bit : kRows[row])
            expected |= 1u << bit;
        EXPECT_EQ(m_table->masks[row], expected);
    }
    // Symmetry makes the layer test independent of which word comes first; only the team relation
    // depends on the order.
    for (u32 row = 0; row < 32; ++row)
        for (u32 column = 0; column < 32; ++column)
            EXPECT_EQ((m_table->masks[row] >> column) & 1, (m_table->masks[column] >> row) & 1) << row << "," << column;
}

TEST_F(CollisionFilterTest, GroupCounterWrapsTo4AndResets)
{
    EXPECT_EQ(Physics::AllocateSystemGroup(), 4u);
    // The reset lets the loop start at 4 again. The numbers 4 to 2047 are 2044 values, so its last
    // call gives 2047, the largest that fits the 11 group bits, and the next one wraps to 4.
    Physics::ResetSystemGroups();
    u32 last = 0;
    for (u32 i = 0; i < 2044; ++i)
        last = Physics::AllocateSystemGroup();
    EXPECT_EQ(last, 2047u);
    EXPECT_EQ(Physics::AllocateSystemGroup(), 4u);
    EXPECT_EQ(Physics::AllocateSystemGroup(), 5u);
    Physics::ResetSystemGroups();
    EXPECT_EQ(Physics::AllocateSystemGroup(), 4u);
}

TEST_F(CollisionFilterTest, HookAndOverlapFilterExistOnlyWhileSetUp)
{
    ASSERT_NE(Physics::GetNeedsCollisionHook(), nullptr);
    ASSERT_NE(Physics::GetGlobalOverlapFilter(), nullptr);
    const u32 ghost = Word(kLAYER_Ghost);
    const u32 character = Word(kLAYER_Character);
    EXPECT_FALSE(Physics::FilterAccepts(CollisionWord::FilterGroup(ghost), CollisionWord::FilterMask(ghost),
                                        CollisionWord::FilterGroup(character), CollisionWord::FilterMask(character)));

    // The overlap filter orders the pair by proxy id, so the asymmetric team relation gives one answer.
    btBroadphaseProxy first;
    btBroadphaseProxy second;
    // The ids settle the order: the hostile word has the lower one and is taken first in both
    // calls. The last row of kCases holds the same two words the other way round and expects
    // false.
    first.m_uniqueId = 1;
    second.m_uniqueId = 2;
    const u32 neutralOpponent = Word(kLAYER_Character, 2, 0);
    const u32 hostile = Word(kLAYER_Character, 0, 3);
    first.m_collisionFilterGroup = CollisionWord::FilterGroup(hostile);
    first.m_collisionFilterMask = CollisionWord::FilterMask(hostile);
    second.m_collisionFilterGroup = CollisionWord::FilterGroup(neutralOpponent);
    second.m_collisionFilterMask = CollisionWord::FilterMask(neutralOpponent);
    LWbtOverlapFilterCallback* filter = Physics::GetGlobalOverlapFilter();
    EXPECT_EQ(filter->needBroadphaseCollision(&first, &second), filter->needBroadphaseCollision(&second, &first));
    EXPECT_TRUE(filter->needBroadphaseCollision(&second, &first)); // hostile first: relation 2

    Physics::ShutdownCollision();
    EXPECT_EQ(Physics::GetNeedsCollisionHook(), nullptr);
    EXPECT_EQ(Physics::GetGlobalOverlapFilter(), nullptr);
    // Bullet's own test on the halves: the Ghost word's group half is 0, so nothing passes.
    EXPECT_FALSE(Physics::FilterAccepts(CollisionWord::FilterGroup(ghost), CollisionWord::FilterMask(ghost),
                                        CollisionWord::FilterGroup(character), CollisionWord::FilterMask(character)));
    // Without the hook, Bullet's rule needs each group to share a bit with the other's mask, and
    // -1 has all bits set.
    EXPECT_TRUE(Physics::FilterAccepts(1, -1, 1, -1));
    // Puts the set-up back, so that TearDown has something to shut down.
    Physics::InitCollision(&m_table);
}
} // namespace
