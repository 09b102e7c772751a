#include "world/TileManager.h"

#include <gtest/gtest.h>

namespace
{
// Tiles without descriptions: streaming makes no tile objects.
class EmptyTileSource final : public ITileSource
{
public:
    void CreateTile(TileRecord&, const Name&, u32) override {}
    void ActivateTile(TileRecord&) override {}
    void DeactivateTile(TileRecord&) override {}
    void ReleaseTile(TileRecord&) override {}
};

// What GetMissionCenter reads: the mode once a pending focus is served, and the bubble's centre.
TEST(BubbleCentreTest, ThePendingFocusCentresTheBubbleUntilTheWindowLocksOnItsTile)
{
    EmptyTileSource source;
    TileManager tiles(&source, vec3(100.0f, 300.0f, 100.0f), vec3(), 1, 1, 2);
    tiles.SetStartFocus(vec3(30.0f, 0.0f, 0.0f));
    EXPECT_EQ(tiles.GetEffectiveMode(), 1u);
    tiles.SetFocus(vec3(), false);
    EXPECT_EQ(tiles.GetEffectiveMode(), 1u);

    // A lock asked for: the mode in effect is already 0 and the centre is the pending focus.
    tiles.SetPendingFocus(vec3(-480.0f, 0.0f, 20.0f));
    EXPECT_EQ(tiles.GetMode(), 1u);
    EXPECT_EQ(tiles.GetEffectiveMode(), 0u);
    EXPECT_EQ(tiles.GetBubbleCentre(), vec3(-480.0f, 0.0f, 20.0f));

    // Served: the window locks on the focus's tile, whose centre is the bubble's.
    tiles.SetFocus(vec3(), false);
    EXPECT_EQ(tiles.GetMode(), 0u);
    EXPECT_EQ(tiles.GetBubbleCentre(), vec3(-500.0f, 0.0f, 0.0f));

    // Unlocked, the bubble follows again.
    tiles.SetStreamingMode(1);
    EXPECT_EQ(tiles.GetEffectiveMode(), 1u);
}
} // namespace
