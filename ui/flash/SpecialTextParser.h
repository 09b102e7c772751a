#pragma once

#include "core/String.h"

// The game's hook into the Flash markup: a tag the game fills in itself (a player's experience
// points, say) is offered here before the markup's own tags. Installed on the FlashManager by
// the game's rules object while it exists.
class SpecialTextParser
{
public:
    virtual ~SpecialTextParser() = default;
    // True with the text to write in place of the tag; false leaves the tag to the markup.
    virtual bool Parse(const char* tag, String& replacement) = 0;
};
