/*
 * Builds small texture and mesh entries in memory, mounts them as a pack and requests them by
 * name, to pin down how a resource loads, is refused, unloads and is written back. Mount writes
 * the entries to a temporary folder and starts the resource system, Row turns a name into a row
 * number, and Request loads that row. Mount has to run before the other two, since both work on
 * the running system, and TearDown stops that system before the base fixture goes. A separate
 * table at the end checks the prefetch priorities, which need neither pack nor fixture.
 */
#include "platform/PlatformThread.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/Mesh.h"
#include "render/records/MeshFile.h"
#include "render/records/MeshRsMgr.h"
#include "render/records/Texture.h"
#include "render/records/TextureRsMgr.h"
#include "render/records/VertexBuffer.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "tests/render/device_d3d9/ManagerTest.h"
#include "tests/resources/PackFixture.h"
#include "tools/DdsWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
void AppendWordLE(std::vector<u8>& out, u32 value)
{
    // The lowest byte goes out first whatever the host's byte order: 0x01020304 is stored as 04 03
    // 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(u8(value >> (8 * i)));
}

// A stored 8x8 A8R8G8B8 texture: the header part goes in the entry's tail, the body in its data.
PackWriter::Entry TextureEntry(const std::string& name, u32 reserved)
{
    PackWriter::Entry entry = MakeEntry(name, "Texture", "");
    DdsWriter::Image image;
    image.width = 8;
    image.height = 8;
    // Eight words add 32 bytes to the tail. Only the first one varies between the entries of the
    // test below: 0 loads and 7 is refused.
    for (u32 word : {reserved, 0u, u32(kTEXFMT_8888), 0u, 8u, 8u, 1u, 0x54787472u})
        AppendWordLE(entry.tail, word);
    std::vector<u8> dds;
    std::string error;
    EXPECT_TRUE(DdsWriter::Build(image, dds, error)) << error;
    // The DDS bytes follow a four-byte count of themselves, so the count can be taken only after
    // Build has filled the vector.
    AppendWordLE(entry.data, u32(dds.size()));
    entry.data.insert(entry.data.end(), dds.begin(), dds.end());
    return entry;
}

// A mesh file of one Mesh_Compact quad, cut to `keep` bytes when given.
PackWriter::Entry MeshEntry(const std::string& name, size_t keep = 0)
{
    MeshFileData file;
    MeshFileSubset& subset = file.subsets[file.subsets.AddDefault()];
    MeshFileStream& stream = subset.streams[subset.streams.AddDefault()];
    stream.vertexType = kVERTTYPE_Mesh_Compact;
    stream.count = 4;
    // The data must hold count times the vertex size, so the size is read from the format table.
    // The values simply count up and wrap at 256.
    for (u32 i = 0; i < 4 * VertexFormats::Get(kVERTTYPE_Mesh_Compact)->Size(); ++i)
        stream.data.Add(u8(i));
    subset.indexCount = 6;
    // Two triangles that share the edge between vertices 1 and 2. Each index takes two bytes, low
    // byte first; all are below 256, so the high byte is 0.
    for (u16 index : {0, 1, 2, 2, 1, 3})
    {
        subset.indices.Add(u8(index));
        subset.indices.Add(0);
    }
    Array<u8> bytes(MemoryTag::Mesh);
    MeshFile::Write(file, false, bytes);
    // Zero means the whole file, so an empty entry cannot be asked for. A given length must not
    // exceed the written size, because the range below is copied without a check.
    const size_t size = keep != 0 ? keep : size_t(bytes.Count());
    return MakeEntry(name, "Mesh", std::string(bytes.begin(), bytes.begin() + size));
}

// Textures and meshes in a mounted pack, requested by name through the resource system on the
// thread that owns both types.
class ResourceTypesTest : public ManagerTest
{
protected:
    void SetUp() override { CreateManager(64, 64); }
    void Mount(const std::vector<PackWriter::Entry>& entries)
    {
        PackWriter writer;
        for (const PackWriter::Entry& entry : entries)
            writer.Add(entry);
        // The pack is written before the system starts on the same folder, so that it is there to
        // be found.
        PutPack(m_root, "Win/Packs/Base.~p", writer);
        StartResourceSystem(m_root.Path().c_str());
        // The tests make their requests on this thread, so it is registered as the owner of both
        // types before the first one.
        for (RsBuiltinType type : {RsBuiltinType::Texture, RsBuiltinType::Mesh})
            Rs_InstanceMgr::Get()->SetOwnerThread(&Rs_BuiltinType(type), s64(Platform::GetCurrentThreadId()), 0,
                                                  nullptr);
        // Set last, so that TearDown stops the system only if the start got this far.
        m_mounted = true;
    }
    void TearDown() override
    {
        if (m_mounted)
            StopResourceSystem();
        ManagerTest::TearDown();
    }

    static u32 Row(const char* name, RsBuiltinType type)
    {
        const u32 handle = RsHandleWord::FromName(name, &Rs_BuiltinType(type));
        // Bit 0 is expected to be set in a handle that holds a row, and the row number sits above
        // the low four bits: 0x51 gives row 5. A failed check does not stop the test, so a number
        // is returned either way.
        EXPECT_EQ(handle & 1u, 1u) << name;
        return handle >> 4;
    }
    static void* Request(u32 row, RsBuiltinType type)
    {
        return Rs_InstanceMgr::Get()->Request(row, &Rs_BuiltinType(type), 1000, false, true, false);
    }

    // Destroyed with the fixture, after TearDown, so the folder outlives the system that was
    // mounted on it.
    TempFolder m_root;
    bool m_mounted = false;
};

TEST_F(ResourceTypesTest, ATextureLoadsIntoItsPlaceholderAndARefusedOneLeavesThePlaceholderStanding)
{
    Mount({TextureEntry("Tex/good.Texture", 0), TextureEntry("Tex/bad.Texture", 7)});
    auto* instances = Rs_InstanceMgr::Get();
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::Texture);
    for (const char* name : {"Tex/good.Texture", "Tex/bad.Texture"})
    {
        SCOPED_TRACE(name);
        const u32 row = Row(name, RsBuiltinType::Texture);
        // What a material would hold, referenced, before the texture arrives.
        const u32 handle = RsHandleWord::FromRow(row);
        // Taken before the load and given back at the end of the loop, so the row counts as held
        // through the refused load as well as through the unload.
        instances->AddRefRows(&handle, 1, 1);
        // A row that has not loaded yet still gives an object, the placeholder. Holders keep this
        // address, which is why the later steps compare against it.
        auto* held = static_cast<Texture*>(instances->GetInstance(row, type, true));
        ASSERT_NE(held, nullptr);
        EXPECT_NE(held->flags & kTEXFLAG_Placeholder, 0u);
        const bool good = std::string(name) == "Tex/good.Texture";
        EXPECT_EQ(Request(row, RsBuiltinType::Texture) != nullptr, good);
        // The address stays the same even for the refused texture, where Request itself returned
        // null.
        EXPECT_EQ(instances->GetInstance(row, type, true), held);
        EXPECT_EQ((held->flags & kTEXFLAG_Placeholder) == 0, good);
        EXPECT_EQ(held->DeviceObject() != nullptr, good);
        if (good)
        {
            EXPECT_EQ(held->width, 8u);
            // Unloaded while held: the same object turns into the placeholder, and a reload fills it again.
            instances->UnloadRow(row, type, false, false, false);
            EXPECT_EQ(instances->GetInstance(row, type, true), held);
            EXPECT_NE(held->flags & kTEXFLAG_Placeholder, 0u);
            EXPECT_EQ(Request(row, RsBuiltinType::Texture), held);
            EXPECT_EQ(held->flags & kTEXFLAG_Placeholder, 0u);
        }
        instances->AddRefRows(&handle, 1, -1); // the holder goes
    }
}

TEST_F(ResourceTypesTest, AMeshLoadsByNameAndACutFileLeavesNoMesh)
{
    // The second entry keeps only the first 40 bytes. Its request further down has to give null,
    // not a partly read mesh.
    Mount({MeshEntry("Meshes/quad.Mesh"), MeshEntry("Meshes/cut.Mesh", 40)});
    const u32 row = Row("Meshes/quad.Mesh", RsBuiltinType::Mesh);
    const auto* mesh = static_cast<const Mesh*>(Request(row, RsBuiltinType::Mesh));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->handle, RsHandleWord::FromRow(row));
    ASSERT_EQ(mesh->Subsets().Count(), 1u);
    EXPECT_EQ(mesh->Subsets()[0]->vertexStreams[0]->count, 4u);
    EXPECT_EQ(Request(Row("Meshes/cut.Mesh", RsBuiltinType::Mesh), RsBuiltinType::Mesh), nullptr);

    // Written back through its type's manager, the mesh gives the stored bytes, and the manager
    // reports its memory size.
    RsManager* manager = Rs_BuiltinType(RsBuiltinType::Mesh).manager;
    MemFile* main = MemFile::CreateGrowable("quad.Mesh");
    // Zeroed first, so the memory size found in words[0] below must have come from Write.
    RsEntryHeader header{};
    manager->Write(nullptr, &Rs_BuiltinType(RsBuiltinType::Mesh), nullptr, mesh, header, nullptr, main);
    // Building the entry again gives the same bytes, since nothing in it depends on the name or on
    // earlier calls. Comparing vectors checks length and content together.
    const std::vector<u8> stored = MeshEntry("Meshes/quad.Mesh").data;
    EXPECT_EQ(std::vector<u8>(main->GetData(), main->GetData() + main->GetSize()), stored);
    EXPECT_EQ(header.words[0], mesh->GetMemorySize());
    EXPECT_EQ(manager->GetInstanceSize(&Rs_BuiltinType(RsBuiltinType::Mesh), mesh), mesh->GetMemorySize());
    delete main;

    // The tools' munge-time type makes a single zero byte.
    RsTypeDescriptor& munger = Rs_BuiltinType(RsBuiltinType::MeshMunger);
    ASSERT_NE(munger.manager, nullptr);
    void* byte = munger.manager->Create(&munger);
    ASSERT_NE(byte, nullptr);
    EXPECT_EQ(*static_cast<u8*>(byte), 0);
    // The byte goes back through the manager that made it, so the test does not need to know how
    // it was allocated.
    munger.manager->Destroy(&munger, byte);
}
} // namespace

namespace
{
struct PrefetchCase
{
    const char* name;
    u32 rowInfo;
    u32 level;
    // The expected result; 0 means that the row is not asked for again.
    u32 priority;
};

// Levels 0 to 3 ask for 10, 100, 500 and 1000, a higher level for 1000; a row already requested
// is asked again only above level 1, or above level 0 while it loads in the background.
const PrefetchCase kPrefetchCases[] = {
    {"level 0", 0, 0, 10},
    {"level 1", 0, 1, 100},
    {"level 2", 0, 2, 500},
    {"level 3", 0, 3, 1000},
    {"level 7 counts as 3", 0, 7, 1000},
    {"requested, level 1", Rs_Row::kInUse, 1, 0},
    {"requested, level 2", Rs_Row::kInUse, 2, 500},
    {"requested in the background, level 0", Rs_Row::kInUse | Rs_Row::kBackground, 0, 0},
    {"requested in the background, level 1", Rs_Row::kInUse | Rs_Row::kBackground, 1, 100},
    {"in the background, not requested", Rs_Row::kBackground, 0, 10},
};

TEST(PrefetchTest, PriorityByLevelAndWhatTheRowAlreadyAskedFor)
{
    for (const PrefetchCase& c : kPrefetchCases)
    {
        // Names the table row in a failure message. The last row shows that the background bit
        // counts only together with the in-use bit: alone it leaves level 0 at 10.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RenderResource::PrefetchPriority(c.rowInfo, c.level), c.priority);
    }
}
} // namespace
