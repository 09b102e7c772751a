#pragma once

#include "core/Array.h"
#include "core/CalendarTime.h"
#include "core/FreeListArray.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"
#include "world/environment/AmbientAudio.h"

class AudioEnvironment;
class RandomGenerator;

// One pushed audio environment with the weight its owner asked for.
struct AudioEnvironmentLayer
{
    using Handle = FreeListArray<AudioEnvironmentLayer>::Handle;

    RsRef<AudioEnvironment> environment;
    Handle handle;
    float weight = 1.0f;
};

// The stack of audio environments and the ambient sound of the one on top: a persistent
// background loop, a loop for the current kind of weather, the reverb preset, the sound groups
// every stacked environment needs and the ambient music. Layer 0 is the level's default; the
// others are pushed by triggers, battles and scripts. Main thread only.
class AudioEnvironmentStack
{
public:
    AudioEnvironmentStack();
    ~AudioEnvironmentStack();
    AudioEnvironmentStack(const AudioEnvironmentStack&) = delete;
    AudioEnvironmentStack& operator=(const AudioEnvironmentStack&) = delete;

    // No change when layer 0 has it already; otherwise the old environment's sound groups are
    // released, the new one's acquired and the reverb set (the neutral one without a preset).
    void SetDefaultAudioEnvironment(RsRef<AudioEnvironment> environment);
    RsRef<AudioEnvironment> GetDefaultAudioEnvironment() const { return m_stack[0]->environment; }
    // An empty environment does nothing; a handle naming a live layer of the same environment
    // keeps it (weight included); one naming another layer loses it first.
    void PushAudioEnvironment(AudioEnvironmentLayer::Handle& handle, RsRef<AudioEnvironment> environment, float weight);
    // Removes the handle's layer when it is live (never the default one); the handle is emptied.
    void RemoveAudioEnvironment(AudioEnvironmentLayer::Handle& handle);
    AudioEnvironmentLayer* FindLayer(const AudioEnvironmentLayer::Handle& handle) const;
    // Stops both loops and drops every layer but the default, which is set to none.
    void ClearAudioEnvironments();
    bool HasAudioEnvironment(RsRef<AudioEnvironment> environment) const;
    u32 GetCount() const { return m_stack.Count(); }

    // Starts the loops that should play, keeps them at the listener with the time of day and
    // the layer's weight as volume. A change of the top climate's weather type re-applies the
    // layer in force. `owner` is the simulation world the sounds belong to.
    void UpdateAmbientSounds(s32 topWeatherType, const TimeOfDay& time, s32 owner, RandomGenerator& random);
    // With ambient music on, the layer's music becomes current unless other music plays; with it
    // off, ambient music is cleared.
    void UpdateAmbientMusic();
    void SetAmbientMusicEnabled(bool enabled);
    bool IsAmbientMusicEnabled() const { return m_ambientMusic != 0; }

    RsRef<AudioEnvironment> GetCurrentEnvironment() const { return m_current; }
    s32 GetAudioWeatherType() const { return m_audioWeatherType; }
    const SoundCue& GetPersistentCue() const { return m_persistentCue; }
    const SoundCue& GetWeatherCue() const { return m_weatherCue; }

private:
    // A playing loop and the indices of its "Height" and "TimeOfDay" parameters.
    struct Loop
    {
        AmbientSoundHandle sound;
        s32 height = -1;
        s32 timeOfDay = -1;
    };

    const AudioEnvironmentLayer* LayerInForce() const;
    void ApplyLayer(const AudioEnvironmentLayer& layer, s32 topWeatherType, bool force);
    void StartLoop(Loop& loop, const SoundCue& cue, s32 owner, const vec3& at, RandomGenerator* random);
    void StopLoop(Loop& loop);
    void AcquireGroups(RsRef<AudioEnvironment> environment);
    void ReleaseGroups(RsRef<AudioEnvironment> environment);
    void DestroyLayer(AudioEnvironmentLayer* layer);

    FreeListArray<AudioEnvironmentLayer> m_handles;
    Array<AudioEnvironmentLayer*> m_stack;
    RsRef<AudioEnvironment> m_current;
    SoundCue m_persistentCue;
    SoundCue m_weatherCue;
    Loop m_persistent;
    Loop m_weather;
    u8 m_ambientMusic = 1;
    s32 m_audioWeatherType = -1;
};
