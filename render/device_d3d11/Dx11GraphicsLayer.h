#pragma once

// Makes the Direct3D 11 device layer the application frame's graphics layer (in place of any
// registered before).
void RegisterDx11GraphicsLayer();

// The render thread's frame until the frame passes run on this device: clears the back buffer
// and presents; false when nothing was presented (no device).
bool DrawDx11Frame();
