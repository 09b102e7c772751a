#pragma once

#include "core/Memory.h"
#include "core/Types.h"

class File;
class TerrainReader;
class TerrainWriter;
struct VertexBufferDesc;

// The vertex-buffer chunk of the terrain's stored forms: its tag, vertex count, buffer kind and
// vertex type in the header stream, the vertex bytes in the data block.
struct TerrainVertexChunk
{
    static constexpr u32 kTag = 0x44585642; // "BVXD" in a little-endian file

    u32 count = 0;
    u8 kind = 0;
    u8 vertexType = 0;
    const u8* vertices = nullptr; // in the data block, used in place

    // False, with `why`, on a missing tag, a short header, an unknown vertex type or vertices
    // past the data block.
    [[nodiscard]] bool Read(TerrainReader& in, File* data, const char*& why);
    // The buffer of the chunk's vertices in the graphics manager's list; null without a manager
    // or when the device refuses it.
    VertexBufferDesc* CreateBuffer(MemoryTag tag) const;

    // The buffer's chunk, its locked contents to `bulk`; false when they cannot be read back.
    static bool Write(const VertexBufferDesc& buffer, TerrainWriter& out, TerrainWriter& bulk);
    // The buffer's bytes and 16 for each element of its vertex type's declaration and the
    // declaration's end; 0 without a buffer.
    static u32 Footprint(const VertexBufferDesc* buffer);
};
