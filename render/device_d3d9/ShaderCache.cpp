/*
 * Maps shader names to ShaderId records. RegisterBuiltIns enters the fixed names, Find only looks
 * a name up, and Get also makes a record when there is none. Both search the current table without
 * the lock; Get takes it only after a miss. Writers hold the lock and swap in a new table to grow
 * or reset. Replaced tables and records made at run time stay allocated until Shutdown, which
 * needs readers to have finished.
 */
#include "render/device_d3d9/ShaderCache.h"

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Hash.h"
#include "core/Memory.h"

#include <atomic>
#include <cstring>
#include <new>

namespace
{
// A name's position is its id, so inserting or reordering names changes the ids behind it. The
// list has to fill kBuiltInCount entries: a missing one would be a null pointer handed to the hash
// and strcmp.
const char* const kBuiltInNames[ShaderCache::kBuiltInCount] = {
    "RenderMesh",
    "RenderLight",
    "RenderLightFalloff",
    "RenderLightFalloffBillboard",
    "RenderStream",
    "RenderPuddle",
    "RenderLightning",
    "RenderLava",
    "RenderLavaNew",
    "RenderSimpleVolumeFog",
    "RenderIce",
    "RenderDistort",
    "RenderGhost",
    "RenderWind",
    "RenderWorkspace",
    "RenderHair",
    "RenderFur",
    "RenderFurNormals",
    "RenderCloak",
    "RenderMultiScroll",
    "RenderVideoScreen",
    "RenderComicBookBorder",
    "RenderOcean",
    "RenderOceanWireframe",
    "RenderOceanSimple",
    "RenderOceanDepth",
    "RenderOceanDepthSimple",
    "RenderOceanColor",
    "RenderOceanColorSimple",
    "CompositeLighting",
    "CompositeLightingTiled",
    "RenderDeferredPointLight",
    "RenderDeferredPointLightNoStencil",
    "RenderPointLightBeams",
    "RenderDeferredProjectedLight",
    "RenderDeferredProjectedLightNoStencil",
    "RenderProjectedLightBeams",
    "RenderDropShadow",
    "RenderDeferredLightStencilFront",
    "RenderDeferredLightStencilBack",
    "RenderDeferredLightStencilFrontStaticOnly",
    "RenderDeferredLightStencilBackStaticOnly",
    "RenderDeferredLightStencil",
    "RenderDeferredLightStencilStaticOnly",
    "RenderDeferredLightHiStencilStaticOnly",
    "RenderDebugTangents",
    "RenderDebugBitangents",
    "RenderDebugTris",
    "RenderDebugTrisTransparent",
    "RenderDebugLines",
    "RenderDebugLinesTransparent",
    "RenderDebugLinesScreen",
    "RenderDebugMesh",
    "RenderDebugWidget",
    "RenderAmbMesh",
    "RenderDecal",
    "RenderDecalSoft",
    "RenderDecalWet",
    "ImageCopy",
    "ImageCopyAdditive",
    "ImageCopyTransform",
    "ImageSpriteCopy",
    "ImageSpriteCopyRotated",
    "ImageDebugTextRender",
    "ImageDebugDepth",
    "ImageDebugDeferredAlbedo",
    "ImageDebugNormals",
    "ImageDebugDeferredSpecularColor",
    "ImageDebugDeferredGloss",
    "ImageDebugDeferredVertexAO",
    "ImageDebugDeferredIncandescence",
    "ImageDebugDeferredCelShading",
    "ImageDebugCopyCubeFace",
    "ImageDownsampleDepth",
    "ImageReloadDepth",
    "ImageReloadDepthAndColor",
    "ImageReloadZCull",
    "ImageAdd",
    "ImageMin",
    "ImageMax",
    "ImageClear",
    "ImageBlend",
    "ImageCubeMapBlend",
    "ImageBoxFilter4",
    "ImageDiamondFilter4",
    "ImageSuperGaussFilter",
    "ImageCelOutline",
    "ImageBlitStencilCopy",
    "ImageVRBlit",
    "ImageMaxToLinear",
    "ImageBoxFilter4ToGamma",
    "FlashUIComposite",
    "ImageDOFDebug",
    "ImageBloomFilterLDR",
    "ImageAddToneMapLDR",
    "ImageAddToneMapLDRColor",
    "ImageDOFCombineLDR",
    "ImageDOFCombineLDRColor",
    "ImageDOFCombineLDRLuminance",
    "ImageDOFCombineLDRColorLuminance",
    "ImageDOFCombineLDRColorNoiseLuminance",
    "ImageFXAAFilter",
    "ImagePolyToneMap",
    "ImagePolyToneMapBloom",
    "ImageBloomFilterMobile",
    "ImageBloomFilterBlurMobile",
    "ImageBloomBlurMobile",
    "ImageBloomBlurWideMobile",
    "ImageBloomBlurTallMobile",
    "ImageShadowGenerateStencil",
    "ImageShadowOverlay",
    "ImageShadowOverlayExp",
    "ImageShadowOverlayLo",
    "ImageShadowOverlayLoExp",
    "ImageShadowOverlayWide",
    "ImageShadowOverlayExpWide",
    "RenderSSAO",
    "RenderSSAODepth",
    "RenderSSAOF16",
    "RenderSSAODepthF16",
    "ImageBilateralFilter",
    "ImageBilateralFilterWide",
    "ImageBilateralUpscale",
    "RenderOcclusionQuery",
    "RenderParticleAdditive",
    "RenderParticleAlpha",
    "RenderParticleAdvanced",
    "RenderParticleNormalAdvanced",
    "RenderRibbonAdvanced",
    "RenderQuadTerrainDynamic",
    "RenderQuadTerrainStatic",
    "RenderQuadTerrainStaticMesh",
    "RenderQuadTerrainDynamicDepth",
    "RenderQuadTerrainStaticDepth",
    "RenderQuadTerrainStaticDepthFade",
    "RenderQuadTerrainStaticMeshDepth",
    "RenderQuadTerrainStaticMeshDepthFade",
    "RenderQuadTerrainDebugDataVis",
    "RenderSkyBox",
    "ImageReloadSky",
    "Bink",
    "BinkAlpha",
    "BinkDegamma",
    "BinkAlphaDegamma",
    "RenderTestTriangle",
    "RenderTestTriangleCB",
    "RenderTestTriangleVB",
    "RenderTestTriangleDB"
};

// The names' table is read without the lock: an insert-only open-addressing table of record
// pointers. A writer (under the lock) fills an empty slot with a release store, so a reader sees
// either nothing or a complete record; growing or emptying the table publishes a new one, and
// the old ones stay readable until Shutdown (they are few: growth doubles).
struct NameTable
{
    // Slot count minus one. The slot count is a power of two, so with 512 slots a hash of 1000 &
    // 511 starts at slot 488.
    u32 mask = 0;
    u32 count = 0;
    std::atomic<const ShaderId*>* slots = nullptr;
};

struct Registry
{
    CriticalSection lock;
    std::atomic<NameTable*> table{nullptr};
    Array<NameTable*> retired{MemoryTag::Graphics};
    Array<ShaderId*> made{MemoryTag::Graphics}; // records made at run time, with their copied names
    // Part of the registry itself, so these are not in `made` and outlast Shutdown.
    ShaderId builtIns[ShaderCache::kBuiltInCount];
};

Registry& State()
{
    static Registry s_registry;
    return s_registry;
}

// Has to depend on the characters, not the address: a caller's string and the stored copy are
// different pointers that must start at the same slot.
u32 NameHash(const char* name)
{
    return Hash<const char*>()(name);
}

// Makes an empty table, or null without memory. `capacity` must be a power of two for the mask to
// work. Header and slots share one block, so a single Memory::Free releases both.
NameTable* NewNameTable(u32 capacity)
{
    void* block = Memory::Alloc(sizeof(NameTable) + sizeof(std::atomic<const ShaderId*>) * capacity,
                                MemoryTag::Graphics);
    if (!block)
        return nullptr;
    NameTable* table = new (block) NameTable();
    table->mask = capacity - 1;
    table->slots = reinterpret_cast<std::atomic<const ShaderId*>*>(table + 1);
    for (u32 i = 0; i < capacity; ++i)
        new (&table->slots[i]) std::atomic<const ShaderId*>(nullptr);
    return table;
}

// Probes slot by slot from the hashed one, wrapping from the last to slot 0. The first empty slot
// proves the name absent, because a filled slot is never emptied. The search relies on such a slot
// existing: in a full table a missing name would loop forever.
const ShaderId* FindInTable(const NameTable* table, const char* name)
{
    if (!table)
        return nullptr;
    for (u32 i = NameHash(name) & table->mask;; i = (i + 1) & table->mask)
    {
        // Pairs with the release store in PlaceInTable, so the record's name is readable once its
        // pointer is seen.
        const ShaderId* record = table->slots[i].load(std::memory_order_acquire);
        if (!record || std::strcmp(record->name, name) == 0)
            return record;
    }
}

// Puts a record into a table with room; a record of the same name is replaced.
void PlaceInTable(NameTable* table, const ShaderId* record)
{
    for (u32 i = NameHash(record->name) & table->mask;; i = (i + 1) & table->mask)
    {
        const ShaderId* there = table->slots[i].load(std::memory_order_relaxed);
        if (there && std::strcmp(there->name, record->name) != 0)
            continue;
        // A replacement leaves the count alone, so entering the built-ins again does not inflate
        // it.
        if (!there)
            ++table->count;
        table->slots[i].store(record, std::memory_order_release);
        return;
    }
}

// Publishes `next` as the table and keeps the previous one for readers still inside it.
void Publish(Registry& registry, NameTable* next)
{
    NameTable* previous = registry.table.exchange(next, std::memory_order_acq_rel);
    if (previous)
        registry.retired.Add(previous);
}

// Under the lock: enters a record, growing the table to keep it at most half full.
bool Enter(Registry& registry, const ShaderId* record)
{
    NameTable* table = registry.table.load(std::memory_order_relaxed);
    // Counts the record about to enter. With 512 slots the 256th still fits (512 > 512 is false);
    // the 257th gives 514 > 512 and doubles the table to 1024.
    if (!table || (table->count + 1) * 2 > table->mask + 1)
    {
        NameTable* bigger = NewNameTable(table ? (table->mask + 1) * 2 : 512);
        if (!bigger)
            return false;
        // Records are hashed into place again, since the wider mask can move them. The old table
        // is only read, so searches inside it go on undisturbed.
        if (table)
            for (u32 i = 0; i <= table->mask; ++i)
                if (const ShaderId* r = table->slots[i].load(std::memory_order_relaxed))
                    PlaceInTable(bigger, r);
        // A reader arriving before the new record is placed just misses that name; Get then looks
        // again under the lock.
        Publish(registry, bigger);
        table = bigger;
    }
    PlaceInTable(table, record);
    return true;
}

void EnterBuiltIns(Registry& registry)
{
    for (u32 i = 0; i < ShaderCache::kBuiltInCount; ++i)
    {
        registry.builtIns[i] = ShaderId{kBuiltInNames[i], i};
        (void)Enter(registry, &registry.builtIns[i]);
    }
}

// Frees the tables but no records. The table pointer ends up null, from which Find answers null
// and Enter starts over with 512 slots.
void FreeTables(Registry& registry)
{
    for (NameTable* table : registry.retired)
        Memory::Free(table);
    registry.retired.Free();
    if (NameTable* table = registry.table.exchange(nullptr))
        Memory::Free(table);
}
} // namespace

namespace ShaderCache
{
void RegisterBuiltIns()
{
    Registry& registry = State();
    ScopedLock lock(registry.lock);
    EnterBuiltIns(registry);
}

// Takes the run-time names out of lookup without freeing their records, so pointers from Get stay
// valid until Shutdown. Asking Get for such a name afterwards makes a new record.
void ResetToBuiltIns()
{
    Registry& registry = State();
    ScopedLock lock(registry.lock);
    // Readers keep finding the built-ins: the fresh table is filled before it is published.
    NameTable* fresh = NewNameTable(512);
    // Without memory the old table stays in use, run-time names included.
    if (!fresh)
        return;
    for (u32 i = 0; i < kBuiltInCount; ++i)
    {
        // Only fills records that were never set: a reader may be comparing the name of one
        // already entered.
        if (!registry.builtIns[i].name)
            registry.builtIns[i] = ShaderId{kBuiltInNames[i], i};
        PlaceInTable(fresh, &registry.builtIns[i]);
    }
    Publish(registry, fresh);
}

const ShaderId* Find(const char* name)
{
    if (!name || !*name)
        return nullptr;
    return FindInTable(State().table.load(std::memory_order_acquire), name);
}

// Null for a null or empty name, or when memory runs out. Names are compared with strcmp, so case
// matters.
const ShaderId* Get(const char* name)
{
    if (!name || !*name)
        return nullptr;
    Registry& registry = State();
    if (const ShaderId* found = FindInTable(registry.table.load(std::memory_order_acquire), name))
        return found;
    ScopedLock lock(registry.lock);
    NameTable* table = registry.table.load(std::memory_order_relaxed);
    if (const ShaderId* found = FindInTable(table, name))
        return found; // made by another thread meanwhile
    // The text sits right behind the record in one block, terminator included: "Bink" adds 5
    // bytes. The caller's string need not outlive the call.
    const std::size_t length = std::strlen(name) + 1;
    char* copy = static_cast<char*>(Memory::Alloc(sizeof(ShaderId) + length, MemoryTag::Graphics));
    if (!copy)
        return nullptr;
    ShaderId* record = new (copy) ShaderId();
    char* text = copy + sizeof(ShaderId);
    std::memcpy(text, name, length);
    record->name = text;
    // Built-in ids are below kBuiltInCount, so the offset keeps this one apart from them.
    record->id = (table ? table->count : 0) + kBuiltInCount;
    // Listed before it is entered, so a record that Enter can't place is still freed by Shutdown.
    registry.made.Add(record);
    if (!Enter(registry, record))
        return nullptr;
    return record;
}

void Shutdown()
{
    Registry& registry = State();
    ScopedLock lock(registry.lock);
    // Tables go first, so none is left pointing at a freed record.
    FreeTables(registry);
    for (ShaderId* record : registry.made)
        Memory::Free(record);
    registry.made.Free();
}
} // namespace ShaderCache
