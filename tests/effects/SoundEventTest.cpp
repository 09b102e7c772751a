/*
 * Plays one-sound effects on the global effect manager and checks that effect and sound share
 * their position and their end. SpawnSound reads an effect from text, files it at row 1 and spawns
 * it; SoundOf then reaches into the running instance for its only event, and Step moves effects
 * and audio on by one frame. Effects are looked up by row through a static pointer to the
 * fixture's map, so SetUp sets that pointer before it creates the manager.
 */
#include "core/HermitePath.h"
#include "effects/EffectInstance.h"
#include "effects/SoundEvent.h"
#include "reflection/TextInputDataStream.h"
#include "tests/audio/AudioFixture.h"

#include <map>
#include <string>

namespace
{
using namespace AudioFixture;

constexpr float kFrame = 1.0f / 30.0f;

// The resolver is a plain function and cannot see the fixture, so it reaches the running test's
// m_effects through this pointer. It must be set before any handle is resolved.
std::map<u32, Effect*>* s_soundEffects = nullptr;
const Effect* ResolveSoundEffect(RsHandle handle)
{
    auto found = s_soundEffects->find(handle.GetRow());
    return found == s_soundEffects->end() ? nullptr : found->second;
}

// The audio tests' project playing, with the effect manager and effects read from text.
class SoundEventTest : public Scope
{
protected:
    void SetUp() override
    {
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        StartAudio(settings, {&Standard()});
        RegisterEffectLayer();
        s_soundEffects = &m_effects;
        Effect::SetResolver(&ResolveSoundEffect);
        EffectManager::Create();
    }
    void TearDown() override
    {
        // The manager goes first, while the effects that its instances play still exist. The
        // audio, started first in SetUp, goes last.
        EffectManager::Destroy();
        for (auto& entry : m_effects)
            delete entry.second;
        Effect::SetResolver(nullptr);
        Scope::TearDown();
    }
    // A one-sound effect at row 1, spawned at the position.
    EffectHandle SpawnSound(const char* cue, const vec3& at, const char* more = "")
    {
        // The extra text lands inside the event's braces, so it must bring its own semicolons:
        // "Hum" with "Position = <0, 1, 0>;" gives SoundEvent { SoundCue = Hum; Position = <0, 1,
        // 0>; }.
        const std::string text =
            std::string("Effect { SortedTimeline = [ SoundEvent { SoundCue = ") + cue + "; " + more + " } ]; }";
        TextInputDataStream in(text.c_str(), int(text.size()));
        RTTIObject* read = nullptr;
        EXPECT_TRUE(RTTIObject::CreateFromStream(in, read, Effect::StaticType()) && !in.HasErrors()) << text;
        // On the first call operator[] makes a null entry, which delete ignores. A test spawns
        // only once, so no running instance has its effect replaced.
        delete m_effects[1];
        m_effects[1] = DynamicCast<Effect>(read);
        EffectSpawn spawn;
        spawn.effect = RsHandle::FromRow(1);
        spawn.position = at;
        return EffectManager::Get()->SpawnEffect(spawn);
    }
    SoundEventInstance* SoundOf(const EffectHandle& handle)
    {
        // A handle without an instance gives null here. The unchecked cast of events[0] holds
        // because SpawnSound writes a single SoundEvent into the timeline.
        auto* instance = dynamic_cast<EffectInstance*>(EffectManager::Get()->GetInstance(handle));
        return instance ? static_cast<SoundEventInstance*>(instance->events[0]) : nullptr;
    }
    void Step()
    {
        // Effects update before the audio runs, so a sound that ends during Run is noticed by its
        // event in the next Step at the earliest.
        EffectManager::Get()->Update(kFrame);
        Run(kFrame, 1);
    }

    std::map<u32, Effect*> m_effects;
};

TEST_F(SoundEventTest, AnUnknownCueEndsAtTheFirstUpdateBeforeItsStart)
{
    const EffectHandle handle = SpawnSound("NoSuchCue", vec3{0.0f, 0.0f, 0.0f}, "StartTime = 5;");
    ASSERT_NE(SoundOf(handle), nullptr);
    EXPECT_EQ(SoundOf(handle)->state, kEventWaiting);
    // One frame is 1/30 s, far short of the 5 s start time, so a live count of zero means the
    // event ended without waiting for its start.
    Step();
    EXPECT_EQ(EffectManager::Get()->GetLiveCount(), 0u);
}

TEST_F(SoundEventTest, TheSoundFollowsTheEffect)
{
    const EffectHandle handle = SpawnSound("Hum", vec3{1.0f, 2.0f, 3.0f}, "Position = <0, 1, 0>;");
    SoundEventInstance* event = SoundOf(handle);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->state, kEventRunning);
    ASSERT_NE(event->sound.Resolve(), nullptr);
    // The event's own offset is added to the effect's position: (1, 2, 3) + (0, 1, 0) = (1, 3, 3).
    EXPECT_EQ(event->sound.Resolve()->position, (vec3{1.0f, 3.0f, 3.0f}));
    EXPECT_EQ(event->sound.Resolve()->owner, 0); // the effect's world
    Step();
    // The identity rotation leaves the offset unturned, so the sound should reach (5, 0, 0) + (0,
    // 1, 0) = (5, 1, 0) after the next Step.
    EffectManager::MoveInstance(quat{0.0f, 0.0f, 0.0f, 1.0f}, vec3{5.0f, 0.0f, 0.0f},
                                *EffectManager::Get()->GetInstance(handle));
    Step();
    EXPECT_EQ(event->sound.Resolve()->position, (vec3{5.0f, 1.0f, 0.0f}));
}

TEST_F(SoundEventTest, TheEffectEndsWithItsSound)
{
    const EffectHandle handle = SpawnSound("Chirp", vec3{0.0f, 0.0f, 0.0f});
    ASSERT_NE(SoundOf(handle)->sound.Resolve(), nullptr);
    // Ten frames are a third of a second, still inside the cue. The second loop allows up to 30
    // more and stops as soon as the effect is gone; its bound keeps a sound that never ends from
    // hanging the test.
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_EQ(EffectManager::Get()->GetLiveCount(), 1u);
    for (int i = 0; i < 30 && EffectManager::Get()->GetLiveCount() > 0; ++i)
        Step(); // the cue lasts half a second
    EXPECT_EQ(EffectManager::Get()->GetLiveCount(), 0u);
}

TEST_F(SoundEventTest, AStoppedSoundKeepsItsEffectUntilFinished)
{
    const EffectHandle handle = SpawnSound("Hum", vec3{0.0f, 0.0f, 0.0f});
    SoundEventInstance* event = SoundOf(handle);
    event->Stop();
    // Two seconds of frames let the sound go while the event stays stopped. The event pointer
    // remains usable because the effect lives on until the Step after Finish.
    for (int i = 0; i < 60; ++i)
        Step();
    EXPECT_EQ(event->state, kEventStopped);
    EXPECT_EQ(event->sound.Resolve(), nullptr);
    event->Finish();
    EXPECT_EQ(event->state, kEventFinished);
    Step();
    EXPECT_EQ(EffectManager::Get()->GetLiveCount(), 0u);
}

TEST_F(SoundEventTest, OnASplineTheSoundKeepsToThePointNearestTheListener)
{
    HermitePath path;
    HermitePath::AddPoint(path, vec3{0.0f, 0.0f, 0.0f});
    HermitePath::AddPoint(path, vec3{10.0f, 0.0f, 0.0f});
    const EffectHandle handle = SpawnSound("Hum", vec3{0.0f, 0.0f, 0.0f});
    SoundEventInstance* event = SoundOf(handle);
    static_cast<EffectInstance*>(EffectManager::Get()->GetInstance(handle))->SetSpline(&path);
    for (float x : {4.0f, 8.0f})
    {
        SCOPED_TRACE(x);
        // The path runs along x from 0 to 10 and the listener stands 5 units beside it, so the
        // nearest point is (x, 0, 0): a z near 0 shows that the sound stays on the path and does
        // not jump to the listener.
        Audio::SetListener(vec3{x, 0.0f, 5.0f}, vec3{}, vec3{0, 0, 1}, vec3{0, 1, 0}, vec3{-1, 0, 0});
        Step(); // the effect itself does not move
        EXPECT_FLOAT_EQ(event->transform.position.x, x);
        EXPECT_NEAR(event->transform.position.z, 0.0f, 1e-4f);
        EXPECT_EQ(event->sound.Resolve()->position, event->transform.position);
    }
}
} // namespace
