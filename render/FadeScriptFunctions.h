#pragma once

// The scene graph library's screen-fade functions ("sg": FadeToBlack, FadeToScene, ToggleFadeout,
// GetFadeoutEnabled, SetAlphaFadeout, SetFadeoutStrength, SetFadeHoldPeriod) on the
// post-processing fade. Registered once; a second call does nothing.
void Render_RegisterFadeScriptFunctions();
