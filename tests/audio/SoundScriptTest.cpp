/*
 * Runs the sound and music script functions as Lua chunks and checks what they return and what
 * they do to the audio and the kit. The fixture makes a world with two entities, one with a
 * transform and one without, and points the script entity hooks at a static name map so that
 * chunks can name them. Each test calls Start, runs chunks through m_scripts.Run and, where the
 * effect takes time, runs audio frames before it looks. A result is the count of returned values,
 * a colon and the values: 1:false is one value, 0: is none.
 */
#include "app/script/LuaArgs.h"
#include "audio/AudioState.h"
#include "audio/SoundScriptFunctions.h"
#include "core/EntityHandleTable.h"
#include "platform/sound/SoundKit.h"
#include "reflection/WorldType.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/audio/AudioFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
constexpr float kScriptSubTick = 0.035f; // a little over the audio sub-tick, so every frame runs one

// Keeps the calls to the muteEmitter hook in the order they came, each as the entity and the flag
// it was given.
struct HookCalls
{
    std::vector<std::pair<Entity*, bool>> emitters;
};

class SoundScriptTest : public AudioFixture::Scope
{
public:
    // These are static because the hook functions capture nothing and so cannot reach members of
    // the fixture. SetUp fills them afresh for each test.
    static inline std::map<std::string, Entity*> s_named;
    static inline HookCalls s_calls;

    void SetUp() override
    {
        // The handle table must outlast the entities and the world: it is made before them here
        // and destroyed after them in TearDown.
        EntityHandleTable::Create();
        CoTransform::StaticType();
        m_world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
        m_world->Initialize();
        m_walker = Entity::Create(Name::Intern("Walker"), m_world, nullptr);
        auto* placed = new CoTransform();
        m_walker->AddComponent(placed);
        // The 3D sound test reads this position back from the live event, as x 3 and z 4.
        placed->SetWorldPosition(vec3{3.0f, 0.0f, 4.0f});
        // This entity gets no transform, so it gives PlaySound3D an entity without a position.
        m_bare = Entity::Create(Name::Intern("Bare"), m_world, nullptr);
        s_named = {{"Walker", m_walker}, {"Bare", m_bare}};

        // The entity hooks are shared by everything in the process, so the old ones are kept and
        // TearDown puts them back.
        m_savedHooks = Lua::GetEntityHooks();
        Lua::SetEntityHooks(AudioFixture::NamedEntityHooks(
            [](const Name& name) -> RTTIObject*
            {
                // Building a std::string from a null pointer is undefined, so a null text is
                // replaced before the lookup.
                auto it = s_named.find(name.Text() ? name.Text() : "");
                return it == s_named.end() ? nullptr : it->second;
            }));

        s_calls = HookCalls();
        SoundScriptHooks scriptHooks;
        scriptHooks.muteEmitter = [](Entity* entity, bool muted) { s_calls.emitters.emplace_back(entity, muted); };
        SetSoundScriptHooks(scriptHooks);
    }
    void TearDown() override
    {
        // The audio goes down first, while the entities, the world and the hooks are still in
        // place.
        Scope::TearDown();
        SetSoundScriptHooks(SoundScriptHooks());
        Lua::SetEntityHooks(m_savedHooks);
        s_named.clear();
        m_walker->Destroy();
        m_bare->Destroy();
        delete m_world;
        // Runs after the entities and the world are gone, so that the component destroys they left
        // pending are finished before the handle table goes.
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    // With enabled false the audio is expected to stay down, and the assert checks that as
    // strictly as it checks a normal start.
    void Start(bool enabled = true)
    {
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        settings.enabled = enabled ? 1 : 0;
        StartAudio(settings, {&AudioFixture::Standard()});
        ASSERT_EQ(Audio::IsUp(), enabled);
    }
    // Gives an empty list when no kit is live, so tests need no check of their own.
    static std::vector<SoundKit::LiveEvent> Live()
    {
        SoundKit::EventSystem* kit = SoundKit::EventSystem::GetLive();
        return kit ? kit->GetLiveEvents() : std::vector<SoundKit::LiveEvent>();
    }

    AudioFixture::SoundScripts m_scripts;
    SimWorld* m_world = nullptr;
    Entity* m_walker = nullptr;
    Entity* m_bare = nullptr;
    Lua::EntityHooks m_savedHooks;
};

struct ChunkCase
{
    const char* chunk;
    const char* result;
};

TEST_F(SoundScriptTest, WithSoundDisabledEveryFunctionAnswersItsEmptyValueAndLeavesTheKitAlone)
{
    Start(false);
    const ChunkCase cases[] = {
        {"sound.IsMuted()", "1:false"},
        {"sound.Mute(true)", "0:"},
        {"sound.IsCategoryMuted('music')", "1:false"},
        {"sound.MuteCategory('music', true)", "0:"},
        {"sound.LoadGroup('Birds')", "0:"},
        {"sound.UnloadGroup('Birds')", "0:"},
        {"sound.UnloadPendingUnloads()", "0:"},
        {"sound.PlaySound('Chirp', 0.5)", "0:"},
        {"sound.PlaySound3D('Chirp', 'Walker')", "0:"},
        {"sound.StopAllSounds()", "0:"},
        {"sound.GetNumStreams()", "1:0"},
        {"sound.GetTotalMemory()", "1:0"},
        {"sound.StartRecording()", "0:"},
        {"sound.StopRecording()", "0:"},
        {"music.IsPlaying()", "1:false"},
        {"music.IsAmbient()", "1:false"},
        {"music.GetTime()", "1:0"},
        {"music.IsMuted()", "1:false"},
        {"music.GotoState('Normal', true)", "0:"},
        {"music.SetLoopPoints(1.5, 10.7)", "0:"},
        {"music.SetParameter('Intensity', 2)", "0:"},
        {"music.Stop(true)", "0:"},
    };
    for (const ChunkCase& c : cases)
        EXPECT_EQ(m_scripts.Run(c.chunk), c.result) << c.chunk;
    // Frames are run as well, so a function that merely queued work for a later frame would also
    // show up in the call log.
    Run(kScriptSubTick, 3);
    EXPECT_TRUE(SoundKit::GetCallLog().empty());
}

TEST_F(SoundScriptTest, AWrongArgumentCountReturnsNothingAndChangesNothing)
{
    Start();
    // This sound is here for StopAllSounds(1) in the list: if the call worked despite its extra
    // argument, no live event would be left at the end.
    ASSERT_FALSE(Audio::PlaySound(SoundCue(Name::Intern("Chirp")), -1, false, nullptr).IsNone());
    const char* const chunks[] = {
        "sound.Mute()",
        "sound.Mute(true, true)",
        "sound.IsCategoryMuted()",
        "sound.MuteCategory('music')",
        "sound.DuckCategories(0.2, 3)",
        "sound.UnDuckCategories()",
        "sound.PlaySound()",
        "sound.PlaySound('Click', 1, 2)",
        "sound.PlaySound3D('Click')",
        "sound.StopAllSounds(1)",
        "sound.SetDistantOcclussion(5, 50)",
        "sound.GetNumStreams(1)",
        "sound.GetTotalMemory(1)",
        "sound.EnableBleeping()",
        "sound.IsBleepingEnabled(1)",
        "sound.MuteEmitter('Walker')",
        "music.SetCurrent()",
        "music.IsAmbient(1)",
        "music.GotoState()",
        "music.SetLoopPoints(1)",
        "music.Mute()",
        "music.Stop(true, true)",
        "music.SetParameter('Intensity')",
    };
    const float lowpassStart = Audio::State().distantLowpassStart; // a setting that outlives the audio's start
    for (const char* chunk : chunks)
        EXPECT_EQ(m_scripts.Run(chunk), "0:") << chunk;
    Run(kScriptSubTick, 1);
    const std::vector<SoundKit::LiveEvent> live = Live();
    ASSERT_EQ(live.size(), 1u); // the chirp still plays, and nothing else started
    EXPECT_NE(live[0].name.find("Chirp"), std::string::npos);
    for (const char* category : {"Master", "music"})
        EXPECT_FALSE(Audio::IsCategoryMuted(Name::Intern(category))) << category;
    // Stays empty because DuckCategories(0.2, 3) names no category, which is too few arguments for
    // a duck.
    EXPECT_TRUE(Audio::State().ducks.IsEmpty());
    EXPECT_EQ(Audio::State().distantLowpassStart, lowpassStart);
    EXPECT_TRUE(s_calls.emitters.empty());
}

TEST_F(SoundScriptTest, MuteFlagsOfTheMasterAndMusicCategoriesAndAnyOther)
{
    Start();
    SoundKit::EventSystem* kit = SoundKit::EventSystem::GetLive();
    EXPECT_EQ(m_scripts.Run("sound.IsMuted(1, 2)"), "1:false"); // any count
    EXPECT_EQ(m_scripts.Run("sound.Mute(true)"), "0:");
    EXPECT_EQ(m_scripts.Run("sound.IsMuted()"), "1:true");
    // The mute has to reach the kit as a gain of 0 on Master, beyond the flag that IsMuted
    // reports.
    EXPECT_EQ(kit->GetCategoryGain("Master"), 0.0f);
    // An explicit nil counts as an argument and reads as false, so this call unmutes, whereas
    // sound.Mute() with no argument changes nothing.
    EXPECT_EQ(m_scripts.Run("sound.Mute(nil)"), "0:");
    EXPECT_EQ(m_scripts.Run("sound.IsMuted()"), "1:false");

    // The flag follows Lua's own truth rule, under which the number 1 is true.
    EXPECT_EQ(m_scripts.Run("sound.MuteCategory('FX', 1)"), "0:");
    EXPECT_EQ(m_scripts.Run("sound.IsCategoryMuted('FX')"), "1:true");
    EXPECT_EQ(m_scripts.Run("music.Mute(true)"), "0:");
    // music.Mute and the category functions work on the same flag, so a mute made through one is
    // seen through the other.
    EXPECT_EQ(m_scripts.Run("sound.IsCategoryMuted('music')"), "1:true");
    EXPECT_EQ(m_scripts.Run("music.IsMuted('any', 'count')"), "1:true");
    EXPECT_EQ(m_scripts.Run("music.Mute(false)"), "0:");
    EXPECT_EQ(m_scripts.Run("music.IsMuted()"), "1:false");
    EXPECT_EQ(m_scripts.Run("sound.IsCategoryMuted({})"), "1:false"); // no name: no category
}

TEST_F(SoundScriptTest, PlaySoundTakesAVolumeOfZeroOrAboveAndPlaySound3DTheEntityPosition)
{
    Start();
    // Nil and a negative volume count as no volume given and play at full gain, so -1 expects 1.0.
    // Zero is a real volume: the event is live with a gain of 0.
    const struct
    {
        const char* chunk;
        float gain;
    } cases[] = {
        {"sound.PlaySound('Chirp')", 1.0f},      {"sound.PlaySound('Chirp', nil)", 1.0f},
        {"sound.PlaySound('Chirp', 0.5)", 0.5f}, {"sound.PlaySound('Chirp', 0)", 0.0f},
        {"sound.PlaySound('Chirp', -1)", 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(m_scripts.Run(c.chunk), "0:");
        Run(kScriptSubTick, 1);
        const std::vector<SoundKit::LiveEvent> live = Live();
        ASSERT_EQ(live.size(), 1u);
        EXPECT_FLOAT_EQ(live[0].gain, c.gain);
        Audio::StopAllSounds();
        // Lets the stop take effect, so that the next row again finds exactly one live event.
        Run(kScriptSubTick, 2);
    }

    // An entity without a transform and a nil entity both start nothing and raise no error, unlike
    // the unknown name below.
    EXPECT_EQ(m_scripts.Run("sound.PlaySound3D('Chirp', 'Bare')"), "0:");
    EXPECT_EQ(m_scripts.Run("sound.PlaySound3D('Chirp', nil)"), "0:");
    // The argument reader reports a name of no entity.
    EXPECT_NE(m_scripts.Run("sound.PlaySound3D('Chirp', 'Nobody')").find("expected Entity"), std::string::npos);
    Run(kScriptSubTick, 1);
    EXPECT_TRUE(Live().empty());
    EXPECT_EQ(m_scripts.Run("sound.PlaySound3D('Hum', 'Walker')"), "0:"); // a 3D cue
    Run(kScriptSubTick, 1);
    const std::vector<SoundKit::LiveEvent> live = Live();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].position.x, 3.0f);
    EXPECT_EQ(live[0].position.z, 4.0f);
}

TEST_F(SoundScriptTest, AScriptDuckHoldsItsCategoriesUntilItsHandleReleasesThem)
{
    Start();
    const Name music = Name::Intern("music");
    const Name fx = Name::Intern("FX");
    // The handle is kept in the Lua global gDuck because a later chunk has to pass it back to
    // release the duck.
    EXPECT_EQ(m_scripts.Run("(function() gDuck = sound.DuckCategories(0.2, 3, 'music', 'FX') return gDuck end)()"),
              "1:userdata");
    Run(kScriptSubTick, 12); // 0.42 s: both are down at 2.5 per second
    // Falling from 1.0 to 0.2 is 0.8, which takes 0.32 s at 2.5 per second, so 0.42 s is enough
    // and the value then holds at 0.2.
    EXPECT_FLOAT_EQ(Audio::GetCategoryDuck(music), 0.2f);
    EXPECT_FLOAT_EQ(Audio::GetCategoryDuck(fx), 0.2f);

    // Values that are not a duck's handle release nothing.
    for (const char* other : {"sound.UnDuckCategories(0)", "sound.UnDuckCategories('x')"})
        EXPECT_EQ(m_scripts.Run(other), "0:") << other;
    // Four frames are 0.14 s, enough to lift the gain by 0.35 if either wrong value had released
    // the duck.
    Run(kScriptSubTick, 4);
    EXPECT_FLOAT_EQ(Audio::GetCategoryDuck(music), 0.2f);

    EXPECT_EQ(m_scripts.Run("sound.UnDuckCategories(gDuck)"), "0:");
    // The duck leaves the list at once, although the gains need further frames to climb back.
    EXPECT_TRUE(Audio::State().ducks.IsEmpty());
    Run(kScriptSubTick, 4);
    // After 0.14 s the gain is 0.2 + 0.35 = 0.55. The next ten frames would add 0.875, which is
    // more than is missing, so it stops at 1.
    EXPECT_NEAR(Audio::GetCategoryDuck(music), 0.2f + 2.5f * 4 * kScriptSubTick, 1e-4f);
    Run(kScriptSubTick, 10);
    EXPECT_FLOAT_EQ(Audio::GetCategoryDuck(fx), 1.0f);

    EXPECT_EQ(m_scripts.Run("sound.DuckCategories(0.2, 3)"), "0:"); // no category: no duck
    EXPECT_TRUE(Audio::State().ducks.IsEmpty());
}

TEST_F(SoundScriptTest, SettingsStreamsMemoryAndBleeping)
{
    Start();
    // The three numbers go in order to the start, the end and the maximum occlusion of the distant
    // lowpass.
    EXPECT_EQ(m_scripts.Run("sound.SetDistantOcclussion(5, 50, 0.75)"), "0:");
    EXPECT_EQ(Audio::State().distantLowpassStart, 5.0f);
    EXPECT_EQ(Audio::State().distantLowpassEnd, 50.0f);
    EXPECT_EQ(Audio::State().distantLowpassMaxOcclussion, 0.75f);
    EXPECT_EQ(m_scripts.Run("sound.GetNumStreams()"), "1:0");
    // Sets the figure the kit reports as memory in use; the script function must hand it back
    // unchanged.
    SoundKit::GetSwitches().memoryInUse = 123456;
    EXPECT_EQ(m_scripts.Run("sound.GetTotalMemory()"), "1:123456");
    EXPECT_EQ(m_scripts.Run("sound.IsBleepingEnabled()"), "1:false");
    EXPECT_EQ(m_scripts.Run("sound.EnableBleeping(true)"), "0:");
    EXPECT_EQ(m_scripts.Run("sound.IsBleepingEnabled()"), "1:true");
}

TEST_F(SoundScriptTest, EmittersAreMutedThroughTheLayerAbove)
{
    Start();
    EXPECT_EQ(m_scripts.Run("sound.MuteEmitter('Walker', true)"), "0:");
    EXPECT_NE(m_scripts.Run("sound.MuteEmitter('Nobody', true)").find("expected Entity"), std::string::npos);
    EXPECT_EQ(m_scripts.Run("sound.MuteEmitter('Walker', nil)"), "0:");
    // The call for Nobody fails while its argument is read, so it never reaches the hook. The nil
    // of the last call arrives as false.
    EXPECT_EQ(s_calls.emitters, (std::vector<std::pair<Entity*, bool>>{{m_walker, true}, {m_walker, false}}));
}

TEST_F(SoundScriptTest, RecordingLoopsTheFirstDeviceBackSilentlyAndRestartsOnEachCall)
{
    Start();
    EXPECT_EQ(m_scripts.Run("sound.StartRecording()"), "0:");
    EXPECT_EQ(SoundKit::GetCallLog().back(), "System::getRecordNumDrivers"); // no device: nothing more

    SoundKit::GetSwitches().recordDrivers = 1;
    SoundKit::System* system = nullptr;
    ASSERT_EQ(SoundKit::EventSystem::GetLive()->getSystemObject(&system), SoundKit::kOk);
    // Sounds may already be loaded, so the recording sound is counted as one more than this.
    const int soundsBefore = system->GetLiveSoundCount();
    // StopRecording is expected to leave the same state as StartRecording: one recording sound,
    // playing silently on one channel. Over both chunks the log must hold two recordStop and two
    // recordStart calls.
    for (const char* chunk : {"sound.StartRecording()", "sound.StopRecording('any', 'count')"})
    {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(m_scripts.Run(chunk), "0:");
        // One recording sound, played on one channel at volume 0, however often it started.
        EXPECT_EQ(system->GetLiveSoundCount(), soundsBefore + 1);
        ASSERT_NE(system->GetRecordingSound(), nullptr);
        int playing = 0;
        // The test does not know which channel the recording was given, so it looks through all of
        // them, which also reveals a second one playing it.
        for (int i = 0; i < SoundKit::EventSystem::GetLive()->GetMaxChannels(); ++i)
        {
            SoundKit::Channel* channel = nullptr;
            ASSERT_EQ(system->getChannel(i, &channel), SoundKit::kOk);
            if (channel->GetPlayingSound() == system->GetRecordingSound())
            {
                ++playing;
                EXPECT_EQ(channel->GetVolume(), 0.0f);
            }
        }
        EXPECT_EQ(playing, 1);
    }
    EXPECT_EQ(CallsContaining("System::recordStop 0").size(), 2u);
    EXPECT_EQ(CallsContaining("System::recordStart 0").size(), 2u);
}
} // namespace
