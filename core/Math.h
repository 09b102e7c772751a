#pragma once

// The whole math library: scalars, vectors, rotations, matrices and planes.
#include "core/MathUtil.h"
#include "core/Matrix.h"
#include "core/Plane.h"
#include "core/Quat.h"
#include "core/Vector.h"
