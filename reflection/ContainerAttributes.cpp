/*
 * Compares two key texts without regard to ASCII case, a prefix sorting first.
 */
#include "reflection/ContainerAttributes.h"

namespace
{
u8 FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? u8(c - 'A' + 'a') : u8(c);
}
} // namespace

bool AttributeValueDetail::KeyTextLess(const String& a, const String& b)
{
    const char* x = a.CStr();
    const char* y = b.CStr();
    // Testing x alone for the end suffices: if y ends first, the bytes differ.
    while (*x != 0 && FoldCase(*x) == FoldCase(*y))
    {
        ++x;
        ++y;
    }
    return FoldCase(*x) < FoldCase(*y);
}
