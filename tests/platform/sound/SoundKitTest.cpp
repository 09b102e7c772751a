/*
 * Checks the sound kit's playback, loading and failure paths against files held in memory and a
 * clock moved by hand. Each fixture test starts with a small project already loaded, and most
 * start events by number and step the time forward. Callbacks land in a list on the fixture, whose
 * order and length the tests compare with what the steps should have crossed. The last test needs
 * none of this and hands text straight to the readers.
 */
#include "platform/sound/SoundKit.h"
#include "platform/sound/SoundKitFormats.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using namespace SoundKit;

// Files the kit reads come from this map; the clock is a counter the test moves.
struct KitFixture : ::testing::Test
{
    // Static because the two hooks are plain functions registered with a null user pointer. The
    // values outlive a test, so SetUp puts them back each time.
    static inline std::map<std::string, std::string> s_files;
    static inline std::uint64_t s_nowMs = 1000;

    EventSystem* system = nullptr;
    EventProject* project = nullptr;

    static bool Read(const char* path, std::string& out, void*)
    {
        auto it = s_files.find(path);
        if (it == s_files.end())
            return false;
        out = it->second;
        return true;
    }
    static std::uint64_t Clock(void*) { return s_nowMs; }

    void SetUp() override
    {
        ResetSwitches();
        ClearCallLog();
        s_files.clear();
        s_nowMs = 1000;
        SetReadFileHook(&Read, nullptr);
        SetClock(&Clock, nullptr);
        // Tests play events by their order here: 0 is Chirp, 1 is Line, 2 is Step. Inserting an
        // event before these would shift the numbers.
        s_files["media/P/P.fev"] = "project P\n"
                                   "category Master 0.5\n"
                                   "category music 0.4\n"
                                   "group Amb\n"
                                   "group Amb/Birds\n"
                                   "event Amb/Birds/Chirp length 500 sync 100 sync 300 category music\n"
                                   "event Amb/Line length 200 programmer\n"
                                   "event Amb/Step length 1000 limit 2 3d\n";
        ASSERT_EQ(EventSystem_Create(&system), kOk);
        ASSERT_EQ(system->init(8, 2, nullptr, 6), kOk);
        ASSERT_EQ(system->setMediaPath("media/"), kOk);
        // The media path goes in front of this name, giving the map's key "media/P/P.fev"; the
        // read hook must be in place by now.
        ASSERT_EQ(system->load("P/P.fev", nullptr, &project), kOk);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp fails, so the system may still be null. It
        // is released while the hook and clock are still installed.
        if (system)
            system->release();
        SetReadFileHook(nullptr, nullptr);
        SetClock(nullptr, nullptr);
        ResetSwitches();
    }

    Event* Play(int id)
    {
        Event* event = nullptr;
        EXPECT_EQ(project->getEventByProjectID(id, kModeNonBlocking, &event), kOk);
        // The callback is set before the start so that nothing reported from the start onwards is
        // missed.
        EXPECT_EQ(event->setCallback(&Record, this), kOk);
        EXPECT_EQ(event->start(), kOk);
        return event;
    }
    // Advances the clock in steps of 1/30 s (rounded to whole milliseconds) with an update each.
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            // Three steps add 33 + 33 + 34 = 100 ms, so whole milliseconds don't drift from 30
            // steps a second. The pattern restarts with each call.
            s_nowMs += (i % 3 == 2) ? 34 : 33;
            system->update();
        }
    }

    struct Heard
    {
        int type;
        int positionMs;
    };
    std::vector<Heard> heard;
    static Result Record(Event* event, int type, void*, void* param2, void* user)
    {
        auto* self = static_cast<KitFixture*>(user);
        EventInfo info;
        event->getInfo(nullptr, nullptr, &info);
        // The position is read while the callback runs, so it shows how far the event had got at
        // delivery.
        self->heard.push_back({type, info.positionMs});
        if (type == kCallbackSoundCreate)
        {
            EXPECT_NE(param2, nullptr);
        }
        return kOk;
    }
};

TEST_F(KitFixture, SyncPointsAndTheEndArriveInTimeOrderInsideUpdate)
{
    Play(0);
    EXPECT_TRUE(heard.empty()); // nothing is delivered outside update
    // Twenty steps make 666 ms, past both sync points and the 500 ms end.
    Run(20);                    // 0.667 s
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].type, kCallbackSyncPoint);
    EXPECT_EQ(heard[1].type, kCallbackSyncPoint);
    EXPECT_EQ(heard[2].type, kCallbackFinished);
    EXPECT_LE(heard[0].positionMs, 100 + 34); // delivered in the update that crossed the point
    EXPECT_LT(heard[0].positionMs, heard[1].positionMs);
    EXPECT_TRUE(system->GetLiveEvents().empty());
}

TEST_F(KitFixture, AProgrammerSoundIsCreatedAtStartAndReleasedBeforeFinished)
{
    Play(1);
    Run(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].type, kCallbackSoundCreate);
    // With the first step this comes to 33 + 333 = 366 ms, beyond the event's 200 ms.
    Run(10);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1].type, kCallbackSoundRelease);
    EXPECT_EQ(heard[2].type, kCallbackFinished);
}

TEST_F(KitFixture, AFullPoolStealsItsOldestInstanceAtOnce)
{
    Event* first = Play(2);
    Run(1);
    Play(2);
    EXPECT_TRUE(heard.empty());
    Event* third = Play(2); // limit 2: the first is stolen before the call returns
    // No update has run since the third request: unlike sync points and ends, a steal is reported
    // from inside the call that causes it.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].type, kCallbackStolen);
    EXPECT_EQ(third, first); // the stolen instance is the one handed out again
    EXPECT_EQ(system->GetLiveEvents().size(), 2u);
}

TEST_F(KitFixture, ASwitchShrinksEveryPool)
{
    // Set after the project was loaded, yet it still takes effect. Chirp names no limit of its
    // own, so the second Play has to steal the first.
    GetSwitches().poolLimit = 1;
    Play(0);
    Play(0);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].type, kCallbackStolen);
}

TEST_F(KitFixture, GainMultipliesTheCategoryChainUpToMaster)
{
    EXPECT_FLOAT_EQ(system->GetCategoryGain("music"), 0.5f * 0.4f);
    Event* event = Play(0);
    event->setVolume(0.5f);
    ASSERT_EQ(system->GetLiveEvents().size(), 1u);
    // Event volume times music times Master: 0.5 * 0.4 * 0.5 = 0.1.
    EXPECT_FLOAT_EQ(system->GetLiveEvents()[0].gain, 0.5f * 0.5f * 0.4f);
    EventCategory* master = nullptr;
    ASSERT_EQ(system->getCategory("Master", &master), kOk);
    master->setPaused(true);
    EXPECT_FLOAT_EQ(system->GetLiveEvents()[0].gain, 0.0f);
    // These 166 ms would carry a running event past its sync point at 100.
    Run(5);
    EXPECT_EQ(system->GetLiveEvents()[0].positionMs, 0); // a paused category holds its events
}

TEST_F(KitFixture, AStopIsReportedAsFinishedWithTheNextUpdate)
{
    Event* event = Play(1);
    Run(1);
    event->stop(true);
    EXPECT_EQ(heard.size(), 1u);
    // Only 66 ms of the event's 200 have passed, so the end reported here comes from the stop.
    Run(1);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1].type, kCallbackSoundRelease);
    EXPECT_EQ(heard[2].type, kCallbackFinished);
}

TEST_F(KitFixture, SwitchesInjectTheFailuresTheProgramHandles)
{
    // The value is a count of failures: the first init fails and the second, on the same object,
    // succeeds.
    GetSwitches().initFailuresWith56 = 1;
    EventSystem* other = nullptr;
    EventSystem_Create(&other);
    EXPECT_EQ(other->init(8, 2, nullptr, 6), kErrOutputCreateBuffer);
    EXPECT_EQ(other->init(8, 2, nullptr, 6), kOk);
    other->release();

    GetSwitches().refuseFreeEventData = true;
    EventGroup* group = nullptr;
    ASSERT_EQ(project->getGroupByIndex(0, true, &group), kOk);
    EXPECT_NE(group->freeEventData(nullptr, false), kOk);
    EXPECT_TRUE(system->IsGroupLoaded("Amb"));

    GetSwitches().failProjectLoad = true;
    EventProject* second = nullptr;
    EXPECT_NE(system->load("P/P.fev", nullptr, &second), kOk);
}

TEST_F(KitFixture, AVoiceBankSoundOpensAfterAnUpdateUnlessHeldPending)
{
    s_files["media/V.bank"] = "voicebank V\nwave 0 1500\nwave 1 2000\n";
    System* low = nullptr;
    system->getSystemObject(&low);
    const int wave = 1;
    CreateSoundInfo info;
    info.numSubSounds = 1;
    // The list is passed by address, so the wave number must stay alive through createSound.
    info.inclusionList = &wave;
    info.inclusionListCount = 1;
    Sound* sound = nullptr;
    ASSERT_EQ(low->createSound("media/V.bank", 0, &info, &sound), kOk);
    Sound* sub = nullptr;
    EXPECT_EQ(sound->getSubSound(0, &sub), kErrNotReady);
    system->update();
    ASSERT_EQ(sound->getSubSound(0, &sub), kOk);
    unsigned length = 0;
    sub->getLength(&length, 1);
    // Sub-sound 0 is the first entry of the inclusion list, not wave 0 of the bank: the list holds
    // 1, so the length is 2000 and not 1500.
    EXPECT_EQ(length, 2000u);
    EXPECT_EQ(sound->release(), kOk);

    const int beyond = 2;
    info.inclusionList = &beyond;
    // The bank has waves 0 and 1 only. Asking for 2 fails in createSound itself, without waiting
    // for an update.
    EXPECT_EQ(low->createSound("media/V.bank", 0, &info, &sound), kErrBadFile);
    EXPECT_NE(GetLastError().find("media/V.bank"), std::string::npos);
}

TEST_F(KitFixture, AKeyedProjectOpensOnlyWithItsKey)
{
    // The project text carries a hash of the key, not the key.
    s_files["media/K/K.fev"] = "project K keyhash " + HashKey("A1B2C3D4E5") + "\n";
    EventProject* keyed = nullptr;
    LoadInfo info;
    info.encryptionKey = "WRONGKEY00";
    EXPECT_EQ(system->load("K/K.fev", &info, &keyed), kErrEncrypted);
    for (const std::string& line : GetCallLog())
        EXPECT_EQ(line.find("WRONGKEY00"), std::string::npos); // the key is never logged
    info.encryptionKey = "A1B2C3D4E5";
    EXPECT_EQ(system->load("K/K.fev", &info, &keyed), kOk);
}

struct BadProject
{
    const char* text;
    // A part of the expected error text, not the whole message.
    const char* reason;
};

TEST(SoundKitFormatsTest, BadProjectsFailWithTheLineAndReason)
{
    const BadProject cases[] = {
        {"", "no project line"},
        {"group A\n", "records before"},
        {"project P\nevent A/x length 10\n", "unknown group"},
        {"project P\ngroup A\nevent A/x\n", "without a length"},
        {"project P\ngroup A\nevent A/x length 10 sync 20\n", "beyond the event's length"},
        {"project P\ngroup A\nevent A/x length 99999999999999\n", "bad event field"},
        {"project P\ngroup A/B\n", "unknown parent"},
        {"project P\nreverb R 1 2 3\n", "twelve numbers"},
        {"project P\ncategory music -1\n", "bad category"},
    };
    for (const BadProject& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A fresh project for each case keeps records of one text from reaching the next.
        Project project;
        std::string error;
        EXPECT_FALSE(ReadProject(c.text, project, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    VoiceBank bank;
    std::string error;
    // Two banks are refused: one whose only wave is numbered 1, and one whose wave has length 0.
    EXPECT_FALSE(ReadVoiceBank("voicebank V\nwave 1 100\n", bank, error));
    EXPECT_FALSE(ReadVoiceBank("voicebank V\nwave 0 0\n", bank, error));
}
} // namespace
