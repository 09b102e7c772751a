/*
 * Builds the global table of vertex formats, compares each layout with sizes and offsets written
 * out by hand, and shuts the table down again. A layout's size has to be the sum of its elements,
 * and an element's offset the sum of those before it.
 */
#include "render/records/VertexFormats.h"

#include <gtest/gtest.h>

namespace
{
TEST(VertexFormatsTest, SizesAndOffsetsFollowTheElements)
{
    VertexFormats::Init();
    const u32 kSizes[VertexFormats::kCount] = {100, 36, 80, 40, 60, 48, 80, 8,  80, 64, 16, 24, 16, 8, 32, 32, 40,
                                               40,  8,  12, 16, 16, 20, 28, 16, 32, 64, 4,  4,  20, 8, 12, 24};
    for (u32 i = 0; i < VertexFormats::kCount; ++i)
    {
        SCOPED_TRACE(i);
        const VertexLayout* layout = VertexFormats::Get(i);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->Size(), kSizes[i]);
        // A format needs at least one element: the count is unsigned, so an empty layout would
        // wrap here.
        const u32 last = layout->Elements().Count() - 1;
        const VertexElement& element = layout->Elements()[last];
        // The last element must end where the vertex does: in format 0 it starts at 84 and adds 16
        // bytes, giving 100.
        EXPECT_EQ(VertexFormats::ElementOffset(*layout, last) +
                      element.componentCount * VertexLayout::ComponentSize(element.componentType),
                  kSizes[i]);
    }
    EXPECT_EQ(VertexFormats::Get(VertexFormats::kCount), nullptr);

    // Format 0: position, normal, tangent, two texture coordinates, three packed words, then the
    // blend indices and weights.
    const u32 kFormat0Offsets[] = {0, 12, 24, 36, 52, 68, 72, 76, 80, 84};
    const VertexLayout& format0 = *VertexFormats::Get(0);
    ASSERT_EQ(format0.Elements().Count(), 10u);
    for (u32 i = 0; i < 10; ++i)
        EXPECT_EQ(VertexFormats::ElementOffset(format0, i), kFormat0Offsets[i]) << i;

    // Formats 9 to 11 use binormal indices 0, 1, 2 and 4.
    for (u32 format = 9; format <= 11; ++format)
    {
        const VertexLayout& layout = *VertexFormats::Get(format);
        ASSERT_EQ(layout.Elements().Count(), 4u);
        // Index 3 is skipped, so the loop counter cannot stand in for the expected index.
        const u32 kIndices[] = {0, 1, 2, 4};
        for (u32 i = 0; i < 4; ++i)
        {
            EXPECT_EQ(layout.Elements()[i].word0, u32(VertexFormats::kBinormal));
            EXPECT_EQ(layout.Elements()[i].word1, kIndices[i]);
        }
    }
    VertexFormats::Shutdown();
}
} // namespace
