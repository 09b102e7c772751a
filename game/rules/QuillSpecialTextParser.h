#pragma once

#include "ui/flash/SpecialTextParser.h"

class QuillRules;

// The game's tags of the Flash markup: "/XP/" is the player's experience points. Installed on the
// Flash layer by the game's rules object while it exists.
class QuillSpecialTextParser final : public SpecialTextParser
{
public:
    explicit QuillSpecialTextParser(const QuillRules& rules) : m_rules(rules) {}
    bool Parse(const char* tag, String& replacement) override;

private:
    const QuillRules& m_rules;
};
