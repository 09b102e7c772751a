#pragma once

// What the program's loading screen and saving indicator draw with: the loading screen's pictures
// and its Flash movie, drawn with the device borrowed from the render thread, and the saving
// indicator's movie in the Flash layer. Registered with the application before it starts.
namespace ProgramLoadingScreen
{
void Register();
} // namespace ProgramLoadingScreen
