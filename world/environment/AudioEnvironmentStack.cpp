/*
 * Keeps the stacked audio environments and drives two ambient loops from the topmost one. Pushing
 * and removing layers only changes the stack and the sound group counts; the audible change comes
 * with the next UpdateAmbientSounds, which applies the layer in force, starts loops that are not
 * playing and moves them to the listener. Music follows its own path through UpdateAmbientMusic,
 * with ApplyLayer swapping the set when ambient music is already current. The audio system is
 * reached through AmbientAudio::Get, which falls back to a silent implementation.
 */
#include "world/environment/AudioEnvironmentStack.h"

#include "core/Random.h"
#include "world/environment/AudioEnvironment.h"

namespace
{
AmbientAudio s_neutralAudio;
AmbientAudio* s_audio = &s_neutralAudio;
} // namespace

AmbientAudio& AmbientAudio::Get()
{
    return *s_audio;
}

void AmbientAudio::Set(AmbientAudio* audio)
{
    s_audio = audio != nullptr ? audio : &s_neutralAudio;
}

AudioEnvironmentStack::AudioEnvironmentStack() : m_handles(MemoryTag::Gameplay), m_stack(MemoryTag::Gameplay)
{
    AudioEnvironmentLayer* layer = new AudioEnvironmentLayer();
    layer->handle = m_handles.Add(layer);
    m_stack.Add(layer);
}

AudioEnvironmentStack::~AudioEnvironmentStack()
{
    // The array still holds the deleted pointers after this loop, which is harmless only because
    // it is destroyed next.
    for (AudioEnvironmentLayer* layer : m_stack)
        DestroyLayer(layer);
}

void AudioEnvironmentStack::DestroyLayer(AudioEnvironmentLayer* layer)
{
    // The groups go first, because their list is found through the layer's environment reference.
    ReleaseGroups(layer->environment);
    (void)m_handles.Remove(layer->handle);
    delete layer;
}

void AudioEnvironmentStack::AcquireGroups(RsRef<AudioEnvironment> environment)
{
    // Waits for the environment to load, since its group list is needed now. Counting is per
    // layer: an environment stacked twice holds its groups twice, and each layer releases its own
    // share.
    if (const AudioEnvironment* loaded = AudioEnvironment::GetLoaded(environment))
        for (const Name& group : loaded->SoundGroups)
            AmbientAudio::Get().AcquireSoundGroup(group);
}

void AudioEnvironmentStack::ReleaseGroups(RsRef<AudioEnvironment> environment)
{
    if (const AudioEnvironment* loaded = AudioEnvironment::GetLoaded(environment))
        for (const Name& group : loaded->SoundGroups)
            AmbientAudio::Get().ReleaseSoundGroup(group);
}

void AudioEnvironmentStack::SetDefaultAudioEnvironment(RsRef<AudioEnvironment> environment)
{
    AudioEnvironmentLayer& layer = *m_stack[0];
    if (layer.environment == environment)
        return;
    ReleaseGroups(layer.environment);
    layer.environment = environment;
    AcquireGroups(environment);
    const AudioEnvironment* loaded = AudioEnvironment::GetLoaded(environment);
    // The reverb follows layer 0 only; pushing or removing other layers does not touch it.
    AmbientAudio::Get().SetReverb(loaded != nullptr ? loaded->ReverbPreset : Name());
}

AudioEnvironmentLayer* AudioEnvironmentStack::FindLayer(const AudioEnvironmentLayer::Handle& handle) const
{
    return m_handles.Resolve(handle);
}

void AudioEnvironmentStack::PushAudioEnvironment(AudioEnvironmentLayer::Handle& handle,
                                                 RsRef<AudioEnvironment> environment, float weight)
{
    if (!environment.IsValid())
        return;
    if (AudioEnvironmentLayer* existing = FindLayer(handle))
    {
        if (existing->environment == environment)
            return;
        RemoveAudioEnvironment(handle);
    }
    AudioEnvironmentLayer* layer = new AudioEnvironmentLayer();
    AcquireGroups(environment);
    layer->environment = environment;
    layer->weight = weight;
    layer->handle = m_handles.Add(layer);
    // Appending makes the new layer the one in force, whatever its weight.
    m_stack.Add(layer);
    handle = layer->handle;
}

void AudioEnvironmentStack::RemoveAudioEnvironment(AudioEnvironmentLayer::Handle& handle)
{
    AudioEnvironmentLayer* layer = FindLayer(handle);
    // The default layer stays: the stack is never without it.
    if (layer != nullptr && layer != m_stack[0])
    {
        (void)m_stack.Remove(layer);
        DestroyLayer(layer);
    }
    handle = AudioEnvironmentLayer::Handle();
}

void AudioEnvironmentStack::ClearAudioEnvironments()
{
    StopLoop(m_persistent);
    StopLoop(m_weather);
    m_current = RsRef<AudioEnvironment>();
    while (m_stack.Count() > 1)
    {
        // The slot holds a dangling pointer until the next line removes it, so nothing may walk
        // the stack in between.
        DestroyLayer(m_stack[m_stack.Count() - 1]);
        m_stack.RemoveAt(m_stack.Count() - 1);
    }
    SetDefaultAudioEnvironment(RsRef<AudioEnvironment>());
}

bool AudioEnvironmentStack::HasAudioEnvironment(RsRef<AudioEnvironment> environment) const
{
    for (const AudioEnvironmentLayer* layer : m_stack)
        if (layer->environment == environment)
            return true;
    return false;
}

const AudioEnvironmentLayer* AudioEnvironmentStack::LayerInForce() const
{
    return m_stack.Count() != 0 ? m_stack[m_stack.Count() - 1] : nullptr;
}

void AudioEnvironmentStack::StopLoop(Loop& loop)
{
    if (!loop.sound.IsNone())
        AmbientAudio::Get().Stop(loop.sound);
    // The parameter indices belong to the stopped sound's event, so they are reset together with
    // the handle.
    loop = Loop();
}

void AudioEnvironmentStack::ApplyLayer(const AudioEnvironmentLayer& layer, s32 topWeatherType, bool force)
{
    if (layer.environment == m_current && !force)
        return;
    AmbientAudio& audio = AmbientAudio::Get();
    const AudioEnvironment* next = AudioEnvironment::Request(layer.environment);
    const AudioEnvironment* previous = AudioEnvironment::Request(m_current);
    // Has to be worked out before m_current changes. The persistent loop plays on when both
    // environments are loaded, name the same cue and the old one is still stacked: pushing B over
    // A can keep it, while removing B restarts it. On a forced call for a weather change both are
    // the same environment, so only the weather loop restarts.
    const bool keepPersistent = next != nullptr && previous != nullptr && HasAudioEnvironment(m_current) &&
                                next->PersistantBackground.GetName() == previous->PersistantBackground.GetName();
    m_current = layer.environment;
    m_audioWeatherType = topWeatherType;
    if (!keepPersistent)
        StopLoop(m_persistent);
    StopLoop(m_weather);
    m_persistentCue = SoundCue();
    m_weatherCue = SoundCue();
    if (next == nullptr)
        return;

    m_persistentCue = next->PersistantBackground;
    // A weather type of -1 means no weather is chosen, which leaves the weather cue empty.
    if (m_audioWeatherType != -1)
    {
        const bool own = m_audioWeatherType >= 0 && u32(m_audioWeatherType) < kWeatherTypeCount;
        m_weatherCue = own ? next->Backgrounds[m_audioWeatherType] : next->Backgrounds[kWEATHER_Default];
        if (!audio.ResolveCue(m_weatherCue))
            m_weatherCue = next->Backgrounds[kWEATHER_Default];
    }
    // Only swaps music that is already ambient. Starting it when something else or nothing plays
    // is left to UpdateAmbientMusic.
    if (m_ambientMusic != 0 && next->AmbientMusic.IsValid() && audio.IsMusicAmbient())
        audio.SetAmbientMusic(next->AmbientMusic);
}

void AudioEnvironmentStack::StartLoop(Loop& loop, const SoundCue& cue, s32 owner, const vec3& at,
                                      RandomGenerator* random)
{
    AmbientAudio& audio = AmbientAudio::Get();
    // Called on each update, so a playing loop is left alone and one that has ended is started
    // again.
    if (audio.IsPlaying(loop.sound) || !audio.ResolveCue(cue))
        return;
    loop.sound = audio.Play3D(cue, owner, at);
    loop.height = audio.FindParameter(loop.sound, "Height");
    loop.timeOfDay = audio.FindParameter(loop.sound, "TimeOfDay");
    if (random != nullptr && audio.IsPlaying(loop.sound))
    {
        const s32 randomStart = audio.FindParameter(loop.sound, "RandomStart");
        // Drawn even when the event has no RandomStart parameter, so each successful start with a
        // generator uses up one number.
        const float value = float(random->NextUInt32()) * kRandomScale;
        if (randomStart >= 0)
            audio.SetParameter(loop.sound, randomStart, value);
    }
}

void AudioEnvironmentStack::UpdateAmbientSounds(s32 topWeatherType, const TimeOfDay& time, s32 owner,
                                                RandomGenerator& random)
{
    AmbientAudio& audio = AmbientAudio::Get();
    float volume = 1.0f;
    if (const AudioEnvironmentLayer* layer = LayerInForce())
    {
        // Must come before the StartLoop calls, which read the cues it sets.
        ApplyLayer(*layer, topWeatherType, topWeatherType != m_audioWeatherType);
        volume = layer->weight;
    }
    const vec3 listener = audio.GetListenerPosition();
    StartLoop(m_persistent, m_persistentCue, owner, listener, &random);
    StartLoop(m_weather, m_weatherCue, owner, listener, nullptr);
    // Hours with a fraction: 13:30:00 gives 13 + (30 × 60 + 0) / 3600 = 13.5.
    const float hours = float(time.hours) + (float(time.minutes) * 60.0f + time.seconds) / 3600.0f;
    for (Loop* loop : {&m_persistent, &m_weather})
    {
        if (!audio.IsPlaying(loop->sound))
            continue;
        audio.Place(loop->sound, listener);
        if (loop->timeOfDay >= 0)
            audio.SetParameter(loop->sound, loop->timeOfDay, hours);
        if (loop->height >= 0)
            audio.SetParameter(loop->sound, loop->height, 0.0f);
        audio.SetVolume(loop->sound, volume);
    }
}

void AudioEnvironmentStack::SetAmbientMusicEnabled(bool enabled)
{
    m_ambientMusic = enabled ? 1 : 0;
    UpdateAmbientMusic();
}

void AudioEnvironmentStack::UpdateAmbientMusic()
{
    AmbientAudio& audio = AmbientAudio::Get();
    if (m_ambientMusic == 0)
    {
        // Music that was not started as ambient is left playing.
        if (audio.IsMusicAmbient())
            audio.ClearAmbientMusic();
        return;
    }
    const AudioEnvironmentLayer* layer = LayerInForce();
    // Ambient music that already plays is kept here; ApplyLayer changes it when the environment
    // changes.
    if (audio.IsMusicAmbient() || layer == nullptr || audio.IsScriptMusicPlaying() || audio.IsMusicStateForced())
        return;
    const AudioEnvironment* environment = AudioEnvironment::GetLoaded(layer->environment);
    if (environment != nullptr && environment->AmbientMusic.IsValid())
        audio.SetAmbientMusic(environment->AmbientMusic);
}
