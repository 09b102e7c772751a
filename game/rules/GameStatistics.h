#pragma once

#include "core/Array.h"
#include "core/Name.h"

// The running game's global statistics: unsigned values by name. Main thread only.
namespace GameStatistics
{
void SetGlobal(const Name& name, u32 value);
// False when the name holds no value.
bool GetGlobal(const Name& name, u32& value);
void ClearAll();
} // namespace GameStatistics
