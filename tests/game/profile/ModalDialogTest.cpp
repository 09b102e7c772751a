/*
 * Exercises a stack of dialogs in which the newest is shown and closing it passes the result to
 * its callback and uncovers the one below. The stack and its change counter are static, so the
 * fixture clears them around each test.
 */
#include "game/profile/ModalDialog.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int> g_answers;

void RecordAnswer(s32 result, void* user)
{
    // The user pointer carries a small number rather than an address, so result 7 with user 2 is
    // recorded as 702.
    g_answers.push_back(result * 100 + int(reinterpret_cast<intptr_t>(user)));
}

// A callback that covers the closed dialog with a new one, as the profile's device answers do.
void QueueFollowUp(s32, void*)
{
    ModalDialogs::Queue("follow", "up", 1, nullptr, nullptr, -1.0f);
}

class ModalDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ModalDialogs::Clear(true);
        g_answers.clear();
    }
    void TearDown() override { ModalDialogs::Clear(true); }
};

TEST_F(ModalDialogTest, NewestIsShownAndClosingRevealsTheOneBelow)
{
    ModalDialogs::Close(1); // empty: nothing happens
    EXPECT_FALSE(ModalDialogs::IsActive());
    EXPECT_EQ(ModalDialogs::GetChangeCounter(), 0u);
    EXPECT_EQ(ModalDialogs::GetNewest().buttonSet, 0);

    ModalDialogs::Queue("first", "one", 1, &RecordAnswer, reinterpret_cast<void*>(1), -1.0f);
    ModalDialogs::Queue("second", "two", 3, &RecordAnswer, reinterpret_cast<void*>(2), 5.0f);
    EXPECT_EQ(ModalDialogs::GetChangeCounter(), 2u);
    ModalDialog shown = ModalDialogs::GetNewest();
    EXPECT_EQ(std::u16string(shown.title.CStr()), u"second");
    EXPECT_EQ(shown.buttonSet, 3);

    ModalDialogs::Close(7);
    EXPECT_EQ(g_answers, std::vector<int>{702});
    EXPECT_EQ(ModalDialogs::GetChangeCounter(), 3u); // the first one is shown again
    EXPECT_EQ(std::u16string(ModalDialogs::GetNewest().body.CStr()), u"one");

    // Result 0 with user 1 records 1, which proves that the older dialog kept its own callback
    // data.
    ModalDialogs::Close(0);
    EXPECT_EQ(g_answers, (std::vector<int>{702, 1}));
    EXPECT_EQ(ModalDialogs::GetChangeCounter(), 3u); // nothing left to show: no change counted
    EXPECT_FALSE(ModalDialogs::IsActive());
}

TEST_F(ModalDialogTest, CallbackMayQueueTheNextDialogAndBadTextIsEmpty)
{
    // These bytes are not valid UTF-8, so the title becomes empty while the body is still kept.
    ModalDialogs::Queue("\xff\xfe", "body", 1, &QueueFollowUp, nullptr, -1.0f);
    EXPECT_EQ(ModalDialogs::GetNewest().title.Length(), 0u);
    EXPECT_EQ(std::u16string(ModalDialogs::GetNewest().body.CStr()), u"body");
    // The closed dialog must leave the stack before its callback runs; removing the newest
    // afterwards would drop the follow-up instead.
    ModalDialogs::Close(1);
    ASSERT_EQ(ModalDialogs::GetCount(), 1u);
    EXPECT_EQ(std::u16string(ModalDialogs::GetNewest().title.CStr()), u"follow");
    ModalDialogs::Clear();
    EXPECT_FALSE(ModalDialogs::IsActive());
}
} // namespace
