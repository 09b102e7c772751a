/*
 * Checks that the rows of the voice line table follow the chosen voice language. An English and a
 * French bank exist only as list texts in memory, and the list source logs every path requested
 * and released, so the test can compare exactly what each audio update asked for. SetUp installs
 * that source before audio starts and connects the language change to the voice flush; TearDown
 * cuts this connection before it shuts audio down.
 */
#include "audio/Audio.h"
#include "audio/VoiceBankResources.h"
#include "reflection/TextInputDataStream.h"
#include "tests/audio/AudioFixture.h"
#include "tests/ui/UiFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// The voice banks' lists by resource name, read afresh at each request; what was requested and
// released, in order.
std::map<std::string, std::pair<std::string, std::string>> s_languageLists;
std::vector<std::string> s_listsRequested;
std::vector<std::string> s_listsReleased;

// The token of one request. It owns both lists and keeps the path, so that the release can log
// which bank was given back.
struct HeldLanguageLists
{
    std::string path;
    AudioWavebankData* waves = nullptr;
    AudioWavbankMarkers* markers = nullptr;
};

template <class T>
T* ReadListText(const std::string& text)
{
    TextInputDataStream in(text.c_str(), int(text.size()));
    RTTIObject* read = nullptr;
    return RTTIObject::CreateFromStream(in, read, T::StaticType()) ? static_cast<T*>(read) : nullptr;
}

bool LanguageLists(const char* path, Audio::VoiceBankLists& lists, void** token)
{
    // Logged before the lookup, so a request for an unknown bank shows up in the comparison too.
    s_listsRequested.push_back(path);
    auto it = s_languageLists.find(path);
    if (it == s_languageLists.end())
        return false;
    auto* held = new HeldLanguageLists{path, ReadListText<AudioWavebankData>(it->second.first),
                               ReadListText<AudioWavbankMarkers>(it->second.second)};
    *token = held;
    lists.waves = held->waves;
    lists.markers = held->markers;
    // The token is already set here, so the lists stay reachable through it even if one of them
    // failed to parse.
    return held->waves && held->markers;
}

void ReleaseLanguageLists(void* token)
{
    // Expects the token of a path that was found. The path is logged first, since it goes away
    // with the object.
    auto* held = static_cast<HeldLanguageLists*>(token);
    s_listsReleased.push_back(held->path);
    delete held->waves;
    delete held->markers;
    delete held;
}

class AudioLanguageTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        s_listsRequested.clear();
        s_listsReleased.clear();
        // English has two lines and French one, with no code in common, so any row left over from
        // the other language can be told apart.
        s_languageLists["Audio/Soundbanks/VoiceEn/VoiceEn_Win"] = {AudioFixture::WaveListText({"AL_EN_A", "AL_EN_B"}, {1.0f, 2.0f}),
                                                           AudioFixture::MarkerListText({0u, 0u}, {})};
        s_languageLists["Audio/Soundbanks/VoiceFr/VoiceFr_Win"] = {AudioFixture::WaveListText({"AL_FR_A"}, {1.5f}),
                                                           AudioFixture::MarkerListText({0u}, {})};
        Audio::SetVoiceListSource(&LanguageLists, &ReleaseLanguageLists);
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        Audio::SetSettings(settings);
        Audio::Init();
        Audio::ApplyStartupSettings(AppSettings());
        Audio::RegisterVoiceFlush();
    }
    void TearDown() override
    {
        // Removed before Shutdown, so that a language change during the rest of the teardown
        // cannot call into audio that is already down.
        LineCodeManager::SetVoiceFlush(nullptr);
        Audio::Shutdown();
        Audio::SetVoiceListSource(nullptr, nullptr);
        // The line table is set apart from the list source, so it is emptied explicitly for the
        // next test.
        Audio::SetVoiceData(Array<Audio::VoiceLineEntry>(), Array<String>(), Array<u16>());
        s_languageLists.clear();
        UiFixture::TearDown();
    }
    static bool HasLine(const char* name) { return Audio::FindVoiceLine(LineCode::FromName(name)) != nullptr; }
};

// A change of the voice language drops the voice line table's rows of the old language's banks at
// once, and the next audio update requests the new language's banks (and releases their lists)
// and fills the table from them alone; choosing the same language again flushes nothing.
TEST_F(AudioLanguageTest, ChangingTheVoiceLanguageReplacesTheVoiceBanksRows)
{
    ASSERT_TRUE(Audio::IsUp());
    Add("StringTable", "Strings/Main_enUS", StringTableText({{"LC_HELLO", "Hello", ""}}));
    Add("StringTable", "Strings/Main_frFR", StringTableText({{"LC_HELLO", "Bonjour", ""}}));
    Add("Story", "StringTable/Hallowrun",
        StoryText({{"kLANG_enUS", {"Strings/Main_enUS"}, {"VoiceEn"}},
                   {"kLANG_frFR", {"Strings/Main_frFR"}, {"VoiceFr"}}}));
    Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
    const std::vector<std::string> english = {"Audio/Soundbanks/VoiceEn/VoiceEn_Win"};
    const std::vector<std::string> french = {"Audio/Soundbanks/VoiceFr/VoiceFr_Win"};

    Manager().SelectLanguage(Languages::kLANG_enUS);
    Audio::Update(1.0f / 30.0f);
    // Comparing whole vectors also catches a bank that is requested or released twice.
    EXPECT_EQ(s_listsRequested, english);
    EXPECT_EQ(s_listsReleased, english);
    EXPECT_TRUE(HasLine("AL_EN_A"));
    EXPECT_TRUE(HasLine("AL_EN_B"));
    ASSERT_EQ(Audio::GetVoiceBanks().Count(), 1u);

    Manager().SelectLanguage(Languages::kLANG_frFR);
    EXPECT_FALSE(HasLine("AL_EN_A")) << "the old language's rows go with the change";
    EXPECT_EQ(Audio::GetVoiceBanks().Count(), 0u);
    // Cleared after the language change, so the comparison below covers the requests of the update
    // alone.
    s_listsRequested.clear();
    s_listsReleased.clear();
    Audio::Update(1.0f / 30.0f);
    EXPECT_EQ(s_listsRequested, french);
    EXPECT_EQ(s_listsReleased, french);
    EXPECT_TRUE(HasLine("AL_FR_A"));
    EXPECT_FALSE(HasLine("AL_EN_A"));
    EXPECT_FALSE(HasLine("AL_EN_B"));
    ASSERT_EQ(Audio::GetVoiceBanks().Count(), 1u);
    // The table names the sound file of the bank and not the list resource. Only the end of the
    // path is fixed by the test, so the media folder in front is left open.
    EXPECT_NE(std::string(Audio::GetVoiceBanks()[0].CStr()).find("VoiceFr/VoiceFr.fsb"), std::string::npos);

    s_listsRequested.clear();
    Manager().SelectLanguage(Languages::kLANG_frFR);
    Audio::Update(1.0f / 30.0f);
    EXPECT_TRUE(s_listsRequested.empty()) << "the same language again flushes nothing";
    // The empty request log alone would also fit a table that was flushed and never refilled; the
    // row that is still there rules that out.
    EXPECT_TRUE(HasLine("AL_FR_A"));
}
} // namespace
