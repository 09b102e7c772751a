#pragma once

// Appends the "cutscenes" script functions that start, stop and skip cutscenes and ask whether
// one plays. Call before the game's script state opens its libraries; safe to call more than once.
void Cutscene_RegisterScriptFunctions();
