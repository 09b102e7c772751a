/*
 * Declares a stateless adapter: it has no data members, so one shared object can serve all
 * environments. Callers keep the sound handles they get from Play3D and pass them back to query,
 * move or stop the sound, while groups, reverb and music are named by the caller on each call.
 */
#pragma once

#include "world/environment/AmbientAudio.h"

// The audio environments' sounds through the audio manager and the music player. Registered
// while the environment manager exists.
class EnvironmentAudio final : public AmbientAudio
{
public:
    void AcquireSoundGroup(const Name& group) override;
    void ReleaseSoundGroup(const Name& group) override;
    void SetReverb(const Name& preset) override;
    bool ResolveCue(const SoundCue& cue) override;
    AmbientSoundHandle Play3D(const SoundCue& cue, s32 owner, const vec3& position) override;
    bool IsPlaying(const AmbientSoundHandle& sound) override;
    void Stop(const AmbientSoundHandle& sound) override;
    void Place(const AmbientSoundHandle& sound, const vec3& position) override;
    void SetVolume(const AmbientSoundHandle& sound, float volume) override;
    vec3 GetListenerPosition() override;
    bool IsMusicAmbient() override;
    bool IsScriptMusicPlaying() override;
    void SetAmbientMusic(RsRef<MusicSet> set) override;
    void ClearAmbientMusic() override;
};
