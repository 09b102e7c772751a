#pragma once

// The scripts' hold on the environment: the clock of the time of day, the default, pushed and
// override climates, forced weather, the audio environment, ambient music and the environment
// triggers ("game", "sound" and "music" libraries).
namespace EnvironmentScriptFunctions
{
void Register();
} // namespace EnvironmentScriptFunctions
