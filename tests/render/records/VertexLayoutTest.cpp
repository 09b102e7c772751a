#include "render/records/VertexLayout.h"

#include <gtest/gtest.h>

namespace
{
TEST(VertexLayoutTest, ComponentSizesByType)
{
    const u32 expected[] = {4, 2, 1, 2, 4, 1, 2, 4, 4, 4, 4, 2, 1, 0, 0};
    for (u32 type = 0; type < 15; ++type)
        EXPECT_EQ(VertexLayout::ComponentSize(type), expected[type]) << type;
    EXPECT_EQ(VertexLayout::ComponentSize(0xffffffff), 0u);
}

TEST(VertexLayoutTest, InitFromTableCopiesAndComputesTheSize)
{
    // Position (3 x 4 bytes), normal (4 x 1), two texture coordinates (2 x 2 each), an
    // element of an unknown type that adds nothing.
    static const VertexElement kTable[] = {
        {0, 0, 0, 3}, {0, 12, 12, 4}, {0, 16, 6, 2}, {0, 20, 6, 2}, {0, 24, 40, 3},
    };
    VertexLayout layout;
    layout.InitFromTable(5, kTable);
    EXPECT_EQ(layout.Size(), 12u + 4u + 4u + 4u);
    ASSERT_EQ(layout.Elements().Count(), 5u);
    EXPECT_EQ(layout.Elements()[1].word1, 12u);
    EXPECT_EQ(layout.Elements().GetTag(), MemoryTag::Mesh);
    EXPECT_EQ(Memory::GetTag(layout.Elements().Data()), MemoryTag::Mesh);

    layout.InitFromTable(1, kTable); // again, smaller
    EXPECT_EQ(layout.Size(), 12u);
    EXPECT_EQ(layout.Elements().Count(), 1u);
}
} // namespace
