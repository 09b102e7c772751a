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

// The table of the test; an entity's own handle index is the entry that holds it.
class EntityRefTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_table = EntityHandleTable::Create(4);
        EntityHandleTable::SetIndexOfEntity([](const Entity* entity) {
            EntityHandleTable* table = EntityHandleTable::Get();
            for (s32 i = 0; i < table->HighWater(); ++i)
            {
                if (entity != nullptr && table->At(i).entity == entity)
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

TEST_F(EntityRefTest, LastHandleFreesTheEntryAndItsName)
{
    const Name name = Name::Intern("EntityRefTestHero");
    const s32 baseRefs = name.RefCount();
    const s32 index = m_table->Add(EntityAt(0), name);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(m_table->LiveCount(), 1u);

    EntityRef a;
    EntityRef::FromObject(EntityAt(0), a);
    EXPECT_EQ(a.Index(), 0);
    EntityRef b(a);
    EXPECT_EQ(m_table->At(0).useCount.load(), 2u);
    EXPECT_EQ(name.RefCount(), baseRefs + 1);

    a.Release();
    EXPECT_EQ(a.Index(), -1);
    a.Release(); // -1: nothing
    EXPECT_EQ(m_table->At(0).useCount.load(), 1u);
    EXPECT_EQ(m_table->LiveCount(), 1u);
    EXPECT_EQ(b.Get(), EntityAt(0));

    b.Release();
    EXPECT_EQ(m_table->LiveCount(), 0u);
    EXPECT_TRUE(m_table->At(0).name.IsEmpty());
    EXPECT_EQ(name.RefCount(), baseRefs);

    // The freed slot is the next one handed out.
    EXPECT_EQ(m_table->Add(EntityAt(1), Name()), 0);
    EXPECT_EQ(m_table->HighWater(), 1);
}

TEST_F(EntityRefTest, AHandleWhoseEntityIsGoneClearsItself)
{
    const s32 index = m_table->Add(EntityAt(2), Name());
    EntityRef a;
    EntityRef::FromObject(EntityAt(2), a);
    EntityRef b = a;
    EXPECT_TRUE(a.IsValid());
    m_table->ClearEntity(index);
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(a.Index(), -1);
    EXPECT_EQ(m_table->LiveCount(), 1u); // b still holds the entry
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(m_table->LiveCount(), 0u);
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
    m_table->Add(EntityAt(0), Name());
    m_table->Add(EntityAt(1), Name());
    EntityRef first;
    EntityRef::FromObject(EntityAt(0), first);
    {
        Array<EntityRef> handles;
        for (int i = 0; i < 10; ++i)
            handles.PushBack(first);
        handles.Resize(12); // new handles are -1
        EXPECT_EQ(handles[11].Index(), -1);
        EXPECT_EQ(m_table->At(0).useCount.load(), 11u);
        handles.Resize(4);
        EXPECT_EQ(m_table->At(0).useCount.load(), 5u);

        EntityRef buffer[8];
        Array<EntityRef> external(buffer, 8, MemoryTag::Entity);
        external.Add(first);
        external.Free();
        EXPECT_EQ(external.Data(), buffer);
        EXPECT_EQ(m_table->At(0).useCount.load(), 5u);
    }
    EXPECT_EQ(m_table->At(0).useCount.load(), 1u);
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
} // namespace
