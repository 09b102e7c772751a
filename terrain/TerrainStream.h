#pragma once

#include "core/Types.h"
#include "resources/RsBuiltinTypes.h"

class File;

// How the terrain's stored forms name other resources: a reference is the resource's name with a
// 32-bit length that counts the terminating zero; the empty name is no resource.
class TerrainRefNames
{
public:
    virtual ~TerrainRefNames() = default;
    // The handle of a named resource of the type, or -16.
    virtual u32 Resolve(RsBuiltinType type, const char* name) = 0;
    // The resource's name, or null (or empty) for no resource.
    virtual const char* NameOf(u32 handle) = 0;

    // Names as the mounted resource files list them.
    static TerrainRefNames& ResourceSystem();
};

// Reads a stored form in this platform's byte order (little-endian), never past the end of the
// file: every call fails on a short read and answers false.
class TerrainReader final
{
public:
    static constexpr u32 kMaxRefName = 260;

    explicit TerrainReader(File* file);

    // Bytes from the position to the end of the file.
    u64 Left() const;
    [[nodiscard]] bool U32(u32& value);
    [[nodiscard]] bool F32(float& value);
    [[nodiscard]] bool U8(u8& value);
    [[nodiscard]] bool Bytes(void* out, u64 size);
    // A name of up to 259 characters; a longer one is cut there and the rest skipped. A length
    // past the end of the file fails.
    [[nodiscard]] bool RefName(char (&name)[kMaxRefName]);
    [[nodiscard]] bool Ref(RsBuiltinType type, TerrainRefNames& names, u32& handle);

    // `size` bytes of a data block (a memory file) at its position, used in place; the position
    // moves past them. Null when the file is not in memory or holds fewer bytes.
    static const u8* TakeInPlace(File* data, u64 size);

private:
    File* m_file;
};

// Writes a stored form for a target platform: every multi-byte value byte-swapped for the
// big-endian targets 1, 2 and 3. Counts failed writes.
class TerrainWriter final
{
public:
    static bool IsBigEndianTarget(u32 platform) { return platform >= 1 && platform <= 3; }

    TerrainWriter(File* file, u32 platform);

    void U32(u32 value);
    void F32(float value);
    void U16(u16 value);
    void U8(u8 value);
    // Raw bytes, never swapped.
    void Bytes(const void* data, u64 size);
    void Ref(u32 handle, TerrainRefNames& names);
    // A 32-bit length counting the terminating zero, then the text and the zero; null writes the
    // length 0 alone.
    void Text(const char* text);
    bool Ok() const { return m_ok; }
    bool Swaps() const { return m_swap; }

private:
    File* m_file;
    bool m_swap;
    bool m_ok = true;
};
