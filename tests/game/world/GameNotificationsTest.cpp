#include "game/world/GameNotifications.h"

#include "tests/audio/VoiceFixture.h"

#include <gtest/gtest.h>

namespace
{
const s32 kSpeechPair[2] = {0, 0};

class GameNotificationsTest : public VoiceFixture::VoiceScope
{
public:
    void SetUp() override
    {
        VoiceScope::SetUp();
        AddLines({{"DLG_HELLO", "Hello there", "Villager", "Hello"}, {"DLG_SHOUT", "Hey!", "Villager", "Shout"}});
    }
    bool Say(CoVoice* voice, const char* line)
    {
        const vec2 zero;
        return voice->SayLine(L(line), kSLP_ScriptDefault, 0, Name(), kSpeechPair, nullptr, false, &zero);
    }
};

TEST_F(GameNotificationsTest, ASayLineNotificationFiresWhenItsLineEndsAndLeavesALineItOutlives)
{
    Entity* speaker = MakeSpeaker();
    CoVoice* voice = AddVoice(speaker);
    ASSERT_TRUE(Say(voice, "DLG_HELLO"));
    GameNotificationManager manager;
    auto* done = new SayLineDoneNotification(speaker, L("DLG_HELLO"));
    auto* other = new SayLineDoneNotification(speaker, L("DLG_SHOUT")); // not the active line
    manager.AddNotification(done);
    manager.AddNotification(other);
    EXPECT_TRUE(done->IsListening());
    EXPECT_FALSE(other->IsListening());
    voice->StopSpeaking(true);
    EXPECT_FALSE(done->IsActive()); // fired
    EXPECT_FALSE(done->IsListening());
    EXPECT_TRUE(other->IsActive());

    // One deleted before its line ends is no longer told of it.
    ASSERT_TRUE(Say(voice, "DLG_SHOUT"));
    manager.AddNotification(new SayLineDoneNotification(speaker, L("DLG_SHOUT")));
    ASSERT_EQ(voice->GetActiveLine()->listeners.Count(), 1u);
    manager.DeactivateAll();
    manager.Prune();
    EXPECT_EQ(manager.GetCount(), 0u);
    EXPECT_EQ(voice->GetActiveLine()->listeners.Count(), 0u);
    voice->StopSpeaking(true);
}
} // namespace
