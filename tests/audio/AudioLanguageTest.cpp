#include "audio/Audio.h"
#include "tests/ui/UiFixture.h"

#include <gtest/gtest.h>

namespace
{
using AudioLanguageTest = UiFixture;

// The line table's language change flushes the voice data through the audio layer's registration.
TEST_F(AudioLanguageTest, ChangingTheVoiceLanguageFlushesTheVoiceDataOnce)
{
    Audio::RegisterVoiceFlush();
    Add("StringTable", "Strings/Main_enUS", StringTableText({{"LC_HELLO", "Hello", ""}}));
    Add("StringTable", "Strings/Main_frFR", StringTableText({{"LC_HELLO", "Bonjour", ""}}));
    Add("Story", "StringTable/Hallowrun",
        StoryText({{"kLANG_enUS", {"Strings/Main_enUS"}, {"VoiceEn"}},
                   {"kLANG_frFR", {"Strings/Main_frFR"}, {"VoiceFr"}}}));
    Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
    const u32 before = Audio::GetVoiceFlushCount();
    Manager().SelectLanguage(Languages::kLANG_enUS);
    EXPECT_EQ(Audio::GetVoiceFlushCount(), before) << "the first voice language replaces nothing";
    Manager().SelectLanguage(Languages::kLANG_frFR);
    EXPECT_EQ(Audio::GetVoiceFlushCount(), before + 1);
    Manager().SelectLanguage(Languages::kLANG_frFR);
    EXPECT_EQ(Audio::GetVoiceFlushCount(), before + 1);
    LineCodeManager::SetVoiceFlush(nullptr);
}
} // namespace
