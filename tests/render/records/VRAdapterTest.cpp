/*
 * Pins the constant answers of a NullVRAdapter, its one-time projection and the holder's refusal
 * to hand out an inactive adapter, then checks the lens distortion at the centre and at radius 1
 * for both eyes and for an eye that does not exist.
 */
#include "render/records/VRAdapter.h"

#include <gtest/gtest.h>

namespace
{
TEST(VRAdapterTest, NullAdapterIsInactiveWithFixedPanelAnswers)
{
    NullVRAdapter adapter;
    EXPECT_FALSE(adapter.IsActive());
    s32 x = -1, y = -1, w = 0, h = 0;
    adapter.GetRenderViewport(x, y, w, h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 800);
    // 9 is no answer the adapter gives, so an output left unwritten can be told from a written
    // one.
    float minU = 9, minV = 9, maxU = 9, maxV = 9;
    adapter.GetEyeViewport(2, minU, minV, maxU, maxV); // no such eye: nothing written
    EXPECT_EQ(minU, 9.0f);
    adapter.GetEyeViewport(1, minU, minV, maxU, maxV);
    EXPECT_EQ(minU, 0.5f);
    EXPECT_EQ(maxU, 1.0f);
    mat4 offset;
    adapter.GetEyeOffset(1, offset);
    EXPECT_EQ(offset.m[3][0], -0.032f);
    EXPECT_EQ(adapter.GetProjectionCentreOffset(1), -0.5f);
    EXPECT_EQ(adapter.GetProjectionCentreOffset(7), 0.5f);

    // The projection of the first call stays, whatever planes later calls pass.
    mat4 first, second;
    adapter.GetProjection(0.1f, 1000.0f, first);
    adapter.GetProjection(1.0f, 10.0f, second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, mat4::Perspective(125.5f, 1.25f, 0.1f, 1000.0f));

    // The holder with an inactive (or no) adapter answers no active adapter.
    VRAdapterHolder::Set(&adapter);
    EXPECT_EQ(VRAdapterHolder::Active(), nullptr);
    // The adapter is a local, so the holder has to let go of it before the test returns.
    VRAdapterHolder::Set(nullptr);
    EXPECT_EQ(VRAdapterHolder::Active(), nullptr);
}

TEST(VRAdapterTest, DistortionKeepsTheLensCentreAndScalesByTheRadius)
{
    struct Case
    {
        s32 eye;
        float cx;
    };
    NullVRAdapter adapter;
    for (const Case& c : {Case{0, 0.396f}, Case{1, 0.604f}, Case{5, 0.5f}})
    {
        SCOPED_TRACE(c.eye);
        float u0, v0, u1, v1;
        adapter.DistortUV(c.eye, c.cx, 0.5f, u0, v0, u1, v1);
        EXPECT_EQ(u0, c.cx);
        EXPECT_EQ(v0, 0.5f);
        adapter.DistortUV(c.eye, c.cx + 0.5f, 0.5f, u0, v0, u1, v1); // r^2 = 1
        // The scale at r^2 = 1 is 1.45: eye 0 gives 0.396 + 0.725 = 1.121, which is past 1 and not
        // clamped.
        EXPECT_FLOAT_EQ(u0, c.cx + 0.5f * 1.45f);
        EXPECT_EQ(u0, u1);
        EXPECT_EQ(v0, v1);
    }
}
} // namespace
