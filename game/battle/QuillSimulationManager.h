#pragma once

#include "sim/SimulationManager.h"

// The game's simulation manager: its one addition is the set of worlds it creates when a level
// loads. World 3 is the battle world; worlds 0 and 3 have physics worlds.
class QuillSimulationManager final : public SimulationManager
{
public:
    // For index 0, 1, 2, 3 in order: a physics world for 0 and 3 (from the registered factory;
    // none without physics), the world itself, its tick lists; appended to the world array.
    void CreateWorlds() override;
};
