#pragma once

#include "app/AppSettings.h"
#include "core/Array.h"
#include "core/FreeListArray.h"
#include "core/HashTable.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"

class Entity;
struct SoundProperties;
class String;
class AudioProgrammerReport;
class AudioWavebankData;
class AudioWavbankMarkers;
class MusicSet;
struct SoundInstance;
struct ReverbLayer;

namespace SoundKit
{
class Event;
class EventGroup;
class Sound;
} // namespace SoundKit

// A weak reference to a playing sound: the instance table, the slot and the slot's serial. It
// resolves to nothing once the sound is gone; the default handle is none.
struct SoundHandle
{
    FreeListArray<SoundInstance>::Handle slot{nullptr, u32(-1), -1};

    SoundInstance* Resolve() const;
    bool IsNone() const { return slot.array == nullptr; }
};

// One playing (or waiting, or delayed) sound; owned by the audio manager.
struct SoundInstance
{
    static constexpr u16 kChannel = 0x0001;
    static constexpr u16 k3D = 0x0002;
    static constexpr u16 kRetriggerCheck = 0x0004;
    static constexpr u16 kCutoffCheck = 0x0008;
    static constexpr u16 kUnloadOnSilence = 0x0010;
    static constexpr u16 kNothingToUnload = 0x0020;
    static constexpr u16 kLooping = 0x0040;
    static constexpr u16 kBleepMuted = 0x0080;
    static constexpr u16 kHeadRelative = 0x0100;
    static constexpr u16 kEmitterMuted = 0x0200; // muted by the sound emitter that plays it
    static constexpr u16 kDelayed = 0x0400;
    static constexpr u16 kInBleep = 0x0800;
    static constexpr u16 kVoiceLine = 0x1000;
    static constexpr u16 kOwnerMuted = 0x2000;

    u16 flags = kNothingToUnload;
    s16 owner = -1;
    s16 timerMs = 0;
    SoundKit::Event* event = nullptr;
    SoundCue cue;
    SoundHandle handle;
    void* voiceEntry = nullptr;
    vec3 position{0.0f, 0.0f, 0.0f};
    s32 duckId = -1;
    LineCode voiceLine = LineCode(-1);

    // Clears the looping and delayed flags, releases the duck and stops the event. The instance
    // goes at the next upkeep once its event has ended.
    s32 Stop(bool immediate);
    void SetPosition(const vec3& position);
    void SetVolume(float volume);
    s32 SetMute(bool mute);
    // Pauses or resumes the kit's event.
    void SetPaused(bool paused);
    // True while the event's data is still opening.
    bool IsLoading() const;
    void SetPitchScale(float scale);
    void SetParameter(const s32* index, float value);
    // The index of the event's parameter of that name; -1 without an event or such a parameter.
    s32 FindParameter(const char* name) const;
    u32 GetPositionMs() const;
    float GetPositionSeconds() const { return float(GetPositionMs()) * 0.001f; }
    // The sync points of the playing sound in seconds, in order; a point within 0.01 s of the
    // one before it is left out.
    void GetMarkerTimes(Array<float>& times) const;
    // Loop region in seconds on every channel of the instance; an end of -1 is the sound's end.
    void SetLoopPoints(float start, float end);
};

// The audio manager: a set of free functions over one process-wide state. Every operation that
// reaches the sound kit does nothing (or answers its empty result) while audio is down.
namespace Audio
{
// Start-up and shut-down.
void SetSettings(const AudioSettings& settings);
const AudioSettings& GetSettings();
void Init();
void Shutdown();
void ReleaseKit();
bool IsUp();
// The application's steps after Init: projects, configured volumes, category filters, the
// distance tuning values and the silent bleep.
void ApplyStartupSettings(const AppSettings& settings);
// The installation's sound bank key, with which the projects were encrypted, into the settings; SetSettings
// passes the configured one. A key that is not kSoundBankKeyLength ASCII letters and digits is refused (the
// projects load without one) with a log line that does not show it; an empty one means none.
constexpr size_t kSoundBankKeyLength = 10;
void SetSoundBankKey(const char* key);

// Projects and their reports.
void RequestProjectReport(const char* projectName);
bool LoadProject(const char* projectName);
void RegisterProjectReport(const char* projectName, s32 projectIndex);
void MergeProjectReport(const AudioProgrammerReport& report, s32 projectIndex);
// Where reports come from; the default finds the resource "Audio/Soundbanks/P/P_Win" and
// acquires it, and the program keeps it (tests set their own reports). The source answers a
// report and a token that the release is handed.
using ReportSource = const AudioProgrammerReport* (*)(const char* path, void** token);
using ReportRelease = void (*)(void* token);
// For tests, which hand in reports of their own; null restores the default that the program uses.
void SetReportSource(ReportSource source, ReportRelease release);

// Event groups.
bool LoadGroup(const Name& group);
void UnloadGroup(const Name& group);
// Drops a reference and, when it was the last, frees the group's event data now; a group whose
// unload the kit refuses waits on the delayed-unload list instead.
void ReleaseGroupNow(const Name& group);
void UnloadPendingGroups(bool wait);
void WaitForGroupLoaded(const Name& group);
SoundKit::EventGroup* GetGroupByPath(const Array<s32>& path, s32 projectIndex);
s32 GetGroupRefCount(const Name& group);
bool IsGroupUnloadPending(const Name& group);

// The per-frame update.
void Update(float dt);
bool FlushVoice();
// Plays the first recording device back on a free channel at volume 0, restarting the
// recording of an earlier call; nothing without a recording device.
void StartRecordingLoopback();
// Lets the line table's language change call FlushVoice; RegisterAudioLayer does it.
void RegisterVoiceFlush();

// Cue table.
SoundProperties* FindCueEntry(const SoundCue& cue);
bool ResolveCue(const SoundCue& cue, s32& systemId);
u32 GetCueCount();
s32 FindReverbPreset(const Name& name);

// Playback.
SoundHandle PlaySound(const SoundCue& cue, s32 owner, bool loop, const LineCode* voiceLine);
SoundHandle PlaySound3D(const SoundCue& cue, s32 owner, const vec3& position, bool loop, const LineCode* voiceLine);
void StopAllSounds();
// Told of each sound an animation event starts, with the animated entity; none by default (the
// game installs one).
using SoundStartHook = void (*)(const SoundHandle& sound, Entity* entity);
void SetSoundStartHook(SoundStartHook hook);
SoundStartHook GetSoundStartHook();
void SetOwnerMuted(s32 owner, bool muted);
// Seconds: the voice line table's length for a line in the table, else the cue's Duration; 0
// when the cue does not resolve.
float GetCueLength(const SoundCue& cue, const LineCode* voiceLine);
// Opens the line in the voice stream cache now, so that a later play finds it ready; nothing
// with a zero voice budget or a cue without a table entry.
void PreloadVoice(const SoundCue& cue, LineCode voiceLine);
// Starts the bleep cue at volume 0 (start-up); the first sub-tick stops it unless bleeping.
void PreloadBleep();
u32 GetInstanceCount();
s32 GetActiveVoiceStreams();

// Voice lines: the voice line table (indexed by line code), the voice bank paths and the
// marker points, and the voice stream cache over them.
struct VoiceLineEntry
{
    u16 subSound = 0;
    u16 marker = 0; // point count in the low 4 bits, the first point's index above
    u16 bank = 0;
    u16 lengthHalf = 0; // seconds, half precision
};
// The bank word of a table entry that no wave fills.
constexpr u16 kNoVoiceBank = 0xFFFF;
void SetVoiceData(const Array<VoiceLineEntry>& lines, const Array<String>& banks, const Array<u16>& markers);
// Fills the table from the voice banks of the projects: for a project P, the wave list
// (AudioWavebankData) and the marker list (AudioWavbankMarkers) "Audio/Soundbanks/P/P_Win"
// describe the bank "P/P.fsb" under the media path. A bank whose lists disagree in count, or
// whose marker words point past its points, is left out with a log line; the others load. The
// program builds it when the projects have loaded and again after each FlushVoice, for the
// voice language's projects.
void BuildVoiceTable(const Array<String>& projects);
// Where the two lists come from; the default acquires the resources, and the program keeps it
// (tests set their own lists). A source answers false when a list is missing, and a token that
// the release is handed.
struct VoiceBankLists
{
    const AudioWavebankData* waves = nullptr;
    const AudioWavbankMarkers* markers = nullptr;
};
using VoiceListSource = bool (*)(const char* path, VoiceBankLists& lists, void** token);
using VoiceListRelease = void (*)(void* token);
// For tests, which hand in lists of their own; null restores the default that the program uses.
void SetVoiceListSource(VoiceListSource source, VoiceListRelease release);
u32 GetVoiceLineCount();
const VoiceLineEntry* FindVoiceLine(LineCode line);
const Array<u16>& GetVoiceMarkers();
const Array<String>& GetVoiceBanks();
bool OpenVoiceLine(LineCode line, const SoundProperties& properties);
SoundKit::Sound* GetVoiceSubSound(LineCode line);
// The line is in the voice stream cache and the kit is still opening it in the background.
bool IsVoiceLineOpening(LineCode line);
void UpdateVoiceCache();
void ClearVoiceCache();
u32 GetVoiceBytesInUse();
u32 GetVoiceFlushCount();

// Categories and ducking.
void SetCategoryVolume(const Name& category, float volume);
void PauseCategory(const Name& category, bool paused);
void MuteCategory(const Name& category, bool muted);
bool IsCategoryMuted(const Name& category);
// The duck level of a category (1 when unknown).
float GetCategoryDuck(const Name& category);
s32 Duck(const Array<Name>& categories, const Array<float>& volumes, float sustain, float release);
void ReleaseDuck(s32& duckId);

// Listener and reverb.
void SetListener(const vec3& position, const vec3& velocity, const vec3& forward, const vec3& up, const vec3& side);
vec3 TransformListenerRelative(const vec3& offset);
const vec3& GetListenerPosition();
// A new reverb layer of weight 0 on top of the stack; none when the preset is unknown.
FreeListArray<ReverbLayer>::Handle PushReverbLayer(const Name& preset);
void SetReverbLayerWeight(const FreeListArray<ReverbLayer>::Handle& layer, float weight);
bool IsReverbLayerLive(const FreeListArray<ReverbLayer>::Handle& layer);
// Takes the layer off the stack (the others keep their order) and frees it; the handle becomes none.
void RemoveReverbLayer(FreeListArray<ReverbLayer>::Handle& layer);
void SetReverbOverride(const Name& preset);
void ClearReverbOverride();
void AddCategoryHighpass(const Name& category);
void ResetFilters();
// The filters that sound zones bend over time. Neutral values: high-pass 0 Hz, low-pass
// 22000 Hz, pitch 0 octaves, emphasis factor 1.
enum class SoundFilter : u32
{
    Highpass = 0,
    Lowpass = 1,
    Pitch = 2,
    Emphasis = 3,
};
// Starts the filter's envelope from its current value: towards the target at the attack rate
// (units per second; the high-pass only rises), held for the sustain time, then back to the
// neutral value at the release rate, where the filter goes idle (its DSPs bypassed). The
// filter's DSPs take part from the start.
void StartFilterEnvelope(SoundFilter filter, float target, float attackRate, float sustainTime, float releaseRate);
float GetFilterValue(SoundFilter filter);
bool IsFilterIdle(SoundFilter filter);
} // namespace Audio

// The music player: one current music set, its playing state and the change requested.
// Stepped by the audio sub-tick.
namespace Music
{
// Makes the set current and requests its "Normal" state; the same set again changes nothing.
// No set (a handle without a resource) stops the music.
void SetCurrent(RsRef<MusicSet> set, bool ambient, bool immediate);
// The same by handle word; 0 stops the music.
void SetCurrent(u32 musicSet, bool ambient, bool immediate);
// The current set's handle word, 0 when there is none.
u32 GetCurrent();
RsRef<MusicSet> GetCurrentSet();
bool IsAmbient();
const Name& GetCurrentState();
const Name& GetRequestedState();
// Requests a state of the current set; force lets it skip the minimum time between states.
void GotoState(const Name& state, bool force);
void Update(float step);
void StartState();
// Phases of the playing music in 0..1, from its sync points or from the state's tempo.
float GetBeatPhase();
float GetMeasurePhase();
void SetParameter(const Name& parameter, float value);
float GetTime();
bool IsPlaying();
void SetLoopPoints(float start, float end);
// The piece a change of set or state let fade out stops at once.
void StopFade();
} // namespace Music

// Registers the audio manager with the application frame and its resource types.
void RegisterAudioLayer();
