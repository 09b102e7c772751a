#include "render/FrameArenaPool.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
constexpr float kStep = 1.0f / 30.0f;

// A scene graph without a device: frames are built, queued and chosen, never drawn.
class FramePacingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FrameArenaPool::Create();
        m_graph = new SceneGraph();
        m_graph->SetInterpolationEnabled(true);
    }
    void TearDown() override
    {
        delete m_graph;
        EXPECT_EQ(FrameArenaPool::InUse(), 0u);
        FrameArenaPool::Destroy();
    }

    struct FrameStamp
    {
        u32 tick;
        float time;
        u32 serial = 1;
        bool cut = false;
    };

    void Queue(const FrameStamp& stamp)
    {
        ASSERT_TRUE(m_graph->BeginFrame());
        SceneFrame& frame = *m_graph->GetFrameUnderConstruction();
        frame.stepIndex = stamp.tick;
        frame.simulationTime = stamp.time;
        frame.renderView.cameraSerial = stamp.serial;
        frame.options.cameraCut = stamp.cut ? 1 : 0;
        frame.options.interpolationAllowed = 1;
        m_graph->SubmitFrame();
    }

    // A fresh scene graph and pool for the next case of a table.
    void Reset()
    {
        TearDown();
        SetUp();
    }

    SceneGraph* m_graph = nullptr;
};

TEST_F(FramePacingTest, FrameChoiceTable)
{
    struct Case
    {
        const char* name;
        FrameStamp older;
        FrameStamp newer;
        float now;          // the clock at the choice; the previous choice was at 0
        float expectedTime; // simulation time of the drawn frame
        u32 expectedTick;   // the tick of the nearer frame, which the blend starts from
        float expectedWeight;
    };
    // Two ticks apart the span is 2/30 s; 0.05 s into it the factor is 0.75.
    const Case cases[] = {
        {"equal ticks draw the older frame", {5, 1.0f}, {5, 2.0f}, 0.05f, 1.0f, 5, 0.0f},
        {"different ticks blend by the factor", {10, 1.0f}, {12, 2.0f}, 0.05f, 1.75f, 12, 0.25f},
        {"a factor below one half blends from the older", {10, 1.0f}, {12, 2.0f}, 0.02f, 1.3f, 10, 0.3f},
        {"a cut in the older frame copies the nearer", {10, 1.0f, 1, true}, {12, 2.0f}, 0.05f, 2.0f, 12, 0.0f},
        {"a cut in the newer frame copies the nearer", {10, 1.0f}, {12, 2.0f, 1, true}, 0.02f, 1.0f, 10, 0.0f},
        {"a new camera copies the nearer", {10, 1.0f, 1}, {12, 2.0f, 2}, 0.05f, 2.0f, 12, 0.0f},
        {"the accumulator never passes the span", {10, 1.0f}, {11, 2.0f}, 5.0f, 2.0f, 11, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset();
        Queue(c.older);
        EXPECT_EQ(m_graph->ChooseFrame(0.0f, 1.0f, kStep), nullptr); // one frame: nothing yet
        EXPECT_EQ(m_graph->InterpolationAccumulator(), 0.0f);
        Queue(c.newer);
        SceneFrame* drawn = m_graph->ChooseFrame(c.now, 1.0f, kStep);
        ASSERT_NE(drawn, nullptr);
        EXPECT_NEAR(drawn->simulationTime, c.expectedTime, 1e-4f);
        // The frame's marker names both.
        EXPECT_TRUE(drawn->interpolated);
        EXPECT_EQ(drawn->stepIndex, c.expectedTick);
        EXPECT_NEAR(drawn->interpolationFactor, c.expectedWeight, 1e-4f);
        EXPECT_EQ(m_graph->QueuedFrames(), 2u); // both sources stay queued
        SceneGraph::DestroyFrame(drawn);
    }
}

TEST_F(FramePacingTest, ExtraFramesAreDroppedAndTheirTicksLeaveTheAccumulator)
{
    Queue({1, 1.0f});
    EXPECT_EQ(m_graph->ChooseFrame(0.0f, 1.0f, kStep), nullptr);
    Queue({2, 2.0f});
    Queue({3, 3.0f});
    // 0.05 s pass, then one step leaves with the dropped frame: 0.05 - 1/30 into the span 2-3.
    SceneFrame* drawn = m_graph->ChooseFrame(0.05f, 1.0f, kStep);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(m_graph->QueuedFrames(), 2u);
    EXPECT_NEAR(m_graph->InterpolationAccumulator(), 0.05f - kStep, 1e-6f);
    EXPECT_NEAR(drawn->simulationTime, 2.0f + (0.05f - kStep) / kStep, 1e-3f);
    SceneGraph::DestroyFrame(drawn);
}

TEST_F(FramePacingTest, WithoutInterpolationTheOldestFrameIsTakenInOrder)
{
    struct Case
    {
        const char* name;
        bool enabled;
        float averageMs; // the drawing keeps up only below the simulation step
        bool allowed;
    };
    const Case cases[] = {
        {"switched off", false, 1.0f, true},
        {"drawing slower than the simulation", true, 40.0f, true},
        {"a frame that does not allow it", true, 1.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_graph->SetInterpolationEnabled(c.enabled);
        Queue({1, 1.0f});
        ASSERT_TRUE(m_graph->BeginFrame());
        SceneFrame* second = m_graph->GetFrameUnderConstruction();
        second->stepIndex = 2;
        second->options.interpolationAllowed = c.allowed ? 1 : 0;
        m_graph->SubmitFrame();
        SceneFrame* first = m_graph->ChooseFrame(0.1f, c.averageMs, kStep);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->stepIndex, 1u);
        EXPECT_FALSE(first->interpolated);
        SceneFrame* next = m_graph->ChooseFrame(0.2f, c.averageMs, kStep);
        EXPECT_EQ(next, second);
        SceneGraph::DestroyFrame(first);
        SceneGraph::DestroyFrame(next);
        EXPECT_EQ(m_graph->ChooseFrame(0.3f, c.averageMs, kStep), nullptr);
    }
}

TEST_F(FramePacingTest, TheProducerGivesUpAfterItsWaitsAndReplacementNeverWaits)
{
    // Interpolating, the queue holds three frames; the fourth producer waits its sleeps, then gives up.
    for (u32 i = 0; i < 3; ++i)
        Queue({i, float(i)});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_graph->WaitForFrameSlot(3));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(m_graph->QueuedFrames(), 3u);

    // Without interpolation one queued frame already fills the queue.
    m_graph->SetInterpolationEnabled(false);
    EXPECT_FALSE(m_graph->WaitForFrameSlot(0));

    // Frame replacement drops what the render thread has not taken and never waits.
    m_graph->Options().frameReplacement = 1;
    EXPECT_TRUE(m_graph->WaitForFrameSlot(0));
    EXPECT_EQ(m_graph->QueuedFrames(), 0u);
    EXPECT_EQ(FrameArenaPool::InUse(), 0u);
}
} // namespace
