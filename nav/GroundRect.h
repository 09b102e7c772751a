#pragma once

// A rectangle on the ground plane, in world x and z.
struct GroundRect
{
    float minX = 0.0f;
    float minZ = 0.0f;
    float maxX = 0.0f;
    float maxZ = 0.0f;
};
