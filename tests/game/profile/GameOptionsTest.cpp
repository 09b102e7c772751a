/*
 * Checks the options record first by itself and then through the ProfileSaves object that holds
 * it. The first tests fill records with defaults, pass them through text or a byte stream and
 * compare the outcome field by field. The later ones put a recording target or a storage with a
 * settable device state under ProfileSaves, so that applies, loads and dialog answers show up as
 * an ordered list of calls. An apply pushes only what differs from the last one, so a test that
 * measures one change first applies once and clears the list. Writes are queued, so files are
 * looked at only after Drain.
 */
#include "game/profile/GameOptions.h"

#include "core/Log.h"
#include "core/Stream.h"
#include "game/profile/GameOptionsTarget.h"
#include "game/profile/ModalDialog.h"
#include "game/profile/ProfileSaves.h"
#include "tests/game/profile/UserFolderFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The argument is the configured language, not necessarily the one the record ends up with:
// SetDefaults replaces a number that is no language with enUS.
GameOptions Defaults(s32 language = Languages::kLANG_enUS)
{
    GameOptions options;
    GameOptions::SetDefaults(options, language);
    return options;
}

// Every saved field but the control sets, as text, so two records compare in one line.
std::string Fields(const GameOptions& o)
{
    // std::to_string prints a float with six decimals, so smaller differences go unseen here.
    // ScreenSpaceReflections is left out because the text form does not carry it; printing it
    // would make the round trip below differ.
    return std::to_string(o.Brightness) + " " + std::to_string(o.VoiceVolume) + " " + std::to_string(o.MusicVolume) +
           " " + std::to_string(o.FXVolume) + " " + std::to_string(o.CameraRotationSensitivity) + " " +
           std::to_string(o.CameraMoveSensitivity) + " " + std::to_string(o.NewGameScreen) + std::to_string(o.Gore) +
           std::to_string(o.Bloom) + std::to_string(o.SSAO) + std::to_string(o.DoF) + std::to_string(o.Shadows) +
           " aa" + std::to_string(o.m_eAAQuality) + " " + std::to_string(o.InvertCameraX) +
           std::to_string(o.InvertCameraY) + std::to_string(o.Profanity) + std::to_string(o.Subtitles) +
           std::to_string(o.GameHints) + " el" + std::to_string(o.MaxEffectLevel) + " " + o.Difficulty.Text() +
           " lang" + std::to_string(o.SelectedLanguage) + " " + std::to_string(o.ForceEnglishVoice);
}

TEST(GameOptionsTest, DefaultLanguageAndSubtitlesFollowTheConfiguredLanguage)
{
    struct Case
    {
        s32 configured;
        s32 language;
        bool subtitles;
    };
    // 6 and -1 lie just outside the languages on either side and fall back to enUS. Subtitles
    // follow the language finally chosen: on for itIT, off for enUS and deDE.
    const Case cases[] = {
        {Languages::kLANG_enUS, Languages::kLANG_enUS, false}, {Languages::kLANG_itIT, Languages::kLANG_itIT, true},
        {Languages::kLANG_deDE, Languages::kLANG_deDE, false}, {6, Languages::kLANG_enUS, false},
        {-1, Languages::kLANG_enUS, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.configured);
        const GameOptions options = Defaults(c.configured);
        EXPECT_EQ(options.SelectedLanguage, c.language);
        EXPECT_EQ(options.Subtitles, c.subtitles);
        EXPECT_STREQ(options.Difficulty.Text(), "Normal");
        EXPECT_EQ(options.m_eAAQuality, kAA_FXAA);
        EXPECT_FLOAT_EQ(options.CameraRotationSensitivity, 8.5f);
    }
    GameOptions::RegisterTypes();
    // The 24 are the 22 fields that Fields prints plus the two control sets. A new saved field
    // changes this number and belongs in Fields too, or the round trips would not notice its loss.
    EXPECT_EQ(GameOptions::GetAttributes().Count(), 24u);
}

// Every saved field survives its text form, enumerations by name and a control set as its block; the reflections
// switch has no attribute and comes back at its default.
// Made without the control-set resources, both sets stay reset and the rest takes the defaults.
TEST(GameOptionsTest, AMadeRecordTakesTheDefaultsAndKeepsResetControlSets)
{
    // Defaults() runs SetDefaults over a record that is already constructed, so equal text means
    // that construction alone gives the same values as a reset to enUS.
    const GameOptions made;
    EXPECT_EQ(Fields(made), Fields(Defaults()));
    EXPECT_EQ(made.Difficulty, Name::Intern("Normal"));
    for (const ControllerConfig* set : {&made.CustomKeyboardControls, &made.CustomGamepadControls})
    {
        // Version -1 marks a control set that was never loaded. ApplyOptions relies on it to leave
        // the bindings alone, as the tests on ProfileSaves show.
        EXPECT_EQ(set->Version, -1);
        EXPECT_TRUE(ControllerConfig::Equals(*set, ControllerConfig()));
    }
}

TEST(GameOptionsTest, TextFormKeepsEverySavedField)
{
    GameOptions options = Defaults();
    options.Brightness = -0.25f;
    options.MusicVolume = 0.5f;
    options.FXVolume = 0.0f;
    options.CameraMoveSensitivity = 2.5f;
    options.Gore = false;
    options.DoF = false;
    // Turned off so that the check after reading can tell the default, true, from a value that
    // travelled with the text.
    options.ScreenSpaceReflections = false;
    options.m_eAAQuality = kAA_SSAA4x;
    options.InvertCameraY = true;
    options.Profanity = false;
    options.MaxEffectLevel = kEL_Low;
    options.Difficulty = Name::Intern("Hard");
    options.SelectedLanguage = Languages::kLANG_jaJP;
    options.ForceEnglishVoice = true;
    // The version, one button and one stick direction get different numbers, so an entry that is
    // lost or lands in the wrong place of the nested block fails the Equals checks below.
    options.CustomKeyboardControls.Version = 3;
    options.CustomKeyboardControls.ButtonInputs[4] = PhysicalInputIds(17);
    options.CustomGamepadControls.StickInputs[1].Left = PhysicalInputIds(9);

    const String text = options.ToText();
    // The names are looked for in the text itself, because a round trip that stored bare numbers
    // would pass the comparison below just as well.
    EXPECT_NE(std::strstr(text.CStr(), "kAA_SSAA4x"), nullptr) << text.CStr();
    EXPECT_NE(std::strstr(text.CStr(), "kLANG_jaJP"), nullptr);

    // The record read into starts at the defaults, so a field missing from the text keeps its
    // default and shows as a difference from the value set above.
    GameOptions read = Defaults();
    ASSERT_TRUE(read.FromText(text, "prefs.sav"));
    EXPECT_EQ(Fields(read), Fields(options));
    EXPECT_TRUE(read.ScreenSpaceReflections);
    EXPECT_TRUE(ControllerConfig::Equals(read.CustomKeyboardControls, options.CustomKeyboardControls));
    EXPECT_TRUE(ControllerConfig::Equals(read.CustomGamepadControls, options.CustomGamepadControls));
}

TEST(GameOptionsTest, TextThatIsNoOptionsRecordIsRefused)
{
    // A type name without a block, a block without a type name and a block under another type name
    // are each refused; the name and the block are both needed.
    for (const char* text : {"", "garbage", "Options{}", "GameOptions", "{Brightness=1}"})
    {
        SCOPED_TRACE(text);
        GameOptions options = Defaults();
        EXPECT_FALSE(options.FromText(String(text), "prefs.sav"));
    }
}

// Two outcomes are kept apart. Text that gives no finite float reads as 0, whatever the default
// is, while a finite number out of range moves to the nearest bound: 1e39 does not fit a float and
// gives 0, but 1e38 fits and gives a volume of 1. Both are logged and neither makes FromText fail.
// 1e-50 is too small for a float and becomes 0 without a log line.
TEST(GameOptionsTest, NumbersOutsideTheirRangeAreBroughtIntoItAndEveryAcceptedTextReadsBackTheSame)
{
    struct Case
    {
        const char* body;
        // A pointer to member, so that one loop can check a different field for each case.
        float GameOptions::*field;
        float expected;
        const char* logged; // what a log line says, or null for no line
    };
    // Fifty eights are about 8.9e49, beyond the largest float of about 3.4e38, and are written
    // without an exponent.
    const std::string fiftyDigits(50, '8');
    // The case table keeps only the pointer from c_str(), so this string must live until the loop
    // is done.
    const std::string hugeVolume = "FXVolume = " + fiftyDigits + ";";
    // A number beyond the float range is refused as a bad number is: it reads as 0.
    const Case cases[] = {
        {hugeVolume.c_str(), &GameOptions::FXVolume, 0.0f, "Invalid float value"},
        {"FXVolume = 0.5;", &GameOptions::FXVolume, 0.5f, nullptr},
        {"MusicVolume = -3;", &GameOptions::MusicVolume, 0.0f, "MusicVolume -3 is outside 0 to 1; 0 is used"},
        {"VoiceVolume = 1e39;", &GameOptions::VoiceVolume, 0.0f, "Invalid float value"},
        {"VoiceVolume = 1e38;", &GameOptions::VoiceVolume, 1.0f, "VoiceVolume"},
        {"Brightness = -1e30;", &GameOptions::Brightness, -1.0f, "Brightness"},
        {"Brightness = 1e-50;", &GameOptions::Brightness, 0.0f, nullptr},
        {"CameraMoveSensitivity = inf;", &GameOptions::CameraMoveSensitivity, 0.0f, "Invalid float value"},
        {"CameraRotationSensitivity = nan;", &GameOptions::CameraRotationSensitivity, 0.0f, "Invalid float value"},
        {"CameraRotationSensitivity = 1000;", &GameOptions::CameraRotationSensitivity, 100.0f,
         "CameraRotationSensitivity 1000 is outside 0 to 100; 100 is used"},
    };
    struct Lines
    {
        std::string text;
        // The log takes a plain function and a context pointer, so the sink is static and finds
        // its object through the context. Lines are joined without a separator, which is enough
        // for a substring search and for the test that nothing was logged.
        static void Sink(void* context, u32, s32, const char* line) { static_cast<Lines*>(context)->text += line; }
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        Lines lines;
        // The sink is registered around FromText only, so lines logged by other calls cannot reach
        // the check that nothing was logged.
        Log::Get().AddSink(&Lines::Sink, &lines);
        GameOptions options = Defaults();
        const bool read = options.FromText(String(("GameOptions\n{\n    " + std::string(c.body) + "\n}\n").c_str()),
                                           "prefs.sav");
        // Must come before the end of the loop body: lines is destroyed there, and the log would
        // keep a pointer to it.
        Log::Get().RemoveSink(&lines, &Lines::Sink);
        EXPECT_TRUE(read);
        EXPECT_FLOAT_EQ(options.*c.field, c.expected);
        if (c.logged != nullptr)
            EXPECT_NE(lines.text.find(c.logged), std::string::npos) << lines.text;
        else
            EXPECT_EQ(lines.text, "");

        // A value brought into range must be stable: the second reading finds it inside the range,
        // and writing it again gives the same text byte for byte.
        const String written = options.ToText();
        GameOptions again = Defaults();
        ASSERT_TRUE(again.FromText(written, "prefs.sav"));
        EXPECT_EQ(Fields(again), Fields(options));
        EXPECT_STREQ(again.ToText().CStr(), written.CStr());
    }
}

TEST(GameOptionsTest, CameraPartTravelsAsTwoFloatsAndTwoBytes)
{
    GameOptions options = Defaults();
    options.CameraRotationSensitivity = 1.5f;
    options.CameraMoveSensitivity = -2.0f;
    options.InvertCameraX = true;
    Array<u8> bytes;
    ArrayWriter writer(bytes);
    options.SerializeCamera(writer);
    // 1.5f is 0x3FC00000 and -2.0f is 0xC0000000, both low byte first, then one byte for each
    // inversion flag: 4 + 4 + 1 + 1 = 10 bytes. The negative sensitivity passes unchanged.
    const u8 expected[] = {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x01, 0x00};
    ASSERT_EQ(writer.GetWritten(), sizeof(expected));
    EXPECT_EQ(std::memcmp(bytes.Data(), expected, sizeof(expected)), 0);

    GameOptions received = Defaults();
    // The same SerializeCamera call writes or reads depending on the stream it is given, so the
    // order of the fields cannot differ between the two directions.
    MemReader reader(bytes.Data(), writer.GetWritten(), 0);
    received.SerializeCamera(reader);
    EXPECT_FLOAT_EQ(received.CameraRotationSensitivity, 1.5f);
    EXPECT_FLOAT_EQ(received.CameraMoveSensitivity, -2.0f);
    EXPECT_TRUE(received.InvertCameraX);
    EXPECT_FALSE(received.InvertCameraY);
}

// Records each engine call as a line.
struct RecordingTarget final : GameOptionsTarget
{
    void SetCategoryVolume(const Name& category, float volume) override
    {
        calls.push_back(std::string("volume ") + category.Text() + " " + std::to_string(volume));
    }
    // Only the rebind flag is recorded, not the contents of the set, so the expected lists tell
    // which sets were installed but not what was in them.
    void SetKeyboardControls(const ControllerConfig&, bool rebind) override
    {
        calls.push_back("keyboard " + std::to_string(rebind));
    }
    void SetGamepadControls(const ControllerConfig&, bool rebind) override
    {
        calls.push_back("gamepad " + std::to_string(rebind));
    }
    // With no gamepad active, the keyboard set is expected with rebind 1 and the gamepad set with
    // rebind 0.
    bool IsGamepadActive() override { return false; }
    bool SetTextLanguage(s32 language) override
    {
        calls.push_back("text " + std::to_string(language));
        return true;
    }
    bool SetVoiceLanguage(s32 language) override
    {
        calls.push_back("voice " + std::to_string(language));
        return true;
    }
    void SelectLanguagePacks(s32 language) override { calls.push_back("packs " + std::to_string(language)); }
    void SetBrightness(float brightness) override { calls.push_back("brightness " + std::to_string(brightness)); }
    void SetRenderSwitch(RenderSwitch which, bool on) override
    {
        // The switch is recorded by its enumerator's number. The table of changes below expects 0
        // for bloom, 1 for ambient occlusion, 2 for reflections, 3 for depth of field and 4 for
        // shadows.
        calls.push_back("switch " + std::to_string(which) + " " + std::to_string(on));
    }
    void SetAntiAliasing(s32 quality) override { calls.push_back("aa " + std::to_string(quality)); }
    void SetProfanityFilter(bool on) override { calls.push_back("profanity filter " + std::to_string(on)); }
    bool IsGameRunning() override { return gameRunning; }
    void SendCameraOptions() override { calls.push_back("camera options"); }

    std::vector<std::string> calls;
    // Off by default, because an apply during a game adds a "camera options" line to the list.
    bool gameRunning = false;
};

using Calls = std::vector<std::string>;

// Joins a user folder on disk with a recording target. The target is a member and the saves are
// deleted in TearDown, so the pointer handed to SetOptionsTarget stays valid as long as the saves
// use it.
class ProfileOptionsTest : public UserFolderTest
{
protected:
    void SetUp() override
    {
        UserFolderTest::SetUp();
        m_saves = new ProfileSaves();
        // Set before the first apply, so that every call of the tests on m_saves goes to the
        // recorder.
        m_saves->SetOptionsTarget(&m_target);
        Known(m_saves->GetOptions());
    }
    // Control sets as if their resources had been loaded.
    static void Known(GameOptions& options)
    {
        // With the version still at -1 an apply would skip both sets, and the keyboard and gamepad
        // lines would be missing from the expected lists.
        options.CustomKeyboardControls.Version = 1;
        options.CustomGamepadControls.Version = 1;
    }
    void TearDown() override
    {
        delete m_saves;
        UserFolderTest::TearDown();
    }

    ProfileSaves* m_saves = nullptr;
    RecordingTarget m_target;
};

TEST_F(ProfileOptionsTest, OnlyChangesAreAppliedAndControlsAreInstalledOnce)
{
    // The empty list shows two things: control sets at version -1 are skipped, and the default
    // volumes and switches count as already applied.
    ProfileSaves unloaded;
    unloaded.SetOptionsTarget(&m_target);
    unloaded.ApplyOptions(false);
    EXPECT_TRUE(m_target.calls.empty()) << "a control set never loaded unbinds nothing";

    m_saves->ApplyOptions(false);
    EXPECT_EQ(m_target.calls, (Calls{"keyboard 1", "gamepad 0"}));

    m_target.calls.clear();
    m_saves->GetOptions().MusicVolume = 0.5f;
    m_saves->ApplyOptions(false);
    EXPECT_EQ(m_target.calls, (Calls{"volume music 0.500000"}));

    m_target.calls.clear();
    m_saves->ApplyOptions(false);
    EXPECT_TRUE(m_target.calls.empty());

    m_saves->GetOptions().FXVolume = 0.25f;
    // A new version number alone is enough to install the gamepad set again, while the unchanged
    // keyboard set is left alone. The list also fixes the order: volumes come before controls.
    m_saves->GetOptions().CustomGamepadControls.Version = 7;
    m_saves->ApplyOptions(false);
    EXPECT_EQ(m_target.calls, (Calls{"volume FX 0.250000", "volume UI 0.250000", "volume Voice 0.250000",
                                     "volume Ambience 0.250000", "gamepad 0"}));
}

// Each change reaches only its own engine setting, once; unchanged options push nothing.
TEST_F(ProfileOptionsTest, EachChangedOptionReachesItsOwnSetting)
{
    struct Change
    {
        const char* label;
        // A plain function pointer is enough because the lambdas capture nothing. Changes stay in
        // the record from one case to the next, and each case still sees only its own difference,
        // since the previous one was already applied.
        void (*change)(GameOptions&);
        Calls expected;
    };
    const Change changes[] = {
        {"brightness", [](GameOptions& o) { o.Brightness = 0.25f; }, {"brightness 0.250000"}},
        {"bloom", [](GameOptions& o) { o.Bloom = false; }, {"switch 0 0"}},
        {"ambient occlusion", [](GameOptions& o) { o.SSAO = false; }, {"switch 1 0"}},
        {"reflections", [](GameOptions& o) { o.ScreenSpaceReflections = false; }, {"switch 2 0"}},
        {"depth of field", [](GameOptions& o) { o.DoF = false; }, {"switch 3 0"}},
        {"shadows", [](GameOptions& o) { o.Shadows = false; }, {"switch 4 0"}},
        {"anti-aliasing", [](GameOptions& o) { o.m_eAAQuality = kAA_SSAA2x; }, {"aa 2"}},
        {"profanity", [](GameOptions& o) { o.Profanity = false; }, {"profanity filter 1"}},
        {"music", [](GameOptions& o) { o.MusicVolume = 0.5f; }, {"volume music 0.500000"}},
        {"effects",
         [](GameOptions& o) { o.FXVolume = 0.5f; },
         {"volume FX 0.500000", "volume UI 0.500000", "volume Voice 0.500000", "volume Ambience 0.500000"}},
        {"kept but not pushed",
         [](GameOptions& o)
         {
             // These three are stored in the record, but an apply pushes none of them. The Voice
             // category follows FXVolume, as the case above shows.
             o.VoiceVolume = 0.1f;
             o.Gore = false;
             o.Subtitles = true;
         },
         {}},
    };
    m_saves->ApplyOptions(false); // the control sets' first installation
    for (const Change& c : changes)
    {
        SCOPED_TRACE(c.label);
        m_target.calls.clear();
        c.change(m_saves->GetOptions());
        m_saves->ApplyOptions(false);
        EXPECT_EQ(m_target.calls, c.expected);
        m_target.calls.clear();
        // A second apply without a change must stay silent, which proves that the first one
        // recorded the new value as applied.
        m_saves->ApplyOptions(false);
        EXPECT_TRUE(m_target.calls.empty());
    }
}

// During a game the other players hear of the options (the camera part) after every apply.
TEST_F(ProfileOptionsTest, AnApplyDuringAGameSendsTheCameraOptions)
{
    // Applied before the game runs, so that the first installation of the control sets stays out
    // of the list.
    m_saves->ApplyOptions(false);
    m_target.calls.clear();
    m_target.gameRunning = true;
    m_saves->GetOptions().InvertCameraY = true;
    m_saves->ApplyOptions(false);
    EXPECT_EQ(m_target.calls, Calls{"camera options"});
}

// A language change mounts the language's packs first, as the start-up does, and then reads its
// lines; a language outside the six selects no packs, and a forced English voice keeps the text.
TEST_F(ProfileOptionsTest, ALanguageChangeMountsItsPacksBeforeItReadsTheLines)
{
    // The numbers 0 to 5 select packs. 9 and -1 select none but are still passed on for voice and
    // text. A forced English voice replaces only the voice language with 0; packs and text keep
    // the chosen one.
    const struct
    {
        s32 language;
        bool englishVoice;
        Calls calls;
    } cases[] = {
        {Languages::kLANG_enUS, false, {"packs 0", "voice 0", "text 0"}},
        {Languages::kLANG_deDE, false, {"packs 3", "voice 3", "text 3"}},
        {5, false, {"packs 5", "voice 5", "text 5"}},
        {Languages::kLANG_deDE, true, {"packs 3", "voice 0", "text 3"}},
        {9, false, {"voice 9", "text 9"}},
        {-1, false, {"voice -1", "text -1"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.language << (c.englishVoice ? " with English voice" : ""));
        m_target.calls.clear();
        m_saves->GetOptions().SelectedLanguage = Languages::Language(c.language);
        m_saves->GetOptions().ForceEnglishVoice = c.englishVoice;
        m_saves->ApplyLanguage();
        EXPECT_EQ(m_target.calls, c.calls);
    }
}

// A new user gets the defaults written; a later start reads the player's choice back.
TEST_F(ProfileOptionsTest, MissingPrefsAreWrittenAndChosenOptionsComeBack)
{
    // False means that no file was read, yet preferences exist afterwards, because the load queues
    // the defaults for writing.
    EXPECT_FALSE(m_saves->LoadOptions());
    EXPECT_TRUE(m_saves->HasPreferences());
    m_saves->Drain();
    ASSERT_TRUE(std::filesystem::exists(PathOf("prefs.sav")));

    // The load put the defaults in place, so the control sets are marked as loaded once more. The
    // saved file then carries version 1, and the later start installs both sets.
    Known(m_saves->GetOptions());
    m_saves->GetOptions().MusicVolume = 0.125f;
    m_saves->GetOptions().Difficulty = Name::Intern("Easy");
    EXPECT_TRUE(m_saves->SaveOptions());
    m_saves->Drain();

    // A second object stands for the next start of the game: it shares nothing with m_saves but
    // the file and the recorder.
    ProfileSaves next;
    next.SetOptionsTarget(&m_target);
    m_target.calls.clear();
    EXPECT_TRUE(next.LoadOptions());
    EXPECT_FLOAT_EQ(next.GetOptions().MusicVolume, 0.125f);
    EXPECT_STREQ(next.GetOptions().Difficulty.Text(), "Easy");
    // The load applies what it read, and only the differences from the defaults come out: the
    // changed volume and the two control sets.
    EXPECT_EQ(m_target.calls, (Calls{"volume music 0.125000", "keyboard 1", "gamepad 0"}));
}

// A damaged file of either kind (a bad header, a body that is no options record) fails soft: the defaults
// replace it, the file is written again and the game goes on.
TEST_F(ProfileOptionsTest, CorruptPrefsFallBackToTheDefaults)
{
    struct Case
    {
        const char* label;
        std::vector<unsigned char> bytes;
    };
    const std::string body = "GameOptions{MusicVolume=";
    // The header announces the true length of the body, 24 bytes, so the load gets past it and
    // fails at the text, which breaks off after the equals sign. The cast to one byte holds while
    // the body is shorter than 256.
    std::vector<unsigned char> badBody = {'F', 'P', 'W', 'L', 0, 0, 0, 0, u8(body.size()), 0, 0, 0};
    badBody.insert(badBody.end(), body.begin(), body.end());
    const Case cases[] = {{"header", {'X', 'X', 'X', 'X', 1, 2, 3}}, {"body", badBody}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        WriteBytes("prefs.sav", c.bytes);
        ProfileSaves saves;
        saves.SetOptionsTarget(&m_target);
        // Different from the default of 1, so the check below shows that a failed load also resets
        // the values in memory.
        saves.GetOptions().MusicVolume = 0.75f;
        EXPECT_FALSE(saves.LoadOptions());
        EXPECT_FLOAT_EQ(saves.GetOptions().MusicVolume, 1.0f);
        saves.Drain();
        ProfileSaves again;
        again.SetOptionsTarget(&m_target);
        // Reading succeeds this time only because the failed load wrote a good file over the
        // damaged one.
        EXPECT_TRUE(again.LoadOptions());
    }
}
} // namespace

namespace
{
// A storage without a device until told, and as busy as told; files kept in memory.
struct DeviceStorage final : SaveGameIFace
{
    bool Write(const SaveWriteRequest& request) override
    {
        files.push_back(request.name.CStr());
        return true;
    }
    bool Read(const char*, u32, u32, String&) override { return false; }
    bool Delete(const char*) override { return true; }
    void DeleteAll() override {}
    bool CanSave() override { return false; }
    // Only the auto save can exist here. Preferences always count as missing, so a check that
    // finds a device treats the player as a new user.
    bool Exists(const char* name) override { return autoSave && std::strcmp(name, "auto.sav") == 0; }
    bool IsDeviceQueryBusy() override { return busy; }
    bool IsDeviceSelected() override { return selected; }
    const SaveStorageInfo& GetStorageInfo(bool*, bool*) override { return info; }

    bool selected = false;
    bool busy = false;
    bool autoSave = true;
    std::vector<std::string> files;
    SaveStorageInfo info;
};

class ProfileDeviceTest : public testing::Test
{
protected:
    // The open dialogs are static state shared by all tests; one left over from another test would
    // upset the counts.
    void SetUp() override { ModalDialogs::Clear(true); }
    void TearDown() override { ModalDialogs::Clear(true); }
};

// Looking again (button 2) checks on a later frame, after the storage stops being busy; going on
// without a device forgets the auto save and the preferences.
TEST_F(ProfileDeviceTest, TheNoDeviceDialogLooksAgainOrGoesOnWithoutSaves)
{
    // The saves take the storage over, so the test never deletes it and keeps the pointer only to
    // change the device state.
    DeviceStorage* storage = new DeviceStorage();
    ProfileSaves saves(storage);
    saves.SelectSaveDevice();
    ASSERT_EQ(ModalDialogs::GetCount(), 1u);
    EXPECT_EQ(ModalDialogs::GetNewest().buttonSet, 1);
    // The storage would report an auto save, but without a selected device it does not count.
    EXPECT_FALSE(saves.HasSave(true));

    ModalDialogs::Close(2);
    // Set after the answer and before the update: closing the dialog only marks the check as
    // pending, and an update that finds the storage busy leaves it pending without a new dialog.
    storage->busy = true;
    saves.Update(0.016f);
    EXPECT_TRUE(saves.IsDeviceCheckPending());
    EXPECT_EQ(ModalDialogs::GetCount(), 0u);
    storage->busy = false;
    saves.Update(0.016f);
    ASSERT_EQ(ModalDialogs::GetCount(), 1u);
    EXPECT_EQ(ModalDialogs::GetNewest().buttonSet, 3);

    storage->selected = true;
    ModalDialogs::Close(1);
    // HasSave(false) gives the remembered answer, which going on without a device has cleared.
    // HasSave(true) below looks at the storage again and finds the auto save, now that a device is
    // selected.
    EXPECT_FALSE(saves.HasSave(false));
    EXPECT_FALSE(saves.HasPreferences());
    EXPECT_TRUE(saves.HasSave(true));
}

TEST_F(ProfileDeviceTest, AFoundDeviceRefreshesTheSaveState)
{
    DeviceStorage* storage = new DeviceStorage();
    ProfileSaves saves(storage);
    saves.SelectSaveDevice();
    // Selected before the dialog is closed, so the check in the next update finds the device and
    // opens no second dialog.
    storage->selected = true;
    ModalDialogs::Close(2);
    saves.Update(0.016f);
    EXPECT_EQ(ModalDialogs::GetCount(), 0u);
    EXPECT_TRUE(saves.IsSaveDeviceReady());
    EXPECT_TRUE(saves.HasSave(false));
    saves.Drain();
    EXPECT_EQ(storage->files, std::vector<std::string>{"prefs.sav"}) << "the defaults of a new user are written";
}

TEST_F(ProfileDeviceTest, AnAnswerAfterTheSavesWentDoesNothing)
{
    {
        ProfileSaves saves(new DeviceStorage());
        saves.SelectSaveDevice();
    }
    // The saves are gone when the scope above ends, but their dialog is still open. Closing it
    // runs the answer, which must notice this and not touch the destroyed object.
    ModalDialogs::Close(1);
    EXPECT_EQ(ModalDialogs::GetCount(), 0u);
}
} // namespace
