// The program in process with audio lines in the user's configuration: the audio manager starts
// the sound kit with the configured budgets and cues, the options' volume factors hold the sound
// categories every frame, and a disabled sound system leaves the kit unopened while the game plays. The
// installation's sound bank key opens a project locked with it; a malformed key is refused without being shown.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "audio/Audio.h"
#include "audio/AudioState.h"
#include "game/profile/ProfileSaves.h"
#include "platform/sound/SoundKit.h"
#include "platform/sound/SoundKitFormats.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
bool KitCalled(const char* prefix)
{
    for (const std::string& line : SoundKit::GetCallLog())
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(AudioSettingsTest, TheConfiguredAudioLinesAreThoseTheAudioManagerUses)
{
    InProcessGame game("");
    game.WriteUserConfig("soundMemoryMB = 20\nvoiceLRUMaxMB = 9\nvoiceLRUBufferMB = 3\nvirtualChannels = 100\n"
                         "adpcmCodecs = 4\ncompressedCodecs = 12\ndopplerScale = 0.5\nenableNear2DBlend = false\n"
                         "bleepCue = \"Demo/Bleep\"\nprocessingCue = \"Demo/Processing\"\n");
    SoundKit::ClearCallLog();
    ASSERT_TRUE(game.Start()) << game.GetLog();
    ASSERT_TRUE(Audio::IsUp()) << game.GetLog();

    const AudioSettings& used = Audio::GetSettings();
    const struct
    {
        const char* line;
        double used;
        double configured;
    } lines[] = {
        {"soundMemoryMB", double(used.soundMemoryMB), 20},
        {"voiceLRUMaxMB", double(used.voiceLRUMaxMB), 9},
        {"voiceLRUBufferMB", double(used.voiceLRUBufferMB), 3},
        {"virtualChannels", double(used.virtualChannels), 100},
        {"adpcmCodecs", double(used.adpcmCodecs), 4},
        {"compressedCodecs", double(used.compressedCodecs), 12},
        {"dopplerScale", used.dopplerScale, 0.5},
        {"enableNear2DBlend", double(used.enableNear2DBlend), 0},
        {"voice budget", double(Audio::State().voiceBudget), 9.0 * (1 << 20)},
        {"voice trim level", double(Audio::State().voiceTrim), 6.0 * (1 << 20)},
    };
    for (const auto& line : lines)
        EXPECT_EQ(line.used, line.configured) << line.line;
    EXPECT_EQ(used.bleepCue, Name::Intern("Demo/Bleep"));
    EXPECT_EQ(used.processingCue, Name::Intern("Demo/Processing"));
    EXPECT_TRUE(KitCalled("EventSystem::init 100 ")) << "the kit's channels are the configured count";

    // A category changed behind the options' back takes the options' factor again in the next frame.
    ProfileSaves* saves = ProfileSaves::GetActive();
    ASSERT_NE(saves, nullptr);
    saves->GetOptions().FXVolume = 0.75f;
    saves->GetOptions().MusicVolume = 0.5f;
    const Name fx = Name::Intern("FX");
    const Name music = Name::Intern("music");
    ASSERT_NE(Audio::FindCategory(fx), nullptr);
    ASSERT_NE(Audio::FindCategory(music), nullptr);
    Audio::SetCategoryVolume(fx, 0.1f);
    Audio::SetCategoryVolume(music, 0.9f);
    game.Frame(LWApp::GetStepPeriod());
    EXPECT_FLOAT_EQ(Audio::FindCategory(fx)->volume, 0.75f);
    EXPECT_FLOAT_EQ(Audio::FindCategory(music)->volume, 0.5f);
}

TEST(AudioSettingsTest, WithTheSoundSystemDisabledNoKitIsOpenedAndTheGamePlaysOn)
{
    InProcessGame game("");
    game.WriteUserConfig("disableSoundSystem = true\n");
    SoundKit::ClearCallLog();
    ASSERT_TRUE(game.Start()) << game.GetLog();
    EXPECT_FALSE(Audio::IsUp());
    EXPECT_NE(game.GetLog().find("audio manager configured, sound system off"), std::string::npos) << game.GetLog();

    const float period = LWApp::GetStepPeriod();
    ASSERT_NE(game.WaitForLocalPlayer(period, 300), nullptr) << game.GetLog();
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    ASSERT_NE(world, nullptr);
    const double start = world->GetTime();
    for (int frame = 0; frame < 600 && world->GetTime() < start + 2.0; ++frame)
        game.Frame(period);
    EXPECT_GE(world->GetTime(), start + 2.0) << "the world goes on without sound";
    for (const char* call : {"Memory_Initialize", "EventSystem_Create", "EventSystem::init", "System::setOutput"})
        EXPECT_FALSE(KitCalled(call)) << call;
}

// The demo's project locked with the key "A1B2C3D4E5" in the data copy; the installation's configuration names a
// key. The right one opens the project; a malformed one is refused, the log never shows it, and the locked project
// stays shut.
TEST(AudioSettingsTest, TheInstallationsSoundBankKeyOpensTheProjectsAndAMalformedOneIsRefusedUnseen)
{
    const struct
    {
        const char* key;
        bool opens;
    } cases[] = {
        {"A1B2C3D4E5", true},
        {"A1B2C3D4E", false},   // nine characters
        {"A1B2C3D4E5F", false}, // eleven
        {"A1B2-C3D4E", false},  // not a letter or digit
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        InProcessGame game("", std::string("soundBankKey = \"") + c.key + "\"\n");
        const std::string project = game.DataFolder() + "/Win/Audio/Demo/Demo.fev";
        std::stringstream text;
        text << std::ifstream(project).rdbuf();
        std::string locked = text.str();
        const size_t line = locked.find("\nproject Demo\n");
        ASSERT_NE(line, std::string::npos);
        locked.replace(line, 14, "\nproject Demo keyhash " + SoundKit::HashKey("A1B2C3D4E5") + "\n");
        std::ofstream(project) << locked;

        ASSERT_TRUE(game.Start()) << game.GetLog();
        ASSERT_TRUE(Audio::IsUp()) << game.GetLog();
        const std::string log = game.GetLog();
        EXPECT_EQ(Audio::GetSettings().soundBankKey.CStr() == std::string(c.key), c.opens);
        EXPECT_EQ(log.find("the sound bank key is refused") != std::string::npos, !c.opens) << log;
        EXPECT_EQ(log.find("\"Demo\" did not load") == std::string::npos, c.opens) << log;
        EXPECT_EQ(log.find(c.key), std::string::npos) << "the key was logged\n" << log;
    }
}
} // namespace
