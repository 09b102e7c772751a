#pragma once

// The "Heightfield" and "PhysicalSurfaceMap" resource types: a tile's height samples and its
// surface materials, read from their binary files. Registered before the resource system starts
// (again after each restart).
namespace TerrainRsMgr
{
void RegisterResourceTypes();
} // namespace TerrainRsMgr
