/*
 * Imitates an event-based sound engine on a clock, without producing samples. EventSystem::load
 * builds definitions from a project file, getEventBySystemID hands out pooled Event instances of
 * them, and start and stop just mark an instance. The work happens in update, which moves
 * positions and delivers sync points and finishes. Callbacks run on the calling thread, inside
 * update or inside a fetch that steals an instance, and may call back into the system. Hooks,
 * switches, the call log and the last error are shared by the whole process without a lock, so
 * calls must not overlap.
 */
#include "platform/sound/SoundKit.h"

#include "platform/sound/SoundKitFormats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace SoundKit
{
namespace
{
ReadFileHook s_readFile = nullptr;
void* s_readFileUser = nullptr;
ClockHook s_clock = nullptr;
void* s_clockUser = nullptr;
Switches s_switches;
std::vector<std::string> s_callLog;
std::string s_lastError;
// The system constructed last; a destructor clears it just when it still names the system being
// destroyed.
EventSystem* s_live = nullptr;

// The environment is read once, at the first call, so a later change has no effect. A variable set
// to empty text counts as unset.
const char* ReportPath()
{
    static const char* const s_path = std::getenv("QUILL_STANDIN_REPORT");
    return s_path != nullptr && s_path[0] != '\0' ? s_path : nullptr;
}

// A hook replaces the disk entirely: when it fails, the file is not looked for on disk. Projects
// and voice banks both come through here.
bool ReadFile(const std::string& path, std::string& out)
{
    if (s_readFile)
        return s_readFile(path.c_str(), out, s_readFileUser);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

std::string Join(const char* what, const std::string& name) { return std::string(what) + " " + name; }

// Whether a call-log line would go anywhere: the hot calls build their line only then.
bool Logging() { return s_switches.recordCalls || ReportPath() != nullptr; }

// The words of the log's "callback" lines; they must stay stable for whoever compares those lines.
const char* CallbackName(int type)
{
    switch (type)
    {
    case kCallbackSyncPoint:
        return "sync";
    case kCallbackStolen:
        return "stolen";
    case kCallbackFinished:
        return "finished";
    case kCallbackSoundCreate:
        return "sound-create";
    case kCallbackSoundRelease:
        return "sound-release";
    default:
        return "other";
    }
}

// The category at `path` below the root; created when `create` is set, else null when absent.
CategoryDef* WalkCategory(CategoryDef& root, const std::string& path, bool create)
{
    // The root's name is optional in a path: with a root named Master, "Master/music/battle" and
    // "music/battle" reach the same category.
    std::string rest = path;
    if (rest == root.name)
        return &root;
    // The slash is part of the comparison, so a category named "Masters" is not taken for the
    // root.
    if (rest.compare(0, root.name.size() + 1, root.name + "/") == 0)
        rest = rest.substr(root.name.size() + 1);
    CategoryDef* at = &root;
    while (!rest.empty())
    {
        const size_t slash = rest.find('/');
        const std::string part = rest.substr(0, slash);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        CategoryDef* next = nullptr;
        // Siblings are compared by exact name. A child is added just when none matches, so names
        // made here stay unique below one parent.
        for (auto& child : at->children)
            if (child->name == part)
                next = child.get();
        if (!next)
        {
            if (!create)
                return nullptr;
            // Each node has its own allocation, so the parent pointers and category objects
            // already handed out stay valid when the list grows.
            at->children.push_back(std::make_unique<CategoryDef>());
            next = at->children.back().get();
            next->name = part;
            next->parent = at;
        }
        at = next;
    }
    return at;
}

// Depth first, in order of creation: when two branches hold the same name, the one met first wins
// and the other can be reached by its path alone.
CategoryDef* FindCategoryByName(CategoryDef& at, const std::string& name)
{
    if (at.name == name)
        return &at;
    for (auto& child : at.children)
        if (CategoryDef* found = FindCategoryByName(*child, name))
            return found;
    return nullptr;
}
} // namespace

// The user pointer is stored as given and passed to every hook call, so it must stay valid while
// the hook is set. A null hook brings the disk back.
void SetReadFileHook(ReadFileHook hook, void* user)
{
    s_readFile = hook;
    s_readFileUser = user;
}

void SetClock(ClockHook hook, void* user)
{
    s_clock = hook;
    s_clockUser = user;
}

// The monotonic clock is not moved by changes to the time of day. Seconds and nanoseconds become
// whole milliseconds: 2 s and 345678901 ns give 2345.
std::uint64_t NowMs()
{
    if (s_clock)
        return s_clock(s_clockUser);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000u + std::uint64_t(now.tv_nsec) / 1000000u;
}

// Hands out the live switches: a change counts from the next call that looks at them.
Switches& GetSwitches() { return s_switches; }
// The call log and the last error survive a reset.
void ResetSwitches() { s_switches = Switches(); }
const std::vector<std::string>& GetCallLog() { return s_callLog; }
void ClearCallLog() { s_callLog.clear(); }
const std::string& GetLastError() { return s_lastError; }

// The two destinations are independent: the list in memory needs the recordCalls switch, the
// report file just its path.
void LogCall(const std::string& line)
{
    constexpr size_t kMaxLines = 65536;
    if (s_switches.recordCalls)
    {
        // A full log loses its older half at once, 65536 lines becoming 32768, instead of moving
        // every line for each new one. Positions in the log that a caller remembered no longer fit
        // afterwards.
        if (s_callLog.size() >= kMaxLines)
            s_callLog.erase(s_callLog.begin(), s_callLog.begin() + kMaxLines / 2);
        s_callLog.push_back(line);
    }
    if (const char* path = ReportPath())
    {
        // Opened in append mode and closed for each line, so the line is handed over before the
        // call returns and can share the file with the "service:" lines. A file that cannot be
        // opened is passed over silently.
        if (FILE* file = std::fopen(path, "a"))
        {
            std::fprintf(file, "sound: %s\n", line.c_str());
            std::fclose(file);
        }
    }
}

// The pool is checked but neither kept nor used.
Result Memory_Initialize(void* pool, int length)
{
    LogCall("Memory_Initialize " + std::to_string(length));
    return pool != nullptr && length > 0 ? kOk : kErrInvalidParam;
}

// Both figures are the memoryInUse switch, so the maximum does not remember an earlier, higher
// value.
Result Memory_GetStats(int* currentAllocated, int* maxAllocated, bool blocking)
{
    (void)blocking;
    LogCall("Memory_GetStats");
    if (currentAllocated)
        *currentAllocated = s_switches.memoryInUse;
    if (maxAllocated)
        *maxAllocated = s_switches.memoryInUse;
    return kOk;
}

// The caller owns the new system and ends it with EventSystem::release.
Result EventSystem_Create(EventSystem** system)
{
    LogCall("EventSystem_Create");
    *system = new EventSystem();
    return kOk;
}

// ---- EventSystem -------------------------------------------------------------------------

EventSystem::EventSystem() : m_master(std::make_unique<CategoryDef>())
{
    m_master->name = "Master";
    // The root is wired here; the other categories get their links when getCategory hands them
    // out.
    m_master->object.m_system = this;
    m_master->object.m_def = m_master.get();
    m_master->channelGroup.m_system = this;
    m_system.m_owner = this;
    s_live = this;
}

// Sounds still alive are deleted directly: Sound::release would erase entries from the list being
// walked. Sub-sounds go with the parent that owns them.
EventSystem::~EventSystem()
{
    for (Sound* sound : m_system.m_sounds)
        delete sound;
    if (s_live == this)
        s_live = nullptr;
}

EventSystem* EventSystem::GetLive() { return s_live; }

Result EventSystem::init(int maxChannels, unsigned flags, void* extraDriverData, unsigned eventFlags)
{
    (void)extraDriverData;
    LogCall("EventSystem::init " + std::to_string(maxChannels) + " " + std::to_string(flags) + " " +
            std::to_string(eventFlags));
    // Counts down the failures asked for: with 2, the first two calls fail and the third goes on.
    if (s_switches.initFailuresWith56 > 0)
    {
        --s_switches.initFailuresWith56;
        return kErrOutputCreateBuffer;
    }
    if (maxChannels < 0 || maxChannels > 4096)
        return kErrInvalidParam;
    // Channel pointers handed out earlier do not survive another init, since the whole table is
    // replaced.
    m_system.m_channels.assign(size_t(maxChannels), Channel());
    m_system.m_freeChannels.clear();
    // Filled from the top because channels are taken from the back: with 3 channels the list is 2,
    // 1, 0, and channel 0 goes first.
    for (int i = maxChannels; i-- > 0;)
        m_system.m_freeChannels.push_back(i);
    m_initialised = true;
    // The first update counts its time from here, not from the clock's zero.
    m_lastUpdateMs = NowMs();
    return kOk;
}

// The system deletes itself, and with it the events, channels, sounds and projects it handed out;
// none may be used afterwards.
Result EventSystem::release()
{
    LogCall("EventSystem::release");
    delete this;
    return kOk;
}

Result EventSystem::getSystemObject(System** system)
{
    *system = &m_system;
    return kOk;
}

Result EventSystem::setMediaPath(const char* path)
{
    LogCall(Join("EventSystem::setMediaPath", path));
    m_mediaPath = path;
    return kOk;
}

// The project is built apart and joins the system after the last check, so a failed load changes
// nothing but the last error. It needs a successful init first.
Result EventSystem::load(const char* path, const LoadInfo* info, EventProject** project)
{
    LogCall(Join("EventSystem::load", path));
    *project = nullptr;
    if (!m_initialised)
        return kErrNotReady;
    // The two parts are joined without a separator, so the media path must end with its slash:
    // "snd" and "a.dat" would give "snda.dat".
    const std::string full = m_mediaPath + path;
    std::string text;
    // The failProjectLoad switch looks to the caller just like a missing file.
    if (s_switches.failProjectLoad || !ReadFile(full, text))
    {
        s_lastError = full + ": cannot be read";
        return kErrFileNotFound;
    }
    auto loaded = std::make_unique<Project>();
    std::string error;
    if (!ReadProject(text, *loaded, error))
    {
        s_lastError = full + ": " + error;
        return kErrBadFile;
    }
    // A project without a key hash opens with any key or none. Otherwise the hash of the caller's
    // key must equal the stored one.
    if (!loaded->keyHash.empty() && loaded->keyHash != HashKey(info ? info->encryptionKey : nullptr))
    {
        s_lastError = full + ": the sound bank key does not open it";
        return kErrEncrypted;
    }
    Project& p = *loaded;
    // Taken before the project joins the list, so it equals the position the project will get
    // there; system ids are built from it.
    p.index = int(m_projects.size());
    p.object.m_system = this;
    p.object.m_project = &p;
    // Listed categories come first and bring their volumes. The event loop below then adds those
    // that events name but the list lacks, with their default volume.
    for (const CategoryLine& line : p.categories)
    {
        CategoryDef* category = WalkCategory(*m_master, line.path, true);
        category->volume = line.volume;
    }
    for (auto& group : p.groups)
    {
        group->object.m_system = this;
        group->object.m_def = group.get();
    }
    for (auto& event : p.events)
    {
        // The project goes into the upper bits and the event into the lower 16: event 5 of project
        // 1 gets 65541. FindDefBySystemId takes it apart again.
        event->systemId = (p.index << 16) | event->id;
        event->info.m_system = this;
        event->info.m_def = event.get();
        // Marks the definition's own Event as a description: start, stop and the parameter calls
        // refuse it.
        event->info.m_info = true;
        WalkCategory(*m_master, event->category, true);
    }
    for (const ReverbDef& reverb : p.reverbs)
    {
        ReverbProperties preset;
        const float* v = reverb.values;
        // Fixed here, since the file's twelve values do not include it.
        preset.room = -1000;
        preset.decayTime = v[0];
        preset.decayHFRatio = v[1];
        preset.reflectionsDelay = v[2];
        preset.reverbDelay = v[3];
        preset.reflections = int(v[4]);
        preset.reverb = int(v[5]);
        preset.diffusion = v[6];
        preset.density = v[7];
        preset.roomHF = int(v[8]);
        preset.roomLF = int(v[9]);
        preset.hfReference = v[10];
        preset.lfReference = v[11];
        // Presets of all projects share one list, so a second project's follow the first's.
        // Presets and names are added in pairs to keep their indexes equal.
        m_reverbPresets.push_back(preset);
        m_reverbNames.push_back(reverb.name);
    }
    // Moving the pointer leaves the Project where it is, so `p` and the links set above stay good.
    m_projects.push_back(std::move(loaded));
    *project = &p.object;
    return kOk;
}

Result EventSystem::getProjectByIndex(int index, EventProject** project)
{
    if (index < 0 || size_t(index) >= m_projects.size())
        return kErrInvalidParam;
    *project = &m_projects[size_t(index)]->object;
    return kOk;
}

// The low 16 bits are used directly as a position, so an event's id must equal its place in the
// project's list. Negative ids are refused before any lookup.
EventDef* EventSystem::FindDefBySystemId(int systemId) const
{
    const int project = systemId >> 16;
    const int id = systemId & 0xFFFF;
    if (systemId < 0 || size_t(project) >= m_projects.size())
        return nullptr;
    const Project& p = *m_projects[size_t(project)];
    return size_t(id) < p.events.size() ? p.events[size_t(id)].get() : nullptr;
}

Result EventSystem::getEventBySystemID(int systemId, unsigned mode, Event** event)
{
    *event = nullptr;
    EventDef* def = FindDefBySystemId(systemId);
    if (!def)
        return kErrEventNotFound;
    // An info request returns the definition's shared description and takes nothing from the pool,
    // so asking cannot steal a playing instance.
    if (mode & kModeInfoOnly)
    {
        *event = &def->info;
        return kOk;
    }
    if (Logging())
        LogCall(Join("EventSystem::getEvent", def->name));
    *event = NewInstance(*def);
    return *event ? kOk : kErrEventFailed;
}

// Tries an idle instance, then a new one while the pool is below its limit, then steals the
// oldest. A fetched instance stays off the idle list until Finish puts it back, even if it is not
// started. With a limit of 2 and both in use, a third fetch takes the one fetched first.
Event* EventSystem::NewInstance(EventDef& def)
{
    // The switch can lower the definition's limit but not raise it.
    size_t limit = size_t(def.limit);
    if (s_switches.poolLimit > 0)
        limit = std::min(limit, size_t(s_switches.poolLimit));
    Event* chosen = nullptr;
    if (!def.idle.empty())
    {
        chosen = def.idle.back();
        def.idle.pop_back();
    }
    else if (def.pool.size() < limit)
    {
        // Each instance is allocated apart, so the raw pointers in the idle list and in the
        // callers' hands survive the pool's growth.
        def.pool.push_back(std::make_unique<Event>());
        chosen = def.pool.back().get();
    }
    if (!chosen)
    {
        // Full: the oldest instance is stolen, and its owner hears of it at once.
        for (auto& instance : def.pool)
            if (!chosen || instance->m_startSerial < chosen->m_startSerial)
                chosen = instance.get();
        // Must come before the reset below, which wipes the callback and user data needed to tell
        // the owner.
        Deliver(*chosen, kCallbackStolen, nullptr, nullptr);
        // Also before the reset: once m_channel is wiped, the channel could not go back to the
        // free list.
        FreeChannel(*chosen);
    }
    Event& e = *chosen;
    // Clears the former use completely: callback, volume, pause, position and the sound made for
    // it.
    e = Event();
    e.m_system = this;
    e.m_def = &def;
    // A new serial tells update and Advance that an instance they still hold now belongs to
    // someone else.
    e.m_startSerial = ++m_startSerial;
    // Parameters start at zero for each fetch, whatever the last owner set.
    e.m_params.assign(def.params.size(), 0.0f);
    e.m_paramObjects.resize(def.params.size());
    for (size_t i = 0; i < def.params.size(); ++i)
    {
        e.m_paramObjects[i].m_event = &e;
        e.m_paramObjects[i].m_index = int(i);
    }
    return &e;
}

// A name with a slash is walked as a path; a plain name is searched for at any depth. Asking for
// an unknown category does not create it.
Result EventSystem::getCategory(const char* name, EventCategory** category)
{
    *category = nullptr;
    if (!name)
        return kErrInvalidParam;
    CategoryDef* found = std::strchr(name, '/') ? WalkCategory(*m_master, name, false)
                                                 : FindCategoryByName(*m_master, name);
    if (!found)
        return kErrEventNotFound;
    // WalkCategory makes bare nodes, so the links to the system and definition are set at each
    // hand-out.
    found->object.m_system = this;
    found->object.m_def = found;
    found->channelGroup.m_system = this;
    *category = &found->object;
    return kOk;
}

// The name, when asked for, points at the system's own text: the caller must not free it.
Result EventSystem::getReverbPresetByIndex(int index, ReverbProperties* properties, char** name)
{
    if (index < 0 || size_t(index) >= m_reverbPresets.size())
        return kErrInvalidParam;
    *properties = m_reverbPresets[size_t(index)];
    if (name)
        *name = m_reverbNames[size_t(index)].data();
    return kOk;
}

Result EventSystem::setReverbAmbientProperties(const ReverbProperties* properties)
{
    m_reverb = *properties;
    m_hasReverb = true;
    return kOk;
}

Result EventSystem::set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity,
                                            const Vector* forward, const Vector* up)
{
    (void)velocity, (void)forward, (void)up;
    // There is one listener, number 0. A null position keeps the last one.
    if (listener != 0)
        return kErrInvalidParam;
    if (position)
        m_listener = *position;
    return kOk;
}

// Logged even when the event has no callback. The callback may stop, restart or fetch events, so a
// caller that goes on with the event must first check that it still plays under the same serial.
void EventSystem::Deliver(Event& event, int type, void* param1, void* param2)
{
    if (Logging())
        LogCall(std::string("callback ") + CallbackName(type) + " " + event.m_def->name);
    if (event.m_callback)
        event.m_callback(&event, type, param1, param2, event.m_userData);
}

void EventSystem::TakeChannel(Event& event)
{
    std::vector<int>& free = m_system.m_freeChannels;
    if (free.empty())
    {
        // The event still runs on the clock and raises its callbacks, but getChannelGroup refuses
        // it.
        event.m_channel = -1; // virtual: no channel left
        return;
    }
    const int index = free.back();
    free.pop_back();
    Channel& channel = m_system.m_channels[size_t(index)];
    // Wipes what the last user left, such as volume, occlusion and DSPs.
    channel = Channel();
    channel.m_event = &event;
    channel.m_mode = event.m_def->is3D ? (kMode3D | (event.m_def->headRelative ? kModeHeadRelative : 0u)) : 0u;
    // A position set before the start reaches the channel here; later ones go through
    // Event::set3DAttributes.
    channel.m_position = event.m_position;
    event.m_channel = index;
}

// Can be called twice: the index is set to -1 at the end, so the channel does not enter the free
// list a second time.
void EventSystem::FreeChannel(Event& event)
{
    if (event.m_channel >= 0 && size_t(event.m_channel) < m_system.m_channels.size())
    {
        m_system.m_channels[size_t(event.m_channel)] = Channel();
        m_system.m_freeChannels.push_back(event.m_channel);
    }
    event.m_channel = -1;
}

// Ends an instance in a fixed order: callbacks while the owner's data is still there, then the
// channel, then the idle list.
void EventSystem::Finish(Event& event)
{
    // The release callback answers an earlier create callback; an event stopped before its first
    // Advance gets neither.
    if (event.m_def->programmer && event.m_created)
    {
        event.m_created = false;
        Deliver(event, kCallbackSoundRelease, nullptr, nullptr);
    }
    event.m_playing = false;
    event.m_stopPending = false;
    Deliver(event, kCallbackFinished, nullptr, nullptr);
    FreeChannel(event);
    event.m_callback = nullptr;
    event.m_userData = nullptr;
    // Breaks the match with the entry update may still hold in its list, so that entry is skipped.
    event.m_startSerial = 0;
    event.m_def->idle.push_back(&event); // free for the next fetch
}

// Multiplies from the category up to the root, so one muted or paused ancestor silences all below
// it. A volume of 0.5 under one of 0.8 and a root at 1 gives 0.4. A null category gives 1.
float EventSystem::CategoryGain(const CategoryDef* category) const
{
    float gain = 1.0f;
    for (; category; category = category->parent)
        gain *= (category->muted || category->paused) ? 0.0f : category->volume;
    return gain;
}

// Moves one playing instance forward by stepMs. Each delivered callback can take the instance
// away, so the state is checked again after it.
void EventSystem::Advance(Event& event, int stepMs)
{
    const EventDef& def = *event.m_def;
    if (def.programmer && !event.m_created)
    {
        // Set before the callback runs, so that a stop from inside it still leads to the matching
        // release. This happens even while the event is paused.
        event.m_created = true;
        ProgrammerSound sound;
        Deliver(event, kCallbackSoundCreate, nullptr, &sound);
        if (!event.m_playing)
            return;
    }
    const CategoryDef* category = WalkCategory(*m_master, def.category, false);
    // A pause on the event or on any category above it holds the position. Time spent paused is
    // dropped, not caught up, since update moves its own clock on regardless.
    bool paused = event.m_paused;
    for (const CategoryDef* c = category; c; c = c->parent)
        paused = paused || c->paused;
    if (paused || stepMs <= 0)
        return;
    // Whole laps are dropped, so the loop ends at the same place: with a length of 1000, a step of
    // 5300 becomes 300 + 1000 = 1300.
    if (def.loop && stepMs > 4 * def.lengthMs)
        stepMs = stepMs % def.lengthMs + def.lengthMs; // a long stall replays one lap of sync points
    // Remembered to notice when a callback's fetch steals this very instance.
    const std::uint64_t serial = event.m_startSerial;
    // Each pass goes at most to the end of the sound. A loop of 1000 at 900 with a step of 250
    // uses 100 to reach the end, starts again at 0 and stops at 150.
    while (stepMs > 0)
    {
        const int from = event.m_positionMs;
        const int to = std::min(def.lengthMs, from + stepMs);
        const bool reachesEnd = to >= def.lengthMs;
        for (int point : def.syncPoints)
        {
            // A point on the boundary between two steps belongs to the later one, so it is not
            // delivered twice: going from 0 to 400, a point at 400 waits. At the end of the sound
            // the boundary is included, or a point there would be lost.
            const bool inside = point >= from && (point < to || (reachesEnd && point <= to));
            if (!inside)
                continue;
            // The offset itself travels in the pointer argument; it is a number in milliseconds,
            // not an address to read.
            Deliver(event, kCallbackSyncPoint, reinterpret_cast<void*>(std::intptr_t(point)), nullptr);
            if (!event.m_playing || event.m_startSerial != serial)
                return;
        }
        stepMs -= to - from;
        event.m_positionMs = to;
        if (!reachesEnd)
            break;
        if (!def.loop)
        {
            // Finish gives the instance back to the pool, so nothing may touch it after this.
            Finish(event);
            return;
        }
        event.m_positionMs = 0;
    }
}

// Drives everything that depends on time: callers must call it regularly for events to advance,
// stops to complete and new sounds to become ready.
Result EventSystem::update()
{
    const std::uint64_t now = NowMs();
    // Capped at an hour so that it fits an int. The subtraction is unsigned: a clock that ran
    // backwards would show up as a full hour's step.
    const int step = int(std::min<std::uint64_t>(now - m_lastUpdateMs, 3600000u));
    m_lastUpdateMs = now;
    // Sounds measure their loading by this count, not by time.
    ++m_updates;
    // Instances in the order they were fetched; callbacks may stop, fetch and start others.
    std::vector<std::pair<std::uint64_t, Event*>> order;
    // Collected before any callback runs, because a callback's fetch can add instances to the
    // pools being walked.
    for (auto& project : m_projects)
        for (auto& def : project->events)
            for (auto& instance : def->pool)
                if (instance->m_playing || instance->m_stopPending)
                    order.emplace_back(instance->m_startSerial, instance.get());
    std::sort(order.begin(), order.end());
    for (const auto& [serial, event] : order)
    {
        if (event->m_startSerial != serial)
            continue; // stolen or finished by an earlier callback
        // A stop completes here, at the next update, so its finished callback does not run inside
        // the stop call itself.
        if (event->m_stopPending)
            Finish(*event);
        else if (event->m_playing)
            Advance(*event, step);
    }
    return kOk;
}

// A copied snapshot in the order of fetching. Stopped instances that wait for their finish are
// left out.
std::vector<LiveEvent> EventSystem::GetLiveEvents() const
{
    std::vector<std::pair<std::uint64_t, const Event*>> order;
    for (auto& project : m_projects)
        for (auto& def : project->events)
            for (auto& instance : def->pool)
                if (instance->m_playing)
                    order.emplace_back(instance->m_startSerial, instance.get());
    std::sort(order.begin(), order.end());
    std::vector<LiveEvent> live;
    for (const auto& [serial, event] : order)
    {
        (void)serial;
        LiveEvent out;
        out.name = event->m_def->name;
        out.positionMs = event->m_positionMs;
        const CategoryDef* category =
            WalkCategory(*const_cast<CategoryDef*>(m_master.get()), event->m_def->category, false);
        // Event volume times category gain, or zero when muted or paused: 0.5 under a category
        // gain of 0.4 gives 0.2.
        out.gain = event->m_volume * (event->m_mute ? 0.0f : 1.0f) * (event->m_paused ? 0.0f : 1.0f) *
                   CategoryGain(category);
        out.position = event->m_position;
        out.params = event->m_params;
        live.push_back(out);
    }
    return live;
}

float EventSystem::GetCategoryGain(const char* path) const
{
    CategoryDef* root = const_cast<CategoryDef*>(m_master.get());
    const CategoryDef* category =
        std::strchr(path, '/') ? WalkCategory(*root, path, false) : FindCategoryByName(*root, path);
    // -1 means an unknown category, which a caller can tell from a silent one at 0.
    return category ? CategoryGain(category) : -1.0f;
}

// The first match in load order answers; an unknown path reads as not loaded.
bool EventSystem::IsGroupLoaded(const char* path) const
{
    for (auto& project : m_projects)
        for (auto& group : project->groups)
            if (group->path == path)
                return group->loaded;
    return false;
}

// Counts the loads that really happened: opening a group that is already loaded adds nothing.
int EventSystem::GetGroupLoadCount(const char* path) const
{
    for (auto& project : m_projects)
        for (auto& group : project->groups)
            if (group->path == path)
                return group->loadCount;
    return 0;
}

// ---- Event -------------------------------------------------------------------------------

Result Event::start()
{
    // Descriptions and instances without a definition cannot play.
    if (m_info || !m_def)
        return kErrInvalidHandle;
    if (Logging())
    {
        std::string line = Join("Event::start", m_def->name);
        if (m_def->is3D)
        {
            char at[96];
            std::snprintf(at, sizeof(at), " at %.2f %.2f %.2f", m_position.x, m_position.y, m_position.z);
            line += at;
        }
        LogCall(line);
    }
    // A restart gives its channel back first; otherwise TakeChannel would overwrite the index and
    // the old channel would stay taken.
    if (m_playing)
        m_system->FreeChannel(*this);
    m_playing = true;
    // Starting again before the next update cancels a waiting stop, so no finished callback comes
    // for the earlier run.
    m_stopPending = false;
    // Lets the next update ask for the programmer sound again.
    m_created = false;
    m_positionMs = 0;
    m_system->TakeChannel(*this);
    return kOk;
}

// `immediate` changes the log line alone. Either way the instance keeps its channel and callback
// until the next update finishes it; a second stop does nothing.
Result Event::stop(bool immediate)
{
    if (m_info || !m_def)
        return kErrInvalidHandle;
    if (Logging())
        LogCall(Join(immediate ? "Event::stop immediate" : "Event::stop", m_def->name));
    if (m_playing)
    {
        m_playing = false;
        m_stopPending = true;
    }
    return kOk;
}

// Also works on a description, where the counts cover the whole pool of the definition. Each
// output may be null.
Result Event::getInfo(int* index, char** name, EventInfo* info)
{
    if (!m_def)
        return kErrInvalidHandle;
    if (index)
        *index = m_def->id;
    if (name)
        *name = m_def->name.data();
    if (!info)
        return kOk;
    info->systemId = m_def->systemId;
    info->positionMs = m_positionMs;
    info->lengthMs = m_def->lengthMs;
    info->name = m_def->name.c_str();
    int count = 0;
    // numInstances is read as the array's capacity and written back as a count. With 3 instances
    // playing, room for 2 stores two and returns 2, while a null array returns 3.
    for (auto& instance : m_def->pool)
    {
        if (!instance->m_playing)
            continue;
        if (info->instances && count < info->numInstances)
            info->instances[count] = instance.get();
        ++count;
    }
    info->numInstances = info->instances ? std::min(count, info->numInstances) : count;
    return kOk;
}

// Lasts until the instance finishes or is fetched again; both clear it.
Result Event::setCallback(EventCallback callback, void* userData)
{
    m_callback = callback;
    m_userData = userData;
    return kOk;
}

Result Event::setVolume(float volume)
{
    m_volume = volume;
    return kOk;
}

Result Event::setMute(bool mute)
{
    m_mute = mute;
    return kOk;
}

Result Event::setPaused(bool paused)
{
    m_paused = paused;
    return kOk;
}

Result Event::setPitch(float pitch, int units)
{
    (void)units;
    // Stored, but without effect on speed: Advance follows the clock alone.
    m_pitch = pitch;
    return kOk;
}

Result Event::set3DAttributes(const Vector* position, const Vector* velocity, const Vector* orientation)
{
    (void)velocity, (void)orientation;
    // A 2D event is refused, not ignored.
    if (m_info || !m_def || !m_def->is3D)
        return kErrInvalidParam;
    if (position)
        m_position = *position;
    // The channel holds its own copy of the position, so a playing event has to update both.
    if (m_channel >= 0)
        m_system->m_system.m_channels[size_t(m_channel)].m_position = m_position;
    return kOk;
}

Result Event::get3DAttributes(Vector* position, Vector* velocity)
{
    if (position)
        *position = m_position;
    // Velocities are not kept, so zero is reported.
    if (velocity)
        *velocity = Vector();
    return kOk;
}

// The parameter object belongs to the instance and is replaced at the next fetch, so it must not
// be kept beyond this use.
Result Event::getParameterByIndex(int index, EventParameter** parameter)
{
    if (m_info || index < 0 || size_t(index) >= m_paramObjects.size())
        return kErrInvalidParam;
    *parameter = &m_paramObjects[size_t(index)];
    return kOk;
}

Result Event::getParameter(const char* name, EventParameter** parameter)
{
    if (m_info || !m_def || !name)
        return kErrInvalidParam;
    // Bounded by both lists, so an instance whose parameters were not set up simply has no match.
    for (size_t i = 0; i < m_def->params.size() && i < m_paramObjects.size(); ++i)
        if (m_def->params[i] == name)
        {
            *parameter = &m_paramObjects[i];
            return kOk;
        }
    return kErrInvalidParam;
}

Result Event::getParentGroup(EventGroup** group)
{
    if (!m_def)
        return kErrInvalidHandle;
    *group = &m_def->group->object;
    return kOk;
}

// A stopped event reads as ready at once, even while its finished callback is still to come.
Result Event::getState(int* state)
{
    *state = m_playing ? kStatePlaying : kStateReady;
    return kOk;
}

Result Event::getChannelGroup(ChannelGroup** group)
{
    *group = nullptr;
    // Needs a real channel: an event that found none free at its start is refused here though it
    // plays.
    if (m_info || !m_def || !m_playing || m_channel < 0)
        return kErrInvalidHandle;
    // Made at the first request and kept until the next fetch. Channel::getCurrentSound finds no
    // sound before this has run.
    if (!m_sound)
    {
        m_sound = std::make_shared<Sound>();
        m_sound->m_system = &m_system->m_system;
        m_sound->m_lengthMs = unsigned(m_def->lengthMs);
        for (int point : m_def->syncPoints)
            m_sound->m_syncPoints.push_back(unsigned(point));
    }
    if (!m_group)
    {
        m_group = std::make_shared<ChannelGroup>();
        m_group->m_system = m_system;
    }
    // The group holds exactly one channel and is refilled at each call, because a restart may have
    // taken another channel.
    m_group->m_channels.assign(1, &m_system->m_system.m_channels[size_t(m_channel)]);
    *group = m_group.get();
    return kOk;
}

// The value is stored as given, without a range check. The index fits because NewInstance sizes
// values and parameter objects alike.
Result EventParameter::setValue(float value)
{
    m_event->m_params[size_t(m_index)] = value;
    return kOk;
}

Result EventParameter::getInfo(int* index, char** name)
{
    if (index)
        *index = m_index;
    // Points at the definition's own text, which the caller must not change or free.
    if (name)
        *name = const_cast<char*>(m_event->m_def->params[size_t(m_index)].c_str());
    return kOk;
}

Result EventParameter::getValue(float* value) const
{
    *value = m_event->m_params[size_t(m_index)];
    return kOk;
}

// ---- groups, projects, categories --------------------------------------------------------

namespace
{
// Without cacheEvents the group is handed out as it is. Opening a loaded group again neither
// counts nor restarts its loading time.
Result OpenGroup(GroupDef* def, bool cacheEvents, EventGroup** group)
{
    if (cacheEvents && !def->loaded)
    {
        LogCall(Join("EventGroup::load", def->path));
        def->loaded = true;
        ++def->loadCount;
        def->loadStartMs = NowMs();
    }
    *group = &def->object;
    return kOk;
}
} // namespace

Result EventGroup::getGroupByIndex(int index, bool cacheEvents, EventGroup** group)
{
    if (index < 0 || size_t(index) >= m_def->children.size())
        return kErrInvalidParam;
    return OpenGroup(m_def->children[size_t(index)], cacheEvents, group);
}

// A null event unloads the whole group; with an event the call is just logged. The refusal switch
// is checked after logging, so refused calls still show in the log.
Result EventGroup::freeEventData(Event* event, bool waitUntilReady)
{
    (void)waitUntilReady;
    const std::string what = event && event->m_def ? event->m_def->name : m_def->path;
    LogCall(Join("EventGroup::freeEventData", what));
    if (s_switches.refuseFreeEventData)
        return kErrRefused;
    if (!event)
        m_def->loaded = false;
    return kOk;
}

Result EventGroup::getState(int* state)
{
    // Worked out at each question, without update: a group loaded at 1000 with a load time of 250
    // reads as loading up to 1249 and as ready from 1250.
    const bool loading = m_def->loaded && NowMs() < m_def->loadStartMs + std::uint64_t(m_def->loadMs);
    *state = loading ? kStateLoading : kStateReady;
    return kOk;
}

Result EventProject::getGroupByIndex(int index, bool cacheEvents, EventGroup** group)
{
    if (index < 0 || size_t(index) >= m_project->topGroups.size())
        return kErrInvalidParam;
    return OpenGroup(m_project->topGroups[size_t(index)], cacheEvents, group);
}

// Turns the project's own number into a system id, so the fetch follows the same path, stealing
// included.
Result EventProject::getEventByProjectID(int id, unsigned mode, Event** event)
{
    if (id < 0 || size_t(id) >= m_project->events.size())
        return kErrEventNotFound;
    return m_system->getEventBySystemID(m_project->events[size_t(id)]->systemId, mode, event);
}

Result EventProject::getInfo(int* index)
{
    *index = m_project->index;
    return kOk;
}

Result EventCategory::setVolume(float volume)
{
    LogCall(Join("EventCategory::setVolume", m_def->name) + " " + std::to_string(volume));
    // Takes effect for all events below at once, since CategoryGain reads the volume afresh each
    // time.
    m_def->volume = volume;
    return kOk;
}

Result EventCategory::getVolume(float* volume) const
{
    *volume = m_def->volume;
    return kOk;
}

Result EventCategory::setPaused(bool paused)
{
    LogCall(Join("EventCategory::setPaused", m_def->name) + (paused ? " 1" : " 0"));
    // Pausing also holds the positions of the events below, as Advance looks up through the
    // parents.
    m_def->paused = paused;
    return kOk;
}

Result EventCategory::setMute(bool mute)
{
    // Unlike a pause, a mute silences the events below while their positions run on.
    m_def->muted = mute;
    return kOk;
}

Result EventCategory::setPitch(float pitch, int units)
{
    (void)units;
    m_def->pitch = pitch;
    return kOk;
}

Result EventCategory::getChannelGroup(ChannelGroup** group)
{
    *group = &m_def->channelGroup;
    return kOk;
}

Result ChannelGroup::addDSP(DSP* dsp, void* connection)
{
    (void)connection;
    if (!dsp)
        return kErrInvalidParam;
    // Stores the pointer alone; the System that created the DSP owns it.
    m_dsps.push_back(dsp);
    return kOk;
}

Result ChannelGroup::setPitch(float pitch)
{
    m_pitch = pitch;
    return kOk;
}

Result ChannelGroup::getNumChannels(int* count)
{
    *count = int(m_channels.size());
    return kOk;
}

Result ChannelGroup::getChannel(int index, Channel** channel)
{
    *channel = nullptr;
    if (index < 0 || size_t(index) >= m_channels.size())
        return kErrInvalidParam;
    *channel = m_channels[size_t(index)];
    return kOk;
}

Result ChannelGroup::getNumGroups(int* count)
{
    *count = 0;
    return kOk;
}

Result ChannelGroup::getGroup(int index, ChannelGroup** group)
{
    (void)index;
    *group = nullptr;
    return kErrInvalidParam;
}

// ---- low-level system --------------------------------------------------------------------

Result System::getNumDrivers(int* count)
{
    *count = s_switches.drivers;
    return kOk;
}

Result System::getDriverCaps(int driver, unsigned* caps, int* minFrequency, int* speakerMode)
{
    if (driver < 0 || driver >= s_switches.drivers)
        return kErrInvalidParam;
    if (caps)
        *caps = 0;
    if (minFrequency)
        *minFrequency = 8000;
    if (speakerMode)
        *speakerMode = kSpeakerStereo;
    return kOk;
}

Result System::getDriverInfo(int driver, char* name, int nameLength, void* guid)
{
    (void)guid;
    if (driver < 0 || driver >= s_switches.drivers || !name || nameLength <= 0)
        return kErrInvalidParam;
    // snprintf cuts a long name to the buffer and still ends it with a null.
    std::snprintf(name, size_t(nameLength), "Headless output %d", driver);
    return kOk;
}

Result System::setOutput(int output)
{
    LogCall("System::setOutput " + std::to_string(output));
    m_output = output;
    return kOk;
}

Result System::setSpeakerMode(int mode)
{
    LogCall("System::setSpeakerMode " + std::to_string(mode));
    m_speakerMode = mode;
    return kOk;
}

Result System::setDSPBufferSize(unsigned length, int count)
{
    (void)length, (void)count;
    return kOk;
}

// Each output may be null. Rate, format and resampler repeat what setSoftwareFormat stored; the
// rest are fixed.
Result System::getSoftwareFormat(int* rate, int* format, int* outputChannels, int* inputChannels, int* resampler,
                                 int* bits)
{
    if (rate)
        *rate = m_rate;
    if (format)
        *format = m_format;
    if (outputChannels)
        *outputChannels = 0;
    if (inputChannels)
        *inputChannels = 0;
    if (resampler)
        *resampler = m_resampler;
    if (bits)
        *bits = 16;
    return kOk;
}

Result System::setSoftwareFormat(int rate, int format, int outputChannels, int inputChannels, int resampler)
{
    (void)outputChannels, (void)inputChannels;
    LogCall("System::setSoftwareFormat " + std::to_string(rate) + " " + std::to_string(format));
    m_rate = rate;
    m_format = format;
    m_resampler = resampler;
    return kOk;
}

Result System::setAdvancedSettings(const AdvancedSettings* settings)
{
    // The size is all that is checked; the settings are not kept.
    return settings && settings->size == 108 ? kOk : kErrInvalidParam;
}

// Judges the values without storing them.
Result System::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    (void)dopplerScale;
    return distanceFactor > 0.0f && rolloffScale >= 0.0f ? kOk : kErrInvalidParam;
}

Result System::setSpeakerPosition(int speaker, float x, float y, bool active)
{
    (void)speaker, (void)x, (void)y, (void)active;
    return kOk;
}

Result System::setStreamBufferSize(unsigned size, unsigned unit)
{
    (void)size, (void)unit;
    return kOk;
}

Result System::getChannel(int index, Channel** channel)
{
    if (index < 0 || size_t(index) >= m_channels.size())
        return kErrInvalidParam;
    *channel = &m_channels[size_t(index)];
    return kOk;
}

// Two ways in: a user sound described by `info` alone, or one wave of a voice bank read from a
// file. The system lists each sound made here until its release.
Result System::createSound(const char* path, unsigned mode, const CreateSoundInfo* info, Sound** sound)
{
    (void)mode;
    *sound = nullptr;
    LogCall(Join("System::createSound", path ? path : ""));
    if ((mode & kModeOpenUser) != 0)
    {
        // A user sound has no file, so a path is refused, as is any format other than 16-bit PCM.
        if (path || !info || info->numChannels <= 0 || info->defaultFrequency <= 0 || info->format != kFormatPcm16)
            return kErrInvalidParam;
        Sound* user = new Sound();
        user->m_system = this;
        // Two bytes for each sample of each channel: mono at 44100 Hz makes 88200 bytes a second,
        // so 176400 bytes last 2000 ms.
        const unsigned bytesPerSecond = unsigned(info->numChannels) * 2u * unsigned(info->defaultFrequency);
        // Multiplied in 64 bits, since a length above about 4.29 million bytes times 1000 would
        // overflow 32.
        user->m_lengthMs = unsigned(std::uint64_t(info->length) * 1000u / bytesPerSecond);
        m_sounds.push_back(user);
        ++m_liveSounds;
        *sound = user;
        return kOk;
    }
    std::string text;
    if (!path || !ReadFile(path, text))
    {
        s_lastError = std::string(path ? path : "") + ": cannot be read";
        return kErrFileNotFound;
    }
    VoiceBank bank;
    std::string error;
    if (!ReadVoiceBank(text, bank, error))
    {
        s_lastError = std::string(path) + ": " + error;
        return kErrBadFile;
    }
    // The list must name exactly one wave; this is checked after the file was read, so a missing
    // or broken bank is reported first.
    if (!info || info->inclusionListCount != 1 || !info->inclusionList)
        return kErrInvalidParam;
    const int wave = info->inclusionList[0];
    if (wave < 0 || size_t(wave) >= bank.lengthsMs.size())
    {
        s_lastError = std::string(path) + ": wave " + std::to_string(wave) + " is beyond the bank";
        return kErrBadFile;
    }
    Sound* top = new Sound();
    top->m_system = this;
    top->m_bank = path;
    top->m_wave = wave;
    top->m_lengthMs = bank.lengthsMs[size_t(wave)];
    // The sub-sound is held back until one more update has run: created at count 7, it is ready
    // from count 8.
    top->m_readyAfterUpdate = m_owner->m_updates + 1;
    // The parent owns the sub-sound, which is neither listed nor counted as live, so releasing the
    // parent removes both.
    top->m_sub = std::make_unique<Sound>();
    top->m_sub->m_system = this;
    top->m_sub->m_parent = top;
    top->m_sub->m_bank = path;
    top->m_sub->m_wave = wave;
    top->m_sub->m_lengthMs = top->m_lengthMs;
    m_sounds.push_back(top);
    ++m_liveSounds;
    *sound = top;
    return kOk;
}

Result System::createDSPByType(int type, DSP** dsp)
{
    LogCall("System::createDSPByType " + std::to_string(type));
    *dsp = nullptr;
    if (GetSwitches().failCreateDSP)
        return kErrRefused;
    // The system owns the DSP until DSP::release; the pointer handed out does not change when more
    // are added.
    m_dsps.push_back(std::make_unique<DSP>());
    m_dsps.back()->m_system = this;
    m_dsps.back()->m_type = type;
    *dsp = m_dsps.back().get();
    return kOk;
}

Result System::getRecordNumDrivers(int* count)
{
    LogCall("System::getRecordNumDrivers");
    *count = s_switches.recordDrivers;
    return kOk;
}

Result System::getRecordDriverInfo(int driver, char* name, int nameLength, void* guid)
{
    (void)guid;
    LogCall("System::getRecordDriverInfo " + std::to_string(driver));
    if (driver < 0 || driver >= s_switches.recordDrivers)
        return kErrInvalidParam;
    if (name && nameLength > 0)
        std::snprintf(name, size_t(nameLength), "Microphone %d", driver);
    return kOk;
}

Result System::recordStart(int driver, Sound* sound, bool loop)
{
    LogCall("System::recordStart " + std::to_string(driver) + (loop ? " loop" : ""));
    if (driver < 0 || driver >= s_switches.recordDrivers || !sound)
        return kErrInvalidParam;
    // One recording is remembered for the whole system: a new start replaces it, whatever the
    // driver. Releasing the sound ends it too.
    m_recording = sound;
    return kOk;
}

Result System::recordStop(int driver)
{
    LogCall("System::recordStop " + std::to_string(driver));
    if (driver < 0 || driver >= s_switches.recordDrivers)
        return kErrInvalidParam;
    m_recording = nullptr;
    return kOk;
}

// Takes a channel from the list the events share, so sounds played here can leave later events
// without one. The channel is tied to the sound, not to an event, and Sound::release gives it
// back.
Result System::playSound(int channelIndex, Sound* sound, bool paused, Channel** channel)
{
    (void)paused;
    LogCall("System::playSound " + std::to_string(channelIndex));
    if (channel)
        *channel = nullptr;
    if (!sound || channelIndex != kChannelFree || m_freeChannels.empty())
        return kErrInvalidParam;
    const int index = m_freeChannels.back();
    m_freeChannels.pop_back();
    Channel& taken = m_channels[size_t(index)];
    taken = Channel();
    taken.m_userSound = sound;
    if (channel)
        *channel = &taken;
    return kOk;
}

Result DSP::setParameter(int index, float value)
{
    if (index < 0 || index >= 4)
        return kErrInvalidParam;
    m_params[index] = value;
    // Keeps the order in which parameters were set, repeats included.
    m_setOrder.push_back(index);
    return kOk;
}

Result DSP::getParameter(int index, float* value) const
{
    if (index < 0 || index >= 4 || !value)
        return kErrInvalidParam;
    *value = m_params[index];
    return kOk;
}

Result DSP::setBypass(bool bypass)
{
    m_bypass = bypass;
    return kOk;
}

Result DSP::getBypass(bool* bypass) const
{
    if (!bypass)
        return kErrInvalidParam;
    *bypass = m_bypass;
    return kOk;
}

Result DSP::release()
{
    auto& list = m_system->m_dsps;
    for (auto it = list.begin(); it != list.end(); ++it)
    {
        if (it->get() == this)
        {
            // The list owns the DSP, so this object and the iterator are gone after the erase; the
            // return must follow without touching either.
            list.erase(it); // deletes this
            return kOk;
        }
    }
    return kErrInvalidHandle;
}

// A channel without an event, free or playing a user sound, has no mode bits.
Result Channel::getMode(unsigned* mode)
{
    *mode = m_event ? m_mode : 0u;
    return kOk;
}

Result Channel::get3DAttributes(Vector* position, Vector* velocity)
{
    if (position)
        *position = m_position;
    if (velocity)
        *velocity = Vector();
    return kOk;
}

Result Channel::set3DAttributes(const Vector* position, const Vector* velocity)
{
    (void)velocity;
    if (position)
        m_position = *position;
    return kOk;
}

Result Channel::set3DOcclusion(float direct, float reverb)
{
    (void)reverb;
    m_occlusion = direct;
    return kOk;
}

Result Channel::set3DPanLevel(float level)
{
    m_panLevel = level;
    return kOk;
}

Result Channel::getPosition(unsigned* position, unsigned unit)
{
    (void)unit;
    *position = m_event ? unsigned(m_event->m_positionMs) : 0u;
    return kOk;
}

Result Channel::setVolume(float volume)
{
    // An event's volume lives in the event, where GetLiveEvents reads it; other channels keep
    // their own.
    if (m_event)
        m_event->m_volume = volume;
    else
        m_volume = volume;
    return kOk;
}

Result Channel::setMute(bool mute)
{
    if (m_event)
        m_event->m_mute = mute;
    return kOk;
}

// Goes through the event, so the finished callback and the channel's return wait for the next
// update.
Result Channel::stop() { return m_event ? m_event->stop(true) : kOk; }

// An event's sound exists once Event::getChannelGroup has been called for it; before that the call
// fails.
Result Channel::getCurrentSound(Sound** sound)
{
    *sound = m_event ? m_event->m_sound.get() : nullptr;
    return *sound ? kOk : kErrInvalidHandle;
}

Result Channel::addDSP(DSP* dsp, void* connection)
{
    (void)connection;
    if (!dsp)
        return kErrInvalidParam;
    // Logged before the switch is checked, so a refused attempt can still be seen.
    LogCall("Channel::addDSP " + std::to_string(dsp->GetType()));
    if (GetSwitches().failChannelAddDSP)
        return kErrRefused;
    m_dsps.push_back(dsp);
    return kOk;
}

Result Channel::setLoopPoints(unsigned loopStart, unsigned startUnit, unsigned loopEnd, unsigned endUnit)
{
    (void)startUnit, (void)endUnit;
    if (!m_event || loopEnd < loopStart)
        return kErrInvalidParam;
    // Recorded on the event but not followed: Advance loops over the full length.
    m_event->m_loopStartMs = loopStart;
    m_event->m_loopEndMs = loopEnd;
    LogCall(Join("Channel::setLoopPoints", m_event->m_def->name) + " " + std::to_string(loopStart) + " " +
            std::to_string(loopEnd));
    return kOk;
}

// Removes every link the system holds to the sound before deleting it; the handle and its
// sub-sound are invalid afterwards.
Result Sound::release()
{
    if (m_parent)
        return kErrInvalidParam; // sub-sounds go with their parent
    LogCall(Join("Sound::release", m_bank));
    // A released sound stops playing and recording: its channels are free again.
    for (size_t i = 0; i < m_system->m_channels.size(); ++i)
        if (m_system->m_channels[i].m_userSound == this)
        {
            // A channel playing the sound would otherwise keep a pointer to deleted memory.
            m_system->m_channels[i] = Channel();
            m_system->m_freeChannels.push_back(int(i));
        }
    if (m_system->m_recording == this)
        m_system->m_recording = nullptr;
    auto& list = m_system->m_sounds;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    --m_system->m_liveSounds;
    delete this;
    return kOk;
}

Result Sound::getSubSound(int index, Sound** sub)
{
    *sub = nullptr;
    // There is one sub-sound, number 0, and just in sounds made from a bank.
    if (index != 0 || !m_sub)
        return kErrInvalidParam;
    // The switch keeps a sound loading for as long as it is set, whatever the update count says.
    if (s_switches.pendingSubSound || m_system->m_owner->m_updates < m_readyAfterUpdate)
        return kErrNotReady;
    *sub = m_sub.get();
    return kOk;
}

Result Sound::addSyncPoint(unsigned offset, unsigned unit, const char* name, void** point)
{
    (void)unit, (void)name;
    // A point exactly at the end is allowed; one beyond it is refused.
    if (offset > m_lengthMs)
        return kErrInvalidParam;
    m_syncPoints.push_back(offset);
    // Points have no handle of their own and are read back by index.
    if (point)
        *point = nullptr;
    return kOk;
}

Result Sound::getNumSyncPoints(int* count)
{
    *count = int(m_syncPoints.size());
    return kOk;
}

Result Sound::getSyncPointInfo(int index, unsigned* offsetMs)
{
    if (index < 0 || size_t(index) >= m_syncPoints.size())
        return kErrInvalidParam;
    *offsetMs = m_syncPoints[size_t(index)];
    return kOk;
}

Result Sound::getLength(unsigned* length, unsigned unit)
{
    (void)unit;
    *length = m_lengthMs;
    return kOk;
}

Result Sound::getOpenState(int* state)
{
    // A sub-sound reads as ready, since getSubSound hands it out just when its parent is.
    const bool pending = !m_parent && (s_switches.pendingSubSound || m_system->m_owner->m_updates < m_readyAfterUpdate);
    *state = pending ? kOpenLoading : kOpenReady;
    return kOk;
}
} // namespace SoundKit
