#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "nav/GroundRect.h"

class Domain;
class TileManager;

// What missions use of the world: the main world's tile streaming, spawning the objects and
// occluders of an object data resource, the loading screen and the navigation rebuilt round a
// domain's objects. By default the current level's; tests install their own.
namespace MissionWorld
{
struct Hooks
{
    // The main world's tile manager, or null.
    TileManager* (*tiles)() = nullptr;
    // Requests the object data (a handle word) at priority 1000 and, once it is had, shows the
    // loading screen when asked and spawns its objects, then its occluders, at the offset into
    // the domain; false (nothing shown or spawned) when the data cannot be had.
    bool (*spawn)(u32 objectData, const vec3& offset, Domain* domain, bool loadingScreen) = nullptr;
    // Asks the game's application to show the loading screen.
    void (*showLoadingScreen)() = nullptr;
    // Switches the screen fade-out off and holds the fade at least 0.3 s (a mission domain's end).
    void (*fadeOutOff)() = nullptr;
    // Unloads the object data's collision-shape bundle and then the object data (a handle word)
    // when nothing else uses them.
    void (*unloadObjectData)(u32 objectData) = nullptr;
    // Appends the ground regions of the domain's physical (static-bodied) entities.
    void (*collectRegions)(Domain& domain, Array<GroundRect>& out) = nullptr;
    // Rebuilds the navigation graphs inside the regions.
    void (*rebuildRegions)(const GroundRect* regions, u32 count) = nullptr;
};

// Null restores the level's.
void SetHooks(const Hooks* hooks);
const Hooks& GetHooks();
} // namespace MissionWorld
