#pragma once

class FlashDevice;
class FlashDrawDevice;

// The Flash layer's two device seams filled on the Direct3D 11 device layer: its textures
// (records of the Direct3D 11 graphics manager, written through their locks) and the generic
// Flash renderer's draws (Dx11FlashRenderer on a render context of its own, made with the
// renderer's buffers). Listed after ui/ in the build order, whose seams they fill, and linked by
// Quill_DX11 only. Each does nothing while the graphics manager does not exist.
FlashDevice& Dx11FlashTextureDevice();
FlashDrawDevice& Dx11FlashDrawDevice();

// Registered before the Flash layer starts, so that it takes them instead of the Direct3D 9 ones.
void RegisterDx11FlashDevices();
void UnregisterDx11FlashDevices();
