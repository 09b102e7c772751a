#pragma once

// The "dialog" script library, game.SayLine and the voice's script method; once, at start-up.
void RegisterDialogScriptFunctions();
