#include "core/EntityHandleTable.h"
#include "core/EntityRef.h"

#include "core/Array.h"

#include <gtest/gtest.h>

namespace
{
// Stand-ins for entities: only their addresses are used.
alignas(16) char g_entities[4][16];

Entity* EntityAt(int i)
{
    return reinterpret_cast<Entity*>(g_entities[i]);
}

// The table of the test; an entity's own handle index is the slot that holds it.
class EntityRefTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_table = EntityHandleTable::Create(4);
        EntityHandleTable::SetIndexOfEntity([](const Entity* entity) {
            EntityHandleTable* table = EntityHandleTable::Get();
            for (s32 i = 0; i <= table->HighWater(); ++i)
            {
                if (entity != nullptr && table->GetEntity(i) == entity)
                    return i;
            }
            return s32(-1);
        });
    }
    void TearDown() override
    {
        EntityHandleTable::SetIndexOfEntity(nullptr);
        EntityHandleTable::Destroy();
    }

    EntityHandleTable* m_table = nullptr;
};

TEST_F(EntityRefTest, TheLastUseFreesTheSlotAndItsName)
{
    const Name name = Name::Intern("EntityRefTestHero");
    const Name last = Name::Intern("EntityRefTestHeroRenamed");
    const s32 baseRefs = name.RefCount();
    const s32 index = m_table->Allocate(EntityAt(0), name);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(m_table->LiveCount(), 1u);
    EXPECT_EQ(name.RefCount(), baseRefs + 1);

    EntityRef a;
    EntityRef::FromObject(EntityAt(0), a);
    EXPECT_EQ(a.Index(), 0);
    EntityRef b(a);
    EXPECT_EQ(m_table->At(0).useCount.load(), 3u); // the entity's own use and two handles

    a.Release();
    EXPECT_EQ(a.Index(), -1);
    a.Release(); // -1: nothing
    EXPECT_EQ(m_table->At(0).useCount.load(), 2u);
    EXPECT_EQ(b.Get(), EntityAt(0));

    // The entity goes: the slot keeps its last name while a handle holds it.
    m_table->Release(index, last);
    EXPECT_EQ(m_table->LiveCount(), 0u);
    EXPECT_EQ(m_table->DeadCount(), 1u);
    EXPECT_EQ(name.RefCount(), baseRefs);
    EXPECT_EQ(m_table->At(0).name, last);

    EXPECT_EQ(b.Get(), nullptr); // resolves to null once and lets go
    EXPECT_EQ(b.Index(), -1);
    EXPECT_EQ(m_table->DeadCount(), 0u);
    EXPECT_TRUE(m_table->At(0).name.IsEmpty());

    // The freed slot is the next one handed out.
    EXPECT_EQ(m_table->Allocate(EntityAt(1), Name()), 0);
}

TEST_F(EntityRefTest, NullAndUnknownEntitiesGiveNoHandle)
{
    EntityRef a;
    EntityRef::FromObject(nullptr, a);
    EXPECT_EQ(a.Index(), -1);
    EntityRef::FromObject(reinterpret_cast<Entity*>(&a), a);
    EXPECT_EQ(a.Index(), -1);
    EXPECT_EQ(a.Get(), nullptr);
}

TEST_F(EntityRefTest, ArraysOfHandlesAddAndDropUses)
{
    m_table->Allocate(EntityAt(0), Name());
    m_table->Allocate(EntityAt(1), Name());
    EntityRef first;
    EntityRef::FromObject(EntityAt(0), first);
    {
        Array<EntityRef> handles;
        for (int i = 0; i < 10; ++i)
            handles.PushBack(first);
        handles.Resize(12); // new handles are -1
        EXPECT_EQ(handles[11].Index(), -1);
        EXPECT_EQ(m_table->At(0).useCount.load(), 12u);
        handles.Resize(4);
        EXPECT_EQ(m_table->At(0).useCount.load(), 6u);

        EntityRef buffer[8];
        Array<EntityRef> external(buffer, 8, MemoryTag::Entity);
        external.Add(first);
        external.Free();
        EXPECT_EQ(external.Data(), buffer);
        EXPECT_EQ(m_table->At(0).useCount.load(), 6u);
    }
    EXPECT_EQ(m_table->At(0).useCount.load(), 2u);
}

// Growth adds a segment as large as the table and leaves every existing slot where it was.
TEST_F(EntityRefTest, GrowthDoublesWithoutMovingSlots)
{
    const EntityHandleSlot* firstSlot = &m_table->At(0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m_table->Allocate(EntityAt(i), Name()), i);
    EXPECT_EQ(m_table->Capacity(), 4u);
    EXPECT_EQ(m_table->Allocate(EntityAt(0), Name()), 4);
    EXPECT_EQ(m_table->Capacity(), 8u);
    for (int i = 5; i < 9; ++i)
        m_table->Allocate(EntityAt(1), Name());
    EXPECT_EQ(m_table->Capacity(), 16u);
    EXPECT_EQ(m_table->SegmentCount(), 3u);
    EXPECT_EQ(&m_table->At(0), firstSlot);
    EXPECT_EQ(m_table->GetEntity(3), EntityAt(3));
    EXPECT_EQ(m_table->HighWater(), 8);
}

// Freeing the highest slot lowers the high-water index onto the lowest of the unused slots
// that end the used range.
TEST_F(EntityRefTest, FreeingTheHighestSlotLowersTheHighWaterIndex)
{
    for (int i = 0; i < 4; ++i)
        m_table->Allocate(EntityAt(i), Name());
    m_table->Release(2, Name());
    EXPECT_EQ(m_table->HighWater(), 3);
    m_table->Release(3, Name());
    EXPECT_EQ(m_table->HighWater(), 2); // slot 2 is unused, slot 1 holds an entity
    EXPECT_EQ(m_table->LiveCount(), 2u);
    EXPECT_EQ(m_table->DeadCount(), 0u);
}

TEST(EntityRefNoTableTest, ReleaseWithoutATableOnlyResets)
{
    ASSERT_EQ(EntityHandleTable::Get(), nullptr);
    EntityRef a;
    EntityRef b(a);
    EXPECT_EQ(b.Get(), nullptr);
    b.Release();
    EXPECT_EQ(b.Index(), -1);
}
// Each update that finds more slots in use than ever raises the warning threshold by one step
// while the use passes it, from 2000 up to 5000 and no further.
TEST_F(EntityRefTest, UsageStatisticsRaiseTheWarningThresholdInStepsUpTo5000)
{
    struct Step
    {
        int inUse;
        s32 threshold;
    };
    const Step steps[] = {{2000, 2000}, {2100, 2500}, {2400, 2500}, {2600, 3000}, {3100, 3500},
                          {3600, 4000}, {4100, 4500}, {4600, 5000}, {6000, 5000}};
    EXPECT_EQ(m_table->GetWarningThreshold(), 2000);
    int allocated = 0;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.inUse);
        for (; allocated < step.inUse; ++allocated)
            m_table->Allocate(EntityAt(0), Name());
        m_table->UpdateUsageStatistics();
        EXPECT_EQ(m_table->GetWarningThreshold(), step.threshold);
    }
    EXPECT_EQ(m_table->CountFreeSlots(), m_table->Capacity() - 6000u);
}
} // namespace
