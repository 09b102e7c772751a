#pragma once

#include "core/Types.h"

// Makes the Direct3D 11 device layer the application frame's graphics layer and the device layer
// the rendering core draws its frames through (in place of any registered before).
void RegisterDx11GraphicsLayer();
