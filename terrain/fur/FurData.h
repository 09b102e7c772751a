#pragma once

#include "core/Types.h"
#include "reflection/RsRef.h"

class File;
class Material;
class TerrainRefNames;

// One fur-carrying subset of a mesh with its packed lists: points (24-byte records: three 16-bit
// values, two bytes, eight 16-bit values), elements (36-byte records: sixteen 16-bit values, of
// which positions 3, 7 and 11 are always stored as 0, then four bytes) and a byte list.
struct FurSubset
{
    static constexpr u32 kPointSize = 24;
    static constexpr u32 kElementSize = 36;

    u16 leading[2] = {};
    u32 pointCount = 0;
    u8* points = nullptr;
    u32 elementCount = 0;
    u32 values[4] = {};
    u8* elements = nullptr;
    u16 trailing[2] = {}; // the second is the byte count
    u8* bytes = nullptr;

    u32 ByteCount() const { return trailing[1]; }
};

// The run-time form of one fur layer.
struct FurLayerData
{
    u16 leading[2] = {};
    u32 values[23] = {};
    bool flag = false;
    RsRef<Material> material;
};

// Fur simulation data as the asset pipeline builds it from a fur set-up. A loaded instance keeps
// its data block (pages from the system) and its subsets point into it; the program only stores,
// checks and writes the values.
struct FurData
{
    static constexpr u32 kListAlignment = 128;
    static constexpr u32 kBlockGranularity = 65536;

    u32 firstSetting = 0;
    float settings3[3] = {};
    u32 settings4[4] = {};
    u32 subsetCount = 0;
    FurSubset* subsets = nullptr; // memory tag "Physics Runtime"
    u32 layerCount = 0;
    FurLayerData* layers = nullptr; // memory tag "Physics Runtime"
    u8* dataBlock = nullptr;        // null when each subset owns its lists
    u32 dataBlockSize = 0;
    u8 flag = 0;

    // A new empty instance (memory tag "Title Misc"), or null when memory is short.
    static FurData* Create();
    // Releases the instance and frees it; null is ignored.
    static void Destroy(FurData* fur);

    // Reads the header stream and points the subsets' lists into `data` (a memory file over a
    // block aligned to 128 bytes), at its position rounded up to 128, checking the position marker
    // after each list. On success the instance owns the block (its pages are returned when it is
    // released). False, with `why` set, on a marker that differs, a list past the block, a count
    // past the header or a short read; the block then stays the caller's.
    [[nodiscard]] bool Load(File* header, File* data, TerrainRefNames& names, const char*& why);
    // Header values to `header`, the lists value by value to `data` (each after zero padding to
    // 128 bytes), both byte-swapped for the big-endian targets 1, 2 and 3.
    [[nodiscard]] bool Write(File* header, File* data, u32 platform, TerrainRefNames& names) const;
    u32 GetMemorySize() const;

    // Returns the data block to the system (or frees each subset's own lists), then the tables.
    void Release();

    // A block of whole 64 KiB units straight from the system, counted under "Physics Runtime".
    static u8* AllocateBlock(u32 size, u32& roundedSize);
    static void FreeBlock(void* block, u32 size);

private:
    bool ReadFrom(File* header, File* data, TerrainRefNames& names, const char*& why);
};
