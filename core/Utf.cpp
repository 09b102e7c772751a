/*
 * Converts text between UTF-8 and UTF-16 with strict checking. The UTF-8 side works in two passes
 * over one shared decoder: the caller measures, provides that many units, then converts. The other
 * direction needs a single pass, because it checks the room left in the output before each byte.
 */
#include "core/Utf.h"

namespace
{
// Decodes one sequence at text[i]; returns its byte length (0 when invalid) and the code point.
u32 DecodeUtf8(const unsigned char* text, u32 length, u32 i, u32& codePoint)
{
    const u32 lead = text[i];
    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }
    u32 size;
    // Only the second byte can reveal an overlong form, a surrogate or a value that is too large,
    // so narrowing its range covers all three.
    u32 low = 0x80, high = 0xbf; // allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
    {
        size = 2;
        codePoint = lead & 0x1f;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        size = 3;
        codePoint = lead & 0x0f;
        if (lead == 0xe0)
            low = 0xa0; // overlong below
        else if (lead == 0xed)
            high = 0x9f; // surrogates above
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        size = 4;
        codePoint = lead & 0x07;
        if (lead == 0xf0)
            low = 0x90; // overlong below
        else if (lead == 0xf4)
            high = 0x8f; // above U+10FFFF
    }
    else
    {
        return 0; // a continuation byte, an overlong lead (0xc0, 0xc1) or 0xf5-0xff
    }
    // The caller keeps i below length, so the subtraction cannot wrap, and a sequence cut off by
    // the end of the text is rejected before its bytes are read.
    if (length - i < size)
        return 0;
    for (u32 k = 1; k < size; ++k)
    {
        const u32 byte = text[i + k];
        if (k == 1 ? (byte < low || byte > high) : (byte & 0xc0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        codePoint = (codePoint << 6) | (byte & 0x3f);
    }
    return size;
}
} // namespace

s32 Utf8ToUtf16Length(const char* text, u32 length)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    u32 units = 0;
    for (u32 i = 0; i < length;)
    {
        u32 codePoint;
        const u32 size = DecodeUtf8(bytes, length, i, codePoint);
        if (size == 0)
            return -1;
        // Code points from 0x10000 up take a surrogate pair.
        units += codePoint >= 0x10000 ? 2 : 1;
        i += size;
    }
    return s32(units);
}

void Utf8ToUtf16(const char* text, u32 length, char16_t* out)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    for (u32 i = 0; i < length;)
    {
        u32 codePoint = 0;
        const u32 size = DecodeUtf8(bytes, length, i, codePoint);
        if (size == 0)
            return; // callers measure first; stop rather than run past the text
        if (codePoint >= 0x10000)
        {
            // The remaining 20 bits split into two halves of ten: U+1F600 leaves 0xF600, which
            // gives D83D and DE00.
            codePoint -= 0x10000;
            *out++ = char16_t(0xd800 + (codePoint >> 10));
            *out++ = char16_t(0xdc00 + (codePoint & 0x3ff));
        }
        else
        {
            *out++ = char16_t(codePoint);
        }
        i += size;
    }
}

s32 Utf16ToUtf8(const char16_t* text, u32 length, char* out, u32 size)
{
    u32 written = 0;
    auto put = [&](u32 byte)
    {
        // One byte is held back for the terminator, so a size of 4 accepts three bytes of text.
        if (written + 1 >= size)
            return false;
        out[written++] = char(byte);
        return true;
    };
    for (u32 i = 0; i < length; ++i)
    {
        u32 c = text[i];
        if (c >= 0xdc00 && c <= 0xdfff)
            return -1; // a low surrogate without its high one
        if (c >= 0xd800 && c <= 0xdbff)
        {
            if (i + 1 >= length || text[i + 1] < 0xdc00 || text[i + 1] > 0xdfff)
                return -1;
            // Reverses the split into surrogates: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra step of i then skips the low half, which would otherwise be
            // rejected as unpaired.
            c = 0x10000 + ((c - 0xd800) << 10) + (u32(text[i + 1]) - 0xdc00);
            ++i;
        }
        bool ok;
        if (c < 0x80)
            ok = put(c);
        else if (c < 0x800)
            ok = put(0xc0 | (c >> 6)) && put(0x80 | (c & 0x3f));
        else if (c < 0x10000)
            ok = put(0xe0 | (c >> 12)) && put(0x80 | ((c >> 6) & 0x3f)) && put(0x80 | (c & 0x3f));
        else
            ok = put(0xf0 | (c >> 18)) && put(0x80 | ((c >> 12) & 0x3f)) && put(0x80 | ((c >> 6) & 0x3f)) &&
                 put(0x80 | (c & 0x3f));
        // On failure the output may already hold the start of the text, without a terminator.
        if (!ok)
            return -1;
    }
    // Empty text never calls put, so a buffer of size 0 has to be caught here before the
    // terminator is written.
    if (size == 0)
        return -1;
    out[written] = 0;
    return s32(written);
}
