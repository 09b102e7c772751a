/*
 * Reads and writes counted texts and arrays of 32-bit values, with the stream's direction choosing
 * the branch. The public functions only pick the template types; SerializeWords and SerializeText
 * do the work. Both write a 32-bit count and then the data as one block, and both read the count
 * through ReadLength, given the element size, before any memory is sized by it.
 */
#include "net/transport/NetStream.h"

#include "core/Stream.h"
#include "core/String.h"
#include "core/WString.h"

namespace
{
template <class T>
bool SerializeWords(Array<T>& values, Stream& stream)
{
    static_assert(sizeof(T) == 4);
    if (stream.IsWriting())
    {
        u32 n = values.Count();
        stream.Transfer(&n, 4);
        if (n > 0)
            stream.Transfer(values.Data(), n * 4);
        return true;
    }
    u32 n = 0;
    const bool ok = stream.ReadLength(n, 4);
    // Emptied before the test, so a refused count leaves no old elements behind, just as a count
    // of zero does.
    values.Free();
    if (!ok || n == 0)
        return ok;
    values.Resize(n, true);
    stream.Transfer(values.Data(), n * 4);
    return true;
}

// A text type's units move in host order; the count includes the terminator, which reading forces to zero, so
// a text stops at its first zero whatever the count says.
template <class C, class Text>
bool SerializeText(Text& text, Stream& stream)
{
    if (stream.IsWriting())
    {
        const u32 length = text.Length();
        // The text "cat" gives n = 4, so it takes 8 bytes in the byte form and 12 in the wide one.
        u32 n = length ? length + 1 : 0;
        stream.Transfer(&n, 4);
        if (n > 0)
            stream.Transfer(const_cast<C*>(text.CStr()), n * u32(sizeof(C)));
        return true;
    }
    u32 n = 0;
    const bool ok = stream.ReadLength(n, u32(sizeof(C)));
    if (!ok || n == 0)
    {
        text.Assign(nullptr);
        return ok;
    }
    Array<C> units(MemoryTag::String);
    units.Resize(n, true);
    stream.Transfer(units.Data(), n * u32(sizeof(C)));
    units[n - 1] = 0;
    text.Assign(units.Data());
    return true;
}
} // namespace

bool NetSerializeString(String& text, Stream& stream) { return SerializeText<char>(text, stream); }

bool NetSerializeWString(WString& text, Stream& stream) { return SerializeText<char16_t>(text, stream); }

bool NetSerializeU32Array(Array<u32>& values, Stream& stream) { return SerializeWords(values, stream); }

bool NetSerializeF32Array(Array<float>& values, Stream& stream) { return SerializeWords(values, stream); }
