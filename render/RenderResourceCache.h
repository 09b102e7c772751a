#pragma once

#include "core/Array.h"
#include "core/Types.h"

struct MaterialList;

// The render side's own counts of the resources frames draw: textures and other plain handles,
// the parts (levels) of mesh sets, and material lists. Every count carries the render frame in
// which it last changed. A resource whose count falls to zero is not unloaded at once: it stays
// resident until memory is short, and then the least recently used go first (Evict, MakeRoom).
//
// Counts: the lower 31 bits are the count proper, the top bit marks a resource not referenced
// since the last ReleaseAll; a step down never goes below zero. The first render reference of a
// resource holds one reference of the resource manager, dropped by the deferred processing after
// the count returned to zero. Any thread may count; a resource's count changes only under the
// lock of its shard (eight, by handle bits 4-6). ProcessDeferred, StreamMeshParts, Evict, MakeRoom
// and ReleaseAll run on the render thread.
namespace RenderResourceCache
{
constexpr s32 kAllParts = 15;

// Plain handles: a step up or down for each valid handle. A handle whose resource is not loaded is
// requested with priority 100.
void AddRef(const u32* handles, u32 count);
void Release(const u32* handles, u32 count);
// The same for the texture handles of a list only.
void AcquireMeshResources(const u32* handles, u32 count);
void ReleaseMeshResources(const u32* handles, u32 count);
// The count proper of a plain handle; 0 when it has none.
s32 TextureCount(u32 handle);
// The raw count word and stamp of a plain handle; false when the cache keeps no record of it.
bool GetRecord(u32 handle, u32& count, u32& stamp);

// Part `part` (a level) of the mesh set, or every part with kAllParts. The first holder of a part
// asks for its mesh and materials at once, so a level comes in while frames go on without it.
void AddRefMeshParts(u32 meshSet, s32 part);
void ReleaseMeshParts(u32 meshSet, s32 part);
// Holders of the part; 0 when none.
s32 MeshPartsCount(u32 meshSet, s32 part);
// The parts whose resource was resident at the last streaming pass, one bit each.
u32 ResidentParts(u32 meshSet);

// The first reference collects and references the list's textures; the last one releases them
// and clears the list's all-ready mark. The cache holds a reference on every list it counts.
void AddRefMaterialList(MaterialList* list);
void ReleaseMaterialList(MaterialList* list);
s32 MaterialListCount(const MaterialList* list);
// The textures the cache referenced on the list's behalf (0 when it counts none).
u32 MaterialListTextureCount(const MaterialList* list);
// Every material of the list is loaded and its diffuse texture loaded or absent (an empty list is
// ready); sets the list's all-ready mark.
bool AreMaterialTexturesLoaded(MaterialList* list);
// The same for a handle list, asking for what is missing: materials with priority 100, and the
// textures of the slots a loaded material uses (its slot mask).
bool AreMaterialsReady(const u32* materials, u32 count);

// Render thread: the releases that reached zero (pending loads are cancelled, the manager
// references dropped); skipped while already running.
void ProcessDeferred();
// Entries waiting for ProcessDeferred.
u32 DeferredCount();
// Render thread: the resident masks of the mesh sets, requests for referenced parts that are not
// resident (once the loader is ready), and a new texture collection of every counted list.
void StreamMeshParts();
// Marks the texture used in this render frame (keeps it from eviction by age); true when its
// instance is loaded.
bool Touch(u32 handle);
// A frame's texture streaming requests (cells holding material lists): a list whose wanted sizes
// fell below those it asked for last (or that is forced) touches the textures of its loaded
// materials that need their high mip levels (every texture when forced); once none needs them
// and every material is loaded, the smaller sizes become the requested ones.
void ProcessTextureStreaming(const Array<MaterialList**>& requests);
// Latched: the resource loader can take streaming requests.
void SetLoaderReady();
// Unloads every unreferenced mesh-set part and texture older than `age` render frames and drops
// the material-list records released more than `age` cache frames ago. A texture a material
// touched within the age counts as used.
void Evict(u32 age);
// Evicts in rounds of decreasing age until the device heap has `bytes` free (and 1 MiB more),
// then purges; answers whether the largest free block holds `bytes`.
bool MakeRoom(u32 bytes);
// Eviction rounds run so far (MakeRoom's progress, for the tools).
u32 EvictionRounds();
// Shut-down and world teardown: every count back to "not referenced since", every part unloaded.
void ReleaseAll();
// Renderer shut-down, while the device lives: every material-list record goes (its textures
// released, the cache's reference on the list dropped), the releases are processed, so that rows
// the cache alone kept (placeholders of textures that never loaded among them) are let go, and
// then ReleaseAll.
void Shutdown();

// The render thread's frame count, advanced after every frame that drew the world; stamps and
// ages are measured in it.
u32 RenderFrameNumber();
void AdvanceFrame();

// Every record dropped and the numbers started over (tests, shut-down), without unloading.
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
