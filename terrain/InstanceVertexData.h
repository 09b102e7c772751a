#pragma once

#include "core/HashTable.h"
#include "core/SortedArray.h"
#include "reflection/Pair.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "resources/RsMungeParams.h"
#include "terrain/TerrainRsManagers.h"

class Blob;
class File;
struct VertexBufferDesc;

// Per-vertex data of instanced objects (their baked lighting): one device vertex buffer and a
// table from a pair of integers to a value, loaded, written back and freed by name. Made and
// destroyed on its type's owner thread, since it owns a device buffer.
struct InstanceVertexData
{
    static constexpr u32 kTagStart = 0x6976645F; // "_dvi" in a little-endian file
    static constexpr u32 kTagEnd = 0x5F697664;   // "dvi_"
    static constexpr u32 kInfoTag = 0x64303070;  // the last word of the cache entry's header
    static constexpr u32 kEntryBytes = 12;

    const u8* DataStart = nullptr; // where the vertex bytes began in the data block of the load
    VertexBufferDesc* VertexBuffer = nullptr;
    HashTable<Pair<s32>, u32> Entries{MemoryTag::Graphics};

    // An empty instance (memory tag "Graphics"), or null when memory is short.
    static InstanceVertexData* Create();
    // Gives the buffer back to the graphics manager and frees the instance; null is ignored.
    static void Destroy(InstanceVertexData* data);

    // Reads the header form and makes the buffer from its chunk, the bytes taken from `data` (a
    // memory file). False, with `why`, on a wrong tag, a count or list past the end, a short read
    // or a buffer the device refused; the instance must then be destroyed.
    [[nodiscard]] bool Load(File* header, File* data, const char*& why);
    // The header form in the target's byte order (1, 2 and 3 big-endian), the vertex bytes to
    // `data`. False when the buffer cannot be read back.
    [[nodiscard]] bool Write(File* header, File* data, u32 platform) const;
    // The buffer's bytes and 16 for each element of its declaration and its end; 0 without one.
    u32 GetMemorySize() const;
};

// The conversion's parameters of instance vertex data, held as data: nothing at run time acts on
// them.
class InstanceVertexDataRsMgr::MungeParams final : public RsMungeParams
{
    QUILL_RTTI(InstanceVertexDataRsMgr::MungeParams)
public:
    static constexpr u32 kToleranceCount = 5;

    MungeParams();

    Tuple<float, float> SampleTolerances[kToleranceCount];

    static void DeclareAttributes(AttributeArray& list);
};

// What the lighting bake reads of a scene: registered for its attribute list only.
struct BakedLightingConfig : Object
{
    QUILL_RECORD(BakedLightingConfig)
public:
    RsRef<Blob> MueObjects;
    float IntensityScale = 0.0f;
    float IntensityPower = 0.0f;

    static void DeclareAttributes(AttributeArray& list);
};
