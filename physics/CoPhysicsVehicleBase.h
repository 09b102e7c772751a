#pragma once

#include "physics/CoPhysics.h"

// The base class of vehicle physics: a physics component type of its own, with the attributes of
// CoPhysics and nothing added. It has no factory; vehicles derive from it.
class CoPhysicsVehicleBase : public CoPhysics
{
    QUILL_RTTI(CoPhysicsVehicleBase)
public:
    using CoPhysics::CoPhysics;
};
