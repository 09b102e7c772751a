/*
 * Writes and reads recorded rows through a Stream and picks recordings by write time from the ten
 * names Auto_0.input to Auto_9.input. WriteRow and ReadRow mirror each other slot by slot; no
 * column count is stored with a row, so both must be given the same one. Both name searches go
 * through RecordingWriteTime, where a file that cannot be opened counts as time 0.
 */
#include "net/lockstep/InputRecording.h"

#include "core/String.h"
#include "net/lockstep/InputMessage.h"
#include "resources/File.h"

#include <cstring>

namespace InputRecording
{
namespace
{
// The folder text and the name, with nothing between (the folder carries its separator).
String JoinRecordingPath(const char* folder, const char* name)
{
    String path(folder);
    path.Append(name);
    return path;
}

// The file's last write time; 0 when it cannot be opened.
u64 RecordingWriteTime(const char* folder, const char* name)
{
    File* file = File::OpenNative(JoinRecordingPath(folder, name).CStr(), File::kRead | File::kShareRead);
    if (file == nullptr)
        return 0;
    const u64 time = file->GetModifiedTime();
    delete file;
    return time;
}
} // namespace

void WriteHeader(Stream& stream)
{
    // Five words of 4 bytes make up kHeaderSize; ReadHeader skips the last three as 12 bytes.
    u32 words[5] = {kMagic, kVersion, 0, 0, 0};
    for (u32& word : words)
        stream.Transfer(&word, 4);
}

bool ReadHeader(Stream& stream)
{
    u32 magic = 0;
    u32 version = 0;
    stream.Transfer(&magic, 4);
    stream.Transfer(&version, 4);
    stream.Transfer(nullptr, 12);
    return !stream.HasError() && magic == kMagic && version == kVersion;
}

void WriteRow(Stream& stream, const InputQueue::Row& row, u32 columns)
{
    Array<u8> bytes(MemoryTag::Network);
    for (u32 c = 0; c < columns; ++c)
    {
        // A row {null, message} becomes the bytes 0, 1, then the message's tag and payload.
        const InputMessage* message = c < row.Count() ? row[c] : nullptr;
        bytes.Add(message != nullptr ? 1 : 0);
        if (message != nullptr)
            message->WriteTo(bytes);
    }
    stream.Transfer(bytes.Data(), bytes.Count());
}

bool ReadRow(Stream& stream, u32 columns, InputQueue::Row& out)
{
    out.Resize(0);
    bool bad = false;
    for (u32 c = 0; c < columns; ++c)
    {
        u8 present = 0;
        stream.Transfer(&present, 1);
        if (stream.HasError())
            break;
        if (present > 1)
        {
            bad = true;
            break;
        }
        InputMessage* message = present == 1 ? InputMessage::Create(stream) : nullptr;
        // A message created while the stream failed may be only half read, so it is dropped here;
        // the null added in its place keeps the clean-up loop from deleting it again.
        if (message != nullptr && stream.HasError())
        {
            delete message;
            message = nullptr;
        }
        out.Add(message);
        if (stream.HasError())
            break;
    }
    if (!stream.HasError() && !bad)
        return true;
    for (InputMessage* message : out)
        delete message;
    out.Resize(0);
    return false;
}

bool IsAutoRecordingName(const char* name)
{
    // The order of the tests matters: name[5] is read only once five characters have matched, so a
    // shorter name ends the test before its end is passed.
    return std::strncmp(name, "Auto_", 5) == 0 && name[5] >= '0' && name[5] <= '9' &&
           std::strcmp(name + 6, ".input") == 0;
}

bool FindLatestAutoRecording(const char* folder, String& name)
{
    Array<String> names(MemoryTag::Network);
    if (!File::ListFolder(folder, "*.input", names, false))
        return false;
    bool found = false;
    u64 latest = 0;
    for (const String& candidate : names)
    {
        if (!IsAutoRecordingName(candidate.CStr()))
            continue;
        const u64 time = RecordingWriteTime(folder, candidate.CStr());
        // The first match is taken even with time 0; a later one must be strictly newer, so a tie
        // keeps the one listed earlier.
        if (!found || time > latest)
        {
            found = true;
            latest = time;
            name = candidate;
        }
    }
    return found;
}

void ChooseAutoRecordingName(const char* folder, String& name)
{
    // Starting at the largest value lets the first existing file take the lead; on equal times the
    // lower digit stays.
    u64 oldest = ~u64(0);
    for (char digit = '0'; digit <= '9'; ++digit)
    {
        const char candidate[] = {'A', 'u', 't', 'o', '_', digit, '.', 'i', 'n', 'p', 'u', 't', '\0'};
        if (!File::Exists(JoinRecordingPath(folder, candidate).CStr()))
        {
            name.Assign(candidate);
            return;
        }
        const u64 time = RecordingWriteTime(folder, candidate);
        if (time < oldest)
        {
            oldest = time;
            name.Assign(candidate);
        }
    }
}
} // namespace InputRecording
