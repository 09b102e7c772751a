/*
 * Moves terrain data between files and memory: the reader checks sizes against what is left in the
 * file, the writer swaps bytes for the target and remembers failure. Resource references travel as
 * names, turned into handles and back through TerrainRefNames. Reader calls report failure at
 * once, while writer calls return nothing, so a caller checks Ok() after the last one.
 */
#include "terrain/TerrainStream.h"

#include "core/CriticalSection.h"
#include "resources/File.h"
#include "resources/MemFile.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"

#include <bit>
#include <cstring>

namespace
{
inline u32 ByteSwapTerrain(u32 value) { return __builtin_bswap32(value); }
inline u16 ByteSwapTerrain(u16 value) { return __builtin_bswap16(value); }

class ResourceSystemNames final : public TerrainRefNames
{
public:
    u32 Resolve(RsBuiltinType type, const char* name) override
    {
        // Starts as the null handle, which is the answer if the lookup does not set it.
        u32 handle = RsHandleWord::kNull;
        ScopedLock lock(Rs_NameIndex::GetLock());
        RsManager::LookupRef(&Rs_BuiltinType(type), handle, name);
        return handle;
    }
    const char* NameOf(u32 handle) override
    {
        if (!RsHandleWord::IsValid(handle) || Rs_InstanceMgr::Get() == nullptr)
            return nullptr;
        return Rs_InstanceMgr::Get()->GetResourceName(RsHandleWord::ToRow(handle));
    }
};
} // namespace

TerrainRefNames& TerrainRefNames::ResourceSystem()
{
    static ResourceSystemNames s_names;
    return s_names;
}

TerrainReader::TerrainReader(File* file) : m_file(file) {}

u64 TerrainReader::Left() const
{
    const s64 size = m_file->GetSize();
    const s64 position = m_file->Tell();
    // Testing before subtracting keeps a position past the end from wrapping to a huge unsigned
    // count.
    return size > position && position >= 0 ? u64(size - position) : 0;
}

bool TerrainReader::Bytes(void* out, u64 size)
{
    // Refused before any byte is read, so an oversized request leaves the position and `out` as
    // they were.
    if (size > Left())
        return false;
    u8* cursor = static_cast<u8*>(out);
    while (size != 0)
    {
        // Parts of at most 0x40000000 bytes keep the count within the s32 that Read returns;
        // 0x90000000 bytes go as two full parts and one of 0x10000000.
        const u32 part = size > 0x40000000u ? 0x40000000u : u32(size);
        if (m_file->Read(cursor, part) != s32(part))
            return false;
        cursor += part;
        size -= part;
    }
    return true;
}

bool TerrainReader::U32(u32& value) { return Bytes(&value, 4); }
bool TerrainReader::F32(float& value) { return Bytes(&value, 4); }
bool TerrainReader::U8(u8& value) { return Bytes(&value, 1); }

bool TerrainReader::RefName(char (&name)[kMaxRefName])
{
    name[0] = 0;
    u32 length = 0;
    if (!U32(length) || length > Left())
        return false;
    // One place is kept for the zero added below. A stored length of 300 keeps 259 bytes and skips
    // 41; a length of 260 loses only its own terminator.
    const u32 kept = length < kMaxRefName - 1 ? length : kMaxRefName - 1;
    if (!Bytes(name, kept))
        return false;
    name[kept] = 0;
    if (length > kept && m_file->Seek(s64(length - kept), 1) < 0)
        return false;
    return true;
}

bool TerrainReader::Ref(RsBuiltinType type, TerrainRefNames& names, u32& handle)
{
    char name[kMaxRefName];
    if (!RefName(name))
        return false;
    // An empty name gives the null handle without a lookup. On a failed read `handle` is left
    // untouched.
    handle = name[0] ? names.Resolve(type, name) : RsHandleWord::kNull;
    return true;
}

const u8* TerrainReader::TakeInPlace(File* data, u64 size)
{
    MemFile* memory = dynamic_cast<MemFile*>(data);
    if (memory == nullptr || memory->Tell() < 0)
        return nullptr;
    const u64 position = u64(memory->Tell());
    // Compares with the bytes remaining rather than adding position and size, a sum that could
    // wrap. The returned pointer is into the file's own memory, so it is valid only as long as
    // that memory is.
    if (position > u64(memory->GetSize()) || size > u64(memory->GetSize()) - position)
        return nullptr;
    memory->Seek(s64(position + size), 0);
    return memory->GetData() + position;
}

TerrainWriter::TerrainWriter(File* file, u32 platform) : m_file(file), m_swap(IsBigEndianTarget(platform)) {}

void TerrainWriter::Bytes(const void* data, u64 size)
{
    const u8* cursor = static_cast<const u8*>(data);
    // The first failure stops this loop and turns later calls into no-ops, so Ok() stays false. A
    // null file fails on the first non-empty write.
    while (m_ok && size != 0)
    {
        const u32 part = size > 0x40000000u ? 0x40000000u : u32(size);
        if (m_file == nullptr || m_file->Write(cursor, part) != s32(part))
            m_ok = false;
        cursor += part;
        size -= part;
    }
}

void TerrainWriter::U32(u32 value)
{
    if (m_swap)
        value = ByteSwapTerrain(value);
    Bytes(&value, 4);
}

void TerrainWriter::F32(float value) { U32(std::bit_cast<u32>(value)); }

void TerrainWriter::U16(u16 value)
{
    if (m_swap)
        value = ByteSwapTerrain(value);
    Bytes(&value, 2);
}

void TerrainWriter::U8(u8 value) { Bytes(&value, 1); }

void TerrainWriter::Ref(u32 handle, TerrainRefNames& names)
{
    const char* name = RsHandleWord::IsValid(handle) ? names.NameOf(handle) : nullptr;
    // No resource is written as the empty text, length 1 and a zero byte; RefName reads that and a
    // bare length of 0 alike as an empty name.
    Text(name ? name : "");
}

void TerrainWriter::Text(const char* text)
{
    if (text == nullptr)
    {
        U32(0);
        return;
    }
    const size_t length = std::strlen(text) + 1;
    U32(u32(length));
    Bytes(text, length);
}
