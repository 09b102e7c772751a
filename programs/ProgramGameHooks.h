#pragma once

// Registers the game layer's services with the application: the display settings file, the
// level's environment, the configured game and the rules' reflected types; the rules make the
// player from the demo data's player prototype.
void RegisterGameRulesHooks();
