#pragma once

// Gives the game cameras the physics queries of their worlds.
void RegisterCameraPhysics();
