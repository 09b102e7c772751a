#include "render/records/ShaderCache.h"

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/Memory.h"

#include <atomic>
#include <cstring>
#include <new>

namespace
{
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
    u32 mask = 0;
    u32 count = 0;
    std::atomic<const ShaderId*>* slots = nullptr;
    // Hash and length of each slot's name, written before the slot is published.
    std::atomic<u32>* hashes = nullptr;
    std::atomic<u32>* lengths = nullptr;
};

// The published table; constant-initialised, so a look-up needs no guard of a function's static.
constinit std::atomic<NameTable*> s_publishedNames{nullptr};

struct Registry
{
    // A process that ends without Shutdown (a test program) frees its tables and records here.
    ~Registry();

    CriticalSection lock;
    std::atomic<NameTable*>& table = s_publishedNames;
    Array<NameTable*> retired{MemoryTag::Graphics};
    Array<ShaderId*> made{MemoryTag::Graphics}; // records made at run time, with their copied names
    ShaderId builtIns[ShaderCache::kBuiltInCount];
};

Registry& State()
{
    static Registry s_registry;
    return s_registry;
}

u64 Load8(const char* p)
{
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

u64 Load4(const char* p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// The bytes of a text of `length` bytes that the last step of the hash and of the comparison
// reads: overlapping whole-word loads, never past the text and never byte by byte.
u64 TailWord(const char* text, std::size_t length)
{
    if (length >= 8)
        return Load8(text + length - 8);
    if (length >= 4)
        return Load4(text) | (Load4(text + length - 4) << 32);
    if (length > 0)
        return u64(u8(text[0])) | (u64(u8(text[length / 2])) << 8) | (u64(u8(text[length - 1])) << 16);
    return 0;
}

// Eight bytes a step: names are short, and a byte-at-a-time hash would cost more than the
// probe itself.
u32 NameHash(const char* name, std::size_t length)
{
    u64 h = u64(length) * 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i + 8 < length; i += 8)
    {
        h = (h ^ Load8(name + i)) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    // A product carries a byte's change only upwards: the final mix brings the high bits down to
    // the low ones that pick the slot.
    h ^= TailWord(name, length);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return u32(h);
}

bool SameText(const char* a, const char* b, std::size_t length)
{
    for (std::size_t i = 0; i + 8 < length; i += 8)
        if (Load8(a + i) != Load8(b + i))
            return false;
    return TailWord(a, length) == TailWord(b, length);
}

NameTable* NewNameTable(u32 capacity)
{
    void* block = Memory::Alloc(
        sizeof(NameTable) + (sizeof(std::atomic<const ShaderId*>) + 2 * sizeof(std::atomic<u32>)) * capacity,
        MemoryTag::Graphics);
    if (!block)
        return nullptr;
    NameTable* table = new (block) NameTable();
    table->mask = capacity - 1;
    table->slots = reinterpret_cast<std::atomic<const ShaderId*>*>(table + 1);
    table->hashes = reinterpret_cast<std::atomic<u32>*>(table->slots + capacity);
    table->lengths = table->hashes + capacity;
    for (u32 i = 0; i < capacity; ++i)
    {
        new (&table->slots[i]) std::atomic<const ShaderId*>(nullptr);
        new (&table->hashes[i]) std::atomic<u32>(0);
        new (&table->lengths[i]) std::atomic<u32>(0);
    }
    return table;
}

const ShaderId* FindInTable(const NameTable* table, const char* name)
{
    if (!table)
        return nullptr;
    const std::size_t length = std::strlen(name);
    const u32 hash = NameHash(name, length);
    for (u32 i = hash & table->mask;; i = (i + 1) & table->mask)
    {
        const ShaderId* record = table->slots[i].load(std::memory_order_acquire);
        if (!record)
            return nullptr;
        if (table->hashes[i].load(std::memory_order_relaxed) == hash &&
            table->lengths[i].load(std::memory_order_relaxed) == length && SameText(record->name, name, length))
            return record;
    }
}

// Puts a record into a table with room; a record of the same name is replaced.
void PlaceInTable(NameTable* table, const ShaderId* record)
{
    const std::size_t length = std::strlen(record->name);
    const u32 hash = NameHash(record->name, length);
    for (u32 i = hash & table->mask;; i = (i + 1) & table->mask)
    {
        const ShaderId* there = table->slots[i].load(std::memory_order_relaxed);
        if (there && std::strcmp(there->name, record->name) != 0)
            continue;
        if (!there)
            ++table->count;
        table->hashes[i].store(hash, std::memory_order_relaxed);
        table->lengths[i].store(u32(length), std::memory_order_relaxed);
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
    if (!table || (table->count + 1) * 2 > table->mask + 1)
    {
        NameTable* bigger = NewNameTable(table ? (table->mask + 1) * 2 : 512);
        if (!bigger)
            return false;
        if (table)
            for (u32 i = 0; i <= table->mask; ++i)
                if (const ShaderId* r = table->slots[i].load(std::memory_order_relaxed))
                    PlaceInTable(bigger, r);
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

void FreeTables(Registry& registry)
{
    for (NameTable* table : registry.retired)
        Memory::Free(table);
    registry.retired.Free();
    if (NameTable* table = registry.table.exchange(nullptr))
        Memory::Free(table);
}

void FreeMadeRecords(Registry& registry)
{
    for (ShaderId* record : registry.made)
        Memory::Free(record);
    registry.made.Free();
}

Registry::~Registry()
{
    FreeTables(*this);
    FreeMadeRecords(*this);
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

void ResetToBuiltIns()
{
    Registry& registry = State();
    ScopedLock lock(registry.lock);
    // Readers keep finding the built-ins: the fresh table is filled before it is published.
    NameTable* fresh = NewNameTable(512);
    if (!fresh)
        return;
    for (u32 i = 0; i < kBuiltInCount; ++i)
    {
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
    return FindInTable(s_publishedNames.load(std::memory_order_acquire), name);
}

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
    const std::size_t length = std::strlen(name) + 1;
    char* copy = static_cast<char*>(Memory::Alloc(sizeof(ShaderId) + length, MemoryTag::Graphics));
    if (!copy)
        return nullptr;
    ShaderId* record = new (copy) ShaderId();
    char* text = copy + sizeof(ShaderId);
    std::memcpy(text, name, length);
    record->name = text;
    record->id = (table ? table->count : 0) + kBuiltInCount;
    registry.made.Add(record);
    if (!Enter(registry, record))
        return nullptr;
    return record;
}

void Shutdown()
{
    Registry& registry = State();
    ScopedLock lock(registry.lock);
    FreeTables(registry);
    FreeMadeRecords(registry);
}
} // namespace ShaderCache
