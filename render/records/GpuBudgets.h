#pragma once

#include "core/Name.h"
#include "core/Types.h"

// The process-wide table of GPU budgets by name, filled once at start-up from the
// configuration's "gpuBudgets" pairs, then only read.
namespace GpuBudgets
{
// Adds or replaces a budget; names that are empty and values not above 0 are ignored.
void Set(Name name, float value);
// The budget of the name, or 0 when it has none.
float Get(Name name);
u32 Count();
void Clear();
} // namespace GpuBudgets
