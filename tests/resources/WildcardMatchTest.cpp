#include "resources/WildcardMatch.h"

#include <gtest/gtest.h>

namespace
{
struct MatchCase
{
    const char* name;
    const char* pattern;
    bool expected;
};

const MatchCase kMatchCases[] = {
    {"Level01.pack", "*.pack", true},
    {"Level01.pack", "*.pac", false},
    {"Level01.pack", "Level0?.pack", true},
    {"Level01.pack", "Level?.pack", false},
    {"Level01.pack", "Level0[0-9].pack", true},
    {"Level01.pack", "Level0[2-9].pack", false},
    {"Level01.pack", "Level0[^2-9].pack", true},
    {"Level01.pack", "Level0[^0-9].pack", false},
    {"Level01.pack", "level01.pack", false}, // case counts
    {"Level01.pack", "LEVEL*", false},
    {"Level01.pack", "L***1*", true},        // several stars count as one
    {"Level01.pack", "*", true},
    {"", "*", true},
    {"", "", true},
    {"", "?", false},
    {"a", "", false},
    {"abc", "[abc][abc][abc]", true},
    {"abd", "[abc][abc][abc]", false},
    {"a-b", "a[x-]b", true},                 // a '-' before ']' is itself
    {"a]b", "a[]]b", true},                  // a ']' first in the set is itself
    {"a*b", "a\\*b", true},                  // an escaped star is literal
    {"axb", "a\\*b", false},
    {"a?", "a\\?", true},
    {"ab", "a\\?", false},
    {"a", "a\\", false},                     // a lone trailing escape matches nothing
    {"ab", "a[b", false},                    // an unclosed set matches nothing
    {"aaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*b", true},
    {"aaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*b", false},
    {"mississippi", "m*iss*ppi", true},
    {"mississippi", "m*iss*iss*ppi", true},
    {"mississippi", "m*iss*iss*iss*ppi", false},
};

TEST(WildcardMatchTest, MatchesWholeNames)
{
    for (const MatchCase& c : kMatchCases)
    {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(WildcardMatch(c.name, c.pattern), c.expected);
    }
}
} // namespace
