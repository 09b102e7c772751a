/*
 * Defines the runtime type data of CoPhysicsVehicleBase with CoPhysics as its parent.
 */
#include "physics/CoPhysicsVehicleBase.h"

QUILL_RTTI_DEFINE(CoPhysicsVehicleBase, CoPhysics, MemoryTag::Entity, nullptr, nullptr, nullptr)
