#pragma once

#include "anim/blend/AnimationPriority.h"
#include "anim/verlet/CoCustomSimulation.h"
#include "reflection/RTTIObject.h"

// A reusable set of simulation set-ups with the ragdoll options and the blend layer of the
// simulation's node. Owns its set-ups. Resource type "SimulationData" ("SimDt").
struct SimulationData : Object
{
    QUILL_RECORD(SimulationData)
public:
    SimulationData() = default;
    ~SimulationData();
    SimulationData(const SimulationData&) = delete;
    SimulationData& operator=(const SimulationData&) = delete;

    static void DeclareAttributes(AttributeArray& list);
    static void RegisterResourceType();

    Array<CoCustomSimulation::Setup*> Setups{MemoryTag::PhysicsRuntime};
    bool Debug = false;
    bool RagdollCollision = true;
    Array<Name> RagdollExcluded{MemoryTag::PhysicsRuntime};
    AnimationPriority AnimPriority = kAP_Simulation;
};
