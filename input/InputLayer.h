#pragma once

// Registers the input layer with the application frame: the device list and the input manager
// behind the frame's input calls.
void RegisterInputLayer();

// The input enumerations whose names the scripting layer's Input::Parse* helpers read.
void InstallInputScriptServices();
