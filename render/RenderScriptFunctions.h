#pragma once

// The renderer's script functions besides the screen fade: the scene graph's render switches,
// scales and shadow distances, gamma, the overlay picture and the texture mip switches ("sg"),
// the display modes and full screen ("app"), and vertical sync and the HDR targets ("debug";
// VerticalSyncEnabled also in "sg"), and SetHidden ("game"). Registered once; a second call does
// nothing.
void Render_RegisterScriptFunctions();
