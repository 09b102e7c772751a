/*
 * Records Flash rendering calls as opcodes and checks both the recorded bytes and what playing
 * them does to a fake engine device. Calls land in the recorder's open head frame; CloseFrame
 * hands that frame out as a snapshot, and Render plays it. Render gets a null renderer here, so
 * texture work is carried out but nothing is drawn.
 */
#include "core/Log.h"
#include "tests/ui/FakeFlashDevice.h"
#include "ui/flash_render/GFxRendererWrapperLW.h"
#include "ui/flash_render/GTextureLW.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using Op = GFxRendererWrapperLW::Opcode;

// Notes every event a texture's handlers hear.
class EventLog final : public GTexture::ChangeHandler
{
public:
    explicit EventLog(const char* name) : m_name(name) {}
    void OnChange(GRenderer*, int event) override { s_events.push_back(m_name + std::to_string(event)); }
    bool Recreate(GRenderer*) override { return false; }
    // One list is shared by all logs, so that the order between two handlers shows. An entry is
    // the log's name and the event number, such as "a1".
    static inline std::vector<std::string> s_events;

private:
    std::string m_name;
};

class FlashRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FlashDevice::Register(&device);
        recorder = new GFxRendererWrapperLW(nullptr);
        EventLog::s_events.clear();
    }
    // The recorder goes while the fake is still registered, so that textures it lets go of can
    // still reach the device. A test must release its own textures and snapshots before this
    // point.
    void TearDown() override
    {
        GRelease(recorder);
        FlashDevice::Register(nullptr);
        EXPECT_EQ(device.Live(), 0u) << "an engine texture outlived the recorder";
        EXPECT_EQ(FlashRenderSnapshotImpl::GetLiveCount(), 0);
    }
    std::vector<u8> Recorded() const
    {
        // This is the frame still open, so the list has no kOpEnd, which appears once a frame is
        // closed.
        const Array<u8>& ops = recorder->GetHead()->GetOpcodes();
        return std::vector<u8>(ops.begin(), ops.end());
    }
    // Plays what was recorded so far as a drawn frame.
    void PlayFrame()
    {
        FlashRenderSnapshotImpl* frame = recorder->CloseFrame();
        ASSERT_NE(frame, nullptr);
        frame->Render(nullptr);
        frame->Release();
    }

    FakeFlashDevice device;
    GFxRendererWrapperLW* recorder = nullptr;
};

TEST_F(FlashRecorderTest, BlendPushesThatChangeNothingAreNotRecorded)
{
    recorder->BeginDisplay(0, GRenderer::Viewport(), 0, 1, 0, 1);
    // Modes 1 and 2 count as the same state, so pushing 1, 2, 3, 3 records one push, at the first
    // 3. Going down, the first pop uncovers another 3 and records nothing, the second uncovers 2
    // and is recorded, and the last two change nothing.
    recorder->PushBlendMode(1); // normal
    recorder->PushBlendMode(2); // layer
    recorder->PushBlendMode(3); // multiply: recorded
    recorder->PushBlendMode(3); // already on top
    recorder->PopBlendMode();
    recorder->PopBlendMode(); // leaves multiply: recorded
    recorder->PopBlendMode();
    recorder->PopBlendMode();
    EXPECT_EQ(Recorded(), std::vector<u8>({Op::kOpBeginDisplay, Op::kOpPushBlend, Op::kOpPopBlend}));
}

TEST_F(FlashRecorderTest, SmallListsAreCopiedAndCachedOnesAreSharedOnce)
{
    struct Case
    {
        bool index;
        int count;
        bool shared;
    };
    // Up to 8 vertices or 16 indices are copied into the frame's bulk data; with one more, the
    // list is cached and the frame holds it instead.
    const Case cases[] = {{false, 8, false}, {false, 9, true}, {true, 16, false}, {true, 17, true}};
    std::vector<u16> data(64, 7);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.count) + (c.index ? " indices" : " vertices"));
        GRenderer::CachedData record;
        GRenderer::CacheProvider provider{&record, false};
        recorder->BeginDisplay(0, GRenderer::Viewport(), 0, 1, 0, 1);
        const u32 heldBefore = recorder->GetHead()->GetHeldCount();
        const u32 bulkBefore = recorder->GetHead()->GetBulk().Count();
        // Sending the same list twice shows that a frame holds a cached list once, not once per
        // call.
        for (int repeat = 0; repeat < 2; ++repeat)
        {
            if (c.index)
                recorder->SetIndexData(data.data(), c.count, 1, &provider);
            else
                recorder->SetVertexData(data.data(), c.count, 3, &provider);
        }
        const u32 held = recorder->GetHead()->GetHeldCount() - heldBefore;
        EXPECT_EQ(held, c.shared ? 1u : 0u);
        EXPECT_EQ(provider.cached, c.shared);
        EXPECT_EQ(recorder->GetHead()->GetBulk().Count() > bulkBefore, !c.shared);
        // The record is local to this pass, so it is released before the pass ends. Type 2 stands
        // for indices and 1 for vertices.
        recorder->ReleaseCachedData(&record, c.index ? 2 : 1);
        EXPECT_EQ(record.data, nullptr);
    }
    recorder->Flush();
}

TEST_F(FlashRecorderTest, GouraudFillsFallBackByTheRecordsGiven)
{
    GTexture* texture = recorder->CreateTexture();
    GRenderer::FillTexture fill;
    fill.texture = texture;
    // The opcode follows the number of fill records given, not their position: the last call
    // passes only the second one and still records kOpGouraud1. Creating the texture records no
    // opcode.
    recorder->FillStyleGouraud(3, &fill, nullptr, nullptr);
    recorder->FillStyleGouraud(3, nullptr, nullptr, nullptr);
    recorder->FillStyleGouraud(4, &fill, &fill, nullptr);
    recorder->FillStyleGouraud(2, nullptr, &fill, nullptr);
    EXPECT_EQ(Recorded(), std::vector<u8>({Op::kOpGouraud1, Op::kOpGouraud0, Op::kOpGouraud2, Op::kOpGouraud1}));
    s32 firstType = -1;
    std::memcpy(&firstType, recorder->GetHead()->GetOperands().Data(), 4);
    EXPECT_EQ(firstType, 1) << "type 3 with one record becomes type 1";
    texture->Release();
}

TEST_F(FlashRecorderTest, FreedHandlesAreReusedLastFreedFirst)
{
    const s32 a = recorder->AllocTextureHandle();
    const s32 b = recorder->AllocTextureHandle();
    const s32 c = recorder->AllocTextureHandle();
    EXPECT_EQ(std::vector<s32>({a, b, c}), std::vector<s32>({1, 2, 3}));
    // Handles count from 1, and 0 has no texture. Freeing 2 and then 1 makes the next two
    // allocations give 1 and then 2.
    recorder->FreeTextureHandle(b);
    recorder->FreeTextureHandle(a);
    EXPECT_EQ(recorder->AllocTextureHandle(), a);
    EXPECT_EQ(recorder->AllocTextureHandle(), b);
    EXPECT_EQ(recorder->GetTexture(0), nullptr);
}

TEST_F(FlashRecorderTest, ASkippedFrameIsPlayedWithoutDrawingBeforeTheNext)
{
    // Frame 1: a texture made and kept, another made and dropped. Frame 1 is never rendered.
    GTexture* kept = recorder->CreateTexture();
    kept->InitTexture(4, 2, GTexture::Format_A8, 1, 4, 2);
    GTexture* dropped = recorder->CreateTexture();
    dropped->InitTexture(8, 8, GTexture::Format_A8, 1, 8, 8);
    // The release is only recorded here. The engine texture stays live until frame 1 is played, so
    // two are still counted after CloseFrame.
    dropped->Release();
    FlashRenderSnapshotImpl* skipped = recorder->CloseFrame();
    EXPECT_EQ(device.Live(), 2u) << "engine textures are made at once";

    // Frame 2 updates the kept texture; rendering it plays frame 1 first.
    const u8 pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    GImage image{GTexture::Format_A8, 4, 2, 4, pixels};
    GTexture::UpdateRect rect{0, 0, 0, 0, 4, 2};
    kept->Update(0, 1, &rect, &image);
    FlashRenderSnapshotImpl* drawn = recorder->CloseFrame();
    // This drops the test's reference only. The commands of frame 1 must outlive it, because
    // playing frame 2 has to run them first.
    skipped->Release(); // the scene frame that carried it was dropped
    EXPECT_FALSE(drawn->Render(nullptr)) << "nothing drawn without a renderer";
    EXPECT_TRUE(drawn->IsPlayed());
    EXPECT_FALSE(drawn->Render(nullptr)) << "a second render draws nothing";
    drawn->Release();

    EXPECT_EQ(device.Live(), 1u) << "the dropped texture was released in recording order";
    const s32 handle = static_cast<GTextureLW*>(kept)->GetHandle();
    GTextureGenericImpl* real = recorder->GetTexture(handle);
    ASSERT_NE(real, nullptr);
    FakeFlashDevice::Texture* engine = FakeFlashDevice::Of(real->GetEngineTexture());
    EXPECT_EQ(std::vector<u8>(engine->bytes.begin(), engine->bytes.end()), std::vector<u8>(pixels, pixels + 8));
    EXPECT_EQ(engine->unbinds, 1);
    kept->Release();
    recorder->Flush();
    EXPECT_EQ(recorder->GetLiveTextureCount(), 0u);
}

// Counts the log lines that hold a text.
struct LogCounter
{
    explicit LogCounter(const char* text) : wanted(text) { Log::Get().AddSink(&Count, this); }
    ~LogCounter() { Log::Get().RemoveSink(this, &Count); }
    static void Count(void* context, u32, s32, const char* line)
    {
        auto* self = static_cast<LogCounter*>(context);
        self->lines += std::string(line).find(self->wanted) != std::string::npos ? 1 : 0;
    }
    std::string wanted;
    int lines = 0;
};

TEST_F(FlashRecorderTest, UpdateRectanglesAreCutToTheImageAndTheTexture)
{
    GTexture* texture = recorder->CreateTexture();
    texture->InitTexture(4, 4, GTexture::Format_A8, 1, 4, 4);
    const u8 pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const GImage image{GTexture::Format_A8, 4, 2, 4, pixels};
    // The first two numbers are the destination corner, the other four the source's left, top,
    // right and bottom. The first rectangle asks for columns 2 to 6 of an image 4 wide, so only
    // the values 3 and 4 arrive. The last one writes the source's corner value 1 at texel (3, 3),
    // which is index 3 * 4 + 3 = 15.
    const GTexture::UpdateRect rects[3] = {
        {0, 0, 2, 0, 6, 1}, // past the image's right side: its two columns
        {0, 2, 5, 5, 8, 8}, // wholly outside the image: nothing, and the next still arrives
        {3, 3, 0, 0, 3, 2}, // past the texture's corner: one texel
    };
    texture->Update(0, 3, rects, &image);
    PlayFrame();
    GTextureGenericImpl* real = recorder->GetTexture(static_cast<GTextureLW*>(texture)->GetHandle());
    ASSERT_NE(real, nullptr);
    std::vector<u8> expected(16, 0);
    expected[0] = 3;
    expected[1] = 4;
    expected[15] = 1;
    EXPECT_EQ(std::vector<u8>(real->GetSystemCopy().begin(), real->GetSystemCopy().end()), expected);
    EXPECT_EQ(std::vector<u8>(FakeFlashDevice::Of(real->GetEngineTexture())->bytes.begin(),
                              FakeFlashDevice::Of(real->GetEngineTexture())->bytes.end()),
              expected);

    // An image of more than a byte a texel updates nothing, and says so once for the texture.
    LogCounter refusals("refused: only one-byte images");
    // The image claims two rows of 16 bytes while pixels holds 8 bytes in all, so the refusal must
    // come before any pixel is read.
    const GImage wide{GTexture::Format_RGBA, 4, 2, 16, pixels};
    texture->Update(0, 1, rects, &wide);
    texture->Update(0, 1, rects, &wide);
    EXPECT_EQ(refusals.lines, 1);
    EXPECT_TRUE(Recorded().empty() || Recorded().back() != u8(Op::kOpUpdateTexture));
    texture->Release();
    recorder->Flush();
}

TEST_F(FlashRecorderTest, RebindingReleasesTheFirstTextureAndPendingHandlersArriveInOrder)
{
    // The handlers are locals known to the texture by address, so they are declared before it and
    // must last until the final Flush.
    EventLog first("a");
    EventLog second("b");
    GTexture* texture = recorder->CreateTexture();
    texture->AddChangeHandler(&first);
    texture->AddChangeHandler(&second);
    texture->InitTexture(4, 4, GTexture::Format_A8, 1, 4, 4);
    const s32 firstHandle = static_cast<GTextureLW*>(texture)->GetHandle();
    // Both calls fall into one frame, and the second binds a new engine texture under a new
    // handle. Handlers added before the first call must end up on the second texture.
    texture->InitTexture(2, 2, GTexture::Format_A8, 1, 2, 2);
    EXPECT_NE(static_cast<GTextureLW*>(texture)->GetHandle(), firstHandle);
    PlayFrame();
    EXPECT_EQ(device.Live(), 1u);
    GTextureGenericImpl* real = recorder->GetTexture(static_cast<GTextureLW*>(texture)->GetHandle());
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->GetHandlerCount(), 2u);
    EXPECT_EQ(real->GetWidth(), 2);

    // A reset: the dynamic texture hears that it lost its contents, then that it is new again.
    EventLog::s_events.clear();
    std::fill(FakeFlashDevice::Of(real->GetEngineTexture())->bytes.begin(),
              FakeFlashDevice::Of(real->GetEngineTexture())->bytes.end(), u8(9));
    // Fives are written first, so that the zeros expected after the reset cannot be left over from
    // before.
    real->UpdateRect(0, 0, 2, 2, reinterpret_cast<const u8*>("\x05\x05\x05\x05"));
    recorder->OnDeviceLost();
    recorder->OnDeviceReset();
    EXPECT_EQ(EventLog::s_events, std::vector<std::string>({"a1", "b1", "a0", "b0"}));
    EXPECT_EQ(std::vector<u8>(real->GetSystemCopy().begin(), real->GetSystemCopy().end()), std::vector<u8>(4, 0));
    texture->Release();
    recorder->Flush();
}

TEST_F(FlashRecorderTest, AnEmptyFrameHoldsOnlyTheEndAndDrawsNothing)
{
    FlashRenderSnapshotImpl* frame = recorder->CloseFrame();
    EXPECT_EQ(std::vector<u8>(frame->GetOpcodes().begin(), frame->GetOpcodes().end()), std::vector<u8>({Op::kOpEnd}));
    EXPECT_FALSE(frame->Render(nullptr));
    frame->Release();
}
} // namespace
