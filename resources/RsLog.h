#pragma once

#include "core/Types.h"

// A debugging recorder of resources and resource events, written to a binary file in the write
// root. Events go to the current lists; a flush writes what they hold as one block and empties
// them. Armed by the configuration's enableResourceLog (file resourceLogFile) or by a script.
//
// Block layout (little-endian): u16 resource count, then per resource its row, its type name,
// its resource name ("(Anonymous)" when the file gives none) and its type's extension ("" when
// none), each a length-prefixed string (a type without a name writes the length 0 alone); u16
// A count, then all first bytes, all values, all last bytes; u16 B count, then per event its
// value and its string; u16 C count, then per event its two values.
namespace RsLog
{
// Opens the path in the write root and arms the recorder; false when it is armed already or the
// file cannot be opened. A path the user named (the configuration, the console), when absolute,
// is opened where it points; any other stays in the write root.
bool Start(const char* path, bool namedByUser = false);
// Writes and empties the current lists when armed and any holds something.
void Flush();
// Flushes, then exchanges each current list with its spare.
void Swap();
// Flushes what is left, closes the file and disarms.
void Stop();
bool IsArmed();

// Recording; ignored while disarmed. Each list holds at most 65535 entries per block; more are
// dropped and counted.
void AddResource(u32 row);
void AddEventA(u8 first, u32 value, u8 last);
void AddEventB(u32 value, const char* text);
void AddEventC(u32 first, u32 second);
// A events added since the last swap, and in all swaps before.
u32 GetCounter();
u64 GetTotal();
} // namespace RsLog
