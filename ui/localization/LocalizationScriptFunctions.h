#pragma once

#include "core/LineCode.h"
#include "core/Vector.h"

class SoundCue;

// The scripts' functions over the languages, stories and system texts ("game": SetLanguage, GetCurrentLanguage,
// GetLanguages, GetSystemLineCode, GetSystemLineString, Localize; "debug": AddStory, ResetToBaseStory, IsLeetEnabled,
// PlayLinecode). A line's cue is played by the audio layer, later in the build, through the hooks it fills;
// without them PlayLinecode plays nothing.
namespace LocalizationScript
{
struct CueHooks
{
    // Whether the audio layer knows the cue, and whether it plays at a position.
    bool (*findCue)(const SoundCue& cue, bool& positional) = nullptr;
    // Plays the cue for the audio layer's default owner, at the position when positional, naming the line.
    void (*playCue)(const SoundCue& cue, LineCode line, bool positional, const vec3& position) = nullptr;
};
void SetCueHooks(const CueHooks& hooks);

// Appends the functions to their tables once.
void RegisterFunctions();
} // namespace LocalizationScript
