#pragma once

// The "game" functions of the options screens that change the display: SetVideoMode (a mode
// switch the render thread serves at its next turn) and ApplyDisplaySettings (mode, vertical sync
// and full screen at once, kept only when the player confirms the dialog it queues within 20 s).
// Appended once by the renderer's script registration.
void Render_RegisterDisplayScriptFunctions();
