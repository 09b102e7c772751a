#pragma once

#include "sim/SimulationManager.h"

// The game's simulation manager: its one addition is the set of worlds it creates when a level
// loads, and the battle's speed factor on the time it hands on. World 3 is the battle world;
// worlds 0 and 3 have physics worlds.
class QuillSimulationManager final : public SimulationManager
{
public:
    // For index 0, 1, 2, 3 in order: a physics world for 0 and 3 (from the registered factory;
    // none without physics), the world itself, its tick lists; appended to the world array.
    void CreateWorlds() override;
    // The time handed on is scaled by the battle's simulation speed factor. A factor of 0 (a
    // paused battle) leaves the time as it is: the main world's steps run the battle loop that
    // lifts the pause, and the paused actors are already frozen by their own playback rate.
    void Update(float dt) override;
};
