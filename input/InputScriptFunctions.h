#pragma once

// The input layer's script functions: "input" (dead zone, active device, pad mode), "test" (the
// automated runner's flag, world 0's input stream, the stick direction toward a point) and
// "debug" (the screenshot-hotkey flag) and "game" (the pads' vibration level). Once; later calls do
// nothing.
void RegisterInputScriptFunctions();
