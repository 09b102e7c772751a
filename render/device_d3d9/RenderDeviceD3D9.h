#pragma once

// Makes the Direct3D 9 layer the device layer the rendering core draws its frames through (in
// place of any registered before); RegisterGraphicsLayer does it with the application's graphics
// layer.
void RegisterD3D9RenderDevice();
