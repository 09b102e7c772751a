/*
 * Exercises instance vertex data: loading it from a header and a data block, writing it back in
 * either byte order, refusing damaged input, and its resource manager. IvdSource builds a source
 * in memory, the terrain writer turns it into bytes, and the fixture's Load makes an instance that
 * the test must destroy itself. The fixture creates the graphics manager first, because a loaded
 * instance holds a vertex buffer that counts among that manager's live ones. Leak checks compare
 * this count, and in one test the bytes under the Graphics memory tag. The last test needs no
 * device and reads munge parameters only.
 */
#include "terrain/InstanceVertexData.h"

#include "reflection/Attribute.h"
#include "reflection/TextInputDataStream.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexFormats.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "terrain/TerrainRsManagers.h"
#include "tests/render/device_d3d9/ManagerTest.h"
#include "tools/TerrainDataWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct IvdFileDeleter
{
    void operator()(File* f) const { delete f; }
};
using IvdFile = std::unique_ptr<File, IvdFileDeleter>;

// The cast is unchecked, so file must really be a MemFile. The bytes are copied, which lets the
// result outlive the file.
std::vector<u8> IvdBytes(File* file)
{
    MemFile* memory = static_cast<MemFile*>(file);
    return std::vector<u8>(memory->GetData(), memory->GetData() + memory->GetSize());
}

// Builds the word from single bytes, so the result is the same on any host: 12 34 56 78 in hex
// gives 0x12345678. The index at + 3 must lie inside the vector.
u32 BigEndianWord(const std::vector<u8>& bytes, size_t at)
{
    return u32(bytes[at]) << 24 | u32(bytes[at + 1]) << 16 | u32(bytes[at + 2]) << 8 | u32(bytes[at + 3]);
}

// Up to six keys take distinct home slots of the table of eight slots they need, so that the
// table's order does not hang on the order of insertion.
TerrainDataWriter::InstanceVertexFile IvdSource(u32 entries, u32 vertices)
{
    TerrainDataWriter::InstanceVertexFile file;
    u32 usedSlots = 0;
    // The loop counts accepted entries, not values of k, so a skipped key is made up for by a
    // later one. Each value is 100 + k: key (0, -1) holds 100.
    for (s32 k = 0; file.entries.size() < entries; ++k)
    {
        // The low three bits of the hash pick one of the eight home slots, and usedSlots keeps one
        // bit for each slot taken.
        const u32 slot = Hash<Pair<s32>>()(Pair<s32>{k, -k - 1}) & 7u;
        // Above six entries shared slots are allowed. With the test still on, a request for more
        // than eight keys would find no free slot and never finish.
        if (entries <= 6 && (usedSlots & (1u << slot)))
            continue;
        usedSlots |= 1u << slot;
        file.entries.push_back({{k, -k - 1}, 100 + u32(k)});
    }
    file.vertexType = kVERTTYPE_Lighting;
    file.vertexCount = vertices;
    // The block is sized from the layout's stride, so it agrees with vertexCount until a test
    // damages one of them.
    file.vertices.resize(vertices * VertexFormats::Get(kVERTTYPE_Lighting)->Size());
    // The bytes run 3, 10, 17 and so on modulo 256 and repeat only after 256 steps, so a shifted
    // or swapped copy shows up in a comparison.
    for (size_t b = 0; b < file.vertices.size(); ++b)
        file.vertices[b] = u8(b * 7 + 3);
    return file;
}

class InstanceVertexDataTest : public ManagerTest
{
protected:
    void SetUp() override { CreateManager(64, 64); }

    InstanceVertexData* Load(const TerrainDataWriter::InstanceVertexFile& file, const char** why = nullptr)
    {
        std::vector<u8> header, data;
        TerrainDataWriter::Write(file, false, header, data);
        return Load(header, data, why);
    }
    // Null comes back both when no instance could be created and when loading failed; in the
    // second case the instance is destroyed here, so the caller has nothing to release. Both files
    // are gone on return, so a loaded instance must not depend on them.
    InstanceVertexData* Load(const std::vector<u8>& header, const std::vector<u8>& data, const char** why = nullptr)
    {
        IvdFile h(MemFile::CreateView(header.data(), u32(header.size()), "h"));
        IvdFile d(MemFile::CreateView(data.data(), u32(data.size()), "d"));
        const char* reason = nullptr;
        InstanceVertexData* loaded = InstanceVertexData::Create();
        if (loaded && !loaded->Load(h.get(), d.get(), reason))
        {
            InstanceVertexData::Destroy(loaded);
            loaded = nullptr;
        }
        if (why)
            *why = reason;
        return loaded;
    }
    // Platform 0 keeps this platform's byte order and 2 gives the big-endian one. The previous
    // contents of header and data are replaced, so callers can reuse their vectors.
    void Save(const InstanceVertexData& loaded, u32 platform, std::vector<u8>& header, std::vector<u8>& data)
    {
        IvdFile h(MemFile::CreateGrowable("h"));
        IvdFile d(MemFile::CreateGrowable("d"));
        EXPECT_TRUE(loaded.Write(h.get(), d.get(), platform));
        header = IvdBytes(h.get());
        data = IvdBytes(d.get());
    }
};

// Written back for this platform a file is byte for byte the same; for a big-endian target
// every word is swapped, as a big-endian reader finds it. The footprint counts the buffer and
// its declaration.
TEST_F(InstanceVertexDataTest, RoundTripsInBothByteOrdersAndCountsItsFootprint)
{
    const struct
    {
        u32 entries, vertices;
    } cases[] = {{3, 5}, {0, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entries);
        // The writer emits the table in its own order: a file it wrote comes back the same.
        std::vector<u8> header, data;
        {
            InstanceVertexData* first = Load(IvdSource(c.entries, c.vertices));
            ASSERT_NE(first, nullptr);
            Save(*first, 0, header, data);
            // Destroyed before the live buffers are counted below, so that the count does not
            // include this instance's buffer.
            InstanceVertexData::Destroy(first);
        }
        // Start tag and count take 8 bytes, an entry takes 12 (two key words and a value), then
        // come 10 more bytes and the end tag's 4. Three entries give 58 bytes, none gives 22.
        ASSERT_EQ(header.size(), 8 + 12 * c.entries + 10 + 4);
        const u32 buffers = m_manager->LiveVertexBuffers().Count();
        InstanceVertexData* loaded = Load(header, data);
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(loaded->VertexBuffer, nullptr); // no entries still carries its buffer
        EXPECT_EQ(m_manager->LiveVertexBuffers().Count(), buffers + 1);
        EXPECT_EQ(loaded->Entries.Count(), c.entries);
        const VertexLayout* layout = VertexFormats::Get(kVERTTYPE_Lighting);
        // The declaration counts 16 bytes for each layout element and 16 more; a layout of three
        // elements would add 64 to the vertex bytes.
        EXPECT_EQ(loaded->GetMemorySize(), c.vertices * layout->Size() + 16 * (layout->Elements().Count() + 1));

        std::vector<u8> writtenHeader, writtenData;
        Save(*loaded, 0, writtenHeader, writtenData);
        EXPECT_EQ(writtenHeader, header);
        EXPECT_EQ(writtenData, data);

        Save(*loaded, 2, writtenHeader, writtenData);
        ASSERT_EQ(writtenHeader.size(), header.size());
        EXPECT_EQ(BigEndianWord(writtenHeader, 0), InstanceVertexData::kTagStart);
        EXPECT_EQ(BigEndianWord(writtenHeader, 4), c.entries);
        for (u32 i = 0; i < c.entries; ++i)
        {
            // The first entry has its key at bytes 8 and 12 and its value at 16, and the next
            // begins at 20. Looking the key up in the loaded table, instead of comparing by
            // position, makes the check independent of the table's order.
            const s32 key[2] = {s32(BigEndianWord(writtenHeader, 8 + 12 * i)),
                                s32(BigEndianWord(writtenHeader, 12 + 12 * i))};
            const u32* value = loaded->Entries.Find(Pair<s32>{key[0], key[1]});
            ASSERT_NE(value, nullptr) << i;
            EXPECT_EQ(BigEndianWord(writtenHeader, 16 + 12 * i), *value);
        }
        EXPECT_EQ(BigEndianWord(writtenHeader, writtenHeader.size() - 4), InstanceVertexData::kTagEnd);
        InstanceVertexData::Destroy(loaded);
        // The buffer leaves the live list as soon as its instance is destroyed, without a purge.
        EXPECT_EQ(m_manager->LiveVertexBuffers().Count(), buffers);
    }
    EXPECT_EQ(InstanceVertexData().GetMemorySize(), 0u);
}

TEST_F(InstanceVertexDataTest, ALaterEntryOfAKeyReplacesTheEarlierOne)
{
    TerrainDataWriter::InstanceVertexFile file = IvdSource(2, 1);
    // The third entry repeats the first key with the value 7. Source values start at 100, so the
    // value found tells which entry won, and the count must stay at two.
    file.entries.push_back({{file.entries[0].key[0], file.entries[0].key[1]}, 7});
    InstanceVertexData* loaded = Load(file);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Entries.Count(), 2u);
    const u32* value = loaded->Entries.Find(Pair<s32>{file.entries[0].key[0], file.entries[0].key[1]});
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, 7u);
    InstanceVertexData::Destroy(loaded);
}

// Damaged files fail with their reason, a count past the data among them, and leave no buffer or
// memory behind.
TEST_F(InstanceVertexDataTest, DamagedFilesAndFailedAllocationsFailWithoutLeaks)
{
    // Each damage is applied to the source before it is written. The count 0x40000000 times 12
    // bytes is three times 2 to the power 32, which wraps to 0 in 32 bits, so that case also
    // catches a bounds check whose product overflows.
    const struct
    {
        const char* what;
        void (*apply)(TerrainDataWriter::InstanceVertexFile& file);
        const char* why;
    } damages[] = {
        {"start tag", [](TerrainDataWriter::InstanceVertexFile& f) { f.startTag = 0x5F697664; }, "missing start tag"},
        {"end tag", [](TerrainDataWriter::InstanceVertexFile& f) { f.endTag = 0x6976645F; }, "missing end tag"},
        {"count past the data", [](TerrainDataWriter::InstanceVertexFile& f) { f.entryCount = 0x40000000; },
         "entries past the end"},
        {"vertices past the block", [](TerrainDataWriter::InstanceVertexFile& f) { f.vertices.pop_back(); },
         "vertices past the data block"},
    };
    // Every cut of the header fails.
    std::vector<u8> header, data;
    // Forty entries make a header of 8 + 480 + 14 = 502 bytes, so the cuts run from an empty
    // header to one that lacks its last byte. The data block stays whole, which leaves the header
    // as the cause of each failure.
    TerrainDataWriter::Write(IvdSource(40, 2), false, header, data);
    for (size_t cut = 0; cut < header.size(); ++cut)
        ASSERT_EQ(Load(std::vector<u8>(header.begin(), header.begin() + std::ptrdiff_t(cut)), data), nullptr) << cut;
    // The damages run twice: the first time the device's lists grow to what they keep.
    u32 buffers = 0;
    u64 bytes = 0;
    for (u32 pass = 0; pass < 2; ++pass)
        for (const auto& damage : damages)
        {
            // The baseline is taken once, as the second pass begins. The purge comes first because
            // memory of buffers released in the first pass would otherwise still be counted and
            // hide a leak.
            if (pass == 1 && &damage == &damages[0])
            {
                m_manager->PurgeUnusedTextures();
                buffers = m_manager->LiveVertexBuffers().Count();
                bytes = Memory::GetTagStats(MemoryTag::Graphics).bytes;
            }
            SCOPED_TRACE(damage.what);
            // A fresh source for each damage keeps the damages from adding up, so the reason
            // reported belongs to this one alone.
            TerrainDataWriter::InstanceVertexFile file = IvdSource(3, 2);
            damage.apply(file);
            const char* why = nullptr;
            EXPECT_EQ(Load(file, &why), nullptr);
            EXPECT_STREQ(why, damage.why);
        }

    // The instance the heap refuses is none.
    Memory::SetFailHook([](size_t size, MemoryTag tag)
                        { return tag == MemoryTag::Graphics && size == sizeof(InstanceVertexData); });
    EXPECT_EQ(InstanceVertexData::Create(), nullptr);
    // The hook stays in force until it is cleared, and would refuse instances in later tests too.
    Memory::SetFailHook(nullptr);
    m_manager->PurgeUnusedTextures(); // released buffers are freed a frame later
    EXPECT_EQ(m_manager->LiveVertexBuffers().Count(), buffers);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Graphics).bytes, bytes);
}

// The manager loads only while a graphics manager exists, makes nothing of its own, and writes the
// footprint, the header's length twice and its tag into the entry's words.
TEST_F(InstanceVertexDataTest, TheManagerWritesItsEntryWordsAndWaitsForTheGraphicsManager)
{
    InstanceVertexDataRsMgr& manager = InstanceVertexDataRsMgr::Get();
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::InstanceVertexData);
    EXPECT_TRUE(manager.IsReady());
    EXPECT_EQ(manager.Create(type), nullptr);
    InstanceVertexData* loaded = Load(IvdSource(2, 3));
    ASSERT_NE(loaded, nullptr);
    IvdFile tail(MemFile::CreateGrowable("tail"));
    IvdFile main(MemFile::CreateGrowable("main"));
    RsEntryHeader entry{};
    manager.Write(nullptr, type, nullptr, loaded, entry, tail.get(), main.get());
    // The header goes to the tail file, so its size is the length expected in words 1 and 2.
    const u32 length = u32(tail->GetSize());
    EXPECT_EQ(entry.words[0], loaded->GetMemorySize());
    EXPECT_EQ(entry.words[1], length);
    EXPECT_EQ(entry.words[2], length);
    EXPECT_EQ(entry.words[3], InstanceVertexData::kInfoTag);
    manager.Destroy(type, loaded);
    // Destroying null must be accepted and do nothing.
    manager.Destroy(type, nullptr);
    // The order matters: the instance is destroyed and its released buffer purged while the
    // graphics manager still exists. The pointer is then cleared so that nothing uses the
    // destroyed manager through it.
    m_manager->PurgeUnusedTextures();
    GraphicsManager::Destroy(m_manager);
    m_manager = nullptr;
    EXPECT_FALSE(manager.IsReady());
}

// "SampleTolerances" keeps its five elements: a longer list ends in the fifth, a shorter one
// leaves the rest as they were.
TEST(InstanceVertexDataParams, SampleTolerancesReadIntoTheirFiveSlots)
{
    // Of seven pairs the first four fill slots 0 to 3, so slot 3 begins with 7; the other three
    // each land in slot 4, where <13,14> stays. Three pairs leave slots 3 and 4 at their default
    // of 0.00055.
    const struct
    {
        const char* text;
        float fifthFirst, fourthFirst;
    } cases[] = {
        {"[<1,2> <3,4> <5,6> <7,8> <9,10> <11,12> <13,14>]", 13.0f, 7.0f},
        {"[<1,2> <3,4> <5,6>]", 0.00055f, 0.00055f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Made anew for each case, so slots the text does not reach show the defaults and not
        // values from the case before.
        InstanceVertexDataRsMgr::MungeParams params;
        const Attribute* attribute =
            Attribute::FindInList(Name::Intern("SampleTolerances"),
                                  InstanceVertexDataRsMgr::MungeParams::GetAttributes());
        ASSERT_NE(attribute, nullptr);
        TextInputDataStream in(c.text, int(std::strlen(c.text)));
        attribute->ReadValue(&params, in);
        EXPECT_FLOAT_EQ(params.SampleTolerances[0].first, 1.0f);
        EXPECT_FLOAT_EQ(params.SampleTolerances[3].first, c.fourthFirst);
        EXPECT_FLOAT_EQ(params.SampleTolerances[4].first, c.fifthFirst);
    }
    InstanceVertexDataRsMgr::MungeParams defaults;
    EXPECT_TRUE(defaults.Compression);
    EXPECT_FLOAT_EQ(defaults.SampleTolerances[3].second, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(defaults.SampleTolerances[1].second, 1.0f / 35.0f);
}
} // namespace
