// Loading meshes and textures as the resource managers do (a mesh file read and built into device
// buffers, a stored texture built into a device texture) on the Null device, in megabytes of
// resource bytes a second: beside Assimp importing the same geometry from a binary glTF file, and
// beside a memcpy of the same bytes as the floor.

#include "app/LWApp.h"
#include "bench/PairedRun.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D9Device.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Mesh.h"
#include "render/records/MeshFile.h"
#include "render/records/Texture.h"
#include "render/records/TextureRsMgr.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexFormats.h"
#include "tools/StoredTextureWriter.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include "bench/render/device_d3d9/NullDeviceWindow.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Keep this at 65536 or below: both builders cut the index to a u16, and a larger count would wrap
// it.
constexpr u32 kVertices = 16384;
// 48000 indices make 16000 triangles. Taken as i % kVertices they walk the vertices nearly three
// times: two full rounds use 32768, and the last round stops after 15232.
constexpr u32 kIndices = 3 * 16000;

// Writes the low byte first whatever the host's byte order, as a binary glTF file needs:
// 0x46546C67 goes out as 67 6C 54 46, which reads "glTF".
void PutLoadWord(std::vector<u8>& out, u32 value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(u8(value >> (8 * i)));
}

// A binary glTF file of one primitive: positions, normals and texture coordinates as floats and
// 16-bit indices, the geometry the mesh file holds.
std::vector<u8> BuildGlb()
{
    std::vector<float> positions, normals, uvs;
    for (u32 v = 0; v < kVertices; ++v)
    {
        // Taking x and y from a cosine and a sine keeps them within -1 to 1 and gives normals of
        // unit length. With z from 0 to 63/64, the positions stay inside the min and max that the
        // JSON below states for them.
        const float a = float(v) * 0.01f;
        positions.insert(positions.end(), {std::cos(a), std::sin(a), float(v % 64) / 64.0f});
        normals.insert(normals.end(), {std::cos(a), std::sin(a), 0.0f});
        // 16384 vertices are 128 rows of 128, so both coordinates run from 0 to 127/128.
        uvs.insert(uvs.end(), {float(v % 128) / 128.0f, float(v / 128) / 128.0f});
    }
    std::vector<u8> bin;
    auto append = [&bin](const void* p, size_t n) {
        bin.insert(bin.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n);
    };
    // The order of these appends is the layout that the buffer views describe: positions, normals,
    // texture coordinates, indices. Change one and the offsets in the JSON must follow.
    append(positions.data(), positions.size() * 4);
    append(normals.data(), normals.size() * 4);
    append(uvs.data(), uvs.size() * 4);
    for (u32 i = 0; i < kIndices; ++i)
    {
        const u16 index = u16(i % kVertices);
        append(&index, 2);
    }
    // A chunk's length must be a multiple of four. The padding is added before the JSON is built,
    // because the JSON states the buffer's length.
    while (bin.size() % 4)
        bin.push_back(0);
    // Byte lengths of the blocks: p is 196608 for the positions and again for the normals, t is
    // 131072, ix is 96000. The views therefore start at 0, 196608, 393216 and 524288.
    const u32 p = kVertices * 12, t = kVertices * 8, ix = kIndices * 2;
    std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
                       "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":"
                       "{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2},\"indices\":3}]}],"
                       "\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}],\"bufferViews\":["
                       "{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" + std::to_string(p) + "},"
                       "{\"buffer\":0,\"byteOffset\":" + std::to_string(p) + ",\"byteLength\":" + std::to_string(p) + "},"
                       "{\"buffer\":0,\"byteOffset\":" + std::to_string(2 * p) + ",\"byteLength\":" + std::to_string(t) + "},"
                       "{\"buffer\":0,\"byteOffset\":" + std::to_string(2 * p + t) + ",\"byteLength\":" + std::to_string(ix) + "}],"
                       "\"accessors\":["
                       "{\"bufferView\":0,\"componentType\":5126,\"count\":" + std::to_string(kVertices) +
                       ",\"type\":\"VEC3\",\"min\":[-1,-1,0],\"max\":[1,1,1]},"
                       "{\"bufferView\":1,\"componentType\":5126,\"count\":" + std::to_string(kVertices) + ",\"type\":\"VEC3\"},"
                       "{\"bufferView\":2,\"componentType\":5126,\"count\":" + std::to_string(kVertices) + ",\"type\":\"VEC2\"},"
                       "{\"bufferView\":3,\"componentType\":5123,\"count\":" + std::to_string(kIndices) + ",\"type\":\"SCALAR\"}]}";
    // The JSON chunk is padded with spaces, which a parser skips; zero bytes would not be valid
    // JSON. This must come before the lengths are written below.
    while (json.size() % 4)
        json.push_back(' ');
    std::vector<u8> glb;
    PutLoadWord(glb, 0x46546C67u); // "glTF"
    PutLoadWord(glb, 2);
    // The total covers the 12-byte file header, an 8-byte header for each of the two chunks, and
    // both padded bodies.
    PutLoadWord(glb, u32(12 + 8 + json.size() + 8 + bin.size()));
    PutLoadWord(glb, u32(json.size()));
    PutLoadWord(glb, 0x4E4F534Au); // "JSON"
    glb.insert(glb.end(), json.begin(), json.end());
    PutLoadWord(glb, u32(bin.size()));
    PutLoadWord(glb, 0x004E4942u); // "BIN"
    glb.insert(glb.end(), bin.begin(), bin.end());
    return glb;
}

// The mesh file of the same geometry: one Mesh_Compact stream of the vertices and the indices.
std::vector<u8> BuildMeshFile()
{
    MeshFileData file;
    MeshFileSubset& subset = file.subsets[file.subsets.AddDefault()];
    MeshFileStream& stream = subset.streams[subset.streams.AddDefault()];
    stream.vertexType = kVERTTYPE_Mesh_Compact;
    stream.count = kVertices;
    // The vertex size comes from the format table, so VertexFormats::Init must have run;
    // LoadFixture calls it before it builds the file.
    const u32 bytes = kVertices * VertexFormats::Get(kVERTTYPE_Mesh_Compact)->Size();
    // Filler bytes that repeat after 256. The two files share the vertex count and the indices,
    // not the vertex values.
    for (u32 i = 0; i < bytes; ++i)
        stream.data.Add(u8(i * 7));
    subset.indexCount = kIndices;
    for (u32 i = 0; i < kIndices; ++i)
    {
        // Indices are stored as bytes, low byte first: 0x1234 becomes 34 12.
        const u16 index = u16(i % kVertices);
        subset.indices.Add(u8(index));
        subset.indices.Add(u8(index >> 8));
    }
    Array<u8> out(MemoryTag::Mesh);
    MeshFile::Write(file, false, out);
    return std::vector<u8>(out.begin(), out.end());
}

// Holds the device and the input bytes for both benchmarks, so building them is never timed. It
// can't be copied, since its destructor destroys the manager and shuts the platform down.
struct LoadFixture
{
    WindowRecord record;
    GraphicsManager* manager = nullptr;
    std::vector<u8> meshFile;
    std::vector<u8> glb;
    std::vector<u8> textureHeader;
    std::vector<u8> textureBody;

    LoadFixture()
    {
        // The window has to be in the record before the manager is created from it.
        record.window = OpenNullDeviceWindow("LoadBench");
        VertexFormats::Init();
        s32 width = 64, height = 64;
        manager = GraphicsManager::Create(width, height, GraphicsManager::kFlagDepthTarget, &record);
        meshFile = BuildMeshFile();
        glb = BuildGlb();
        DdsWriter::Image image;
        image.format = 0x31545844; // DXT1
        image.width = image.height = 256;
        // Nine levels are the full chain for 256 by 256: 256, 128, 64, 32, 16, 8, 4, 2, 1.
        image.mipCount = 9;
        std::string error;
        (void)StoredTextureWriter::Build(image, textureHeader, textureBody, error);
    }
    ~LoadFixture()
    {
        // The manager goes first, while the platform and the window it was created with are still
        // up.
        GraphicsManager::Destroy(manager);
        Platform::ShutdownSdl();
    }
    LoadFixture(const LoadFixture&) = delete;
    LoadFixture& operator=(const LoadFixture&) = delete;

    // One whole load: parse the stored bytes, create a mesh, build its device buffers. The result
    // is null if the bytes can't be read. The caller gives the mesh back through DestroyMesh,
    // outside the timed step.
    Mesh* LoadMesh()
    {
        MeshFileData stored;
        if (!MeshFile::Read(meshFile.data(), meshFile.size(), stored, MeshBytes::Borrow))
            return nullptr;
        Mesh* mesh = manager->CreateMesh();
        if (mesh && !mesh->Build(stored))
            manager->DestroyMesh(mesh);
        return mesh;
    }
};

// Built on the first call, so both benchmarks use one device, and destroyed at program exit.
LoadFixture& SharedLoad()
{
    static LoadFixture s_fixture;
    return s_fixture;
}

// A load that failed would be timed as a fast one.
bool LoadsWhole(LoadFixture& f, benchmark::State& state)
{
    Mesh* mesh = f.LoadMesh();
    const MeshSubset* subset = mesh && mesh->Subsets().Count() == 1 ? mesh->Subsets()[0] : nullptr;
    // Looks for the device buffer objects as well as the counts, so a mesh that was parsed but got
    // no buffers does not pass.
    const bool whole = subset && subset->vertexStreams.Count() == 1 && subset->vertexStreams[0]->count == kVertices &&
                       subset->vertexStreams[0]->bufferObject && subset->indexBuffer &&
                       subset->indexBuffer->count == kIndices;
    // The subset belongs to the mesh, so the result is worked out before the mesh is destroyed.
    if (mesh)
        f.manager->DestroyMesh(mesh);
    // SkipWithError does not leave the calling function, so the benchmarks return by themselves
    // when this gives false.
    if (!whole)
        state.SkipWithError("the mesh did not load whole");
    return whole;
}

void BM_MeshLoadBesideAssimp(benchmark::State& state)
{
    LoadFixture& f = SharedLoad();
    if (!LoadsWhole(f, state))
        return;
    Mesh* mesh = nullptr;
    // One importer serves all passes, so its construction is not timed. It owns the scene it
    // reads, which is why the peer's cleanup step calls FreeScene.
    Assimp::Importer importer;
    PairedSide ours([&] { mesh = f.LoadMesh(); }, [] {}, [&] { f.manager->DestroyMesh(mesh); });
    // The flags are 0, so Assimp does no post-processing. The "glb" hint names the format, as
    // bytes in memory have no file extension.
    PairedSide peer([&] { benchmark::DoNotOptimize(importer.ReadFileFromMemory(f.glb.data(), f.glb.size(), 0, "glb")); },
                    [] {}, [&] { importer.FreeScene(); });
    RunPaired(state, ours, peer);
    state.SetBytesProcessed(s64(state.iterations()) * s64(f.meshFile.size()));
    // RunPaired has to come first, since it supplies the nanosecond counters. Each rate uses its
    // own file's size because the two files differ in length: 500000 bytes in 1000000 ns are 500
    // MB/s.
    state.counters["ours_MBps"] = double(f.meshFile.size()) / (state.counters["ours_ns"] * 1e-9) / 1e6;
    state.counters["assimp_MBps"] = double(f.glb.size()) / (state.counters["peer_ns"] * 1e-9) / 1e6;
}

void BM_ResourceLoadBesideMemcpy(benchmark::State& state)
{
    LoadFixture& f = SharedLoad();
    if (!LoadsWhole(f, state))
        return;
    Mesh* mesh = nullptr;
    Texture* texture = nullptr;
    const size_t total = f.meshFile.size() + f.textureHeader.size() + f.textureBody.size();
    // Allocated once ahead of the timing, so the floor is the cost of copying alone.
    std::vector<u8> copy(total);
    PairedSide ours(
        [&] {
            mesh = f.LoadMesh();
            texture = TextureRsMgr::LoadInstance(f.textureHeader.data(), f.textureHeader.size(), f.textureBody.data(),
                                                 f.textureBody.size(), nullptr);
        },
        [] {},
        [&] {
            // Cleanup has its own step, so destroying the mesh and releasing the texture don't
            // count as loading.
            f.manager->DestroyMesh(mesh);
            f.manager->ReleaseTexture(texture, true);
            f.manager->PurgeUnusedTextures();
        });
    PairedSide peer([&] {
        // The three blocks land end to end and fill the buffer exactly: total is the sum of the
        // same three sizes.
        std::memcpy(copy.data(), f.meshFile.data(), f.meshFile.size());
        std::memcpy(copy.data() + f.meshFile.size(), f.textureHeader.data(), f.textureHeader.size());
        std::memcpy(copy.data() + f.meshFile.size() + f.textureHeader.size(), f.textureBody.data(),
                    f.textureBody.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as read, so it can't drop the copies.
        benchmark::ClobberMemory();
    });
    RunPaired(state, ours, peer);
    state.SetBytesProcessed(s64(state.iterations()) * s64(total));
    state.counters["ours_MBps"] = double(total) / (state.counters["ours_ns"] * 1e-9) / 1e6;
}
} // namespace

BENCHMARK(BM_MeshLoadBesideAssimp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResourceLoadBesideMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
