#pragma once

#include "core/String.h"
#include "core/Vector.h"

class SimulationManager;

// Loading a level by its name, as the game rules do: the name becomes the level data's path, the
// level data is requested at priority 1000 and waited for, and the simulation manager creates
// the level over it. Main thread only.
namespace LevelLoader
{
// "Worlds/<name>/<name>.LevelData" for a bare name; a path keeps its folders, a ".dae" ending
// becoming ".LevelData".
String ResolvePath(const char* name);
// False when the level data is unknown, cannot be loaded or the level refuses it. A start position,
// when given, wins over the one the level names.
bool Load(SimulationManager& manager, const char* name, const vec3* start);
} // namespace LevelLoader
