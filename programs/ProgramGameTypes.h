#pragma once

// Makes sure the type record of every game class that data and prototypes name exists, and the
// attribute lists of the game's records, whether or not code of the program referred to them
// before. The rules' enumeration registration runs it (GameEnumSources::gameTypes).
void RegisterGameTypes();
