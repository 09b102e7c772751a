#pragma once

#include "core/Types.h"

class File;
class String;

// A file paired with a flag that says whether 32-bit values are stored byte-swapped. Every chunked binary format
// reads and writes its fields through it. The file is borrowed. Helpers work at the file's current position and
// report short transfers through their results; callers decide what a short result means.
//
// A length-prefixed string on disk is a 32-bit length counting the terminating zero, then that many bytes; a
// null string is the length 0 alone. Lengths read from a file are bounded by what the file still holds.
class EndianFile final
{
public:
    EndianFile(File* file, bool swap) : m_file(file), m_swap(swap) {}

    File* GetFile() const { return m_file; }
    bool GetSwap() const { return m_swap; }

    // Whole 4-byte words moved: 1, or 0 at the end or on failure.
    s32 ReadU32(u32& value);
    s32 WriteU32(u32 value);
    s32 WriteFloat(float value);
    // The twelve floats in memory order; answers 48.
    s32 WriteMatrix34(const float* values);

    // Answers the bytes read (0 for length 0), or -1 when the length passes the end of the file or the read
    // comes up short; the string is then empty.
    s32 ReadString(String& out);
    // Answers the bytes read into a new block (memory tag "String") that always ends with a zero; 0 and a
    // null pointer for length 0; -1 and a null pointer when the length passes the end of the file.
    s32 ReadAllocString(char*& out);
    // Reads at most size bytes of the string and skips the rest; the buffer always ends with a zero. A buffer
    // of size 0 only skips. Answers the stored length, or a failed read's negative result.
    s32 ReadStringBuf(char* buffer, u32 size);
    // A null text writes the length 0 alone and answers 0; else answers the text write's result.
    s32 WriteString(const char* text);

    // 1 only when one whole word was read and it equals expected (tags, versions).
    s32 ExpectU32(u32 expected);
    // 1 only when one whole word was written.
    s32 WriteU32Checked(u32 value);
    // Writes zero bytes until the position is a multiple of alignment (a power of two); positions of 4 GB or
    // more are left alone.
    void WritePadding(u32 alignment);

private:
    // Reads a length word and checks it against the bytes left; false for a short read or a length too long.
    bool ReadLength(u32& length);

    File* m_file;
    bool m_swap;
};
