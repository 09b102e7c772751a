#pragma once

#include "core/Types.h"

// The render thread's upkeep of the device heap after each frame, as decisions on what waits in
// it (frees and loads). While the same work keeps waiting, the heap's settle step runs on the sixth
// turn in a row; a change, or nothing waiting, starts the count again. A layer that may repack its
// heap does so whenever the count starts again, on the first two turns that see no change and
// after each settle step; a layer that may not never does.
class HeapSettle final
{
public:
    struct Step
    {
        bool settle = false;
        bool repack = false;
    };

    Step Next(u32 pending, bool repackAllowed)
    {
        Step step;
        if (pending == 0)
            m_unchanged = 0;
        else if (pending != m_pending)
        {
            m_pending = pending;
            m_unchanged = 0;
        }
        else if (++m_unchanged >= kSettleTurns)
        {
            step.settle = true;
            m_unchanged = 0;
        }
        step.repack = repackAllowed && (m_unchanged == 0 || m_unchanged < kRestFrom);
        return step;
    }

private:
    static constexpr u32 kSettleTurns = 6;
    static constexpr u32 kRestFrom = 3; // unchanged turns 3 to 5 leave the heap alone

    u32 m_pending = 0;
    u32 m_unchanged = 0;
};
