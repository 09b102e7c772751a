#pragma once

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <memory>

class Entity;
class SimWorld;

// A simulation with a game world 0 and a cutscene in it that is current for the whole test; the
// actor command tests build their actors in the world and bind them to roles.
class CutsceneWorldTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // An entity with a transform, bound to the role when `role` is set.
    Entity* MakeEntity(const char* name, bool bindAsRole);

    std::unique_ptr<SimulationManager> m_simulation;
    SimWorld* m_world = nullptr;
    Cutscene m_cutscene;
    std::unique_ptr<CutsceneHelpers::Scope> m_scope;
};
