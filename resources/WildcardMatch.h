#pragma once

// True when the whole name matches the pattern: '*' matches any run of characters (several
// stars count as one), '?' any one character, "[...]" one character of a set with ranges such
// as "a-z", negated by a leading '^', and '\' makes the next pattern character literal. Every
// other character matches itself, case counting. A set without its closing ']' matches nothing.
bool WildcardMatch(const char* name, const char* pattern);
