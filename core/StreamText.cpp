#include "core/Stream.h"

#include "core/Memory.h"
#include "core/String.h"
#include "core/WString.h"

namespace
{
// Room for the bytes of a text being read: a stack buffer for short texts, a block for long ones. Lengths are
// bounded by the bytes left in the stream before this is made, so the block is never larger than the input.
template <class Unit>
class TextBuffer
{
public:
    explicit TextBuffer(u32 units)
        : m_data(units <= kInline ? m_inline : static_cast<Unit*>(Memory::Alloc(sizeof(Unit) * units, MemoryTag::String)))
    {
    }
    ~TextBuffer()
    {
        if (m_data != m_inline)
            Memory::Free(m_data);
    }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    Unit* Data() { return m_data; }

private:
    static constexpr u32 kInline = 256;
    Unit m_inline[kInline];
    Unit* m_data;
};

// Writes the count (terminator not counted) and the units; a stream that stopped writing in between skips them.
template <class Text, class Unit>
void WriteText(const Text& string, Stream& stream)
{
    const u32 count = string.Count();
    u32 n = count < 2 ? 0 : count - 1;
    stream.Transfer(&n, 4);
    if (n == 0)
        return;
    const u32 bytes = n * u32(sizeof(Unit));
    if (stream.IsWriting())
        stream.Transfer(const_cast<Unit*>(string.Data()), bytes);
    else
        stream.Transfer(nullptr, bytes);
}
void Store(String& string, const char* text, u32 n) { string.SetText(text, n); }
void Store(WString& string, const char16_t* text, u32 n) { string.Assign(text, s32(n)); }

// Reads the count, bounded by what the stream holds, then the units; any failure leaves the text empty.
template <class Text, class Unit>
void ReadText(Text& string, Stream& stream)
{
    u32 n = 0;
    if (!stream.ReadLength(n, sizeof(Unit)) || n == 0)
    {
        string.Free();
        return;
    }
    TextBuffer<Unit> text(n);
    stream.Transfer(text.Data(), n * u32(sizeof(Unit)));
    if (stream.HasError())
        string.Free();
    else
        Store(string, text.Data(), n);
}
} // namespace

void SerializeString(String& string, Stream& stream)
{
    if (stream.IsWriting())
        WriteText<String, char>(string, stream);
    else
        ReadText<String, char>(string, stream);
}

void SerializeWString(WString& string, Stream& stream)
{
    if (stream.IsWriting())
        WriteText<WString, char16_t>(string, stream);
    else
        ReadText<WString, char16_t>(string, stream);
}

void SerializeBytes(String& string, Stream& stream)
{
    if (stream.IsWriting())
    {
        u32 n = string.Count();
        stream.Transfer(&n, 4);
        if (n > 0)
            stream.Transfer(const_cast<char*>(string.Data()), n);
        return;
    }
    u32 n = 0;
    if (!stream.ReadLength(n, 1) || n == 0)
    {
        string.Free();
        return;
    }
    TextBuffer<char> text(n);
    stream.Transfer(text.Data(), n);
    if (stream.HasError())
        string.Free();
    else
        string.SetText(text.Data(), n - 1);
}

void SerializeStringIfWriting(Stream& stream, String& string)
{
    if (stream.IsWriting())
        SerializeString(string, stream);
}

void SerializeWStringIfWriting(Stream& stream, WString& string)
{
    if (stream.IsWriting())
        SerializeWString(string, stream);
}
