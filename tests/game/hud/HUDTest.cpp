#include "game/hud/HUD.h"

#include "core/LineCode.h"
#include "render/PostProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records what the message queue shows.
class RecordingHud final : public HUD
{
public:
    RecordingHud() : HUD(nullptr) {}
    void ShowMessageText(const String& text) override { shown.push_back(text.CStr()); }
    void DrawDebug() override { ++draws; }

    std::vector<std::string> shown;
    int draws = 0;
};

Array<String> Lines(const char* text)
{
    Array<String> lines(MemoryTag::DebugUI);
    lines.Add(String(text));
    return lines;
}

// Three messages: 2 s, 2 s, then 4 s for the last, back to back; the update after a message's
// time has run down clears it (the empty text) and shows the next one.
TEST(HUDTest, QueuedMessagesShowBackToBack)
{
    RecordingHud hud;
    hud.QueueMessage(String("one"));
    hud.QueueMessage(String("two"));
    hud.QueueMessage(String("three"));
    std::vector<std::string> timeline; // "time:text" at each change
    for (int step = 0; step <= 24; ++step)
    {
        const size_t before = hud.shown.size();
        hud.Update(0.5f);
        for (size_t i = before; i < hud.shown.size(); ++i)
            timeline.push_back(std::to_string(step) + ":" + hud.shown[i]);
    }
    const std::vector<std::string> expected = {"0:one", "5:", "5:two", "10:", "10:three", "19:"};
    EXPECT_EQ(timeline, expected);
    EXPECT_TRUE(hud.GetCurrentMessage().IsEmpty());
    EXPECT_EQ(hud.GetQueuedMessageCount(), 0u);
}

TEST(HUDTest, SlotsExpireByDurationUnlessTheyNeverDo)
{
    RecordingHud hud;
    hud.SetLineCodeSlot(kLCP_Hint, Lines("hint"), 1.0f);
    hud.SetLineCodeSlot(kLCP_High, Lines("high"), HUD::kNeverExpires);
    hud.SetLineCodeSlot(7, Lines("nowhere"), 1.0f); // no such priority: nothing
    EXPECT_EQ(hud.GetLineCodeSlot(7), nullptr);
    for (int i = 0; i < 2; ++i)
        hud.Update(0.5f);
    EXPECT_EQ(hud.GetLineCodeSlot(kLCP_Hint)->active, 1); // elapsed 1.0: expires at the next update
    hud.Update(0.5f);
    EXPECT_EQ(hud.GetLineCodeSlot(kLCP_Hint)->active, 0);
    EXPECT_TRUE(hud.GetLineCodeSlot(kLCP_Hint)->lines.IsEmpty());
    for (int i = 0; i < 100; ++i)
        hud.Update(1.0f);
    EXPECT_EQ(hud.GetLineCodeSlot(kLCP_High)->active, 1);

    // Displaying a line code clears its slot; -1 only clears.
    hud.DisplayLineCode(kLCP_High, LineCode(), false);
    EXPECT_EQ(hud.GetLineCodeSlot(kLCP_High)->active, 0);
    hud.SetLineCodeSlot(kLCP_Script, Lines("script"), 5.0f);
    hud.SetLineCodeSlot(kLCP_Default, Lines("default"), 5.0f);
    hud.ClearAllLineCodes();
    for (s32 priority = 0; priority < 4; ++priority)
        EXPECT_EQ(hud.GetLineCodeSlot(priority)->active, 0);

    const LineCode code = LineCode::FromName("HUD_HINT_JUMP");
    EXPECT_STREQ(HUD::LineCodeText(code).CStr(), "*HUD_HINT_JUMP");
}

// While the screen fade holds nothing of the update runs: slots, the timed text and the queue
// stand still, and nothing is displayed.
TEST(HUDTest, HeldFadeFreezesTheHud)
{
    PostProcess post(0);
    PostProcess::Publish(&post);
    RecordingHud hud;
    hud.SetLineCodeSlot(kLCP_Hint, Lines("hint"), 0.5f);
    hud.SetTimedText(String("timed"), 1.0f);
    hud.QueueMessage(String("waiting"));
    post.StartFade(1.0f, 0.0f, 1.0f, 3.0f);
    ASSERT_GT(post.FadeHold(), 0.0f);
    for (int i = 0; i < 10; ++i)
        hud.Update(1.0f);
    hud.Display();
    EXPECT_EQ(hud.GetLineCodeSlot(kLCP_Hint)->active, 1);
    EXPECT_STREQ(hud.GetTimedText().CStr(), "timed");
    EXPECT_TRUE(hud.shown.empty());
    EXPECT_EQ(hud.draws, 0);

    post.ClearFade();
    hud.Update(0.5f);
    hud.Display();
    EXPECT_EQ(hud.shown.size(), 1u);
    EXPECT_EQ(hud.draws, 1);
    hud.Update(0.75f); // the timed text runs out and is emptied
    EXPECT_TRUE(hud.GetTimedText().IsEmpty());
    EXPECT_EQ(hud.GetTimedTextTimer(), 0.0f);

    hud.SetLetterbox(true);
    EXPECT_TRUE(post.GetLetterbox());
    PostProcess::Publish(nullptr);
}
} // namespace
