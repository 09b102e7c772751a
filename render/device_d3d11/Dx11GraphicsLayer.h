#pragma once

#include "core/Types.h"

// Makes the Direct3D 11 device layer the application frame's graphics layer and the device layer
// the rendering core draws its frames through (in place of any registered before).
void RegisterDx11GraphicsLayer();

// The render thread's service of the display requests (Dx11DisplayRequests) with the scene
// graph's display mode and vertical sync (-1: none); true when the screen targets must be made
// again. False without a device.
bool ServeDx11DisplayRequests(s32 displayMode, s32 verticalSync);
