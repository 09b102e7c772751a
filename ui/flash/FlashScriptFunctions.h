#pragma once

#include "core/LineCode.h"

class SoundCue;

// The "flash" script library's functions that reach the Flash layer and the lines (the movies'
// scripts ask about the movie being advanced and speak lines), and how spoken lines reach the audio layer, which comes later in the
// build order and registers its two operations at start-up. Without them lines are not spoken.
namespace FlashScript
{
struct VoiceHooks
{
    // Starts the cue for the line; the started sound becomes the last spoken line (none when
    // nothing started).
    void (*playLine)(const SoundCue& cue, LineCode line) = nullptr;
    // Stops the last spoken line while it still plays.
    void (*stopLastLine)() = nullptr;
};
void SetVoiceHooks(const VoiceHooks& hooks);

// Appends the functions to the "flash" table once.
void RegisterFunctions();
} // namespace FlashScript
