/*
 * Plays a list of commands against a clock: it preloads what lies ahead, starts commands when they
 * are due, updates the running ones and finishes them. BeginPreload and IsPreloaded serve the
 * opening window; each Update then moves the time, feeds the preload queue, steps the active
 * commands and starts the due ones. Loops stop at the first command that lies too late, so
 * Commands must be in SortCommands order. The indices into the list only move forward, so it must
 * not change during play. The timeline owns its commands and deletes them.
 */
#include "cutscene/CutsceneTimeline.h"

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneCommand.h"
#include "cutscene/CutsceneHelpers.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/TypedAttribute.h"
#include "resources/Rs_InstanceMgr.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
void SleepMs(u32 ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

CutsceneTimeline::SleepFunction s_sleep = &SleepMs;

bool IsKindOfClass(const CutsceneCommand* command, const char* className)
{
    const RTTIType* type = RTTIType::FindByName(Name::Intern(className, Name::KeepText));
    return type && RTTIType::IsKindOf(command->GetType(), type);
}

bool IsStartShot(const CutsceneCommand* command)
{
    // The lookup repeats until the class is found and is then kept, as this test runs for each
    // command scanned for the end of a shot.
    static const RTTIType* s_type = nullptr;
    if (!s_type)
        s_type = RTTIType::FindByName(Name::Intern("CcStartShot", Name::KeepText));
    return s_type && RTTIType::IsKindOf(command->GetType(), s_type);
}

// The blocking preload holds the calling thread, so it runs a round of the resource manager's work
// itself on each pass.
void PumpResources()
{
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
    {
        rows->RunAssetConstruction(nullptr, -1, -1, false, Rs_InstanceMgr::kNoRow);
        rows->BeginFrame();
        rows->ProcessCompletions(false, 1, Rs_InstanceMgr::kNoRow);
    }
}
} // namespace

CutsceneTimeline::CutsceneTimeline() = default;

CutsceneTimeline::~CutsceneTimeline()
{
    const u32 count = Commands.Count();
    // Commands that have not started or are not done are marked as skipped before any Finish or
    // OnShotEnd below runs. m_tornDown keeps PreloadWindow from loading anything more.
    if (m_begun)
    {
        m_tornDown = true;
        for (CutsceneCommand* command : Commands)
            if (IsCommandEnabled(command) && (!command->IsStarted() || !command->IsDone()))
                command->SetSkipped(true);
    }
    // Example: with five commands and m_nextStart at 3, the active ones among 0 to 2 finish first,
    // then 3 and 4, which were never started. A command's Finish must therefore cope with a
    // missing Start.
    if (m_nextStart > 0)
    {
        for (CutsceneCommand* command : m_active)
            command->Finish();
        for (u32 i = m_nextStart; i < count; ++i)
            if (IsCommandEnabled(Commands[i]))
                Commands[i]->Finish();
    }
    if (m_begun)
        for (u32 i = m_shotBegin; i < m_shotEnd && i < count; ++i)
            if (IsCommandEnabled(Commands[i]))
                Commands[i]->OnShotEnd();
    // Deleted last first, so a command goes before those ahead of it in the list.
    for (u32 i = count; i-- > 0;)
        delete Commands[i];
    Commands.Free();
}

// Null puts the real sleep back, so s_sleep can be called without a test.
void CutsceneTimeline::SetPreloadSleep(SleepFunction sleep) { s_sleep = sleep ? sleep : &SleepMs; }

bool CutsceneTimeline::CompareCommands(const CutsceneCommand* a, const CutsceneCommand* b)
{
    // Time decides first, then the key: at time 0 a command with key 0x100 comes before one with
    // key 0x2500.
    if (a->StartTime != b->StartTime)
        return a->StartTime < b->StartTime;
    return a->GetOrderKey() < b->GetOrderKey();
}

void CutsceneTimeline::SortCommands()
{
    // Stable: commands of equal time and key keep the order in which they were written.
    std::stable_sort(Commands.begin(), Commands.end(), &CompareCommands);
}

bool CutsceneTimeline::IsCommandEnabled(const CutsceneCommand* command)
{
    // Group 0 cannot be disabled, and a CcCreateLightingGroup command runs whatever its group.
    // With no current cutscene every group counts as enabled.
    if (command->GroupID == 0 || IsKindOfClass(command, "CcCreateLightingGroup"))
        return true;
    const Cutscene* cutscene = CutsceneHelpers::GetCurrentCutscene();
    return !cutscene || !cutscene->IsGroupDisabled(command->GroupID);
}

void CutsceneTimeline::BeginPreload()
{
    m_begun = true;
    for (CutsceneCommand* command : Commands)
    {
        if (command->StartTime > kPreloadWindow)
            break;
        if (IsCommandEnabled(command))
            (void)command->Preload(command->StartTime, false);
    }
}

bool CutsceneTimeline::IsPreloaded()
{
    bool ready = true;
    for (CutsceneCommand* command : Commands)
    {
        if (command->StartTime > kPreloadWindow)
            break;
        if (!IsCommandEnabled(command) || command->IsStarted())
            continue;
        // Preload stands left of && so that it runs for each command. The other way round, the
        // first one not ready would keep the later ones from being asked.
        ready = command->Preload(command->StartTime, false) && ready;
    }
    return ready;
}

void CutsceneTimeline::PreloadWindow(bool blocking)
{
    if (m_tornDown)
        return;
    const float limit = m_time + kPreloadWindow;
    // m_nextQueue remembers the place, so a command is considered once, when the window reaches
    // it. One whose group is disabled at that moment is not queued later.
    for (; m_nextQueue < Commands.Count() && Commands[m_nextQueue]->StartTime <= limit; ++m_nextQueue)
        if (IsCommandEnabled(Commands[m_nextQueue]))
            m_preloadQueue.Add(Commands[m_nextQueue]);
    // The pass limit lets a blocking call end even if an asset never becomes ready.
    const u32 passes = blocking ? kBlockingPasses : 1;
    for (u32 pass = 0; pass < passes && !m_preloadQueue.IsEmpty(); ++pass)
    {
        if (blocking)
        {
            if (pass > 0)
                s_sleep(2);
            PumpResources();
        }
        for (u32 i = 0; i < m_preloadQueue.Count();)
        {
            CutsceneCommand* command = m_preloadQueue[i];
            const float until = command->StartTime - m_time;
            // A started command leaves without another Preload call, and one overdue past kOverdue
            // leaves even if its assets never came, so the queue cannot fill with failed loads.
            // After a removal the index stays, since another command now has that slot.
            const bool leaves = command->IsStarted() || command->Preload(until, blocking) || until < kOverdue;
            if (leaves)
                m_preloadQueue.RemoveAt(i);
            else
                ++i;
        }
    }
}

// The current shot is the range from m_shotBegin up to, but not including, m_shotEnd. With shot
// starts at 0, 4 and 9 among 12 commands, the ranges are 0 to 4, 4 to 9 and 9 to 12.
void CutsceneTimeline::AdvanceShot()
{
    const u32 count = Commands.Count();
    for (u32 i = m_shotBegin; i < m_shotEnd; ++i)
        if (IsCommandEnabled(Commands[i]))
            Commands[i]->OnShotEnd();
    m_shotBegin = m_shotEnd;
    if (m_shotEnd < count)
    {
        // Steps over the shot's own first command, or the loop would stop on it and the shot would
        // be empty.
        ++m_shotEnd;
        while (m_shotEnd < count && !IsStartShot(Commands[m_shotEnd]))
            ++m_shotEnd;
    }
    for (u32 i = m_shotBegin; i < m_shotEnd; ++i)
        if (IsCommandEnabled(Commands[i]))
            Commands[i]->OnShotBegin();
}

void CutsceneTimeline::Update(float dt)
{
    if (m_resumeRequest)
    {
        m_resumeRequest = false;
        m_paused = false;
    }
    // Stays true over paused updates at time 0, because nothing starts while paused.
    bool firstStep = m_nextStart == 0 && m_time == 0.0f;
    if (m_paused)
        dt = 0.0f;
    m_rawTime += dt;
    m_time = std::max(m_rawTime, 0.0f);
    if (m_skipAheadRequest && m_nextStart < Commands.Count())
    {
        m_skipAheadRequest = false;
        // Example: at time 3.0 with the next start at 5.5, the gap of 2.5 is added and that
        // command is due in this same update.
        const float gap = Commands[m_nextStart]->StartTime - m_time;
        if (gap > 0.0f)
        {
            m_rawTime += gap;
            m_time = std::max(m_rawTime, 0.0f);
            dt = gap;
        }
    }
    PreloadWindow(false);

    // Running commands are stepped before new ones start, so a command gets its first Update in
    // the update after its Start.
    for (u32 i = 0; i < m_active.Count();)
    {
        CutsceneCommand* command = m_active[i];
        bool done = command->IsDone();
        if (!done)
        {
            command->Update(dt);
            done = command->IsDone();
        }
        if (done)
        {
            command->Finish();
            m_active.RemoveAt(i);
        }
        else
            ++i;
    }

    // A pause only holds back new starts; the active commands and the preload queue have been
    // served above.
    if (m_paused)
        return;
    // The commands the first step starts before its blocking preload (the actors it creates),
    // whose assets load at once after it.
    CutsceneCommand* room[8];
    Array<CutsceneCommand*> createdFirst(room, 8, MemoryTag::Cutscene, false);
    while (m_nextStart < Commands.Count() && Commands[m_nextStart]->StartTime <= m_time + kStartTolerance)
    {
        CutsceneCommand* command = Commands[m_nextStart];
        // m_shotEnd is the index of the next shot's first command, so the shot changes just before
        // that command starts, even if its group is disabled.
        if (m_nextStart == m_shotEnd)
            AdvanceShot();
        // The one blocking preload: set-up commands at time 0 start before it, the first
        // command with a larger key or a later start waits for the first seconds' assets.
        if (firstStep && (command->GetOrderKey() > 0x24FF || command->StartTime > 0.0f))
        {
            PreloadWindow(true);
            LoadFirstStepAssets(createdFirst);
            firstStep = false;
        }
        if (IsCommandEnabled(command))
        {
            if (firstStep)
                createdFirst.Add(command);
            command->SetStarted(true);
            command->Start();
            // A command that is done at once finishes here and never enters m_active.
            if (command->IsDone())
                command->Finish();
            else
                m_active.Add(command);
        }
        // Disabled commands are passed too, so enabling their group later does not bring them
        // back.
        ++m_nextStart;
    }
    // Reached when no command in the loop triggered the blocking preload, so the first step still
    // gets it exactly once.
    if (firstStep)
    {
        PreloadWindow(true);
        LoadFirstStepAssets(createdFirst);
    }
}

void CutsceneTimeline::LoadFirstStepAssets(Array<CutsceneCommand*>& created)
{
    for (CutsceneCommand* command : created)
        command->LoadHeldAssetsNow();
    created.Resize(0);
}

CutsceneTimeline* CutsceneTimeline::Clone() const
{
    void* block = Memory::AllocAligned(sizeof(CutsceneTimeline), 16, MemoryTag::Cutscene);
    if (!block)
        return nullptr;
    CutsceneTimeline* copy = new (block) CutsceneTimeline();
    // A command that cannot be cloned is left out and the others keep their order. The play state
    // is not copied, so the copy of a running timeline starts from the beginning.
    for (const CutsceneCommand* command : Commands)
    {
        CutsceneCommand* clone = command->Clone();
        if (!clone)
            continue;
        clone->StartTime = command->StartTime;
        clone->GroupID = command->GroupID;
        copy->Commands.Add(clone);
    }
    return copy;
}

void CutsceneTimeline::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Array<CutsceneCommand*>>("Commands", false,
                                                             QUILL_MEMBER_POSITION(CutsceneTimeline, Commands)));
}

QUILL_RTTI_DEFINE(CutsceneTimeline, RTTIObject, MemoryTag::Cutscene, RTTICreate<CutsceneTimeline>,
                  &CutsceneTimeline::DeclareAttributes, nullptr)
