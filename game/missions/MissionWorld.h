#pragma once

#include "core/Types.h"
#include "core/Vector.h"

class Domain;
class TileManager;

// What missions use of the world: the main world's tile streaming, spawning the objects and
// occluders of an object data resource, and the loading screen. By default the current level's;
// tests install their own.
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
    // Asks the application to show the loading screen; null for none.
    void (*showLoadingScreen)() = nullptr;
    // Switches the screen fade-out off (a mission domain's end).
    void (*fadeOutOff)() = nullptr;
    // Unloads the object data's collision-shape bundle and then the object data (a handle word)
    // when nothing else uses them.
    void (*unloadObjectData)(u32 objectData) = nullptr;
};

// Null restores the level's.
void SetHooks(const Hooks* hooks);
const Hooks& GetHooks();
} // namespace MissionWorld
