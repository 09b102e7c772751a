#pragma once

// The program's game as the game application reaches it: the session manager with its current
// game session, the map registry filled from the level list resources and then from
// "Data/Config/Levels.txt" when present, the running game's rules, the profile's saves, the modal
// dialog queue and the sound categories.
namespace ProgramGame
{
// Fills in the application's game layer.
void Register();
// Ends the running game and releases the sessions, the saves and the registry; nothing when
// none is made. Safe to call twice.
void End();

// Reads a level list: one level a line, its id and its level data path separated by white space;
// empty lines and lines starting with "#" are skipped. False (with the line logged) on a line
// that is not of that form; the levels before it are kept.
bool AddLevels(const char* text);
} // namespace ProgramGame
