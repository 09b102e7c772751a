#pragma once

class CutsceneRef;

// Previews for the cutscene editor: cutscenes given as script text or by resource, advanced to a
// time and read back, with the "debug" script functions that drive them. One preview at a time:
// the manager's preview ref.
namespace CutscenePreview
{
// Steps of the fast-forward, and how far past the preview's last command it may go.
constexpr float kAdvanceStep = 1.0f / 30.0f;
constexpr float kAdvanceSlack = 60.0f;

// A ref, not started, for a cutscene read from reflected text ("Cutscene { ... }"): prepared and
// entered in the resource table, in the row of the previous text when that one is free again.
// Null for a text that is empty or yields no whole cutscene.
CutsceneRef* RunCutsceneString(const char* text, int length);
// Plays the preview ref in 1/30 s steps up to the time, then one 1/60 s step, without starting
// it; its Lua commands do not run. The time is bounded by the preview's duration and a minute
// more (with a warning); a time that is not a number advances nothing.
void AdvancePreview(float time);

void RegisterScriptFunctions();
} // namespace CutscenePreview
