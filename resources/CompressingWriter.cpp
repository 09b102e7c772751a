/*
 * Passes each Write call's bytes to a borrowed file stored, deflated or LZF-packed, and keeps
 * running totals of input and output. Only the deflate path carries state between calls: the
 * constructor opens one zlib stream, Write feeds it, and the call with more false finishes it.
 */
#include "resources/CompressingWriter.h"

#include "resources/File.h"

#include <lzf.h>

namespace
{
constexpr u32 kOutputSize = 65536;
}

CompressingWriter::CompressingWriter(u32 kind, File* file) : m_kind(kind), m_file(file), m_output(MemoryTag::RsrcSystem)
{
    if (kind == 2)
    {
        m_deflateReady = deflateInit(&m_deflate, 9) == Z_OK;
        m_output.Resize(kOutputSize);
    }
}

CompressingWriter::~CompressingWriter()
{
    if (m_deflateReady)
        deflateEnd(&m_deflate);
    m_output.Free();
}

int CompressingWriter::Write(const void* bytes, u32 count, bool more)
{
    // An empty last call must still reach deflate, because Z_FINISH flushes what zlib holds back
    // and ends the stream.
    if (count == 0 && (m_kind != 2 || more))
        return 0;
    switch (m_kind)
    {
    case 1:
        if (m_file->Write(bytes, count) != s32(count))
            return -1;
        m_bytesIn += count;
        m_bytesOut += count;
        return 0;
    case 2:
    {
        if (!m_deflateReady)
            return -1;
        m_deflate.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
        m_deflate.avail_in = count;
        for (;;)
        {
            m_deflate.next_out = m_output.Data();
            m_deflate.avail_out = kOutputSize;
            const uInt before = m_deflate.avail_in;
            const int result = deflate(&m_deflate, more ? Z_NO_FLUSH : Z_FINISH);
            // Z_BUF_ERROR passes as success: it arises when the previous round filled the buffer
            // exactly and nothing is left to do.
            if (result == Z_STREAM_ERROR)
                return -1;
            const u32 produced = kOutputSize - m_deflate.avail_out;
            if (produced > 0 && m_file->Write(m_output.Data(), produced) != s32(produced))
                return -1;
            m_bytesOut += produced;
            m_bytesIn += before - m_deflate.avail_in;
            // A full buffer may mean more output is pending, so only spare room ends the loop:
            // 150000 bytes come out as 65536, 65536 and 18928.
            if (m_deflate.avail_out != 0)
                return 0;
        }
    }
    case 4:
    {
        if (count < 2)
            return -1; // a block of one byte cannot shrink
        Array<u8> scratch(MemoryTag::Container);
        scratch.Resize(count - 1);
        const unsigned int size = lzf_compress(bytes, count, scratch.Data(), count - 1);
        int result = -1;
        if (size != 0 && m_file->Write(scratch.Data(), size) == s32(size))
        {
            m_bytesIn += count;
            m_bytesOut += size;
            result = 0;
        }
        scratch.Free();
        return result;
    }
    default:
        return -1;
    }
}
