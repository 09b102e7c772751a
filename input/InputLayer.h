#pragma once

// Registers the input layer with the application frame: the device list and the input manager
// behind the frame's input calls.
void RegisterInputLayer();
