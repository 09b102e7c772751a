/*
 * Takes one tick reading for both the slot and the caller.
 */
#include "core/Profiler.h"

#include "core/Timer.h"

namespace Profiler
{
u64 Stamp(PhaseScope& scope)
{
    const u64 now = Timer::ReadTicks();
    scope.GetSlot().end = now;
    return now;
}
} // namespace Profiler
