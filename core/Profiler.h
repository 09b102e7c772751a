#pragma once

#include "core/Types.h"

class PhaseScope;

namespace Profiler
{
// Reads the time-stamp counter, stores it as the end of the scope's slot and answers it.
u64 Stamp(PhaseScope& scope);
} // namespace Profiler
