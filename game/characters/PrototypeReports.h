#pragma once

#include "core/Array.h"
#include "core/Name.h"

class Entity;

// The prototypes a data warning has been logged for, so that each is reported once however many
// entities it makes. Simulation thread only.
class PrototypeReports
{
public:
    // True the first time it is asked for the entity's prototype (an entity made without one counts
    // by its own name); false for a null entity.
    bool FirstFor(const Entity* entity);

private:
    Array<Name> m_reported{MemoryTag::Gameplay};
};
