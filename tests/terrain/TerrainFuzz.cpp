// Reads a terrain stored form from the input: the first byte picks the reader (tile render data,
// Wang tile set, macro tile, the ambient meshes of a tile or fur simulation data), the rest is the
// file; a two-stream form's input is a 32-bit length, that many header bytes, then the data block. Names resolve to
// rows of a small table, so references need no resource system. An accepted form is written, read back and written
// again, and both writes must agree.

#include "render/records/VertexFormats.h"
#include "resources/MemFile.h"
#include "terrain/InstanceVertexData.h"
#include "terrain/QuadTileData.h"
#include "terrain/RndTileData.h"
#include "terrain/TerrainStream.h"
#include "terrain/WangTileset.h"
#include "terrain/ambient/AmbTileData.h"
#include "terrain/fur/FurData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
class FuzzNames final : public TerrainRefNames
{
public:
    u32 Resolve(RsBuiltinType type, const char* name) override
    {
        (void)type;
        m_names.emplace_back(name);
        return u32((m_names.size() - 1) << 4) | 1u;
    }
    const char* NameOf(u32 handle) override
    {
        return (handle & 1) && (handle >> 4) < m_names.size() ? m_names[handle >> 4].c_str() : nullptr;
    }

private:
    std::vector<std::string> m_names;
};

struct FuzzFileDeleter
{
    void operator()(File* f) const { delete f; }
};

std::vector<u8> FuzzBytes(File* file)
{
    MemFile* memory = static_cast<MemFile*>(file);
    return std::vector<u8>(memory->GetData(), memory->GetData() + memory->GetSize());
}

// Reads, writes, reads the written form and writes it again: both writes must agree.
template <class Read, class Write>
void FuzzRoundTrip(const uint8_t* data, size_t size, Read read, Write write)
{
    std::unique_ptr<File, FuzzFileDeleter> in(MemFile::CreateView(data, u32(size), "fuzz"));
    auto* loaded = read(in.get());
    if (loaded == nullptr)
        return;
    std::unique_ptr<File, FuzzFileDeleter> out(MemFile::CreateGrowable("fuzz-out"));
    write(*loaded, out.get());
    loaded->Destroy(loaded);
    const std::vector<u8> first = FuzzBytes(out.get());
    std::unique_ptr<File, FuzzFileDeleter> again(MemFile::CreateView(first.data(), u32(first.size()), "fuzz-again"));
    auto* reloaded = read(again.get());
    if (reloaded == nullptr)
        __builtin_trap(); // what was written must read back
    std::unique_ptr<File, FuzzFileDeleter> out2(MemFile::CreateGrowable("fuzz-out2"));
    write(*reloaded, out2.get());
    reloaded->Destroy(reloaded);
    if (FuzzBytes(out2.get()) != first)
        __builtin_trap();
}
// Without a device a batch with an instance buffer refuses the tile; what loads is written, read
// back and written again, and both writes must agree.
void FuzzAmbientTile(File* header, File* block, TerrainRefNames& names)
{
    const char* why = nullptr;
    AmbTileData* tile = AmbTileData::Create();
    const bool loaded = tile->Load(header, block, names, why);
    std::vector<u8> first[2];
    if (loaded)
    {
        std::unique_ptr<File, FuzzFileDeleter> h(MemFile::CreateGrowable("fuzz-h"));
        std::unique_ptr<File, FuzzFileDeleter> d(MemFile::CreateGrowable("fuzz-d"));
        if (!tile->Write(h.get(), d.get(), 0, names))
            __builtin_trap(); // a loaded grid always matches its cells
        first[0] = FuzzBytes(h.get());
        first[1] = FuzzBytes(d.get());
    }
    AmbTileData::Destroy(tile);
    if (!loaded)
        return;
    std::unique_ptr<File, FuzzFileDeleter> h(MemFile::CreateView(first[0].data(), u32(first[0].size()), "fuzz-h2"));
    std::unique_ptr<File, FuzzFileDeleter> d(MemFile::CreateView(first[1].data(), u32(first[1].size()), "fuzz-d2"));
    AmbTileData* again = AmbTileData::Create();
    if (!again->Load(h.get(), d.get(), names, why))
        __builtin_trap(); // what was written must read back
    std::unique_ptr<File, FuzzFileDeleter> h2(MemFile::CreateGrowable("fuzz-h3"));
    std::unique_ptr<File, FuzzFileDeleter> d2(MemFile::CreateGrowable("fuzz-d3"));
    (void)again->Write(h2.get(), d2.get(), 0, names);
    AmbTileData::Destroy(again);
    if (FuzzBytes(h2.get()) != first[0] || FuzzBytes(d2.get()) != first[1])
        __builtin_trap();
}
// The data block goes into pages of the fur manager's kind (the lists are placed at 128-byte
// addresses); a loaded instance owns them, a refused one leaves them to be freed here.
FurData* FuzzLoadFur(File* header, const u8* bytes, u32 size, TerrainRefNames& names)
{
    u32 rounded = 0;
    u8* block = FurData::AllocateBlock(size, rounded);
    if (size != 0)
        std::memcpy(block, bytes, size);
    std::unique_ptr<File, FuzzFileDeleter> data(MemFile::CreateView(block, rounded, "fuzz-fur"));
    const char* why = nullptr;
    FurData* fur = FurData::Create();
    if (fur->Load(header, data.get(), names, why))
        return fur;
    FurData::Destroy(fur);
    FurData::FreeBlock(block, rounded);
    return nullptr;
}

// What loads is written, read back and written again, and both writes must agree.
void FuzzFurData(File* header, const u8* bytes, u32 size, TerrainRefNames& names)
{
    FurData* fur = FuzzLoadFur(header, bytes, size, names);
    if (fur == nullptr)
        return;
    std::unique_ptr<File, FuzzFileDeleter> h(MemFile::CreateGrowable("fuzz-h"));
    std::unique_ptr<File, FuzzFileDeleter> d(MemFile::CreateGrowable("fuzz-d"));
    (void)fur->Write(h.get(), d.get(), 0, names);
    FurData::Destroy(fur);
    const std::vector<u8> first[2] = {FuzzBytes(h.get()), FuzzBytes(d.get())};
    std::unique_ptr<File, FuzzFileDeleter> h2(MemFile::CreateView(first[0].data(), u32(first[0].size()), "fuzz-h2"));
    FurData* again = FuzzLoadFur(h2.get(), first[1].data(), u32(first[1].size()), names);
    if (again == nullptr)
        __builtin_trap(); // what was written must read back
    std::unique_ptr<File, FuzzFileDeleter> h3(MemFile::CreateGrowable("fuzz-h3"));
    std::unique_ptr<File, FuzzFileDeleter> d3(MemFile::CreateGrowable("fuzz-d3"));
    (void)again->Write(h3.get(), d3.get(), 0, names);
    FurData::Destroy(again);
    if (FuzzBytes(h3.get()) != first[0] || FuzzBytes(d3.get()) != first[1])
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 22))
        return 0;
    FuzzNames names;
    const char* why = nullptr;
    const u8 selector = data[0] % 6;
    if (selector < 2)
    {
        if (selector == 0)
            FuzzRoundTrip(
                data + 1, size - 1, [&](File* f) { return RndTileData::Read(f, names, why); },
                [&](const RndTileData& d, File* f) { (void)d.Write(f, 0, names); });
        else
            FuzzRoundTrip(
                data + 1, size - 1, [&](File* f) { return WangTileset::Read(f, why); },
                [&](const WangTileset& s, File* f) { (void)s.Write(f, 0); });
        return 0;
    }

    // The two-stream forms: the header's length, the header, the data block.
    u32 headerSize = 0;
    if (size < 5)
        return 0;
    std::memcpy(&headerSize, data + 1, 4);
    if (headerSize > size - 5)
        return 0;
    std::unique_ptr<File, FuzzFileDeleter> header(MemFile::CreateView(data + 5, headerSize, "fuzz-header"));
    std::unique_ptr<File, FuzzFileDeleter> block(
        MemFile::CreateView(data + 5 + headerSize, u32(size - 5 - headerSize), "fuzz-data"));
    if (selector == 4)
    {
        FuzzFurData(header.get(), data + 5 + headerSize, u32(size - 5 - headerSize), names);
        return 0;
    }
    VertexFormats::Init();
    if (selector == 3)
    {
        FuzzAmbientTile(header.get(), block.get(), names);
        return 0;
    }
    if (selector == 5)
    {
        // Without a device the load ends at the vertex buffer; what comes before is checked.
        InstanceVertexData* loaded = InstanceVertexData::Create();
        if (loaded != nullptr)
            (void)loaded->Load(header.get(), block.get(), why);
        InstanceVertexData::Destroy(loaded);
        return 0;
    }
    QuadTileStored stored;
    if (stored.Read(header.get(), block.get(), names, why) && stored.bufferFlag == 0)
    {
        // What the device would copy lies inside the block.
        volatile u8 sink = 0;
        if (stored.vertexCount != 0)
            sink = stored.vertices[u64(stored.vertexCount) * stored.vertexStride - 1];
        if (stored.indexCount != 0)
            sink = stored.indices[u64(stored.indexCount) * (stored.indexIs32 ? 4 : 2) - 1];
        (void)sink;
    }
    return 0;
}
