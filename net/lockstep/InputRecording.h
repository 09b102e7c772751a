#pragma once

#include "core/Stream.h"
#include "net/lockstep/InputQueue.h"

class String;

// The input file of a lock-step match: a 20-byte header, the match's setup, then every consumed row of the human
// queue, each slot a presence byte and, when present, the message's tag and payload. Little-endian throughout.
namespace InputRecording
{
constexpr u32 kMagic = 0x4D535043; // "CPSM"
constexpr u32 kVersion = 6;
constexpr u32 kHeaderSize = 20;

void WriteHeader(Stream& stream);
// False unless the magic and the version match; the three words behind them are skipped.
bool ReadHeader(Stream& stream);
// One row record of `columns` slots (a slot past the row's end is empty).
void WriteRow(Stream& stream, const InputQueue::Row& row, u32 columns);
// Reads one row record into `out` (its messages owned by the caller); a message that cannot be created is an empty
// slot. False, with `out` empty, when the stream ran short or a slot's presence byte is neither 0 nor 1 (the rest
// of the file cannot be trusted to line up).
bool ReadRow(Stream& stream, u32 columns, InputQueue::Row& out);
// Whether the name is "Auto_" followed by one digit and ".input".
bool IsAutoRecordingName(const char* name);
// The automatic recording of the folder with the latest write time; false when there is none.
bool FindLatestAutoRecording(const char* folder, String& name);
// The automatic recording to write next: the first digit without a file, else the oldest file's.
void ChooseAutoRecordingName(const char* folder, String& name);
} // namespace InputRecording
