#pragma once

// The "Mesh" resource type: a mesh file (the entry's data) read and built into a `Mesh` of the
// graphics manager; a file that fails to read or build leaves no mesh, with a log line naming it.
// Also the tools' "MeshMunger" type, whose resource is a single zero byte.
namespace MeshRsMgr
{
// Binds both types to their managers, before the resource system starts (again after each restart).
void RegisterResourceType();
} // namespace MeshRsMgr
