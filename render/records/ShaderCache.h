#pragma once

#include "core/Types.h"

// One effect name as a permanent record: compared by pointer, numbered by `id`.
struct ShaderId
{
    const char* name = nullptr;
    u32 id = 0;
};

// The process-wide shader name registry: the built-in effect names with the ids 0 to 147, and a
// record for every other name the first time it is asked for. Every operation takes the
// registry's lock. Records live until Shutdown.
namespace ShaderCache
{
constexpr u32 kBuiltInCount = 148;

// Enters the built-in records into the table.
void RegisterBuiltIns();
// Empties the table and enters the built-ins again; records made so far stay allocated and
// keep their ids, and the next new name is numbered from the built-ins once more.
void ResetToBuiltIns();
// The record of a name, made when new (id = table entries + 148); null for a null or empty
// name. The name is always copied, so the caller may free its text afterwards.
const ShaderId* Get(const char* name);
// The record of a name, or null, without making one.
const ShaderId* Find(const char* name);
// Empties the table and frees every record made at run time.
void Shutdown();
} // namespace ShaderCache
