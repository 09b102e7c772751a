#pragma once

// Registers the game layer's services with the application: the display settings file, the
// level's environment, the configured game and the rules' reflected types; the rules make the
// player from the demo data's player prototype. The obstacle avoidance learns the teams and
// controllers, the secondary-motion simulations the climate's wind; the physics tile window
// follows the local player; the effects' gore and level filter follows the active profile's
// applied options.
void RegisterGameRulesHooks();
// Clears the hooks through which the engine asks the game layer.
void UnregisterGameRulesHooks();

struct EffectOptions;
// The effect filter's options from the active profile's applied options; false (nothing is
// filtered) without a profile.
bool ActiveProfileEffectOptions(EffectOptions& out);
