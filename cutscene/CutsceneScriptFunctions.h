#pragma once

// Appends the "cutscenes" script functions that start, stop and skip cutscenes and ask whether
// one plays. Call before the game's script state opens its libraries; safe to call more than once.
void Cutscene_RegisterScriptFunctions();

class CutsceneRef;
// Told of each cutscene that "PlayCutscene" is about to start, before it starts (the game's rules
// install it; null: none).
void Cutscene_SetStartingHook(void (*hook)(CutsceneRef* cutscene));
