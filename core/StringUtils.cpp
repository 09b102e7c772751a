#include "core/StringUtils.h"

#include <cfloat>
#include <cstring>

void StrCopy(const char* source, char* target, u32 size)
{
    if (size == 0)
        return;
    u32 i = 0;
    for (; i + 1 < size && source[i]; ++i)
        target[i] = source[i];
    target[i] = 0;
}

void StrToLower(const char* source, char* target)
{
    for (; *source; ++source, ++target)
        *target = (*source >= 'A' && *source <= 'Z') ? char(*source + ('a' - 'A')) : *source;
    *target = 0;
}

bool StrStartsWith(const char* prefix, const char* text)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool StrReplaceAll(char* buffer, u32 size, const char* pattern, const char* replacement)
{
    const size_t p = std::strlen(pattern);
    const size_t r = std::strlen(replacement);
    if (p == 0 || size == 0)
        return false;
    // The search steps back one pattern length after each replacement so that a removal which
    // joins two halves of the pattern is caught; a replacement holding the pattern would be found
    // again for ever, so for one the search continues after it instead.
    const bool resumeAfter = std::strstr(replacement, pattern) != nullptr;
    bool found = false;
    char* start = buffer;
    while (char* at = std::strstr(start, pattern))
    {
        found = true;
        const size_t offset = size_t(at - buffer);
        size_t written = r;
        if (r == p)
        {
            std::memcpy(at, replacement, r);
        }
        else
        {
            size_t tail = std::strlen(at + p) + 1;
            bool cut = false;
            if (r > p)
            {
                const size_t tailRoom = size > offset + r ? size - offset - r : 0;
                if (tail > tailRoom)
                {
                    tail = tailRoom;
                    cut = true;
                }
                const size_t replacementRoom = size > offset ? size - offset : 0;
                if (written > replacementRoom)
                {
                    written = replacementRoom;
                    cut = true;
                }
            }
            if (tail)
                std::memmove(at + r, at + p, tail);
            std::memcpy(at, replacement, written);
            if (cut)
                buffer[size - 1] = 0;
        }
        if (resumeAfter)
            start = at + written < buffer + size ? at + written : buffer + size - 1;
        else
            start = offset > p ? at - p : buffer;
    }
    return found;
}

u64 ParseUInt64(const char* text)
{
    while ((*text >= 9 && *text <= 13) || *text == ' ')
        ++text;
    u64 value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + u64(*text - '0');
    return value;
}

namespace
{
constexpr u32 kSignificantDigits = 10;

const long double kPowersOfTen[9] = {1e1L, 1e2L, 1e4L, 1e8L, 1e16L, 1e32L, 1e64L, 1e128L, 1e256L};

constexpr double kExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

float ParseFloat(const char* text, const char** end)
{
    const char* p = text;
    while ((*p >= 9 && *p <= 13) || *p == ' ')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';

    // Digits beyond the ten significant ones only scale the value; zeros before the first
    // significant digit only place it.
    u64 mantissa = 0;
    s32 adjust = 0;
    u32 digits = 0;
    u32 significant = 0;
    bool point = false;
    for (;; ++p)
    {
        if (*p == '.' && !point)
        {
            point = true;
            continue;
        }
        if (!IsDigit(*p))
            break;
        ++digits;
        const u32 digit = u32(*p - '0');
        if (significant < kSignificantDigits && (significant > 0 || digit != 0))
        {
            mantissa = mantissa * 10 + digit;
            ++significant;
            if (point)
                --adjust;
        }
        else if (significant == 0)
        {
            if (point)
                --adjust;
        }
        else if (!point)
        {
            ++adjust;
        }
    }
    if (digits == 0)
    {
        if (end)
            *end = text;
        return 0.0f;
    }

    s32 exponent = 0;
    if (*p == 'e' || *p == 'E')
    {
        const char* q = p + 1;
        bool negativeExponent = false;
        if (*q == '-' || *q == '+')
            negativeExponent = *q++ == '-';
        if (IsDigit(*q))
        {
            for (; IsDigit(*q); ++q)
                if (exponent < 100000)
                    exponent = exponent * 10 + (*q - '0');
            if (negativeExponent)
                exponent = -exponent;
            p = q;
        }
    }
    if (end)
        *end = p;

    const s32 total = exponent + adjust;
    // Common short forms: the mantissa (at most ten digits) and a power of ten up to 1e22 are
    // exact doubles, so one double operation rounds the exact value once. Converting that to
    // float rounds correctly unless it fell exactly on a midpoint between two floats; those, zero
    // and values outside the normal float range take the long path.
    if (mantissa != 0 && total >= -22 && total <= 22)
    {
        const double scaled = total < 0 ? double(mantissa) / kExactPowersOfTen[-total]
                                         : double(mantissa) * kExactPowersOfTen[total];
        u64 bits = 0;
        std::memcpy(&bits, &scaled, sizeof bits);
        constexpr u64 kBelowFloat = (u64(1) << 29) - 1;
        if (scaled >= double(FLT_MIN) && scaled <= double(FLT_MAX) && (bits & kBelowFloat) != (u64(1) << 28))
        {
            const float result = float(scaled);
            return negative ? -result : result;
        }
    }
    long double value = mantissa;
    const u32 magnitude = u32(total < 0 ? -total : total);
    long double power = 1;
    for (u32 bit = 0; bit < 9; ++bit)
        if (magnitude & (1u << bit))
            power *= kPowersOfTen[bit];
    value = total < 0 ? value / power : value * power;
    return float(negative ? -value : value);
}

bool Path::Split(const char* path, char* folder, char* file)
{
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* at = slash > backslash ? slash : backslash;
    if (!at)
        return false;
    if (folder)
    {
        std::memmove(folder, path, size_t(at - path));
        folder[at - path] = 0;
    }
    if (file)
        std::memmove(file, at + 1, std::strlen(at + 1) + 1);
    return true;
}
