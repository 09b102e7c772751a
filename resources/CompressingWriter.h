#pragma once

#include "core/Array.h"
#include "core/Types.h"

#include <zlib.h>

class File;

// Compresses what it is given and writes the result to a file: kind 1 stores, kind 2 deflates at level 9 through
// a 64 KB output buffer, kind 4 writes each call as one LZF block. The file is borrowed. The bytes written out
// are the resource's stored size.
class CompressingWriter final
{
public:
    CompressingWriter(u32 kind, File* file);
    ~CompressingWriter();
    CompressingWriter(const CompressingWriter&) = delete;
    CompressingWriter& operator=(const CompressingWriter&) = delete;

    // more: further calls follow (the last call of a resource passes false, which ends the zlib stream).
    // 0, or -1 when compression or the file write fails, or when an LZF block would not shrink.
    [[nodiscard]] int Write(const void* bytes, u32 count, bool more);

    u32 GetBytesIn() const { return m_bytesIn; }
    u32 GetBytesOut() const { return m_bytesOut; }

private:
    u32 m_kind;
    File* m_file;
    Array<u8> m_output;
    u32 m_bytesIn = 0;
    u32 m_bytesOut = 0;
    z_stream m_deflate{};
    bool m_deflateReady = false;
};
