#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Stands for the sound kit: its event system (projects, event groups, events, categories,
// reverb presets) and its low-level system (channels, channel groups, sounds, DSP units), with
// the calls, constants and result codes the audio manager passes. It plays nothing: events
// advance on an injected clock inside EventSystem::update, which is also where every callback
// arrives (sync points, finished, programmer sounds), except "stolen", which comes at once
// when a full instance pool gives up its oldest instance. There are no threads.
//
// Projects and voice banks are small text formats of our own (SoundKitFormats.h), read through
// the file hook that the program installs. Tests inspect live events, category gains, the last
// reverb record and a call log, and inject the failures the audio manager handles through
// the switches below. When the environment variable QUILL_STANDIN_REPORT names a file, every
// call-log line is appended to it as "sound: <line>".
namespace SoundKit
{
using Result = int;

constexpr Result kOk = 0;
constexpr Result kErrBadFile = 19;
constexpr Result kErrFileNotFound = 23;
constexpr Result kErrInvalidHandle = 36;
constexpr Result kErrInvalidParam = 37;
constexpr Result kErrNotReady = 46;
constexpr Result kErrOutputCreateBuffer = 56;
constexpr Result kErrEventFailed = 65;
constexpr Result kErrEventNotFound = 70;
constexpr Result kErrEncrypted = 74;
constexpr Result kErrRefused = 80;

// Event callback types.
constexpr int kCallbackSyncPoint = 0;
constexpr int kCallbackStolen = 3;
constexpr int kCallbackFinished = 4;
constexpr int kCallbackSoundCreate = 6;
constexpr int kCallbackSoundRelease = 7;

// Event fetch modes.
constexpr unsigned kModeDefault = 0;
constexpr unsigned kModeInfoOnly = 0x4;
constexpr unsigned kModeNonBlocking = 0x10000;

// Event and group states.
constexpr int kStateReady = 1;
constexpr int kStateLoading = 2;
constexpr int kStatePlaying = 8;

// Channel and sound modes.
constexpr unsigned kMode2D = 0x8;
constexpr unsigned kModeSoftware = 0x40;
constexpr unsigned kModeOpenUser = 0x400;
constexpr unsigned kMode3D = 0x10;
constexpr unsigned kModeHeadRelative = 0x40000;

// Output types, speaker modes and init flags the audio manager passes.
constexpr int kOutputNoSound = 2;
constexpr int kSpeakerStereo = 2;
constexpr unsigned kDriverCapsEmulated = 0x2;

constexpr int kOpenReady = 0;
constexpr int kOpenLoading = 1;

// DSP unit types.
constexpr int kDspLowpass = 3;
constexpr int kDspHighpass = 5;
constexpr int kDspNormalize = 9;
constexpr int kDspPitchShift = 11;
constexpr int kDspCompressor = 16;

struct Vector
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct ReverbProperties
{
    int instance = 0;
    int environment = -1;
    float environmentDiffusion = 1.0f;
    int room = -10000, roomHF = -10000, roomLF = 0;
    float decayTime = 1.0f, decayHFRatio = 1.0f, decayLFRatio = 1.0f;
    int reflections = -2602;
    float reflectionsDelay = 0.007f;
    int reverb = 200;
    float reverbDelay = 0.011f;
    float modulationTime = 0.25f, modulationDepth = 0.0f;
    float hfReference = 5000.0f, lfReference = 250.0f;
    float diffusion = 0.0f, density = 0.0f;
    unsigned flags = 0x33F;
};

struct AdvancedSettings
{
    int size = 108;
    int maxMPEGcodecs = 0;
    int maxADPCMcodecs = 0;
};

struct LoadInfo
{
    int size = 24;
    const char* encryptionKey = nullptr;
};

class Event;
class Sound;

struct EventInfo
{
    int systemId = -1;
    int positionMs = 0;
    int lengthMs = 0;
    // In: room in `instances`; out: the number of playing instances of the event.
    int numInstances = 0;
    Event** instances = nullptr;
    const char* name = nullptr;
};

// Sample formats.
constexpr int kFormatPcm16 = 2;

// The channel index that asks for any free channel.
constexpr int kChannelFree = -1;

struct CreateSoundInfo
{
    int size = 136;
    unsigned length = 0; // bytes of a user-created sound
    int numChannels = 0;
    int defaultFrequency = 0;
    int format = 0;
    int numSubSounds = 0;
    const int* inclusionList = nullptr;
    int inclusionListCount = 0;
    int suggestedSoundType = 0;
};

// What a programmer-sound create callback receives: the kit reads `sound` back.
struct ProgrammerSound
{
    Sound* sound = nullptr;
};

using EventCallback = Result (*)(Event* event, int type, void* param1, void* param2, void* userData);

// Reads a whole file for the kit; false when it cannot be read.
using ReadFileHook = bool (*)(const char* path, std::string& out, void* user);
void SetReadFileHook(ReadFileHook hook, void* user);

// The kit's clock in milliseconds; the default is the process's monotonic clock.
using ClockHook = std::uint64_t (*)(void* user);
void SetClock(ClockHook hook, void* user);
std::uint64_t NowMs();

// Failure injection for tests; reset with ResetSwitches.
struct Switches
{
    int initFailuresWith56 = 0; // the next n init calls answer 56
    int drivers = 1;
    bool failProjectLoad = false;
    bool refuseFreeEventData = false;
    bool pendingSubSound = false; // opened sounds never finish opening
    int poolLimit = 0;            // above 0: no event keeps more instances than this
    bool recordCalls = true;      // keep the call log in memory (the report file is written either way)
    bool failCreateDSP = false;
    bool failChannelAddDSP = false;
    int recordDrivers = 0;
    int memoryInUse = 0; // what Memory_GetStats reports as allocated now
};
Switches& GetSwitches();
void ResetSwitches();

// Every call the program made of the kit, and every callback the kit delivered, one line each,
// across event systems (it survives EventSystem::release). It keeps the newest lines only: at
// 65536 lines the older half goes.
const std::vector<std::string>& GetCallLog();
void ClearCallLog();
void LogCall(const std::string& line);
// The reason the last project or voice bank failed to read, naming what was wrong.
const std::string& GetLastError();

class EventSystem;
class EventProject;
class EventGroup;
class EventCategory;
class System;
class Channel;
class ChannelGroup;
class DSP;
struct Project;
struct EventDef;
struct GroupDef;
struct CategoryDef;

class EventParameter
{
public:
    Result setValue(float value);
    Result getValue(float* value) const;
    // The parameter's index in its event (the name is the event definition's).
    Result getInfo(int* index, char** name);

private:
    friend class Event;
    friend class EventSystem;
    Event* m_event = nullptr;
    int m_index = 0;
};

class Event
{
public:
    Result start();
    Result stop(bool immediate = false);
    Result getInfo(int* index, char** name, EventInfo* info);
    Result setCallback(EventCallback callback, void* userData);
    Result setVolume(float volume);
    Result setMute(bool mute);
    Result setPaused(bool paused);
    Result setPitch(float pitch, int units);
    Result set3DAttributes(const Vector* position, const Vector* velocity, const Vector* orientation);
    Result get3DAttributes(Vector* position, Vector* velocity);
    Result getParameterByIndex(int index, EventParameter** parameter);
    Result getParameter(const char* name, EventParameter** parameter);
    Result getParentGroup(EventGroup** group);
    Result getState(int* state);
    Result getChannelGroup(ChannelGroup** group);

    // Inspection for tests: the switches the last setPaused and setPitch left.
    bool IsPausedForTest() const { return m_paused; }
    float GetPitchForTest() const { return m_pitch; }

private:
    friend class EventSystem;
    friend class EventParameter;
    friend class EventGroup;
    friend class Channel;
    EventSystem* m_system = nullptr;
    EventDef* m_def = nullptr;
    bool m_info = false;
    bool m_playing = false;
    bool m_stopPending = false; // stopped: "finished" comes with the next update
    bool m_created = false;     // the programmer sound's create callback was delivered
    bool m_mute = false, m_paused = false;
    float m_volume = 1.0f, m_pitch = 0.0f;
    int m_positionMs = 0;
    int m_channel = -1;
    std::uint64_t m_startSerial = 0;
    Vector m_position;
    EventCallback m_callback = nullptr;
    void* m_userData = nullptr;
    std::vector<float> m_params;
    std::vector<EventParameter> m_paramObjects;
    // The channel tree of a playing instance: one group holding its channel, whose current
    // sound carries the event's length and sync points. Made on first request.
    std::shared_ptr<ChannelGroup> m_group;
    std::shared_ptr<Sound> m_sound;
    unsigned m_loopStartMs = 0, m_loopEndMs = 0;
};

class EventGroup
{
public:
    Result getGroupByIndex(int index, bool cacheEvents, EventGroup** group);
    Result freeEventData(Event* event, bool waitUntilReady);
    Result getState(int* state);

private:
    friend class EventSystem;
    friend class EventProject;
    EventSystem* m_system = nullptr;
    GroupDef* m_def = nullptr;
};

class EventProject
{
public:
    Result getGroupByIndex(int index, bool cacheEvents, EventGroup** group);
    Result getEventByProjectID(int id, unsigned mode, Event** event);
    Result getInfo(int* index);

private:
    friend class EventSystem;
    EventSystem* m_system = nullptr;
    Project* m_project = nullptr;
};

class EventCategory
{
public:
    Result setVolume(float volume);
    Result getVolume(float* volume) const;
    Result setPaused(bool paused);
    Result setMute(bool mute);
    Result setPitch(float pitch, int units);
    Result getChannelGroup(ChannelGroup** group);

private:
    friend class EventSystem;
    EventSystem* m_system = nullptr;
    CategoryDef* m_def = nullptr;
};

class DSP
{
public:
    Result setParameter(int index, float value);
    Result getParameter(int index, float* value) const;
    Result setBypass(bool bypass);
    Result getBypass(bool* bypass) const;
    Result release();

    int GetType() const { return m_type; }
    // The parameter indices in the order they were set.
    const std::vector<int>& GetParameterOrder() const { return m_setOrder; }

private:
    friend class System;
    System* m_system = nullptr;
    int m_type = 0;
    float m_params[4] = {};
    bool m_bypass = false;
    std::vector<int> m_setOrder;
};

class ChannelGroup
{
public:
    Result addDSP(DSP* dsp, void* connection);
    Result setPitch(float pitch);
    Result getNumChannels(int* count);
    Result getChannel(int index, Channel** channel);
    Result getNumGroups(int* count);
    Result getGroup(int index, ChannelGroup** group);

private:
    friend class EventSystem;
    friend class Event;
    EventSystem* m_system = nullptr;
    std::vector<Channel*> m_channels; // an event's group holds its channel; categories hold none
    std::vector<DSP*> m_dsps;
    float m_pitch = 1.0f;
};

class Channel
{
public:
    Result getMode(unsigned* mode);
    Result get3DAttributes(Vector* position, Vector* velocity);
    Result set3DAttributes(const Vector* position, const Vector* velocity);
    Result set3DOcclusion(float direct, float reverb);
    Result set3DPanLevel(float level);
    Result getPosition(unsigned* position, unsigned unit);
    Result setVolume(float volume);
    Result setMute(bool mute);
    Result stop();
    Result getCurrentSound(Sound** sound);
    Result setLoopPoints(unsigned loopStart, unsigned startUnit, unsigned loopEnd, unsigned endUnit);
    Result addDSP(DSP* dsp, void* connection);

    float GetOcclusion() const { return m_occlusion; }
    float GetPanLevel() const { return m_panLevel; }
    // The units added to the channel since it was last taken, first added first.
    const std::vector<DSP*>& GetDSPs() const { return m_dsps; }
    // The user-created sound the channel plays (System::playSound), or null.
    Sound* GetPlayingSound() const { return m_userSound; }
    float GetVolume() const { return m_volume; }

private:
    friend class EventSystem;
    friend class System;
    friend class Event;
    friend class Sound;
    Event* m_event = nullptr; // the event instance the channel plays for, or null
    unsigned m_mode = 0;
    Vector m_position;
    float m_occlusion = 0.0f, m_panLevel = 1.0f;
    std::vector<DSP*> m_dsps;
    Sound* m_userSound = nullptr;
    float m_volume = 1.0f;
};

class Sound
{
public:
    Result release();
    Result getSubSound(int index, Sound** sub);
    Result addSyncPoint(unsigned offset, unsigned unit, const char* name, void** point);
    Result getNumSyncPoints(int* count);
    Result getSyncPointInfo(int index, unsigned* offsetMs);
    Result getLength(unsigned* length, unsigned unit);
    Result getOpenState(int* state);

private:
    friend class System;
    friend class EventSystem;
    friend class Event;
    System* m_system = nullptr;
    Sound* m_parent = nullptr;
    std::unique_ptr<Sound> m_sub;
    std::string m_bank;
    int m_wave = -1;
    unsigned m_lengthMs = 0;
    std::uint64_t m_readyAfterUpdate = 0;
    std::vector<unsigned> m_syncPoints;
};

class System
{
public:
    Result getNumDrivers(int* count);
    Result getDriverCaps(int driver, unsigned* caps, int* minFrequency, int* speakerMode);
    Result getDriverInfo(int driver, char* name, int nameLength, void* guid);
    Result setOutput(int output);
    Result setSpeakerMode(int mode);
    Result setDSPBufferSize(unsigned length, int count);
    Result getSoftwareFormat(int* rate, int* format, int* outputChannels, int* inputChannels, int* resampler,
                             int* bits);
    Result setSoftwareFormat(int rate, int format, int outputChannels, int inputChannels, int resampler);
    Result setAdvancedSettings(const AdvancedSettings* settings);
    Result set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale);
    Result setSpeakerPosition(int speaker, float x, float y, bool active);
    Result setStreamBufferSize(unsigned size, unsigned unit);
    Result getChannel(int index, Channel** channel);
    Result createSound(const char* path, unsigned mode, const CreateSoundInfo* info, Sound** sound);
    Result createDSPByType(int type, DSP** dsp);
    Result getRecordNumDrivers(int* count);
    Result getRecordDriverInfo(int driver, char* name, int nameLength, void* guid);
    Result recordStart(int driver, Sound* sound, bool loop);
    Result recordStop(int driver);
    // Plays a sound of its own (not an event's) on any free channel; channelIndex must be kChannelFree.
    Result playSound(int channelIndex, Sound* sound, bool paused, Channel** channel);

    int GetOutput() const { return m_output; }
    int GetSpeakerMode() const { return m_speakerMode; }
    int GetSoftwareRate() const { return m_rate; }
    int GetLiveSoundCount() const { return m_liveSounds; }
    int GetLiveDSPCount() const { return int(m_dsps.size()); }
    // The sound being recorded into, or null.
    Sound* GetRecordingSound() const { return m_recording; }

private:
    friend class EventSystem;
    friend class Event;
    friend class Sound;
    friend class DSP;
    EventSystem* m_owner = nullptr;
    int m_output = 0, m_speakerMode = 0, m_rate = 48000, m_format = 2, m_resampler = 1;
    int m_liveSounds = 0;
    std::vector<Channel> m_channels;
    std::vector<int> m_freeChannels; // lowest index last
    std::vector<std::unique_ptr<DSP>> m_dsps;
    std::vector<Sound*> m_sounds; // top-level sounds alive
    Sound* m_recording = nullptr;
};

// What a test sees of a live event instance.
struct LiveEvent
{
    std::string name;
    int positionMs = 0;
    float gain = 0.0f; // volume x mute x pause x the category chain up to "Master"
    Vector position;
    std::vector<float> params;
};

class EventSystem
{
public:
    EventSystem();
    ~EventSystem();
    EventSystem(const EventSystem&) = delete;
    EventSystem& operator=(const EventSystem&) = delete;

    Result init(int maxChannels, unsigned flags, void* extraDriverData, unsigned eventFlags);
    Result release();
    Result getSystemObject(System** system);
    Result setMediaPath(const char* path);
    Result load(const char* path, const LoadInfo* info, EventProject** project);
    Result getProjectByIndex(int index, EventProject** project);
    Result getEventBySystemID(int systemId, unsigned mode, Event** event);
    Result getCategory(const char* name, EventCategory** category);
    Result getReverbPresetByIndex(int index, ReverbProperties* properties, char** name);
    Result setReverbAmbientProperties(const ReverbProperties* properties);
    Result set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity,
                                   const Vector* forward, const Vector* up);
    Result update();

    // Inspection.
    std::vector<LiveEvent> GetLiveEvents() const;
    // The category's kit volume times its parents' up to the root; -1 when unknown.
    float GetCategoryGain(const char* path) const;
    bool HasReverb() const { return m_hasReverb; }
    const ReverbProperties& GetLastReverb() const { return m_reverb; }
    const Vector& GetListenerPosition() const { return m_listener; }
    bool IsGroupLoaded(const char* path) const;
    int GetGroupLoadCount(const char* path) const;
    bool IsInitialised() const { return m_initialised; }
    int GetMaxChannels() const { return int(m_system.m_channels.size()); }

    // The most recently created event system that has not been released, or null.
    static EventSystem* GetLive();

private:
    friend class Event;
    friend class EventGroup;
    friend class EventProject;
    friend class EventCategory;
    friend class System;
    friend class Sound;
    friend class ChannelGroup;
    friend class EventParameter;

    Event* NewInstance(EventDef& def);
    EventDef* FindDefBySystemId(int systemId) const;
    float CategoryGain(const CategoryDef* category) const;
    void Deliver(Event& event, int type, void* param1, void* param2);
    void Finish(Event& event);
    void Advance(Event& event, int stepMs);
    void TakeChannel(Event& event);
    void FreeChannel(Event& event);

    System m_system;
    bool m_initialised = false;
    std::string m_mediaPath;
    std::vector<std::unique_ptr<Project>> m_projects;
    std::unique_ptr<CategoryDef> m_master;
    std::vector<ReverbProperties> m_reverbPresets;
    std::vector<std::string> m_reverbNames;
    ReverbProperties m_reverb;
    bool m_hasReverb = false;
    Vector m_listener;
    std::uint64_t m_lastUpdateMs = 0;
    std::uint64_t m_updates = 0;
    std::uint64_t m_startSerial = 0;
};

// The most pool memory the stand-in can use: it mixes nothing and keeps its few records on the
// heap, so a larger pool would only be reserved and never touched.
constexpr int kMaxPoolBytes = 1 << 20;

// EventSystem_Create and Memory_Initialize of the kit.
Result EventSystem_Create(EventSystem** system);
Result Memory_Initialize(void* pool, int length);
Result Memory_GetStats(int* currentAllocated, int* maxAllocated, bool blocking);
} // namespace SoundKit
