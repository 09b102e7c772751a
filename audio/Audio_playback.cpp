/*
 * Plays sound cues and keeps the resulting instances going until they can be deleted. PlaySound
 * and PlaySound3D resolve a cue, let PlayCue start, delay or park an instance, and then register
 * it in the shared AudioState for handles and updates. EventCallback reports an event's end back
 * to its instance, after which UpdateInstances restarts the instance, unloads its event data or
 * deletes it. The voice stream count and the bleep count are changed from several of these places,
 * so a voice line's start and end must stay paired.
 */
#include "audio/Audio.h"

#include "audio/AudioState.h"
#include "audio/CoSoundEmitter.h"
#include "core/Memory.h"
#include "platform/sound/SoundKit.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <new>

namespace
{
// PlayCue turns a voice line away while this many are counted in activeVoiceStreams, so a fourth
// does not start.
constexpr u32 kMaxVoiceStreams = 3;
// Length of the stack array that CountNearbyInstances hands to getInfo, and so the most instances
// it can look at.
constexpr int kMaxRetriggerQuery = 100;

SoundKit::Vector ToKit(const vec3& v) { return SoundKit::Vector{v.x, v.y, v.z}; }

// Gives 896 to 1151 ms, since the mask leaves 0 to 255. The spread keeps 3D instances started
// together from repeating their reach and crowd tests in the same update.
s16 RandomTimer() { return s16(896 + (Audio::State().random.NextUInt32() & 0xFF)); }

// Returns null when the allocation fails. The instance has no handle and is not in the instance
// list until Register, so a failed start can free it directly.
SoundInstance* NewInstance(const SoundCue& cue)
{
    void* block = Memory::Alloc(sizeof(SoundInstance), MemoryTag::Sound);
    SoundInstance* instance = block ? new (block) SoundInstance() : nullptr;
    if (instance)
        instance->cue = cue;
    return instance;
}

// Gives up the handle slot before the memory, so that no handle resolves to a destroyed instance.
// The entry in s.instances is left for the caller to remove.
void DeleteInstance(SoundInstance* instance)
{
    AudioState& s = Audio::State();
    s.handles.Remove(instance->handle.slot);
    instance->~SoundInstance();
    Memory::Free(instance);
}

// A head-relative position is kept in the listener's space, so it is converted afresh at each call
// and follows the listener's movement.
vec3 WorldPosition(const SoundInstance& instance)
{
    return (instance.flags & SoundInstance::kHeadRelative) ? Audio::TransformListenerRelative(instance.position)
                                                           : instance.position;
}

// Left squared to save the root; callers compare it with a squared radius.
float DistanceSquared(const vec3& a, const vec3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// Each sync point of a voice line flips it into or out of a bleep region, so the first point opens
// a region and the second closes it. bleepCount holds how many instances are inside one, and
// UpdateBleep plays the tone from that count.
void ToggleBleep(SoundInstance& instance)
{
    AudioState& s = Audio::State();
    instance.flags ^= SoundInstance::kInBleep;
    if (instance.flags & SoundInstance::kInBleep)
        ++s.bleepCount;
    else if (s.bleepCount > 0)
        --s.bleepCount;
    // The instance is muted just while bleeping is enabled. If that is switched off inside a
    // region, the closing flip still finds kBleepMuted set, works out mute as false and lifts it.
    const bool mute = s.bleepEnabled && (instance.flags & SoundInstance::kInBleep);
    if (mute != ((instance.flags & SoundInstance::kBleepMuted) != 0))
    {
        instance.flags ^= SoundInstance::kBleepMuted;
        // Leaving the region must not make a muted owner's sound audible, so the owner's mute is
        // kept.
        instance.SetMute(mute || (instance.flags & SoundInstance::kOwnerMuted));
    }
}

// May be called more than once for the same line: the sound's release and the event's end both
// lead here. Clearing kVoiceLine on the first call keeps the stream count from dropping twice.
void EndVoiceLine(SoundInstance& instance)
{
    AudioState& s = Audio::State();
    // An open region is closed first, or bleepCount would stay raised and the tone would go on
    // after the line.
    if (instance.flags & SoundInstance::kInBleep)
        ToggleBleep(instance);
    if (instance.flags & SoundInstance::kVoiceLine)
    {
        instance.flags &= u16(~SoundInstance::kVoiceLine);
        instance.voiceEntry = nullptr;
        if (s.activeVoiceStreams > 0)
            --s.activeVoiceStreams;
    }
}

// The pointer is cleared first, so the SetMute that EndVoiceLine may cause does not reach the
// ended event. The instance itself survives; UpdateInstances later decides between restart and
// deletion.
void OnEventGone(SoundInstance& instance)
{
    instance.event = nullptr;
    Audio::ReleaseDuck(instance.duckId);
    EndVoiceLine(instance);
}

SoundKit::Result EventCallback(SoundKit::Event* event, int type, void*, void* param2, void* user)
{
    // PlayCue passed the instance as user data when it set the callback.
    auto* instance = static_cast<SoundInstance*>(user);
    switch (type)
    {
    case SoundKit::kCallbackSyncPoint:
        if (instance->flags & SoundInstance::kVoiceLine)
            ToggleBleep(*instance);
        break;
    case SoundKit::kCallbackStolen:
    case SoundKit::kCallbackFinished:
        // Detached before the instance lets go of the event, since the instance may afterwards be
        // deleted or given another event.
        event->setCallback(nullptr, nullptr);
        OnEventGone(*instance);
        break;
    case SoundKit::kCallbackSoundCreate:
        // The sub-sound comes from the voice cache, which PlayCue filled through OpenVoiceLine
        // before starting the event. It is null if the line is not cached or its sub-sound cannot
        // be had.
        if (instance->flags & SoundInstance::kVoiceLine)
            static_cast<SoundKit::ProgrammerSound*>(param2)->sound = Audio::GetVoiceSubSound(instance->voiceLine);
        break;
    case SoundKit::kCallbackSoundRelease:
        // The stream slot comes free as soon as the sound is released, even if the event has not
        // finished.
        EndVoiceLine(*instance);
        break;
    default:
        break;
    }
    return SoundKit::kOk;
}

// The retrigger test: false when more than the cue's limit of playing instances of its event
// lie within its radius of the position.
bool CountNearbyInstances(const vec3& position, const SoundProperties& properties, const SoundInstance* own)
{
    AudioState& s = Audio::State();
    // Head-relative cues, cues without a radius and cues with no resolved id pass untested.
    if (properties.HeadRelative || properties.RetriggerRadius <= 0.0f || properties.systemId < 0)
        return true;
    SoundKit::Event* info = nullptr;
    if (s.kit->getEventBySystemID(properties.systemId, SoundKit::kModeInfoOnly, &info) != SoundKit::kOk)
        return true;
    SoundKit::Event* playing[kMaxRetriggerQuery];
    SoundKit::EventInfo details;
    // Goes in as the room in the array and is read afterwards as the number of instances to visit.
    details.numInstances = kMaxRetriggerQuery;
    details.instances = playing;
    if (info->getInfo(nullptr, nullptr, &details) != SoundKit::kOk)
        return true;
    const float radius2 = properties.RetriggerRadius * properties.RetriggerRadius;
    s32 nearby = 0;
    for (int i = 0; i < details.numInstances; ++i)
    {
        // An instance being rechecked must not count itself as its own neighbour.
        if (own && playing[i] == own->event)
            continue;
        SoundKit::Vector at;
        playing[i]->get3DAttributes(&at, nullptr);
        // With a limit of 2, two neighbours pass and a third makes the answer false.
        if (DistanceSquared(vec3{at.x, at.y, at.z}, position) <= radius2 && ++nearby > properties.MaxRetriggerInstances)
            return false;
    }
    return true;
}

// The cue player: a new (or the given) instance, playing, delayed or waiting out of reach; null
// when the cue may not play now.
SoundInstance* PlayCue(const SoundCue& cue, bool loop, const vec3* position, SoundInstance* existing,
                       const LineCode* voiceLine)
{
    AudioState& s = Audio::State();
    if (!s.up)
        return nullptr;
    // A null pointer and the code -1 both mean an ordinary sound without a voice line.
    const bool isVoice = voiceLine && *voiceLine != LineCode(-1);
    if (isVoice && u32(s.activeVoiceStreams) >= kMaxVoiceStreams)
        return nullptr;
    SoundProperties* properties = Audio::FindCueEntry(cue);
    if (!properties)
        return nullptr;
    if (isVoice)
        loop = false;
    // Comes after the voice test on purpose of effect: a cue marked Loops loops even for a voice
    // line, while the caller's loop request is dropped for one.
    if (properties->Loops)
        loop = true;
    // The cue's name stays in the table until UpdateRetriggerTimers drops it, and blocks every
    // play of that cue meanwhile. The entry is made before the reach and event steps, so a play
    // that fails further down holds the cue back too.
    if (properties->MinRetriggerTime > 0.0f)
    {
        if (s.retrigger.Find(cue.GetName()))
            return existing;
        s.retrigger.Set(cue.GetName(), properties->MinRetriggerTime);
    }
    SoundInstance* instance = existing;
    // Only a first play is delayed. When UpdateInstances comes back with the instance after the
    // wait, existing is set and the sound starts at once.
    const bool delayed = properties->SoundDelayTime > 0.0f && !existing;
    bool start = !delayed;
    if (start && properties->Is3D && position)
    {
        const vec3 world = properties->HeadRelative ? Audio::TransformListenerRelative(*position) : *position;
        // A cutoff radius of zero, or below this tiny bound, means the sound is heard at any
        // distance.
        const bool unlimited = properties->CutoffRadius < 0.00001f;
        const bool inReach = unlimited || DistanceSquared(world, s.listenerPosition) <=
                                              properties->CutoffRadius * properties->CutoffRadius;
        if (!inReach || !CountNearbyInstances(world, *properties, existing))
        {
            // A one-shot out of reach or in a crowd gives null, as existing is null then. An
            // existing instance comes back unchanged without an event, to be tried again when its
            // timer next runs out.
            if (!loop || existing)
                return existing;
            start = false; // a looping sound out of reach waits for its turn
        }
    }
    if (start)
    {
        // The line must be in the cache before the event starts, because the sound-create callback
        // fetches it from there. An existing instance passes no voice line and skips this.
        if (isVoice && !Audio::OpenVoiceLine(*voiceLine, *properties))
            return nullptr;
        s32 systemId = -1;
        if (!Audio::ResolveCue(cue, systemId))
            return nullptr;
        SoundKit::Event* event = nullptr;
        // Opened without blocking, so the event may still be loading after this; IsLoading reports
        // that.
        if (s.kit->getEventBySystemID(systemId, SoundKit::kModeNonBlocking, &event) != SoundKit::kOk)
            return nullptr;
        if (!instance)
        {
            instance = NewInstance(cue);
            if (!instance)
                return nullptr;
            // Flag and line are set before start(), as EventCallback reads both when the event
            // asks for its sound.
            if (isVoice)
            {
                instance->flags |= SoundInstance::kVoiceLine;
                instance->voiceLine = *voiceLine;
                ++s.activeVoiceStreams;
            }
        }
        instance->event = event;
        // Set before start() so that callbacks raised by the start already find the instance.
        event->setCallback(&EventCallback, instance);
        // A sound in the world starts where it is.
        if (properties->Is3D && position)
        {
            const SoundKit::Vector at =
                ToKit(properties->HeadRelative ? Audio::TransformListenerRelative(*position) : *position);
            event->set3DAttributes(&at, nullptr, nullptr);
        }
        // Undoes the start: the callback is detached, and a new instance gives back its voice slot
        // before it is freed. An existing instance stays in the list, still owned by AudioState.
        if (event->start() != SoundKit::kOk)
        {
            event->setCallback(nullptr, nullptr);
            instance->event = nullptr;
            if (!existing)
            {
                EndVoiceLine(*instance);
                instance->~SoundInstance();
                Memory::Free(instance);
            }
            return nullptr;
        }
    }
    // Reached without an instance when the first play is delayed or a loop waits out of reach. It
    // exists without an event and lives on its timer.
    if (!instance && (instance = NewInstance(cue)) == nullptr)
        return nullptr;
    if (delayed)
        instance->flags |= SoundInstance::kDelayed;
    // The 3D, head-relative and looping flags are set or cleared to match this play. The unload,
    // retrigger and cutoff flags below are only added, and the mute flags carry over.
    u16 flags = instance->flags;
    flags = properties->Is3D ? (flags | SoundInstance::k3D) : (flags & u16(~SoundInstance::k3D));
    flags = properties->HeadRelative ? (flags | SoundInstance::kHeadRelative) : (flags & u16(~SoundInstance::kHeadRelative));
    flags = loop ? (flags | SoundInstance::kLooping) : (flags & u16(~SoundInstance::kLooping));
    if (properties->UnloadOnSilence)
        flags |= SoundInstance::kUnloadOnSilence;
    if (properties->RetriggerRadius > 0.0f)
        flags |= SoundInstance::kRetriggerCheck;
    if (properties->CutoffRadius > 0.0f)
        flags |= SoundInstance::kCutoffCheck;
    // A new event may have loaded data again, so UpdateInstances has to consider unloading once
    // more.
    if (instance->event)
        flags &= u16(~SoundInstance::kNothingToUnload);
    instance->flags = flags;
    // A delay of 1.5 s becomes 1500 ms. The s16 holds at most 32767 ms, which bounds the usable
    // delay to under 33 s.
    instance->timerMs = (flags & SoundInstance::kDelayed) ? s16(properties->SoundDelayTime * 1000.0f) : RandomTimer();
    if (instance->event)
    {
        // After a restart the event is a new one, so owner and bleep mutes remembered in the flags
        // are applied to it again.
        instance->SetMute((flags & (SoundInstance::kOwnerMuted | SoundInstance::kBleepMuted)) != 0);
        // Other categories are ducked just while an event exists; a waiting or delayed sound
        // lowers nothing. OnEventGone and Stop give the duck back through duckId.
        if (!properties->CategoriesToDuck.IsEmpty())
            instance->duckId = Audio::Duck(properties->CategoriesToDuck, properties->DuckingVolumes, -1.0f, -1.0f);
    }
    return instance;
}

// Needs a non-null instance that is not registered yet. From here on the instance list owns it,
// and UpdateInstances deletes it when it is done.
SoundHandle Register(SoundInstance* instance, s32 owner)
{
    AudioState& s = Audio::State();
    instance->handle.slot = s.handles.Add(instance);
    instance->owner = s16(owner);
    // A negative owner stands for no owner and is not looked up. A sound started for an owner
    // muted earlier begins muted, as SetOwnerMuted reached just the instances listed at the time.
    if (owner >= 0 && s.mutedOwners.Find(owner) >= 0)
    {
        instance->flags |= SoundInstance::kOwnerMuted;
        instance->SetMute(true);
    }
    s.instances.Add(instance);
    return instance->handle;
}
} // namespace

// A default handle has no array and gives null, so callers test the result instead of the handle.
SoundInstance* SoundHandle::Resolve() const { return slot.array ? slot.array->Resolve(slot) : nullptr; }

// Dropping the looping and delayed flags is what makes the stop final: without them
// UpdateInstances deletes the instance once its event has gone. Stopping the event alone would let
// a loop come back.
s32 SoundInstance::Stop(bool immediate)
{
    flags &= u16(~(kLooping | kDelayed));
    Audio::ReleaseDuck(duckId);
    return event ? event->stop(immediate) : 0;
}

// The position is stored even without an event, because UpdateInstances restarts a waiting sound
// from it. 2D instances ignore the call.
void SoundInstance::SetPosition(const vec3& at)
{
    if ((flags & k3D) == 0)
        return;
    position = at;
    if (event)
    {
        const SoundKit::Vector kit = ToKit(at);
        event->set3DAttributes(&kit, nullptr, nullptr);
    }
}

// Reaches just the current event. The value is not kept here, so an event started later for the
// same instance does not receive it.
void SoundInstance::SetVolume(float volume)
{
    if (event)
        event->setVolume(volume);
}

// Passes the state to the event and leaves the flags alone; callers combine the reasons for muting
// first. Returns 0 without an event.
s32 SoundInstance::SetMute(bool mute) { return event ? event->setMute(mute) : 0; }

void SoundInstance::SetPaused(bool paused)
{
    if (event)
        event->setPaused(paused);
}

bool SoundInstance::IsLoading() const
{
    int state = 0;
    return event && event->getState(&state) == SoundKit::kOk && (state & SoundKit::kStateLoading) != 0;
}

// Turns a frequency ratio into octaves: 2 gives 1, 0.5 gives -1 and 1 gives 0. Zero and negative
// ratios have no logarithm and are ignored.
void SoundInstance::SetPitchScale(float scale)
{
    if (event && scale > 0.0f)
        event->setPitch(std::log2(scale), 1);
}

// A null index or -1 does nothing, so the result of a failed FindParameter can be passed on
// unchecked.
void SoundInstance::SetParameter(const s32* index, float value)
{
    SoundKit::EventParameter* parameter = nullptr;
    if (event && index && *index != -1 && event->getParameterByIndex(*index, &parameter) == SoundKit::kOk)
        parameter->setValue(value);
}

// Returns -1 when there is no event or no parameter of that name.
s32 SoundInstance::FindParameter(const char* name) const
{
    SoundKit::EventParameter* parameter = nullptr;
    int index = -1;
    if (event && event->getParameter(name, &parameter) == SoundKit::kOk)
        parameter->getInfo(&index, nullptr);
    return s32(index);
}

// Returns 0 without an event or when the query fails, which looks the same as a sound at its very
// start.
u32 SoundInstance::GetPositionMs() const
{
    SoundKit::EventInfo info;
    return event && event->getInfo(nullptr, nullptr, &info) == SoundKit::kOk ? u32(info.positionMs) : 0u;
}

namespace
{
// The first sound in the channel tree that has sync points, or null.
SoundKit::Sound* FindSoundWithSyncPoints(SoundKit::ChannelGroup* group, int depth)
{
    int channels = 0;
    // The group's own channels are searched before its child groups, so a sound nearer the root is
    // found ahead of one below it.
    if (group->getNumChannels(&channels) == SoundKit::kOk)
        for (int i = 0; i < channels; ++i)
        {
            SoundKit::Channel* channel = nullptr;
            SoundKit::Sound* sound = nullptr;
            int points = 0;
            if (group->getChannel(i, &channel) == SoundKit::kOk && channel->getCurrentSound(&sound) == SoundKit::kOk &&
                sound->getNumSyncPoints(&points) == SoundKit::kOk && points > 0)
                return sound;
        }
    int groups = 0;
    // Bounds the recursion: the root counts as depth 0, and groups at depth 9 still have their
    // channels searched but not their children.
    if (depth > 8 || group->getNumGroups(&groups) != SoundKit::kOk)
        return nullptr;
    for (int i = 0; i < groups; ++i)
    {
        SoundKit::ChannelGroup* child = nullptr;
        if (group->getGroup(i, &child) != SoundKit::kOk)
            continue;
        if (SoundKit::Sound* sound = FindSoundWithSyncPoints(child, depth + 1))
            return sound;
    }
    return nullptr;
}

// Walks the same tree as the search above but does not stop at a match: each channel with a
// current sound gets the loop points. Times come in seconds and are set in milliseconds.
void SetTreeLoopPoints(SoundKit::ChannelGroup* group, float start, float end, int depth)
{
    int channels = 0;
    if (group->getNumChannels(&channels) == SoundKit::kOk)
        for (int i = 0; i < channels; ++i)
        {
            SoundKit::Channel* channel = nullptr;
            SoundKit::Sound* sound = nullptr;
            if (group->getChannel(i, &channel) != SoundKit::kOk || channel->getCurrentSound(&sound) != SoundKit::kOk)
                continue;
            unsigned endMs = 0;
            // An end of -1 stands for the sound's last millisecond, so a sound of 5000 ms loops to
            // 4999. A length of zero is skipped, because subtracting one would wrap round to a
            // huge value.
            if (end == -1.0f)
            {
                unsigned length = 0;
                if (sound->getLength(&length, 1) != SoundKit::kOk || length == 0)
                    continue;
                endMs = length - 1;
            }
            else
                endMs = unsigned(end * 1000.0f);
            (void)channel->setLoopPoints(unsigned(start * 1000.0f), 1, endMs, 1);
        }
    int groups = 0;
    if (depth > 8 || group->getNumGroups(&groups) != SoundKit::kOk)
        return;
    for (int i = 0; i < groups; ++i)
    {
        SoundKit::ChannelGroup* child = nullptr;
        if (group->getGroup(i, &child) == SoundKit::kOk)
            SetTreeLoopPoints(child, start, end, depth + 1);
    }
}
} // namespace

// Emptied first, so the caller gets an empty list when there is no event, no channel group or no
// sound with points.
void SoundInstance::GetMarkerTimes(Array<float>& times) const
{
    times.Resize(0);
    SoundKit::ChannelGroup* group = nullptr;
    if (!event || event->getChannelGroup(&group) != SoundKit::kOk || !group)
        return;
    SoundKit::Sound* sound = FindSoundWithSyncPoints(group, 0);
    int points = 0;
    if (!sound || sound->getNumSyncPoints(&points) != SoundKit::kOk)
        return;
    for (int i = 0; i < points; ++i)
    {
        unsigned offsetMs = 0;
        if (sound->getSyncPointInfo(i, &offsetMs) != SoundKit::kOk)
            continue;
        const float time = float(offsetMs) * 0.001f;
        // Compared with the last time kept, to merge points that nearly coincide. Offsets of 1000,
        // 1005 and 1020 ms give 1.0 and 1.02.
        if (times.Count() == 0 || std::fabs(time - times[times.Count() - 1]) > 0.01f)
            times.Add(time);
    }
}

// Affects the channels that exist at the moment of the call; without an event or channel group it
// does nothing.
void SoundInstance::SetLoopPoints(float start, float end)
{
    SoundKit::ChannelGroup* group = nullptr;
    if (event && event->getChannelGroup(&group) == SoundKit::kOk && group)
        SetTreeLoopPoints(group, start, end, 0);
}

namespace Audio
{
// Returns null for an empty or unknown name. The pointer leads to the table's own entry, which
// lets ResolveCue store the system id in it.
SoundProperties* FindCueEntry(const SoundCue& cue)
{
    return cue.GetName().IsEmpty() ? nullptr : State().cues.Find(cue.GetName());
}

u32 GetCueCount() { return State().cues.Count(); }

bool ResolveCue(const SoundCue& cue, s32& systemId)
{
    AudioState& s = State();
    SoundProperties* properties = FindCueEntry(cue);
    if (!properties || !s.kit)
        return false;
    // The id is looked up once and then kept in the cue's entry. A failed lookup leaves it
    // negative, so the next call tries again.
    if (properties->systemId < 0)
    {
        SoundKit::EventProject* project = nullptr;
        SoundKit::Event* info = nullptr;
        SoundKit::EventInfo details;
        if (s.kit->getProjectByIndex(properties->projectIndex, &project) == SoundKit::kOk &&
            project->getEventByProjectID(properties->Id, SoundKit::kModeInfoOnly, &info) == SoundKit::kOk &&
            info->getInfo(nullptr, nullptr, &details) == SoundKit::kOk)
            properties->systemId = details.systemId;
    }
    systemId = properties->systemId;
    return systemId != -1;
}

SoundHandle PlaySound(const SoundCue& cue, s32 owner, bool loop, const LineCode* voiceLine)
{
    s32 id = -1;
    // Resolving here also turns an unknown cue away before PlayCue starts its retrigger timer.
    if (!IsUp() || !ResolveCue(cue, id))
        return SoundHandle();
    // With no position, PlayCue skips the reach and crowd tests, even for a 3D cue.
    SoundInstance* instance = PlayCue(cue, loop, nullptr, nullptr, voiceLine);
    return instance ? Register(instance, owner) : SoundHandle();
}

SoundHandle PlaySound3D(const SoundCue& cue, s32 owner, const vec3& position, bool loop, const LineCode* voiceLine)
{
    s32 id = -1;
    // Also fills in the cue's systemId, without which the crowd test in PlayCue would let the
    // sound through untested.
    if (!IsUp() || !ResolveCue(cue, id))
        return SoundHandle();
    SoundInstance* instance = PlayCue(cue, loop, &position, nullptr, voiceLine);
    if (!instance)
        return SoundHandle();
    // Has to follow PlayCue, which sets the 3D flag that SetPosition checks. It also gives a loop
    // waiting out of reach the position for its later start.
    instance->SetPosition(position);
    return Register(instance, owner);
}

// Visits each instance and takes one of three ways: unload the event data of a silent one, run the
// timer of a playing or waiting one, or delete a finished one.
void UpdateInstances(u32 stepMs)
{
    AudioState& s = State();
    for (u32 i = 0; i < s.instances.Count();)
    {
        SoundInstance& instance = *s.instances[i];
        const u16 f = instance.flags;
        // Silent instances that unload come here first, looping and delayed ones included. They
        // stay until kNothingToUnload is set, and then go on to the timer or to deletion.
        if (!instance.event && (f & SoundInstance::kUnloadOnSilence) && !(f & SoundInstance::kNothingToUnload))
        {
            SoundProperties* properties = FindCueEntry(instance.cue);
            SoundKit::Event* info = nullptr;
            SoundKit::EventInfo details;
            SoundKit::EventGroup* group = nullptr;
            // With no way to reach the event there is nothing to free, and setting the flag keeps
            // the instance from being held here for good.
            if (!s.up || !properties || properties->systemId < 0 ||
                s.kit->getEventBySystemID(properties->systemId, SoundKit::kModeInfoOnly, &info) != SoundKit::kOk)
                instance.flags |= SoundInstance::kNothingToUnload;
            else if (info->getInfo(nullptr, nullptr, &details) == SoundKit::kOk && details.numInstances == 0 &&
                     info->getParentGroup(&group) == SoundKit::kOk)
            {
                if (group->freeEventData(info, false) == SoundKit::kOk)
                    instance.flags |= SoundInstance::kNothingToUnload;
            }
            ++i;
            continue;
        }
        if (instance.event || (f & (SoundInstance::kLooping | SoundInstance::kDelayed)))
        {
            // A playing 2D sound's timer is never set again: it stays run out, where wrapping
            // round would hold a lost event's restart back for half a minute.
            instance.timerMs = s16(std::max(s32(instance.timerMs) - s32(stepMs), s32(INT16_MIN)));
            if (instance.timerMs < 1)
            {
                // The delay is used up whether or not the start below works. If it fails and the
                // sound does not loop, the next update finds neither event nor flag and moves on
                // to removing the instance.
                instance.flags &= u16(~SoundInstance::kDelayed);
                const bool is3D = (instance.flags & SoundInstance::k3D) != 0;
                if (is3D && !instance.event)
                {
                    const vec3 at = instance.position;
                    // PlayCue also returns the instance when it remains out of reach or held by
                    // the retrigger timer, so the event is checked as well.
                    if (PlayCue(instance.cue, (instance.flags & SoundInstance::kLooping) != 0, &at, &instance, nullptr) &&
                        instance.event)
                        instance.SetPosition(at);
                }
                else if (is3D && (instance.flags & (SoundInstance::kRetriggerCheck | SoundInstance::kCutoffCheck)))
                {
                    // A playing 3D sound is tested again about once a second, because it or the
                    // listener may have moved since it started.
                    const vec3 world = WorldPosition(instance);
                    SoundProperties* properties = FindCueEntry(instance.cue);
                    const bool outOfReach = properties && (instance.flags & SoundInstance::kCutoffCheck) &&
                                            DistanceSquared(world, s.listenerPosition) >
                                                properties->CutoffRadius * properties->CutoffRadius;
                    const bool crowded = properties && (instance.flags & SoundInstance::kRetriggerCheck) && s.up &&
                                         !CountNearbyInstances(world, *properties, &instance);
                    if (outOfReach || crowded)
                    {
                        // Stopped, not stopped for good: the looping flag stays and it comes back.
                        ReleaseDuck(instance.duckId);
                        if (instance.event)
                            instance.event->stop(false);
                    }
                }
                else if (!is3D && !instance.event)
                    PlayCue(instance.cue, (instance.flags & SoundInstance::kLooping) != 0, nullptr, &instance, nullptr);
                // Set again after each test, successful or not. A 2D sound keeps its run-out
                // timer, so a refused restart is tried again at the next update.
                if (is3D)
                    instance.timerMs = RandomTimer();
            }
            ++i;
            continue;
        }
        if ((f & SoundInstance::kUnloadOnSilence) == 0 || (f & SoundInstance::kNothingToUnload) != 0)
        {
            DeleteInstance(&instance);
            s.instances.RemoveAtSwap(i); // the last one moves here and is visited next
            continue;
        }
        ++i;
    }
}

// The step must be in the unit of MinRetriggerTime. An entry of 0.5 with steps of 0.2 goes in the
// third update, at -0.1.
void UpdateRetriggerTimers(float step)
{
    HashTable<Name, float>& table = State().retrigger;
    // Names are gathered first and removed afterwards, so the table does not change while it is
    // being walked.
    Array<Name> expired(MemoryTag::Sound);
    for (auto& entry : table)
    {
        entry.value -= step;
        if (entry.value <= 0.0f)
            expired.Add(entry.key);
    }
    for (const Name& name : expired)
        table.Remove(name);
}

// One looping tone serves however many voice lines are inside a bleep region. It plays with owner
// -1, so muting an owner does not silence it.
void UpdateBleep()
{
    AudioState& s = State();
    SoundInstance* bleep = s.bleepHandle.Resolve();
    const SoundCue cue(s.settings.bleepCue);
    if (s.bleepCount > 0 && s.bleepEnabled && !bleep && FindCueEntry(cue))
        s.bleepHandle = PlaySound(cue, -1, true, nullptr);
    else if ((s.bleepCount == 0 || !s.bleepEnabled) && bleep)
    {
        bleep->Stop(false);
        // Dropped at once, so a region opening while the old tone is still ending starts a new
        // one.
        s.bleepHandle = SoundHandle();
    }
}

void SetOwnerMuted(s32 owner, bool muted)
{
    AudioState& s = State();
    const s32 at = s.mutedOwners.Find(owner);
    // Each owner is listed at most once. A repeated request changes nothing and returns here.
    if ((at >= 0) == muted)
        return;
    if (muted)
        s.mutedOwners.Add(owner);
    else
        s.mutedOwners.RemoveAtSwap(u32(at));
    for (SoundInstance* instance : s.instances)
    {
        if (instance->owner != owner)
            continue;
        if (muted)
            instance->flags |= SoundInstance::kOwnerMuted;
        else
            instance->flags &= u16(~SoundInstance::kOwnerMuted);
        // Unmuting an owner leaves an instance silent if its bleep region or its emitter still
        // mutes it.
        instance->SetMute(muted || (instance->flags & (SoundInstance::kBleepMuted | SoundInstance::kEmitterMuted)));
    }
    CoSoundEmitter::SetWorldMuted(owner, muted);
}

namespace
{
SoundStartHook s_soundStartHook = nullptr;
}

void SetSoundStartHook(SoundStartHook hook)
{
    s_soundStartHook = hook;
}

SoundStartHook GetSoundStartHook()
{
    return s_soundStartHook;
}

// The instances stay listed; with their looping and delayed flags gone, later updates remove them.
void StopAllSounds()
{
    AudioState& s = State();
    for (SoundInstance* instance : s.instances)
        instance->Stop(true);
    // Voice sounds are released after the events that use them have been stopped. EndVoiceLine
    // does not count below zero, so a callback arriving after the reset does no harm to the count.
    ClearVoiceCache();
    s.activeVoiceStreams = 0;
}

// A voice line's own length wins over the cue's Duration, which also serves when the line is not
// in the table. An unresolved cue gives 0.
float GetCueLength(const SoundCue& cue, const LineCode* voiceLine)
{
    s32 id = -1;
    if (!ResolveCue(cue, id))
        return 0.0f;
    float seconds = 0.0f;
    if (voiceLine && FindVoiceLineLength(*voiceLine, seconds))
        return seconds;
    const SoundProperties* properties = FindCueEntry(cue);
    return properties ? properties->Duration : 0.0f;
}

// Opens the line into the cache without playing it or taking a stream slot. The cue is needed
// because its 2D, 3D or head-relative setting decides how the sound is opened.
void PreloadVoice(const SoundCue& cue, LineCode voiceLine)
{
    if (const SoundProperties* properties = FindCueEntry(cue))
        (void)OpenVoiceLine(voiceLine, *properties);
}

// Starts the tone silently so that its event is created ahead of the first bleep.
void PreloadBleep()
{
    AudioState& s = State();
    const SoundCue cue(s.settings.bleepCue);
    const SoundHandle bleep = PlaySound(cue, -1, true, nullptr);
    if (SoundInstance* instance = bleep.Resolve())
    {
        instance->SetVolume(0.0f);
        s.bleepHandle = bleep; // the next sub-tick stops it unless a bleep region is active
    }
}

u32 GetInstanceCount() { return State().instances.Count(); }
s32 GetActiveVoiceStreams() { return State().activeVoiceStreams; }

void DeleteInstancesAndLayers()
{
    AudioState& s = State();
    // DeleteInstance does not shrink the list, so walking it is fine; the list is emptied straight
    // afterwards, before anything can use the stale pointers.
    for (SoundInstance* instance : s.instances)
        DeleteInstance(instance);
    s.instances.Resize(0);
    for (auto& entry : s.categories)
    {
        // The table holds bare pointers, so each category is destroyed and freed by hand before
        // the table is cleared.
        entry.value->~SoundCategory();
        Memory::Free(entry.value);
    }
    s.categories.Clear();
    s.ducks.Resize(0);
    for (ReverbLayer* layer : s.reverbStack)
    {
        // As with instances, the slot goes before the layer, so no handle leads to freed memory.
        s.reverbHandles.Remove(layer->slot);
        layer->~ReverbLayer();
        Memory::Free(layer);
    }
    s.reverbStack.Resize(0);
    s.retrigger.Clear();
    s.mutedOwners.Resize(0);
}
} // namespace Audio
