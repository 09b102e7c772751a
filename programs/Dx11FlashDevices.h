#pragma once

// The Flash layer's two device seams filled on the Direct3D 11 device layer: its textures
// (records of the Direct3D 11 graphics manager, written through their locks) and the generic
// Flash renderer's draws (Dx11FlashRenderer on a render context of its own). Registered before
// the Flash layer starts, so that it takes them instead of the Direct3D 9 ones; each does nothing
// while the graphics manager does not exist.
void RegisterDx11FlashDevices();
void UnregisterDx11FlashDevices();
