#pragma once

// The value types and geometry of the math library. Random numbers, noise, the polynomial fit
// and the quadtree have their own headers (core/Random.h, core/GradientNoise.h, core/PolyFit.h,
// core/QuadTree.h, core/HermitePath.h).
#include "core/Frustum.h"
#include "core/MathUtil.h"
#include "core/Matrix.h"
#include "core/Plane.h"
#include "core/Quat.h"
#include "core/Shapes.h"
#include "core/Vector.h"
