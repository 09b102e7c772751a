#pragma once

// Registers the game layer's services with the application: the display settings file, the
// level's environment and the rules' reflected types.
void RegisterGameRulesHooks();
