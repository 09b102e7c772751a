#pragma once

#include "core/Types.h"

#include <new>

class btCollisionShape;

// Shape trees: marking, scaled copies and deletion. A shape's flags word is Bullet's user index
// of the shape (set to 0 when the program makes a shape); bit 0x20000000 marks a shape built at
// run time, which its owner deletes with what was allocated for it (a point cloud's points, a
// mesh's interface and part blocks). Shapes of loaded bundles never carry it.
namespace CollisionShape
{
constexpr u32 kBuiltAtRunTime = 0x20000000;

// The one place the program makes shapes: the flags word starts at 0.
template <class Shape, class... Args>
Shape* New(Args&&... args)
{
    Shape* shape = new Shape(static_cast<Args&&>(args)...);
    shape->setUserIndex(0);
    return shape;
}

u32 GetFlags(const btCollisionShape* shape);
void SetFlags(btCollisionShape* shape, u32 flags);

using VisitFn = void (*)(btCollisionShape* shape, uptr value);
// The first operation on the shape, then each compound child in order the same way, then the
// second operation; nothing for null.
void VisitShapes(btCollisionShape* shape, VisitFn before, VisitFn after, uptr value);
// flags |= bits, for VisitShapes.
void SetShapeFlags(btCollisionShape* shape, uptr bits);

// A copy scaled uniformly about its origin, or null for a type without a copy.
btCollisionShape* CreateScaledCopy(const btCollisionShape* shape, float scale);
// Deletes one shape and, when it was built at run time, what it owns.
void DeleteShape(btCollisionShape* shape);
// Deletes the shape and every distinct shape below it, each once.
void DeleteChildShapes(btCollisionShape* shape);
} // namespace CollisionShape
