#pragma once

class ICameraCollision;
class SimWorld;

// Gives the game cameras the physics queries of their worlds.
void RegisterCameraPhysics();
// The physics queries of a world's game cameras (what RegisterCameraPhysics hands the cameras);
// null for a world without physics. The camera's probe sweeps through one cast shape per world,
// made at its first sweep and deleted with the world's physics.
ICameraCollision* FindCameraCollision(SimWorld* world);
