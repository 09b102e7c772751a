#include "terrain/QuadTileSnapshotRules.h"

#include <gtest/gtest.h>

namespace
{
using namespace QuadTileSnapshotRules;

TEST(QuadTileSnapshotRulesTest, EdgesOfTheDrawDecisions)
{
    // 90 units exactly receives no shadows; one key step nearer does.
    EXPECT_EQ(DistanceKey(90.0f), kShadowReceiveKey);
    EXPECT_FALSE(ReceivesShadows(DistanceKey(90.0f)));
    EXPECT_TRUE(ReceivesShadows(kShadowReceiveKey - 1));
    EXPECT_EQ(DistanceKey(1.00006103515625f), 16385); // truncated, not rounded
    EXPECT_EQ(DistanceKey(0.99999f), 16383);

    const struct
    {
        float extent, scale;
    } scales[] = {{0.0f, 1e9f}, {1.0e-7f, 1e9f}, {-1.0e-7f, 1e9f}, {-2.0f, -0.5f}, {4.0f, 0.25f}};
    for (const auto& c : scales)
        EXPECT_EQ(LayerTextureScale(c.extent), c.scale) << c.extent;

    // The normal fade is strict: at 64 + 128 m the maps are gone; with no layers m is 1.
    EXPECT_EQ(NormalFade(191.99f, 1.0f), 1.0f);
    EXPECT_EQ(NormalFade(192.0f, 1.0f), 0.0f);
    EXPECT_EQ(NormalFade(320.0f, 2.0f), 0.0f);

    // A block whose farthest corner is exactly 256 units before the far plane fades.
    const Box3 block(vec3(100.0f, 0.0f, 0.0f), vec3(144.0f, 0.0f, 0.0f));
    EXPECT_TRUE(StaticBlockFades(vec3(0.0f, 0.0f, 0.0f), block, 400.0f));
    EXPECT_FALSE(StaticBlockFades(vec3(0.0f, 0.0f, 0.0f), block, 400.5f));
    // The farther bound per axis: from inside the block it is still the far corner that counts.
    EXPECT_TRUE(StaticBlockFades(vec3(110.0f, 0.0f, 0.0f), block, 290.0f));
}
} // namespace
