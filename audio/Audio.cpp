/*
 * Brings the sound kit up and down, loads its projects and event groups, and steps audio once per
 * frame, all over the one AudioState that State() hands out. SetSettings has to run before Init,
 * which reads the pool size, codec counts and channel count from it, and LoadProject answers false
 * until Init has succeeded. Loading a project also merges its report, which gives the tables that
 * lead from a group's name to its index path in the kit. Groups are reference counted; the last
 * UnloadGroup only queues the group, and Update frees it later. Nothing here takes a lock, so
 * these functions must not run on several threads at once.
 */
#include "audio/Audio.h"

#include "audio/AudioState.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "platform/sound/SoundKit.h"
#include "resources/File.h"
#include "resources/RsManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{
// Seconds between two sub-ticks, about 1/30. Update measures against it and passes on the time
// that really went by.
constexpr float kSubTick = 0.033333335f;
constexpr float kGroupUnloadDelay = 5.0f;
// With the 1 ms sleep after each poll, WaitForGroupLoaded blocks for half a second or somewhat
// more at worst.
constexpr u32 kMaxGroupPolls = 500;

// Null means that reports come from the resource layer. The source and the release belong
// together: a token from a source is handed to s_reportRelease, so a source that gives tokens
// needs a release installed with it.
Audio::ReportSource s_reportSource = nullptr;
Audio::ReportRelease s_reportRelease = nullptr;

// The report as a resource; the token is the row plus one.
const AudioProgrammerReport* ResourceReport(const char* path, void** token)
{
    // The plus one keeps row 0 apart from "no token": row 0 becomes token 1, and
    // ReleaseResourceReport subtracts the one again. The token stays untouched when nothing was
    // acquired.
    u32 row = 0;
    void* instance = Audio::AcquireResourceByName(path, "AudioProgrammerReport", row);
    if (instance)
        *token = reinterpret_cast<void*>(uptr(row) + 1);
    return static_cast<const AudioProgrammerReport*>(instance);
}

void ReleaseResourceReport(void* token)
{
    if (token)
        Audio::ReleaseResourceRow(u32(uptr(token) - 1), "AudioProgrammerReport");
}

void FormatReportPath(char (&out)[File::kMaxPath], const char* project)
{
    std::snprintf(out, sizeof(out), "Audio/Soundbanks/%s/%s_%s", project, project, "Win");
}

// The file hook of the kit: its projects and voice banks are read through the file layer.
bool ReadThroughFileLayer(const char* path, std::string& out, void*)
{
    // The opened file is owned here and deleted whether or not the read succeeded. `out` is
    // written only after a full read, so a failure leaves the caller's string as it was.
    File* file = File::OpenNative(path, File::kRead);
    if (!file)
        return false;
    Array<u8> bytes(MemoryTag::Sound);
    const bool ok = File::ReadAll(bytes, file);
    delete file;
    if (ok)
        out.assign(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    return ok;
}

void BuildMediaPath(String& out)
{
    char relative[File::kMaxPath];
    std::snprintf(relative, sizeof(relative), "%s/Audio/", "Win");
    char full[File::kMaxPath];
    // When the path does not resolve, the relative path is used as it stands. The emptiness test
    // further down must stay ahead of the look at the last character, which would otherwise index
    // before the start of an empty string.
    if (!File::ResolvePath(relative, full, File::kDataRoot))
        std::snprintf(full, sizeof(full), "%s", relative);
    out.Assign(full);
    if (out.Count() <= 1 || full[std::strlen(full) - 1] != '/')
        out.Append("/");
}

SoundGroupEntry* FindGroup(const Name& name)
{
    return name.IsEmpty() ? nullptr : Audio::State().groups.Find(name);
}

// The index holds only until the pending list next changes, so callers use it at once.
s32 FindPending(const Name& name)
{
    Array<PendingGroupUnload>& pending = Audio::State().pendingUnloads;
    for (u32 i = 0; i < pending.Count(); ++i)
        if (pending[i].entry.name == name)
            return s32(i);
    return -1;
}

// Frees a group's event data; true when the kit did it or the group cannot be fetched.
bool FreeGroup(const SoundGroupEntry& entry, bool wait)
{
    if (!Audio::IsUp())
        return true;
    SoundKit::EventGroup* group = Audio::GetGroupByPath(entry.path, entry.projectIndex);
    return group == nullptr || group->freeEventData(nullptr, wait) == SoundKit::kOk;
}
} // namespace

namespace Audio
{
AudioState& State()
{
    // Built on first use, so code that runs during static initialization can already reach it.
    static AudioState s_state;
    return s_state;
}

// On success the caller holds a reference on `row` and gives it back with ReleaseResourceRow under
// the same type name. On null there is nothing to give back, though `row` may have been written.
void* AcquireResourceByName(const char* path, const char* typeName, u32& row)
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(typeName);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!type || !rows)
        return nullptr;
    // The low bit of a handle says that it resolved and the bits from 4 up are the row: 0x51 is
    // resolved, row 5. The start value 0xFFFFFFF0 has the low bit clear, so a lookup that writes
    // nothing reads as not found.
    u32 handle = u32(-16);
    const char* names[1] = {path};
    const RsTypeDescriptor* types[1] = {type};
    RsManager::LookupRefs(names, types, &handle, 1);
    if ((handle & 1) == 0)
        return nullptr;
    row = handle >> 4;
    void* instance = rows->AcquireBlocking(row, type);
    // A failed acquire is paired with its release here, since the caller sees null and will not
    // release.
    if (!instance)
        rows->Release(row, type);
    return instance;
}

void ReleaseResourceRow(u32 row, const char* typeName)
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(typeName);
    if (type && Rs_InstanceMgr::Get())
        Rs_InstanceMgr::Get()->Release(row, type);
}

void SetSettings(const AudioSettings& settings)
{
    // The whole record is copied first, the unchecked key with it. SetSoundBankKey then overwrites
    // the kept key, so a refused one does not stay in the settings.
    State().settings = settings;
    SetSoundBankKey(settings.soundBankKey.CStr());
}
const AudioSettings& GetSettings() { return State().settings; }
bool IsUp() { return State().up; }
u32 GetVoiceFlushCount() { return State().voiceFlushes; }

void SetReportSource(ReportSource source, ReportRelease release)
{
    s_reportSource = source;
    s_reportRelease = release;
}

// Does nothing when audio is already up. Each failing step goes through ReleaseKit, which leaves
// `up` false and the pool freed, so a later call can start again from the beginning.
void Init()
{
    AudioState& s = State();
    if (s.up)
        return;
    SoundKit::SetReadFileHook(&ReadThroughFileLayer, nullptr);
    // A negative size counts as 0, and the shift is done in 64 bits: 4096 MB is 2^32 bytes, which
    // would wrap to 0 in 32. A size of 0 hands the kit a null pool.
    const AudioSettings& a = s.settings;
    // The configured size, as far as the kit can use it.
    s.poolSize = std::min(u64(u32(a.soundMemoryMB > 0 ? a.soundMemoryMB : 0)) << 20, u64(SoundKit::kMaxPoolBytes));
    s.pool = s.poolSize ? Memory::AllocAligned(s.poolSize, 16, MemoryTag::Sound) : nullptr;
    // ReleaseKit copes with a half-finished start: a kit or pool that was not made yet is null and
    // is skipped.
    auto fail = []() { ReleaseKit(); };
    if (SoundKit::Memory_Initialize(s.pool, s32(s.poolSize > 0x7fffffff ? 0x7fffffff : s.poolSize)) != SoundKit::kOk)
        return fail();
    if (SoundKit::EventSystem_Create(&s.kit) != SoundKit::kOk)
        return fail();
    SoundKit::System* system = nullptr;
    if (s.kit->getSystemObject(&system) != SoundKit::kOk)
        return fail();
    SoundKit::AdvancedSettings advanced;
    advanced.maxMPEGcodecs = a.compressedCodecs;
    advanced.maxADPCMcodecs = a.adpcmCodecs;
    if (system->setAdvancedSettings(&advanced) != SoundKit::kOk)
        return fail();
    int drivers = 0;
    if (system->getNumDrivers(&drivers) != SoundKit::kOk)
        return fail();
    // 10 is 2 with bit 8 added. The bit goes in only with the distant low-pass setting, under
    // which UpdateChannelFilters sets an occlusion on the channels.
    const unsigned flags = a.distantLowpass ? 10u : 2u;
    constexpr unsigned kEventFlags = 6;
    // Without a driver the kit still starts, on the no-sound output, so projects, cues and groups
    // work the same on a machine that cannot play.
    if (a.silentOutput || drivers == 0)
    {
        system->setOutput(SoundKit::kOutputNoSound);
        system->setSpeakerMode(SoundKit::kSpeakerStereo);
        if (s.kit->init(a.virtualChannels, flags, nullptr, kEventFlags) != SoundKit::kOk)
            return fail();
    }
    else
    {
        unsigned caps = 0;
        int speakerMode = SoundKit::kSpeakerStereo;
        if (system->getDriverCaps(0, &caps, nullptr, &speakerMode) != SoundKit::kOk ||
            system->setSpeakerMode(speakerMode) != SoundKit::kOk)
            return fail();
        if ((caps & SoundKit::kDriverCapsEmulated) && system->setDSPBufferSize(1024, 10) != SoundKit::kOk)
            return fail();
        char driverName[256] = {};
        if (system->getDriverInfo(0, driverName, 256, nullptr) != SoundKit::kOk)
            return fail();
        // These values stand when the driver name matches, because the first test then skips the
        // query. For other drivers the query overwrites them with what the system reports, and
        // that is set again with 6 as the fourth argument.
        int rate = 48000, format = 5, resampler = 1;
        if (std::strstr(driverName, "SigmaTel") == nullptr &&
            system->getSoftwareFormat(&rate, &format, nullptr, nullptr, &resampler, nullptr) != SoundKit::kOk)
            return fail();
        if (system->setSoftwareFormat(rate, format, 0, 6, resampler) != SoundKit::kOk)
            return fail();
        SoundKit::Result result = s.kit->init(a.virtualChannels, flags, nullptr, kEventFlags);
        // Only a failure to create the output buffer earns a second try, in stereo, as the
        // driver's own speaker mode may be more than the device can open. Other errors end the
        // start-up.
        if (result == SoundKit::kErrOutputCreateBuffer)
        {
            system->setSpeakerMode(SoundKit::kSpeakerStereo);
            result = s.kit->init(a.virtualChannels, flags, nullptr, kEventFlags);
        }
        if (result != SoundKit::kOk)
            return fail();
    }
    BuildMediaPath(s.mediaPath); // under the data root
    if (s.kit->setMediaPath(s.mediaPath.CStr()) != SoundKit::kOk)
    {
        // The path is emptied so that the state does not keep one the kit refused.
        s.mediaPath.Assign("");
        return fail();
    }
    if (system->set3DSettings(a.dopplerScale, 1.0f, 1.0f) != SoundKit::kOk)
        return fail();
    system->setSpeakerPosition(2, 0.0f, 1.0f, false);
    // Negative settings count as 0. With a maximum of 64 MB and a buffer of 8 MB the budget is
    // 67108864 bytes and the trim level 56 MB, or 58720256. A buffer as large as the maximum gives
    // a trim level of 0 instead of wrapping below zero.
    const u32 maxMB = u32(a.voiceLRUMaxMB > 0 ? a.voiceLRUMaxMB : 0);
    const u32 slackMB = u32(a.voiceLRUBufferMB > 0 ? a.voiceLRUBufferMB : 0);
    s.voiceBudget = maxMB << 20;
    s.voiceTrim = maxMB > slackMB ? (maxMB - slackMB) << 20 : 0;
    s.activeVoiceStreams = 0;
    // Set only once no step is left that can fail, so IsUp() means a fully configured kit.
    s.up = true;
    system->setStreamBufferSize(16384, 8);
    PushDefaultReverb();
}

// Serves both Shutdown and a failed Init. The order matters: cached sounds and filter DSPs are the
// kit's objects and go before it, and the pool goes last because the kit was given it as its
// memory.
void ReleaseKit()
{
    AudioState& s = State();
    // The cached voice lines are the kit's sounds: they go before the kit does.
    ClearVoiceCache();
    for (SoundKit::DSP* dsp : s.highpass)
        dsp->release();
    for (SoundKit::DSP* dsp : s.lowpass)
        dsp->release();
    s.highpass.Resize(0);
    s.lowpass.Resize(0);
    if (s.kit)
        s.kit->release();
    s.kit = nullptr;
    s.loopback = nullptr; // went with the kit
    s.up = false;
    if (s.pool)
        Memory::Free(s.pool);
    s.pool = nullptr;
    s.poolSize = 0;
    s.voiceBudget = s.voiceTrim = 0;
}

void Shutdown()
{
    AudioState& s = State();
    // Resources that nobody references are unloaded while the kit still exists.
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        rows->UnloadUnreferenced(16, true);
    // After a failed Init there is nothing to release here, as Init has already done it.
    if (s.up)
        ReleaseKit();
    DeleteInstancesAndLayers();
    // Queued groups are dropped without a call to free them: their event data went with the kit.
    s.pendingUnloads.Resize(0);
    s.music = MusicPlayerState();
    s.bleepHandle = SoundHandle();
    s.bleepCount = 0;
    // The projects' cues, groups and reverbs name the kit's projects by index and go with the kit; the next
    // start counts its sub-ticks and moves its filters from the beginning.
    s.cues.Clear();
    s.groups.Clear();
    s.reverbPresets.Clear();
    s.subTickCountdown = 0.0f;
    ResetFilterEnvelopes();
}

// Asks for the report ahead of the blocking acquire that LoadProject makes later. With a report
// source installed there is no resource to ask for, so nothing happens.
void RequestProjectReport(const char* projectName)
{
    if (!IsUp() || !projectName)
        return;
    char path[File::kMaxPath];
    FormatReportPath(path, projectName);
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName("AudioProgrammerReport");
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!type || !rows || s_reportSource)
        return;
    u32 handle = u32(-16);
    const char* names[1] = {path};
    const RsTypeDescriptor* types[1] = {type};
    RsManager::LookupRefs(names, types, &handle, 1);
    if (handle & 1)
        rows->Request(handle >> 4, type, 1000, false, false, false);
}

// A project "P" is read from "P/P.fev". The answer is true once the kit has the project, even when
// its report is missing; that case only logs a line.
bool LoadProject(const char* projectName)
{
    AudioState& s = State();
    if (!s.up || !projectName || !projectName[0])
        return false;
    char path[File::kMaxPath];
    std::snprintf(path, sizeof(path), "%s/%s.fev", projectName, projectName);
    SoundKit::LoadInfo info;
    // The key is lent, not copied here: it points into the settings, which must not change until
    // load returns.
    info.encryptionKey = s.settings.soundBankKey.CStr();
    SoundKit::EventProject* project = nullptr;
    if (s.kit->load(path, &info, &project) != SoundKit::kOk)
    {
        Log::Get().Printf(kLogSound, 1, "project \"%s\" did not load: %s", projectName,
                          SoundKit::GetLastError().c_str());
        return false;
    }
    int index = -1;
    if (project->getInfo(&index) != SoundKit::kOk)
        return false;
    RegisterProjectReport(projectName, index);
    return true;
}

void RegisterProjectReport(const char* projectName, s32 projectIndex)
{
    char path[File::kMaxPath];
    FormatReportPath(path, projectName);
    // The token, not the report, decides whether a release is due, so a source may hand out a
    // report that needs none. The release comes last because the merge still reads the report's
    // arrays.
    void* token = nullptr;
    const AudioProgrammerReport* report =
        s_reportSource ? s_reportSource(path, &token) : ResourceReport(path, &token);
    if (report)
        MergeProjectReport(*report, projectIndex);
    else
        Log::Get().Printf(kLogSound, 1, "no programmer report \"%s\": the project's cues cannot play", path);
    if (token)
        (s_reportSource ? s_reportRelease : &ReleaseResourceReport)(token);
}

void MergeProjectReport(const AudioProgrammerReport& report, s32 projectIndex)
{
    AudioState& s = State();
    for (const SoundProperties& event : report.Events)
    {
        // The report is const and does not know which index the kit gave the project, so the index
        // is written into the table's copy.
        s.cues.Set(event.Name_, event);
        SoundProperties* entry = s.cues.Find(event.Name_);
        entry->projectIndex = projectIndex;
        entry->systemId = -1;
    }
    for (const ProgrammerReportGroup& group : report.Groups)
    {
        SoundGroupEntry entry;
        entry.name = group.Name_;
        entry.projectIndex = projectIndex;
        entry.path = group.IDs;
        s.groups.Set(group.Name_, entry);
    }
    for (const ProgrammerReportReverb& reverb : report.Reverbs)
        s.reverbPresets.Set(reverb.Name_, reverb.Index);
}

// Walks one index per level. For the path {2, 0, 5} it takes the project's group 2, that group's
// child 0 and then child 5. The flag is true only at the last step, so the parents are fetched
// without it. A failure at any level gives null.
SoundKit::EventGroup* GetGroupByPath(const Array<s32>& path, s32 projectIndex)
{
    AudioState& s = State();
    if (!s.up || path.IsEmpty())
        return nullptr;
    SoundKit::EventProject* project = nullptr;
    if (s.kit->getProjectByIndex(projectIndex, &project) != SoundKit::kOk)
        return nullptr;
    SoundKit::EventGroup* group = nullptr;
    if (project->getGroupByIndex(path[0], path.Count() == 1, &group) != SoundKit::kOk)
        return nullptr;
    for (u32 i = 1; i < path.Count(); ++i)
        if (group->getGroupByIndex(path[i], i + 1 == path.Count(), &group) != SoundKit::kOk)
            return nullptr;
    return group;
}

// True means that the name is known, not that its data is ready; WaitForGroupLoaded waits for
// that. The reference is counted even while audio is down or when the kit cannot fetch the group.
bool LoadGroup(const Name& name)
{
    SoundGroupEntry* entry = FindGroup(name);
    if (!entry)
        return false;
    const s32 pending = FindPending(name);
    if (pending >= 0)
        State().pendingUnloads.RemoveAt(u32(pending)); // its unload is cancelled: still loaded
    else if (entry->refCount == 0 && IsUp())
        GetGroupByPath(entry->path, entry->projectIndex);
    ++entry->refCount;
    return true;
}

// Unbalanced calls are ignored, so the count does not go below 0. The queue gets a copy of the
// entry and does not depend on the table. A LoadGroup within the 5 s takes the group off the queue
// and saves a reload.
void UnloadGroup(const Name& name)
{
    SoundGroupEntry* entry = FindGroup(name);
    if (!entry || entry->refCount <= 0)
        return;
    if (--entry->refCount == 0)
        State().pendingUnloads.Add(PendingGroupUnload{*entry, kGroupUnloadDelay});
}

void ReleaseGroupNow(const Name& name)
{
    SoundGroupEntry* entry = FindGroup(name);
    if (!entry || entry->refCount <= 0)
        return;
    // A refused group is queued with a countdown of 0, so the next UpdateGroupUnloads tries it
    // again.
    if (--entry->refCount == 0 && !FreeGroup(*entry, false))
        State().pendingUnloads.Add(PendingGroupUnload{*entry, 0.0f});
}

s32 GetGroupRefCount(const Name& name)
{
    const SoundGroupEntry* entry = FindGroup(name);
    return entry ? entry->refCount : 0;
}

bool IsGroupUnloadPending(const Name& name) { return FindPending(name) >= 0; }

void UpdateGroupUnloads(float dt)
{
    Array<PendingGroupUnload>& pending = State().pendingUnloads;
    for (u32 i = 0; i < pending.Count();)
    {
        pending[i].countdown -= dt;
        // A group the kit refuses stays with its countdown at or below 0 and is tried again on
        // each call. After a removal `i` stays put, because another entry may now be in that
        // place.
        if (pending[i].countdown > 0.0f || !FreeGroup(pending[i].entry, false))
        {
            ++i;
            continue;
        }
        pending.RemoveAt(i);
    }
}

// Ignores the countdowns and makes a single pass. With `wait` the kit is asked to finish the
// freeing before it returns; groups it refuses stay queued.
void UnloadPendingGroups(bool wait)
{
    Array<PendingGroupUnload>& pending = State().pendingUnloads;
    for (u32 i = 0; i < pending.Count();)
    {
        if (FreeGroup(pending[i].entry, wait))
            pending.RemoveAt(i);
        else
            ++i;
    }
}

// Blocks the calling thread. Any state other than loading ends the wait, an error included, and
// running out of polls is not reported, so the caller cannot take a return as proof that the group
// is loaded.
void WaitForGroupLoaded(const Name& name)
{
    const SoundGroupEntry* entry = FindGroup(name);
    if (!entry || !IsUp())
        return;
    SoundKit::EventGroup* group = GetGroupByPath(entry->path, entry->projectIndex);
    if (!group)
        return;
    for (u32 poll = 0; poll < kMaxGroupPolls; ++poll)
    {
        int state = 0;
        if (group->getState(&state) != SoundKit::kOk || state != SoundKit::kStateLoading)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void StartRecordingLoopback()
{
    AudioState& s = State();
    SoundKit::System* system = nullptr;
    if (!s.up || !s.kit || s.kit->getSystemObject(&system) != SoundKit::kOk || !system)
        return;
    int devices = 0;
    if (system->getRecordNumDrivers(&devices) != SoundKit::kOk || devices < 1)
        return;
    char device[256];
    (void)system->getRecordDriverInfo(0, device, int(sizeof(device)), nullptr);
    (void)system->recordStop(0);
    // Each call starts over: the sound of an earlier loop-back (and the channel playing it) goes
    // back to the kit first, so repeated calls do not use up channels and pool memory.
    if (s.loopback)
        (void)s.loopback->release();
    s.loopback = nullptr;
    SoundKit::CreateSoundInfo info;
    info.numChannels = 1;
    info.defaultFrequency = 48000;
    info.format = SoundKit::kFormatPcm16;
    // In bytes: 48000 samples a second, 2 bytes each, one channel, for 5 seconds.
    info.length = 480000; // 5 s
    const unsigned mode = SoundKit::kMode2D | SoundKit::kModeSoftware | SoundKit::kModeOpenUser;
    SoundKit::Sound* sound = nullptr;
    if (system->createSound(nullptr, mode, &info, &sound) != SoundKit::kOk || !sound)
        return;
    // Kept before the recording starts, so that if recordStart fails the sound is still released
    // by the next call.
    s.loopback = sound;
    if (system->recordStart(0, sound, false) != SoundKit::kOk)
        return;
    // The recording needs a head start before playback reads it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SoundKit::Channel* channel = nullptr;
    if (system->playSound(SoundKit::kChannelFree, sound, false, &channel) == SoundKit::kOk && channel)
        (void)channel->setVolume(0.0f);
}

void Update(float dt)
{
    AudioState& s = State();
    // Group unloads and the voice cache run on every call, even between sub-ticks and with audio
    // disabled in the settings.
    UpdateGroupUnloads(dt);
    if (s.voiceTablePending)
        BuildPendingVoiceTable();
    UpdateVoiceCache();
    s.subTickCountdown -= dt;
    if (s.subTickCountdown >= 0.0f)
        return;
    // The step is the full time since the last sub-tick. Three frames of 0.016 s take the
    // countdown from 0.0333 to -0.0147, and 0.0333 + 0.0147 gives 0.048. The overshoot is thus
    // already counted, and the countdown restarts in full. A long frame gives one long step, not
    // several.
    const float step = kSubTick - s.subTickCountdown;
    s.subTickCountdown = kSubTick;
    // The countdown was restarted above, so time spent disabled does not pile up into one huge
    // step when audio is enabled again.
    if (!s.settings.enabled)
        return;
    UpdateDucking(step);
    Music::Update(step);
    UpdateBleep();
    UpdateInstances(u32(step * 1000.0f));
    UpdateRetriggerTimers(step);
    StepFilterEnvelopes(step);
    ApplyReverb();
    if (s.up)
        UpdateChannelFilters();
}

void UpdateChannelFilters()
{
    AudioState& s = State();
    // The kit's own update runs here whatever the two distance settings say, so this function has
    // to be called even when both are off.
    s.kit->update();
    const AudioSettings& a = s.settings;
    if (!a.distantLowpass && !a.enableNear2DBlend)
        return;
    const float lowpassSpan = s.distantLowpassEnd - s.distantLowpassStart;
    const float blendSpan = s.near2DBlendStart - s.near2DBlendEnd;
    // A span that is empty or reversed gives a factor of 0 instead of a division by zero. The
    // occlusion is then 0 at every distance and the pan level stays at near2DBlendLevel.
    const float inverseLowpass = lowpassSpan < 0.00001f ? 0.0f : 1.0f / lowpassSpan;
    const float inverseBlend = blendSpan < 0.00001f ? 0.0f : 1.0f / blendSpan;
    SoundKit::System* system = nullptr;
    s.kit->getSystemObject(&system);
    // Covers the same number of channels that Init asked the kit for. Channels that cannot be
    // fetched or have no readable mode are skipped.
    for (s32 i = 0; i < a.virtualChannels; ++i)
    {
        SoundKit::Channel* channel = nullptr;
        unsigned mode = 0;
        if (system->getChannel(i, &channel) != SoundKit::kOk || channel->getMode(&mode) != SoundKit::kOk)
            continue;
        // Distance to the listener means nothing for a 2D sound or one placed relative to the
        // head.
        if ((mode & SoundKit::kMode3D) == 0 || (mode & SoundKit::kModeHeadRelative) != 0)
            continue;
        SoundKit::Vector at;
        channel->get3DAttributes(&at, nullptr);
        const vec3 d{at.x - s.listenerPosition.x, at.y - s.listenerPosition.y, at.z - s.listenerPosition.z};
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (a.distantLowpass)
        {
            // With a start of 20, an end of 100 and a maximum of 0.8, a sound at 60 has m = 0.5
            // and an occlusion of 0.4. Nearer than 20 it is 0, beyond 100 it is 0.8. The maximum
            // must not be negative, as std::clamp needs ordered bounds.
            const float m = (distance - s.distantLowpassStart) * inverseLowpass;
            const float occlusion = std::clamp(m * s.distantLowpassMaxOcclussion, 0.0f, s.distantLowpassMaxOcclussion);
            channel->set3DOcclusion(occlusion, 0.0f);
        }
        if (a.enableNear2DBlend)
        {
            // Here m is 0 at the near end and 1 at the start distance. With an end of 2, a start
            // of 10 and a level of 0.25, a sound at 6 gets 0.5 + 0.25 * 0.5 = 0.625; within 2 it
            // gets 0.25, and from 10 on it is fully 3D. The level must not exceed 1.
            const float m = (distance - s.near2DBlendEnd) * inverseBlend;
            channel->set3DPanLevel(std::clamp(m + s.near2DBlendLevel * (1.0f - m), s.near2DBlendLevel, 1.0f));
        }
    }
}

// Has to run before LoadProject, which hands the kept key to the kit. Null is treated like an
// empty key.
void SetSoundBankKey(const char* key)
{
    String& kept = State().settings.soundBankKey;
    const char* text = key != nullptr ? key : "";
    size_t length = 0;
    // Counts one character past the allowed length, so an 11-character key ends at 11 and is
    // refused instead of passing as its first 10. The terminator is not alphanumeric, so the scan
    // does not run past it. The 0x80 test shuts out letters that the current locale would accept
    // beyond ASCII.
    while (length <= kSoundBankKeyLength && std::isalnum(static_cast<unsigned char>(text[length])) &&
           static_cast<unsigned char>(text[length]) < 0x80)
        ++length;
    if (text[0] == '\0' || (length == kSoundBankKeyLength && text[length] == '\0'))
    {
        kept.Assign(text);
        return;
    }
    // The line does not show the key: a mistyped key is still most of the real one.
    kept.Assign("");
    Log::Get().Printf(kLogSound, 1, "the sound bank key is refused: it is not %u ASCII letters and digits; the "
                                    "projects load without a key",
                      unsigned(kSoundBankKeyLength));
}

// Runs after Init. Projects come first because their reports fill the cue table, which the bleep
// at the end needs.
void ApplyStartupSettings(const AppSettings& settings)
{
    AudioState& s = State();
    // All reports are asked for before the first project loads, instead of one at a time between
    // the loads.
    if (s.up)
        for (const String& project : settings.soundProjects)
            RequestProjectReport(project.CStr());
    // The results are ignored on purpose: a project that fails has logged its line, and the others
    // still load.
    for (const String& project : settings.soundProjects)
        LoadProject(project.CStr());
    s.voiceTablePending = s.up; // filled from the voice language's banks once one is chosen
    static const Name s_master = Name::Intern("Master", Name::KeepText);
    SetCategoryVolume(s_master, settings.masterVolume);
    for (const NamedValue& volume : settings.soundCategoryVolumes)
        SetCategoryVolume(volume.name, volume.value);
    for (const char* category : {"FX", "Voice", "music"})
        AddCategoryHighpass(Name::Intern(category));
    ResetFilters();
    s.distantLowpassStart = settings.distantLowpassStart;
    s.distantLowpassEnd = settings.distantLowpassEnd;
    s.distantLowpassMaxOcclussion = settings.distantLowpassMaxOcclussion;
    s.near2DBlendStart = settings.near2DBlendStart;
    s.near2DBlendEnd = settings.near2DBlendEnd;
    s.near2DBlendLevel = settings.near2DBlendLevel;
    PreloadBleep();
}
} // namespace Audio
