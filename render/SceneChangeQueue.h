#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Types.h"

// One change to the static part of a level, queued by the simulation side and applied by the
// render thread at the start of its turn. Records are copied by value.
struct SceneChange
{
    s32 kind = 0;
    u32 id[2] = {};
    s32 category = 0;
    void* tileEntry = nullptr;
    void* staticObject = nullptr;
};

// The locked queue of scene changes. Producers on any thread take the queue lock only to append;
// the applying thread holds the application lock for the whole application.
class SceneChangeQueue final
{
public:
    static constexpr float kBudgetSeconds = 0.033333335f;

    // Applies one record; answers false when the record must wait for a later turn (it then keeps
    // its place ahead of newer records). The level scene installs the appliers of its kinds; a
    // kind without one is dropped.
    using Applier = bool (*)(const SceneChange& change);

    static SceneChangeQueue& Get();

    void Queue(const SceneChange& change);
    void SetApplier(s32 kind, Applier applier);
    // Takes the whole queue and applies it in order; with the budget on, what remains once 1/30 s
    // has passed goes back ahead of the records queued meanwhile. Answers the records applied.
    u32 Apply(bool budget);
    u32 Pending();

private:
    static constexpr s32 kKinds = 16;

    CriticalSection m_queueLock;
    CriticalSection m_applyLock;
    Array<SceneChange> m_queue{MemoryTag::SceneGraph};
    Applier m_appliers[kKinds] = {};
};
