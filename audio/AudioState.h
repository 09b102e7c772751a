#pragma once

#include "audio/Audio.h"
#include "audio/SoundProperties.h"
#include "core/Random.h"
#include "core/String.h"

namespace SoundKit
{
class EventSystem;
class EventCategory;
class DSP;
class Sound;
} // namespace SoundKit

// The audio manager's process-wide state, shared by the files of the audio folder.

struct SoundGroupEntry
{
    Name name;
    s32 refCount = 0;
    s32 projectIndex = -1;
    Array<s32> path{MemoryTag::Sound};
};

struct PendingGroupUnload
{
    SoundGroupEntry entry;
    float countdown = 0.0f;
};

struct SoundCategory
{
    Name name;
    bool muted = false;
    bool paused = false;
    float volume = 1.0f;
    float duck = 1.0f;
    float authored = 1.0f;
    float factor = 1.0f;
    SoundKit::EventCategory* kit = nullptr;

    float KitVolume() const { return muted ? 0.0f : volume * duck * authored * factor; }
};

struct DuckRecord
{
    Array<Name> categories{MemoryTag::Sound};
    Array<float> volumes{MemoryTag::Sound};
    float timer = -1.0f;
    float releaseTime = -1.0f;
    float rate = 2.5f;
    s32 id = -1;
    bool releasing = false;
};

// One reverb environment in the blend; the values are the kit's reverb properties.
struct ReverbLayer
{
    float weight = 0.0f;
    Name name;
    FreeListArray<ReverbLayer>::Handle slot{nullptr, u32(-1), -1};
    float values[12] = {};
};

// One filter envelope: idle, then attack toward the target, sustain, and release back to the
// filter's neutral value.
struct FilterEnvelope
{
    enum : s32
    {
        kIdle = 0,
        kAttack = 1,
        kSustain = 2,
        kRelease = 3,
    };
    s32 state = kIdle;
    float value = 0.0f;
    float target = 0.0f;
    float attackRate = 0.0f;
    float sustainTime = 0.0f;
    float sustainLeft = 0.0f;
    float releaseRate = 0.0f;
};

// The music player's state (Music::*).
struct MusicPlayerState
{
    RsRef<MusicSet> set;
    bool ambient = false;
    Name state;
    Name requested;
    SoundCue cue;
    SoundHandle handle;
    // The piece that was stopped with its fade, while it may still play out.
    SoundHandle fading;
    float timeInState = 0.0f;
    float nextStateCountdown = 0.0f;
    float transitionCountdown = 0.0f;
};

struct AudioState
{
    AudioSettings settings;
    bool up = false;
    SoundKit::EventSystem* kit = nullptr;
    void* pool = nullptr;
    u64 poolSize = 0;
    String mediaPath;
    SoundKit::Sound* loopback = nullptr; // the microphone loop-back's recording, while one runs

    HashTable<Name, SoundProperties> cues{MemoryTag::Sound};
    HashTable<Name, SoundGroupEntry> groups{MemoryTag::Sound};
    HashTable<Name, s32> reverbPresets{MemoryTag::Sound};
    Array<PendingGroupUnload> pendingUnloads{MemoryTag::Sound};

    u32 voiceBudget = 0;
    u32 voiceTrim = 0;
    s32 activeVoiceStreams = 0;
    u32 voiceFlushes = 0;
    bool voiceTablePending = false; // the voice line table waits to be built from the wave lists
    float subTickCountdown = 0.0f;

    Array<SoundInstance*> instances{MemoryTag::Sound};
    FreeListArray<SoundInstance> handles{MemoryTag::Sound};
    Array<s32> mutedOwners{MemoryTag::Sound};
    HashTable<Name, float> retrigger{MemoryTag::Sound};

    HashTable<Name, SoundCategory*> categories{MemoryTag::Sound};
    Array<DuckRecord> ducks{MemoryTag::Sound};
    s32 nextDuckId = 0;

    vec3 listenerPosition{0.0f, 0.0f, 0.0f};
    vec3 listenerVelocity{0.0f, 0.0f, 0.0f};
    vec3 listenerForward{0.0f, 0.0f, 1.0f};
    vec3 listenerUp{0.0f, 1.0f, 0.0f};
    vec3 listenerSide{-1.0f, 0.0f, 0.0f};
    Array<ReverbLayer*> reverbStack{MemoryTag::Sound};
    FreeListArray<ReverbLayer> reverbHandles{MemoryTag::Sound};
    Name reverbOverride;
    Array<SoundKit::DSP*> highpass{MemoryTag::Sound};
    Array<SoundKit::DSP*> lowpass{MemoryTag::Sound};
    Array<Name> pitchCategories{MemoryTag::Sound};
    Array<Name> emphasisCategories{MemoryTag::Sound};
    // By Audio::SoundFilter; each starts at its neutral value.
    FilterEnvelope envelopes[4] = {{}, {FilterEnvelope::kIdle, 22000.0f}, {}, {FilterEnvelope::kIdle, 1.0f}};

    s32 bleepCount = 0;
    bool bleepEnabled = false;
    SoundHandle bleepHandle;

    float distantLowpassStart = 1.0f, distantLowpassEnd = 1.0f, distantLowpassMaxOcclussion = 1.0f;
    float near2DBlendStart = 1.0f, near2DBlendEnd = 1.0f, near2DBlendLevel = 1.0f;

    MusicPlayerState music;

    // The sound timers' and the music's draws. Audio runs on the frame clock, so it keeps its own
    // sequence: a draw from the gameplay generator would land between simulation ticks at a point
    // that differs between the processes of a lock-step match, whose checksum covers that generator.
    RandomGenerator random;
};

namespace Audio
{
AudioState& State();

// Facets run by the per-frame update.
void UpdateGroupUnloads(float dt);
void UpdateDucking(float step);
void UpdateBleep();
void UpdateInstances(u32 stepMs);
void UpdateRetriggerTimers(float step);
void ApplyReverb();
// The four envelopes, high-pass, low-pass, pitch and emphasis in that order.
void StepFilterEnvelopes(float step);
// Every envelope idle at its filter's neutral value.
void ResetFilterEnvelopes();
void UpdateChannelFilters();
void PushDefaultReverb();
void DeleteInstancesAndLayers();
SoundCategory* FindCategory(const Name& name);
// A resource of the type found by name and acquired, loading it now; null (nothing held) when
// there is none or it does not load. ReleaseResourceRow gives the acquisition back.
void* AcquireResourceByName(const char* path, const char* typeName, u32& row);
void ReleaseResourceRow(u32 row, const char* typeName);
// The voice line's length when the line has an entry in the voice line table.
bool FindVoiceLineLength(LineCode line, float& seconds);
// Builds the voice line table from the voice language's projects once a language is chosen.
void BuildPendingVoiceTable();
void PushCategoryVolume(SoundCategory& category);
} // namespace Audio
