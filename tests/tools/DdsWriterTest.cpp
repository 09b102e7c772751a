#include "platform/gfx/D3DX.h"
#include "tools/DdsWriter.h"

#include <gtest/gtest.h>

namespace
{
// A description may ask for more levels than the image's chain has (a fixture for the readers'
// refusal): every level past the chain is one texel, however many there are.
TEST(DdsWriterTest, LevelsPastTheFullChainAreOneTexelEach)
{
    DdsWriter::Image image;
    image.mipCount = 40; // a 4x4 chain has three levels
    EXPECT_EQ(DdsWriter::DataBytes(image), 64u + 16u + 4u + 37u * 4u);
    std::vector<u8> file;
    std::string error;
    ASSERT_TRUE(DdsWriter::Build(image, file, error)) << error;
    EXPECT_EQ(file.size(), 128u + DdsWriter::DataBytes(image));
    D3D9::DdsImageInfo info;
    EXPECT_FALSE(D3D9::ReadDdsImageInfo(file.data(), file.size(), info));
}
} // namespace
