#pragma once

#include "core/Types.h"

struct MaterialList;

// The render side's own counts of what frames draw: mesh-set levels and material lists with a
// render count, textures with render references. Eviction of what has gone unused is not done
// here; the counts say what is in use. Any thread; the counts take one lock.
namespace RenderResourceCache
{
// The level `level` of the mesh set `meshSet` (a resource handle) is drawn by one more holder.
void AddRefMeshParts(u32 meshSet, s32 level);
void ReleaseMeshParts(u32 meshSet, s32 level);
// Holders of the level; 0 when none.
s32 MeshPartsCount(u32 meshSet, s32 level);

void AddRefMaterialList(MaterialList* list);
// The list's last render reference clears its all-ready mark.
void ReleaseMaterialList(MaterialList* list);
s32 MaterialListCount(const MaterialList* list);
// Every named material of the list is loaded (a list naming none is ready).
bool AreMaterialTexturesLoaded(MaterialList* list);

void AddRef(const u32* textures, u32 count);
void Release(const u32* textures, u32 count);
// Render references on the texture; 0 when none.
s32 TextureCount(u32 texture);
// Every count back to nothing (tests, shut-down).
void Reset();
} // namespace RenderResourceCache

namespace RenderResource
{
// The loaded instance of the handle's row; otherwise a load request at priority 1000 whose
// answer is returned (null while it is pending). Null for an invalid handle.
void* ResolveOrRequest(u32 handle);
// The same with the given load priority.
void* ResolveOrRequest(u32 handle, u32 priority);
// The loaded instance, or null (no request).
void* ResolveLoaded(u32 handle);
} // namespace RenderResource
