#pragma once

// The Flash layer's two device seams filled on the Direct3D 9 device layer (GraphicsFlashDevice,
// GraphicsFlashDrawDevice), registered by the executable of that layer with its graphics layer,
// before the Flash layer starts. Listed after ui/ in the build order, whose seams they fill.
void RegisterGraphicsFlashDevices();
void UnregisterGraphicsFlashDevices();
