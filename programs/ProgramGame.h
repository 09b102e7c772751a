#pragma once

struct AppSettings;

// The program's game: the session manager, the map registry filled from the level list
// "Data/Config/Levels.txt", and the game the settings configure, started at start-up and ended
// before the engine shuts down.
namespace ProgramGame
{
// Starts the game of the settings' "netMode". A local game (0) hosts a local session, sets the
// map "DefaultLevel" and the mission "DefaultMission", puts player 0 on team 0 and starts the
// match; false when it cannot.
bool StartConfiguredGame(const AppSettings& settings);
void Update(float dt);
void End();

// Reads a level list: one level a line, its id and its level data path separated by white space;
// empty lines and lines starting with "#" are skipped. False (with the line logged) on a line
// that is not of that form; the levels before it are kept.
bool AddLevels(const char* text);
} // namespace ProgramGame
