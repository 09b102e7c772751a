#pragma once

#include "core/Array.h"
#include "core/Types.h"

class String;
class WString;

// The binary byte stream. Serialisation code is written once for both directions: it hands the address of each
// field to Transfer, and the stream either reads from that address (when it writes) or fills it (when it reads).
// The error flag is set by a transfer that moved fewer bytes than asked. One thread at a time.
class Stream
{
public:
    virtual ~Stream() = default;

    // The name of the file behind the stream; null for memory streams.
    virtual const char* GetName() const { return nullptr; }
    // Moves length bytes from or into buffer; a null buffer skips length bytes.
    virtual void Transfer(void* buffer, u32 length) = 0;
    // Bytes a reader can still deliver, which bounds every length word read from the stream; writers answer
    // the largest value.
    virtual u64 GetRemaining() const { return ~u64(0); }

    // Reads a 32-bit length word (host order) and checks that length units of unitSize bytes remain. False,
    // with the error flag set and length 0, for a short read or a length past the end.
    [[nodiscard]] bool ReadLength(u32& length, u32 unitSize);

    bool IsWriting() const { return m_writing != 0; }
    bool HasError() const { return m_error != 0; }
    void SetError() { m_error = 1; }

protected:
    u32 m_writing = 0;
    u8 m_error = 0;
};

// Reads from a memory buffer. The error flag describes the last transfer only: a later complete transfer
// clears it. A transfer past the end moves what remains and leaves the rest of the destination untouched.
class MemReader : public Stream
{
public:
    // Owns (and frees with the global free) the data only when owns is 1.
    MemReader(const void* data, u32 size, u32 owns);
    // Reads the array's bytes without owning them.
    explicit MemReader(const Array<u8>& bytes);
    ~MemReader() override;
    MemReader(const MemReader&) = delete;
    MemReader& operator=(const MemReader&) = delete;

    void Transfer(void* buffer, u32 length) override;
    u64 GetRemaining() const override { return m_size - m_position; }

    u32 GetPosition() const { return m_position; }
    u32 GetSize() const { return m_size; }

private:
    const u8* m_data;
    u32 m_size;
    u32 m_position = 0;
    bool m_owns;
};

// Appends to a byte array at the bytes-written offset, growing the array by its policy.
class ArrayWriter : public Stream
{
public:
    explicit ArrayWriter(Array<u8>& target);

    // Never given a null buffer.
    void Transfer(void* buffer, u32 length) override;

    u32 GetWritten() const { return m_written; }
    Array<u8>& GetTarget() { return m_target; }

private:
    u32 m_written = 0;
    Array<u8>& m_target;
};

// The network layer's message reader: transfers as MemReader; its word helpers read big-endian words.
class NetEndianMemReader final : public MemReader
{
public:
    using MemReader::MemReader;

    // Reads a 32-bit word stored most significant byte first; 0 and the error flag when short.
    u32 ReadU32();
};

// The network layer's message writer: transfers as ArrayWriter; its word helpers write big-endian words.
class NetEndianArrayWriter final : public ArrayWriter
{
public:
    using ArrayWriter::ArrayWriter;

    void WriteU32(u32 value);
};

// Moves a String through a stream: a 32-bit character count n (terminator not counted), then n bytes. Reading a
// count larger than what the stream holds sets the error flag and leaves the String empty.
void SerializeString(String& string, Stream& stream);
// The same with 16-bit units: the count n, then 2n bytes.
void SerializeWString(WString& string, Stream& stream);
// A 32-bit count equal to the array's count (for a String its terminator included), then the bytes. Reading a
// count larger than what the stream holds sets the error flag and leaves the array empty.
void SerializeBytes(Array<u8>& bytes, Stream& stream);
// A String as bytes: the count includes its terminator, which reading enforces.
void SerializeBytes(String& string, Stream& stream);
// SerializeString / SerializeWString when the stream writes; nothing when it reads.
void SerializeStringIfWriting(Stream& stream, String& string);
void SerializeWStringIfWriting(Stream& stream, WString& string);
