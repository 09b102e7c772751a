#pragma once

#include "core/Vector.h"

class Entity;

// Throw-away debug lines and spheres for scripts: each shape is an entity of the debug world
// with a transform and a debug render component, listed so that all of them can go at once.
// Main thread.
namespace DebugShapes
{
// The entity at `start` whose line runs to `end`; null when it could not be made.
Entity* CreateLine(const vec3& start, const vec3& end, const vec3& colour);
Entity* CreateSphere(const vec3& centre, float radius, const vec3& colour, float alpha);
// Destroys the listed shapes that still live (others of the debug world stay) and empties the list.
void Clear();
// The shapes listed so far.
u32 GetCount();
// The "debug" library's CreateDebugLine, CreateDebugSphere and ClearDebugEntities; once.
void RegisterScriptFunctions();
} // namespace DebugShapes
