#pragma once

// Registers the cutscene classes (so that timelines can make their commands by name) and the
// "Cutscene" and "CutsceneClump" resource types. Safe to call more than once.
void Cutscene_RegisterTypes();

// The simulation's hook: the main world's tick runs the cutscene manager's update first.
void Cutscene_Tick(float dt);
