#include "render/device_d3d9/RenderState.h"

#include "tests/render/device_d3d9/TestWindow.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace D3D9;

namespace
{
class RenderStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_device = m_window.CreateDevice(m_d3d);
        ASSERT_NE(m_device, nullptr);
        m_state.device = m_device;
        RenderState::BeginScene(m_state);
        std::memcpy(m_pass, RenderState::DefaultBlock(), sizeof(m_pass));
        m_state.activePass = m_pass;
    }
    void TearDown() override
    {
        m_device->Release();
        m_d3d->Release();
    }
    // SetRenderState calls made by one ApplyChanged.
    u64 Apply()
    {
        const u64 before = Gfx::Core::Get().Current().counters.renderStateCalls;
        RenderState::ApplyChanged(m_state);
        return Gfx::Core::Get().Current().counters.renderStateCalls - before;
    }

    TestWindow m_window{"StateTest"};
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    RenderDeviceState m_state;
    s32 m_pass[32] = {};
};

TEST_F(RenderStateTest, OnlyDifferingWordsReachTheDevice)
{
    EXPECT_EQ(Apply(), 23u); // after the scene begins, every state with a device state
    EXPECT_EQ(Apply(), 0u);  // a pass equal to what the device has sends nothing
    m_state.wanted[24] = 5;  // back-face reference: compared, never sent
    EXPECT_EQ(Apply(), 0u);
    m_state.wanted[16] = 3; // one of the three stencil operations sends all three
    EXPECT_EQ(Apply(), 3u);
    m_state.wanted[1] = 1;
    m_state.wanted[11] = 7;
    EXPECT_EQ(Apply(), 2u); // cull and reference
    DWORD value = 0;
    m_device->GetRenderState(D3DRS_STENCILREF, &value);
    EXPECT_EQ(value, 7u);
    m_state.activePass = nullptr;
    m_state.wanted[0] = 2;
    EXPECT_EQ(Apply(), 0u); // no pass, nothing applied
}

TEST(RenderStatePresetTest, BlendPresets)
{
    // Words 2 blend, 3 source, 4 destination, 5 operation, 7 Z enable, 8 Z write, 18 flag, from
    // the defaults with Z enable and Z write cleared, so that the presets that set them show it.
    struct Case
    {
        u32 preset;
        s32 words[7];
    };
    const Case cases[] = {
        {0, {0, 2, 1, 1, 0, 0, 0}}, {1, {0, 2, 1, 1, 0, 1, 0}}, {2, {0, 2, 1, 1, 1, 1, 0}},
        {3, {0, 2, 1, 1, 1, 1, 0}}, {4, {1, 5, 6, 1, 0, 0, 1}}, {5, {1, 5, 2, 1, 0, 0, 1}},
        {6, {1, 1, 3, 1, 0, 0, 1}}, {7, {1, 5, 2, 3, 0, 0, 1}}, {8, {1, 2, 6, 1, 0, 0, 1}},
        {9, {1, 2, 2, 4, 0, 0, 0}}, {10, {0, 2, 1, 1, 0, 0, 0}},
    };
    const u32 words[] = {2, 3, 4, 5, 7, 8, 18};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.preset);
        s32 block[32];
        RenderState::SetDefaults(block);
        block[7] = 0;
        block[8] = 0;
        RenderState::SetBlendMode(block, c.preset);
        for (u32 i = 0; i < 7; ++i)
            EXPECT_EQ(block[words[i]], c.words[i]) << "word " << words[i];
    }
}

TEST(RenderStatePresetTest, StencilModes)
{
    struct Case
    {
        u32 mode;
        bool depth;
        s32 front[8]; // enable, reference, mask, write mask, function, pass, fail, z fail
        s32 twoSided;
    };
    const Case cases[] = {
        {0, true, {0, 0, -1, -1, 8, 1, 1, 1}, 0},   {1, true, {1, 5, -1, 255, 8, 3, 1, 1}, 1},
        {2, true, {1, 5, 255, 0, 3, 1, 1, 1}, 1},   {3, true, {1, 0, 255, 255, 8, 7, 1, 1}, 1},
        {4, true, {1, 0, 255, 255, 8, 8, 1, 1}, 1}, {1, false, {0, 0, -1, -1, 8, 1, 1, 1}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.mode << (c.depth ? " with depth" : " without depth"));
        s32 block[32];
        RenderState::SetDefaults(block);
        RenderState::SetStencilMode(block, 5, c.mode, c.depth);
        for (u32 i = 0; i < 8; ++i)
            EXPECT_EQ(block[10 + i], c.front[i]) << "word " << 10 + i;
        EXPECT_EQ(block[23], c.twoSided);
        for (u32 i = 1; i < 8; ++i)
            EXPECT_EQ(block[23 + i], c.front[i]) << "back word " << 23 + i;
    }
    s32 block[32];
    RenderState::SetDefaults(block);
    block[10] = 9;
    RenderState::SetStencilMode(block, 5, 5, true); // above 4: nothing changes
    EXPECT_EQ(block[10], 9);
}
} // namespace
