#pragma once

#include "core/Array.h"
#include "reflection/RTTIObject.h"

class CutsceneCommand;

// The clock and scheduler of one playing cutscene: it owns the commands, preloads them six
// seconds ahead, starts each when the time reaches its StartTime, updates the started ones
// until they are done, finishes them, and tells them when shots begin and end. The destructor
// tears it down: unfinished commands are finished with their skipped flag, then every command
// is deleted, last first.
class CutsceneTimeline final : public RTTIObject
{
    QUILL_RTTI(CutsceneTimeline)
public:
    static constexpr float kPreloadWindow = 6.0f;
    static constexpr float kStartTolerance = 0.001f;
    static constexpr float kOverdue = -0.00001f;
    static constexpr u32 kBlockingPasses = 5000;

    Array<CutsceneCommand*> Commands{MemoryTag::Cutscene};

    CutsceneTimeline();
    ~CutsceneTimeline() override;
    CutsceneTimeline(const CutsceneTimeline&) = delete;
    CutsceneTimeline& operator=(const CutsceneTimeline&) = delete;

    void Update(float dt);
    void BeginPreload();
    bool IsPreloaded();
    // A copy for a playing instance: every command cloned in order, with its StartTime and
    // GroupID; the run-time state is that of a new timeline.
    CutsceneTimeline* Clone() const;

    // Sorts the commands by start time, then order key, keeping the written order of equals.
    void SortCommands();
    static bool CompareCommands(const CutsceneCommand* a, const CutsceneCommand* b);
    static bool IsCommandEnabled(const CutsceneCommand* command);

    u32 GetCommandCount() const { return Commands.Count(); }
    u32 GetNextStart() const { return m_nextStart; }
    const Array<CutsceneCommand*>& GetActive() const { return m_active; }
    u32 GetPreloadQueueCount() const { return m_preloadQueue.Count(); }
    float GetTime() const { return m_time; }
    bool HasActiveCommands() const { return !m_active.IsEmpty(); }
    bool HasStartedAll() const { return m_nextStart >= Commands.Count(); }
    bool IsPaused() const { return m_paused; }
    void SetPaused(bool paused) { m_paused = paused; }
    void RequestResume() { m_resumeRequest = true; }
    void RequestSkipAhead() { m_skipAheadRequest = true; }
    // No more preloading (a skipped cutscene).
    void MarkTornDown() { m_tornDown = true; }
    bool IsBegun() const { return m_begun; }

    // How the blocking preload waits between its passes and pumps the resource system; tests
    // replace the sleep.
    using SleepFunction = void (*)(u32 ms);
    static void SetPreloadSleep(SleepFunction sleep);

    static void DeclareAttributes(AttributeArray& list);

private:
    void PreloadWindow(bool blocking);
    static void LoadFirstStepAssets(Array<CutsceneCommand*>& created);
    void AdvanceShot();

    Array<CutsceneCommand*> m_active{MemoryTag::Cutscene};
    Array<CutsceneCommand*> m_preloadQueue{MemoryTag::Cutscene};
    float m_rawTime = -0.016666668f;
    float m_time = 0.0f;
    u32 m_nextStart = 0;
    u32 m_nextQueue = 0;
    u32 m_shotBegin = 0;
    u32 m_shotEnd = 0;
    bool m_begun = false;
    bool m_tornDown = false;
    bool m_paused = false;
    bool m_skipAheadRequest = false;
    bool m_resumeRequest = false;
};
