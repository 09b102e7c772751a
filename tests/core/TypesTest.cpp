/*
 * Pins the byte widths of the unsigned integer types, with uptr matching a pointer.
 */
#include "core/Types.h"

#include <gtest/gtest.h>

namespace
{
TEST(TypesTest, WidthsMatchTheDataFormats)
{
    EXPECT_EQ(sizeof(u8), 1u);
    EXPECT_EQ(sizeof(u16), 2u);
    EXPECT_EQ(sizeof(u32), 4u);
    EXPECT_EQ(sizeof(u64), 8u);
    EXPECT_EQ(sizeof(uptr), sizeof(void*));
}
} // namespace
