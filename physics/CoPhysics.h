#pragma once

#include "sim/CoTransform.h"

// The base of the physics components: a transform driven by the physics world. The physics layer
// completes it; this is the class its derived components and the entity's cached pointer need.
class CoPhysics : public CoTransform
{
    QUILL_RTTI(CoPhysics)
};
