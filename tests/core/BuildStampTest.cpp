#include "core/BuildStamp.h"

#include <gtest/gtest.h>

namespace
{
TEST(BuildStampTest, TagsAreReplacedAndNumbersKept)
{
    // As built, the tags frame the numbers so that a tool can find the block in the binary.
    const u32 tag0 = BuildStamp::g_block[0];
    if (tag0 != 1)
    {
        EXPECT_EQ(tag0, 0x73746d70u); // "pmts"
        EXPECT_EQ(BuildStamp::g_block[3], 0x53544d50u);
    }
    BuildStamp::MarkStarted();
    EXPECT_EQ(BuildStamp::g_block[0], 1u);
    EXPECT_EQ(BuildStamp::g_block[3], 2u);
    EXPECT_EQ(BuildStamp::GetBuildNumber(), 1u);
    EXPECT_EQ(BuildStamp::GetChangeNumber(), 743844u);
    EXPECT_TRUE(BuildStamp::AllowsCrashReport());
}
} // namespace
