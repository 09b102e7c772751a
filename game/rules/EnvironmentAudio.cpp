/*
 * Translates between the world code's opaque sound handles and the audio manager's own, and
 * forwards the rest to the audio manager and the music player. Play3D gives out a handle; the
 * later calls turn it back and resolve it to a live instance each time. A sound that has ended
 * therefore resolves to null, and stopping, moving or changing its volume does nothing.
 */
#include "game/rules/EnvironmentAudio.h"

#include "audio/Audio.h"

namespace
{
SoundHandle ToSound(const AmbientSoundHandle& sound)
{
    SoundHandle handle;
    // The table pointer travels untyped, so this cast is right only for handles that FromSound
    // made.
    handle.slot.array = static_cast<FreeListArray<SoundInstance>*>(sound.table);
    handle.slot.index = sound.index;
    handle.slot.generation = sound.serial;
    return handle;
}

AmbientSoundHandle FromSound(const SoundHandle& handle)
{
    AmbientSoundHandle sound;
    sound.table = handle.slot.array;
    sound.index = handle.slot.index;
    sound.serial = handle.slot.generation;
    return sound;
}
} // namespace

void EnvironmentAudio::AcquireSoundGroup(const Name& group)
{
    (void)Audio::LoadGroup(group);
}

void EnvironmentAudio::ReleaseSoundGroup(const Name& group)
{
    Audio::UnloadGroup(group); // the last reference unloads after the audio manager's delay
}

void EnvironmentAudio::SetReverb(const Name& preset)
{
    // An empty preset name means no override, which hands the reverb back.
    if (preset.IsEmpty())
        Audio::ClearReverbOverride();
    else
        Audio::SetReverbOverride(preset);
}

bool EnvironmentAudio::ResolveCue(const SoundCue& cue)
{
    // Only whether the cue resolves matters here; the system id is required by the call and
    // dropped.
    s32 systemId = -1;
    return !cue.GetName().IsEmpty() && Audio::ResolveCue(cue, systemId);
}

AmbientSoundHandle EnvironmentAudio::Play3D(const SoundCue& cue, s32 owner, const vec3& position)
{
    return FromSound(Audio::PlaySound3D(cue, owner, position, true, nullptr));
}

bool EnvironmentAudio::IsPlaying(const AmbientSoundHandle& sound)
{
    return !sound.IsNone() && ToSound(sound).Resolve() != nullptr;
}

void EnvironmentAudio::Stop(const AmbientSoundHandle& sound)
{
    if (SoundInstance* instance = sound.IsNone() ? nullptr : ToSound(sound).Resolve())
        (void)instance->Stop(false);
}

void EnvironmentAudio::Place(const AmbientSoundHandle& sound, const vec3& position)
{
    if (SoundInstance* instance = sound.IsNone() ? nullptr : ToSound(sound).Resolve())
    {
        // Set again on each placement, and before the move, so a sound that is placed at least
        // once carries the flag.
        instance->flags |= SoundInstance::kUnloadOnSilence;
        instance->SetPosition(position);
    }
}

void EnvironmentAudio::SetVolume(const AmbientSoundHandle& sound, float volume)
{
    if (SoundInstance* instance = sound.IsNone() ? nullptr : ToSound(sound).Resolve())
        instance->SetVolume(volume);
}

vec3 EnvironmentAudio::GetListenerPosition()
{
    return Audio::GetListenerPosition();
}

bool EnvironmentAudio::IsMusicAmbient()
{
    return Music::IsAmbient();
}

bool EnvironmentAudio::IsScriptMusicPlaying()
{
    // A set is current and was not started as ambient, so with no music at all both this and
    // IsMusicAmbient can be false.
    return Music::GetCurrent() != 0 && !Music::IsAmbient();
}

void EnvironmentAudio::SetAmbientMusic(RsRef<MusicSet> set)
{
    Music::SetCurrent(set, true, false);
}

void EnvironmentAudio::ClearAmbientMusic()
{
    Music::SetCurrent(0u, false, false);
}
