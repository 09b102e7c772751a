#pragma once

#include "core/Types.h"

class Material;
class Mesh;

// What an ambient mesh needs besides itself: the materials its subsets name and their textures.
// Ambient meshes come straight from their tiles' data, with no mesh set to carry a material list,
// so their materials are found by the names the mesh file gives. Render thread only.
namespace AmbientMeshResources
{
// The rendering core's mesh dependency request: asks for the loaded mesh's materials and their
// textures at priority 100 and answers whether all of them are loaded (false for a mesh that is
// not loaded).
bool Request(u32 meshHandle);
// The loaded materials of the mesh's list in order (null where one is not loaded yet), at most
// `capacity`; answers the list's length cut to the capacity.
u32 LoadedMaterials(Mesh& mesh, const Material** out, u32 capacity);
// The mesh of a handle when it is loaded, else null.
Mesh* LoadedMesh(u32 meshHandle);
} // namespace AmbientMeshResources
