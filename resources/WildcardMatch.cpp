#include "resources/WildcardMatch.h"

namespace
{
// Matches c against the set that starts after '['; on return *end is just past the closing
// ']'. False with a null end when the set never closes.
bool MatchSet(char c, const char* set, const char** end)
{
    bool negate = false;
    if (*set == '^')
    {
        negate = true;
        ++set;
    }
    bool found = false;
    bool first = true;
    while (*set != 0 && (first || *set != ']'))
    {
        first = false;
        char low = *set++;
        if (low == '\\' && *set != 0)
            low = *set++;
        char high = low;
        if (*set == '-' && set[1] != 0 && set[1] != ']')
        {
            high = set[1];
            set += 2;
            if (high == '\\' && *set != 0)
                high = *set++;
        }
        if (c >= low && c <= high)
            found = true;
    }
    if (*set != ']')
    {
        *end = nullptr;
        return false;
    }
    *end = set + 1;
    return found != negate;
}
} // namespace

bool WildcardMatch(const char* name, const char* pattern)
{
    // One backtrack point suffices: a later star only ever needs to retry from its own place.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (true)
    {
        if (*pattern == '*')
        {
            while (*pattern == '*')
                ++pattern;
            if (*pattern == 0)
                return true;
            starPattern = pattern;
            starName = name;
            continue;
        }
        if (*name == 0)
            return *pattern == 0;

        bool matched = false;
        const char* next = pattern + 1;
        switch (*pattern)
        {
        case 0:
            break;
        case '?':
            matched = true;
            break;
        case '[':
            matched = MatchSet(*name, pattern + 1, &next);
            if (!next)
                return false;
            break;
        case '\\':
            if (pattern[1] == 0)
                return false;
            matched = pattern[1] == *name;
            next = pattern + 2;
            break;
        default:
            matched = *pattern == *name;
            break;
        }
        if (matched)
        {
            pattern = next;
            ++name;
            continue;
        }
        if (!starPattern)
            return false;
        pattern = starPattern;
        name = ++starName;
    }
}
