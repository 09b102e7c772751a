#pragma once

// The animation events' sounds, effects and local player: the audio manager, the effect manager
// and the current game's rules. Installed at start-up, removed at shut-down.
namespace ProgramAnimEventServices
{
void Install();
void Uninstall();
} // namespace ProgramAnimEventServices
