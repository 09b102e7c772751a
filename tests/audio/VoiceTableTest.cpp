/*
 * Builds the voice table from in-memory banks and lists and reads it back through the line lookup,
 * the marker points, the bank paths, the cue lengths and the voice cache's byte count. A project
 * name P stands for the bank P/P.fsb and the list resource Audio/Soundbanks/P/P_Win, which the
 * tests put in the fixture's static maps before the build. A build numbers the banks it accepts
 * from 0 and joins their points into one array. The language change test leaves the build to the
 * frame after a language is chosen; the others call it directly.
 */
#include "audio/AudioState.h"
#include "audio/CoVoice.h"
#include "audio/VoiceBankResources.h"
#include "core/Log.h"
#include "core/MathUtil.h"
#include "tests/audio/VoiceFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using AudioFixture::MarkerListText;
using AudioFixture::Scope;
using AudioFixture::WaveListText;

constexpr float kTableFrame = 1.0f / 30.0f;

// Two banks from the fixture: "A" with three waves and four points (wave 0 has two points from
// 0, wave 2 two from 2) and "B" with two waves (wave 0 two points from 0).
void AddTwoBanks()
{
    Scope::s_files["A/A.fsb"] = AudioFixture::VoiceBankText("A", {2000, 500, 1250});
    Scope::s_files["B/B.fsb"] = AudioFixture::VoiceBankText("B", {1000, 3000});
    // A marker word holds the point count in its low four bits and the index of the first point
    // above them: (2 << 4) | 2 is two points from index 2, here 300 and 400.
    Scope::s_voiceLists["Audio/Soundbanks/A/A_Win"] = {
        WaveListText({"VT_A0", "VT_A1", "VT_A2"}, {2.0f, 0.5f, 1.25f}),
        MarkerListText({(0u << 4) | 2u, 0u, (2u << 4) | 2u}, {100, 250, 300, 400})};
    Scope::s_voiceLists["Audio/Soundbanks/B/B_Win"] = {WaveListText({"VT_B0", "VT_B1"}, {1.0f, 3.0f}),
                                                       MarkerListText({(0u << 4) | 2u, 0u}, {50, 75})};
}

Array<String> Projects(std::initializer_list<const char*> names)
{
    Array<String> projects;
    for (const char* name : names)
        projects.Add(String(name));
    return projects;
}

class VoiceTableTest : public Scope
{
public:
    void TestBody() override {}
    // Tests call this themselves, so one test can run several audio sessions, each ended by
    // TearDown before the next Start.
    void Start(s32 voiceMB = 12)
    {
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        settings.voiceLRUMaxMB = voiceMB;
        StartAudio(settings, {&AudioFixture::Standard()});
    }
};

TEST_F(VoiceTableTest, TwoBanksFillOneEntryPerWaveWithTheSecondBanksMarkersOffset)
{
    Start();
    AddTwoBanks();
    // A wave list naming a line code no table has named yet adds it.
    const u32 namesBefore = LineCode::GetCount();
    // A new code takes the current count as its value, so with 12 names known this makes VT_NEW_12
    // with code 12. Putting the count in the name keeps it new when names from earlier tests are
    // still registered.
    const std::string fresh = "VT_NEW_" + std::to_string(namesBefore);
    Scope::s_voiceLists["Audio/Soundbanks/N/N_Win"] = {WaveListText({fresh}, {1.0f}), MarkerListText({0}, {})};
    Audio::BuildVoiceTable(Projects({"N"}));
    EXPECT_EQ(LineCode::GetCount(), namesBefore + 1);
    EXPECT_EQ(Audio::FindVoiceLine(LineCode(s32(namesBefore)))->bank, 0u);
    Audio::BuildVoiceTable(Projects({"A", "B"}));

    struct Expected
    {
        const char* line;
        u16 subSound, marker, bank;
        float seconds;
    };
    // B's words are moved up by A's four points: its (0 << 4) | 2 becomes (4 << 4) | 2, and even
    // the word without points becomes 4 << 4. The lengths are all exact in half precision, so they
    // can be compared with ==.
    const Expected expected[] = {
        {"VT_A0", 0, (0 << 4) | 2, 0, 2.0f},  {"VT_A1", 1, 0, 0, 0.5f},
        {"VT_A2", 2, (2 << 4) | 2, 0, 1.25f}, {"VT_B0", 0, (4 << 4) | 2, 1, 1.0f},
        {"VT_B1", 1, (4 << 4) | 0, 1, 3.0f},
    };
    u32 present = 0;
    // The second build replaces the first, so a line left over from N would show up here as a
    // sixth.
    for (u32 i = 0; i < Audio::GetVoiceLineCount(); ++i)
        present += Audio::FindVoiceLine(LineCode(s32(i))) ? 1u : 0u;
    EXPECT_EQ(present, 5u);
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(e.line);
        const Audio::VoiceLineEntry* entry = Audio::FindVoiceLine(LineCode::FromName(e.line));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->subSound, e.subSound);
        EXPECT_EQ(entry->marker, e.marker);
        EXPECT_EQ(entry->bank, e.bank);
        EXPECT_EQ(HalfToFloat(entry->lengthHalf), e.seconds);
    }
    const Array<u16>& points = Audio::GetVoiceMarkers();
    ASSERT_EQ(points.Count(), 6u);
    EXPECT_EQ(points[4], 50u);
    ASSERT_EQ(Audio::GetVoiceBanks().Count(), 2u);
    const std::string media = Audio::State().mediaPath.CStr();
    EXPECT_EQ(std::string(Audio::GetVoiceBanks()[0].CStr()), media + "A/A.fsb");
    EXPECT_EQ(std::string(Audio::GetVoiceBanks()[1].CStr()), media + "B/B.fsb");
}

// The sound channel's lines while it lives.
class SoundLogLines
{
public:
    // The log keeps this object's address as the context, so the object must not move until the
    // destructor removes the same pair.
    SoundLogLines() { Log::Get().AddSink(&Collect, this); }
    ~SoundLogLines() { Log::Get().RemoveSink(this, &Collect); }
    std::vector<std::string> lines;

private:
    static void Collect(void* context, u32 channel, s32, const char* line)
    {
        if (channel == kLogSound)
            static_cast<SoundLogLines*>(context)->lines.push_back(line);
    }
};

// Lists that cannot describe their bank leave that bank out with a line naming its resource; the
// banks around it still load and keep their own bank numbers.
TEST_F(VoiceTableTest, ABankWhoseListsDisagreeIsLeftOutAndTheOthersLoad)
{
    struct Case
    {
        const char* what;
        std::string waves, markers;
    };
    // The third case asks for two points from index 1, so indices 1 and 2, while only 0 and 1
    // exist. 0xFFFF asks for 15 points from index 4095.
    const Case cases[] = {
        {"more lengths than names", WaveListText({"VT_X0"}, {1.0f, 2.0f}), MarkerListText({0}, {})},
        {"fewer marker words than waves", WaveListText({"VT_X0", "VT_X1"}, {1.0f, 2.0f}), MarkerListText({0}, {})},
        {"a marker word past the points", WaveListText({"VT_X0"}, {1.0f}), MarkerListText({(1u << 4) | 2u}, {7, 8})},
        {"a huge point count", WaveListText({"VT_X0"}, {1.0f}), MarkerListText({0xFFFFu}, {1})},
        {"no lists at all", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Start();
        AddTwoBanks();
        if (!c.waves.empty())
            Scope::s_voiceLists["Audio/Soundbanks/X/X_Win"] = {c.waves, c.markers};
        // The sink is added after Start, so lines logged during start-up do not count towards the
        // single line expected.
        SoundLogLines log;
        Audio::BuildVoiceTable(Projects({"A", "X", "B"}));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("Audio/Soundbanks/X/X_Win"), std::string::npos) << log.lines[0];
        EXPECT_EQ(Audio::GetVoiceBanks().Count(), 2u);
        EXPECT_EQ(Audio::FindVoiceLine(LineCode::FromName("VT_X0")), nullptr);
        ASSERT_NE(Audio::FindVoiceLine(LineCode::FromName("VT_B1")), nullptr);
        // A bank that is left out uses up no number: B is 1 here, not 2.
        EXPECT_EQ(Audio::FindVoiceLine(LineCode::FromName("VT_B1"))->bank, 1u);
        EXPECT_EQ(Audio::GetVoiceMarkers().Count(), 6u);
        // gtest calls TearDown again after the body, so it has to cope with a second call.
        TearDown();
    }
}

// A line of the table lasts the table's length, whatever the cue's Duration says; the voice
// cache counts it at 15360 bytes a second.
TEST_F(VoiceTableTest, TheTableGivesTheLengthAndPreloadingOpensTheLineAtOnce)
{
    Start();
    AddTwoBanks();
    Audio::BuildVoiceTable(Projects({"A", "B"}));
    const SoundCue line(Name::Intern("Line")); // Duration 2.0 in the report
    const LineCode a0 = LineCode::FromName("VT_A0"), a2 = LineCode::FromName("VT_A2");
    // VT_A2 is used because its 1.25 differs from the cue's 2.0; VT_A0 lasts 2.0 as well and could
    // not tell the two sources apart.
    EXPECT_EQ(Audio::GetCueLength(line, &a2), 1.25f);
    EXPECT_EQ(Audio::GetCueLength(line, nullptr), 2.0f);
    // A code past the end of the table falls back to the cue's own length, as a null code does. An
    // unknown cue gives 0 even with a line the table knows.
    const LineCode outside(s32(Audio::GetVoiceLineCount()) + 5);
    EXPECT_EQ(Audio::GetCueLength(line, &outside), 2.0f);
    EXPECT_EQ(Audio::GetCueLength(SoundCue(Name::Intern("NoSuchCue")), &a0), 0.0f);

    Audio::PreloadVoice(line, a0);
    // 2.0 s * 15360 = 30720. Had the unknown cue below loaded VT_A2, another 1.25 * 15360 = 19200
    // bytes would be in use.
    EXPECT_EQ(Audio::GetVoiceBytesInUse(), 30720u);
    Audio::PreloadVoice(SoundCue(Name::Intern("NoSuchCue")), a2);
    EXPECT_EQ(Audio::GetVoiceBytesInUse(), 30720u);
    TearDown();

    Start(0); // a zero voice budget switches voice off
    AddTwoBanks();
    Audio::BuildVoiceTable(Projects({"A", "B"}));
    Audio::PreloadVoice(line, a0);
    EXPECT_EQ(Audio::GetVoiceBytesInUse(), 0u);
}

class VoiceLanguageTest : public VoiceFixture::VoiceScope
{
};

// The voice language's projects fill the table once it is chosen; a change of language empties
// it and fills it again for the new one.
TEST_F(VoiceLanguageTest, ALanguageChangeRefillsTheTableFromTheNewLanguagesBanks)
{
    AddTwoBanks();
    ::Audio::RegisterVoiceFlush();
    ::Audio::State().voiceTablePending = true; // as the start-up steps leave it
    Add("StringTable", "Strings/T_enUS", StringTableText({{"VT_A0", "Hello", ""}}));
    Add("StringTable", "Strings/T_frFR", StringTableText({{"VT_A0", "Bonjour", ""}}));
    // Each language names its string tables and then its voice projects: A for enUS, B for frFR.
    Add("Story", "StringTable/Hallowrun",
        StoryText({{"kLANG_enUS", {"Strings/T_enUS"}, {"A"}}, {"kLANG_frFR", {"Strings/T_frFR"}, {"B"}}}));
    Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
    Run(kTableFrame, 1);
    EXPECT_EQ(::Audio::GetVoiceBanks().Count(), 0u) << "no voice language yet";

    Manager().SelectLanguage(Languages::kLANG_enUS);
    Run(kTableFrame, 1);
    ASSERT_EQ(::Audio::GetVoiceBanks().Count(), 1u);
    EXPECT_NE(::Audio::FindVoiceLine(LineCode::FromName("VT_A0")), nullptr);

    Manager().SelectLanguage(Languages::kLANG_frFR);
    // The flush runs inside SelectLanguage, before any frame; the refill waits for the next Run.
    EXPECT_EQ(::Audio::GetVoiceLineCount(), 0u) << "the flush empties the table";
    Run(kTableFrame, 1);
    // The French string table still has text for VT_A0, but the voice table follows the banks, and
    // B has no such wave.
    EXPECT_EQ(::Audio::FindVoiceLine(LineCode::FromName("VT_A0")), nullptr);
    ASSERT_NE(::Audio::FindVoiceLine(LineCode::FromName("VT_B0")), nullptr);
    EXPECT_EQ(::Audio::FindVoiceLine(LineCode::FromName("VT_B0"))->bank, 0u);
    // The flush hook is static and would outlive this test, so it is taken out again.
    LineCodeManager::SetVoiceFlush(nullptr);
}

// A 2.0 s line of the table lasts 2.1 s on the voice, though its cue says 1.0 s.
TEST_F(VoiceLanguageTest, AVoiceLineLastsTheTablesLengthPlusATenth)
{
    AddLines({{"VT_SHOUT", "Hey", "Villager", "Shout"}});
    Scope::s_files["V/V.fsb"] = AudioFixture::VoiceBankText("V", {2000});
    Scope::s_voiceLists["Audio/Soundbanks/V/V_Win"] = {WaveListText({"VT_SHOUT"}, {2.0f}), MarkerListText({0}, {})};
    ::Audio::BuildVoiceTable(Projects({"V"}));
    Entity* player = MakeSpeaker("Player");
    game.localPlayer = player;
    CoVoice* voice = AddVoice(player);
    ASSERT_TRUE(voice->SayLine(L("VT_SHOUT"), kSLP_ScriptDefault, 0, Name(), nullptr, nullptr, false, nullptr));
    // No frame has run since SayLine, so the whole 2.0 + 0.1 remains. The cache counts only the
    // table's length: 2.0 * 15360 = 30720.
    EXPECT_NEAR(voice->GetActiveVoiceLineRemainingTime(), 2.1f, 1e-5f);
    EXPECT_EQ(::Audio::GetVoiceBytesInUse(), 30720u);
}
} // namespace
