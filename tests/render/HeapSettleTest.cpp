// The render thread's device-heap upkeep: when the settle step runs and when a layer that may
// repack its heap does, turn by turn over what waits in the heap.

#include "render/HeapSettle.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Each turn: the work waiting, then whether the turn settles ('s') and repacks ('r') as one
// character each ('-' for no).
struct Turn
{
    u32 pending;
    const char* expected;
};

const Turn kTurns[] = {
    {0, "-r"}, {4, "-r"},                        // nothing waiting, then new work
    {4, "-r"}, {4, "-r"}, {4, "--"}, {4, "--"}, // unchanged turns 1 and 2 repack, 3 to 5 rest
    {4, "--"}, {4, "sr"},                        // the sixth unchanged turn settles
    {4, "-r"}, {5, "-r"},                        // counting again; a change restarts it
    {5, "-r"}, {5, "-r"}, {5, "--"}, {5, "--"}, {5, "--"},
    {0, "-r"}, {5, "-r"}, {5, "-r"},             // nothing waiting restarts it too
};

TEST(HeapSettleTest, TheSixthUnchangedTurnSettlesAndOnlyALayerThatMayRepacksDoes)
{
    HeapSettle allowed;
    HeapSettle refused;
    for (size_t i = 0; i < std::size(kTurns); ++i)
    {
        SCOPED_TRACE(i);
        const HeapSettle::Step step = allowed.Next(kTurns[i].pending, true);
        EXPECT_EQ(std::string(1, step.settle ? 's' : '-') + (step.repack ? 'r' : '-'), kTurns[i].expected);
        // The same turns on a layer that may not repack settle alike and never repack.
        const HeapSettle::Step without = refused.Next(kTurns[i].pending, false);
        EXPECT_EQ(without.settle, step.settle);
        EXPECT_FALSE(without.repack);
    }
}
} // namespace
