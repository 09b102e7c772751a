#pragma once

#include "core/Name.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"

class MusicSet;

// A playing ambient sound as the audio system names it: its instance table, slot and serial.
// The default names no sound.
struct AmbientSoundHandle
{
    void* table = nullptr;
    u32 index = u32(-1);
    s32 serial = -1;

    bool IsNone() const { return table == nullptr; }
};

// What the audio environments need of the audio system, which comes later in the build order
// and registers an implementation. Without one nothing sounds: every operation answers its
// neutral value.
class AmbientAudio
{
public:
    virtual ~AmbientAudio() = default;

    // Reference counts on sound groups; the last release unloads after a delay.
    virtual void AcquireSoundGroup(const Name& group) { (void)group; }
    virtual void ReleaseSoundGroup(const Name& group) { (void)group; }
    // The named reverb preset, or the neutral reverb for the empty name.
    virtual void SetReverb(const Name& preset) { (void)preset; }

    virtual bool ResolveCue(const SoundCue& cue)
    {
        (void)cue;
        return false;
    }
    virtual AmbientSoundHandle Play3D(const SoundCue& cue, s32 owner, const vec3& position)
    {
        (void)cue, (void)owner, (void)position;
        return AmbientSoundHandle();
    }
    virtual bool IsPlaying(const AmbientSoundHandle& sound)
    {
        (void)sound;
        return false;
    }
    virtual void Stop(const AmbientSoundHandle& sound) { (void)sound; }
    // The index of an event parameter of the sound; -1 when its event has none of that name.
    virtual s32 FindParameter(const AmbientSoundHandle& sound, const char* name)
    {
        (void)sound, (void)name;
        return -1;
    }
    virtual void SetParameter(const AmbientSoundHandle& sound, s32 index, float value)
    {
        (void)sound, (void)index, (void)value;
    }
    // Keeps the sound at the listener: its follow flag set and its position moved.
    virtual void Place(const AmbientSoundHandle& sound, const vec3& position) { (void)sound, (void)position; }
    virtual void SetVolume(const AmbientSoundHandle& sound, float volume) { (void)sound, (void)volume; }
    virtual vec3 GetListenerPosition() { return vec3(0.0f, 0.0f, 0.0f); }

    // Music: whether the current music was started as ambient music, whether a script's music
    // plays or a music state is forced, and making a set the current ambient music or clearing it.
    virtual bool IsMusicAmbient() { return false; }
    virtual bool IsScriptMusicPlaying() { return false; }
    virtual bool IsMusicStateForced() { return false; }
    virtual void SetAmbientMusic(RsRef<MusicSet> set) { (void)set; }
    virtual void ClearAmbientMusic() {}

    // The registered implementation, or the neutral one; never null.
    static AmbientAudio& Get();
    static void Set(AmbientAudio* audio);
};
