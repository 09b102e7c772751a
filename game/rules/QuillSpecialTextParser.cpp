/*
 * Turns the exact, case-sensitive tag XP into the current experience total; other tags leave the
 * replacement untouched.
 */
#include "game/rules/QuillSpecialTextParser.h"

#include "game/rules/QuillRules.h"

#include <cstring>

bool QuillSpecialTextParser::Parse(const char* tag, String& replacement)
{
    if (tag == nullptr || std::strcmp(tag, "XP") != 0)
        return false;
    replacement = String::FromFormat("%d", m_rules.GetExperience());
    return true;
}
