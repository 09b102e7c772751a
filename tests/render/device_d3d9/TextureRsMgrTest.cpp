/*
 * Takes stored textures through TextureRsMgr on the device manager that ManagerTest sets up.
 * MakeStored builds a header of little-endian words and a body holding a length word and a DDS
 * image, Load feeds both to LoadInstance, and WriteInstance gives bytes back to compare. Other
 * tests spoil such a pair, or turn one record from placeholder to texture and back. Pointer
 * identity matters there: loading into an existing record must return that same record, and
 * PoolEntries tells whether the manager's pool lists it. Textures made here go back through
 * Destroy or ReleaseTexture before their test ends.
 */
#include "render/records/TextureRsMgr.h"

#include "core/Memory.h"

#include "render/records/GraphicsEnums.h"
#include "render/records/Texture.h"
#include "tests/render/device_d3d9/ManagerTest.h"
#include "tools/DdsWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace D3D9;

namespace
{
// Shifting puts the low byte first whatever the host's byte order, so 0x54787472 is appended as 72
// 74 78 54.
void PutWord(std::vector<u8>& out, u32 value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(u8(value >> (8 * i)));
}

// A stored texture: the header part (with environment data when `env` is given) and the body.
struct Stored
{
    std::vector<u8> header;
    std::vector<u8> body;
};

// The header is seven words and then the tag at byte 28, 32 bytes in all. With `env` the tag
// argument is ignored, the "EnvM" tag takes its place and 27 floats follow, giving 32 + 27 * 4 =
// 140 bytes; `env` must therefore point at 27 floats or more.
Stored MakeStored(const DdsWriter::Image& image, u32 format, const float* env = nullptr, u32 tag = 0x54787472)
{
    Stored stored;
    // Word n sits at byte 4 * n: geometry at 4, format at 8, flags at 12. The tests below patch
    // the header by these offsets, so a changed order here breaks them.
    const u32 words[] = {0, image.cube ? 1u : 0u, format, 0, image.width, image.height, image.mipCount};
    for (u32 word : words)
        PutWord(stored.header, word);
    PutWord(stored.header, env ? 0x456E764D : tag);
    for (u32 i = 0; env && i < 27; ++i)
    {
        // The float's bits are copied unchanged, which lets the tests compare headers byte for
        // byte without a tolerance.
        u32 bits;
        std::memcpy(&bits, &env[i], 4);
        PutWord(stored.header, bits);
    }
    std::vector<u8> dds;
    std::string error;
    // ASSERT_TRUE cannot be used here, since it returns without a value and this function returns
    // a Stored; a failed build is reported and the test goes on.
    EXPECT_TRUE(DdsWriter::Build(image, dds, error)) << error;
    // The length counts the DDS bytes alone, not its own four bytes, so the image starts at body
    // offset 4.
    PutWord(stored.body, u32(dds.size()));
    stored.body.insert(stored.body.end(), dds.begin(), dds.end());
    return stored;
}

class TextureRsMgrTest : public ManagerTest
{
protected:
    void SetUp() override { CreateManager(64, 64); }

    // With no `existing` record a load makes a new one. With one, the tests expect that same
    // pointer on success and null on refusal.
    Texture* Load(const Stored& stored, Texture* existing = nullptr)
    {
        return TextureRsMgr::LoadInstance(stored.header.data(), stored.header.size(), stored.body.data(),
                                          stored.body.size(), existing);
    }
    // Counts by pointer value, so 0 means unlisted, 1 is right for a loaded texture and 2 would
    // show a double registration.
    u32 PoolEntries(const Texture* texture)
    {
        const Array<Texture*>& list = m_manager->GetTexturePool().textures;
        return u32(std::count(list.begin(), list.end(), texture));
    }
};

TEST_F(TextureRsMgrTest, WrittenTexturesLoadBackToTheSameStoredForm)
{
    float env[27];
    for (u32 i = 0; i < 27; ++i)
        env[i] = 0.25f * float(i) - 1.0f;
    struct Case
    {
        // The mip count must fit the size: 16 with five levels is the full chain 16, 8, 4, 2, 1,
        // while 8 with two levels stops at 4.
        const char* name;
        u32 d3dFormat, format, size, mips;
        bool cube, withEnv;
    };
    const Case cases[] = {
        {"2D with mips", D3DFMT_A8R8G8B8, kTEXFMT_8888, 16, 5, false, false},
        {"cube", D3DFMT_A8R8G8B8, kTEXFMT_8888, 8, 2, true, false},
        {"DXT1", D3DFMT_DXT1, kTEXFMT_DXT1, 8, 2, false, false},
        {"environment cube", D3DFMT_A16B16G16R16F, kTEXFMT_A16B16G16R16F, 4, 1, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DdsWriter::Image image;
        image.format = c.d3dFormat;
        image.width = image.height = c.size;
        image.mipCount = c.mips;
        image.cube = c.cube;
        const Stored stored = MakeStored(image, c.format, c.withEnv ? env : nullptr);
        Texture* texture = Load(stored);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, c.format);
        EXPECT_EQ(texture->geometry, c.cube ? 1u : 0u);
        EXPECT_EQ(texture->mipCount, c.mips);
        EXPECT_EQ(texture->envData != nullptr, c.withEnv);
        Stored written;
        // Platform 0 uses the little-endian order MakeStored writes, so both vectors can be
        // compared directly with what was loaded.
        ASSERT_TRUE(TextureRsMgr::WriteInstance(*texture, 0, written.header, written.body));
        EXPECT_EQ(written.header, stored.header);
        EXPECT_EQ(written.body, stored.body); // the same pixels, saved through the device texture

        // Platforms 1-3 store every word of the header byte-swapped.
        Stored swapped;
        ASSERT_TRUE(TextureRsMgr::WriteInstance(*texture, 2, swapped.header, swapped.body));
        ASSERT_EQ(swapped.header.size(), written.header.size());
        // Each group of four bytes is compared in reverse: bytes 8 to 11 of one header must equal
        // bytes 11 down to 8 of the other. The environment floats are words too and are covered by
        // the same loop.
        for (std::size_t i = 0; i < written.header.size(); i += 4)
            for (std::size_t b = 0; b < 4; ++b)
                EXPECT_EQ(swapped.header[i + b], written.header[i + 3 - b]);
        TextureRsMgr::Destroy(texture);
    }
}

TEST_F(TextureRsMgrTest, APreparedImageIsWrittenInPlaceOfTheDeviceTextureAndDropped)
{
    struct Case
    {
        const char* name;
        u32 flags;
        // The value expected both in the header and in the out parameter. Without
        // kTEXFLAG_ExtraWord it is 0 even though the prepared image below carries 0xCAFE in both
        // cases.
        u32 storedExtra;
    };
    const Case cases[] = {
        {"with the extra word", kTEXFLAG_ExtraWord, 0xCAFE},
        {"without it", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture* texture = m_manager->CreateTexture(kTEXFMT_8888, 8, 8, 1, c.flags);
        ASSERT_NE(texture, nullptr);
        void* block = Memory::Alloc(sizeof(TexturePrepared), MemoryTag::Texture);
        // The texture owns the prepared image from here on: WriteInstance drops it and
        // ReleaseTexture frees one still held, so the test must not free it itself.
        texture->prepared = new (block) TexturePrepared();
        texture->prepared->format = kTEXFMT_DXT5;
        texture->prepared->extraWord = 0xCAFE;
        for (u8 b : {1, 2, 3, 4, 5})
            texture->prepared->bytes.Add(b);
        std::vector<u8> header, body;
        // Starts at 1, which neither case expects, so the check proves that the call stores a
        // value even when that value is 0.
        u32 extra = 1;
        ASSERT_TRUE(TextureRsMgr::WriteInstance(*texture, 2, header, body, &extra));
        EXPECT_EQ(extra, c.storedExtra);
        EXPECT_EQ(texture->prepared, nullptr);
        // Big-endian words: the prepared format in place of the texture's, then the extra word
        // after the "Txtr" tag; the body holds the prepared bytes.
        ASSERT_EQ(header.size(), 36u);
        // The format is the third word, bytes 8 to 11, and its low byte comes last in big-endian
        // order.
        EXPECT_EQ(header[11], u8(kTEXFMT_DXT5));
        EXPECT_EQ(std::vector<u8>(header.begin() + 32, header.end()),
                  (std::vector<u8>{0, 0, u8(c.storedExtra >> 8), u8(c.storedExtra)}));
        // The length word 5 is swapped like the header's words, but the five prepared bytes keep
        // their order.
        EXPECT_EQ(body, (std::vector<u8>{0, 0, 0, 5, 1, 2, 3, 4, 5}));

        // Without the prepared image the device texture is saved again.
        ASSERT_TRUE(TextureRsMgr::WriteInstance(*texture, 0, header, body, &extra));
        // The same vectors are passed in again. A header of 32 bytes, not 36 or 68, shows that the
        // call replaces their contents and no longer writes an extra word; the body must also
        // outgrow the 9 bytes of the prepared one.
        EXPECT_EQ(extra, 0u);
        EXPECT_EQ(header.size(), 32u);
        EXPECT_GT(body.size(), 128u);
        m_manager->ReleaseTexture(texture, true);
    }
    // A prepared image still held when the texture goes is freed with it.
    Texture* texture = m_manager->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
    texture->prepared = new (Memory::Alloc(sizeof(TexturePrepared), MemoryTag::Texture)) TexturePrepared();
    // The bytes give the image storage of its own, so the release has that array to free as well
    // as the record.
    texture->prepared->bytes.AddZeroed(64);
    m_manager->ReleaseTexture(texture, true);
}

TEST_F(TextureRsMgrTest, RefusedFormsKeepThePlaceholder)
{
    DdsWriter::Image image;
    const Stored good = MakeStored(image, kTEXFMT_8888);
    struct Case
    {
        const char* name;
        Stored stored;
    };
    std::vector<Case> cases;
    cases.push_back({"reserved word set", good});
    cases.back().stored.header[0] = 1;
    cases.push_back({"image length 0", good});
    // Zeroes the length word and leaves the image behind it whole, so the length alone is what
    // gets refused.
    std::fill(cases.back().stored.body.begin(), cases.back().stored.body.begin() + 4, u8(0));
    cases.push_back({"image length past the body", good});
    // The length word still counts the removed byte, so it reaches one byte past the end.
    cases.back().stored.body.pop_back();
    cases.push_back({"short header", good});
    // Keeps the seven words, 28 bytes, and cuts off the tag.
    cases.back().stored.header.resize(28);
    cases.push_back({"environment section missing", good});
    // These four bytes are the "EnvM" tag in little-endian order, with none of its 27 floats after
    // it.
    cases.back().stored.header[28] = 0x4D, cases.back().stored.header[29] = 0x76;
    cases.back().stored.header[30] = 0x6E, cases.back().stored.header[31] = 0x45;
    cases.push_back({"not a DDS image", good});
    cases.back().stored.body[4] = 'X';

    // A null first argument makes a new placeholder record. It is reused for each refused form, so
    // a load that left something behind would also disturb the cases after it.
    Texture* placeholder = TextureRsMgr::GetPlaceholder(nullptr, 0x51);
    ASSERT_NE(placeholder, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.stored, placeholder), nullptr);
        // An exact comparison: a refused load may neither clear the placeholder flag nor add flags
        // from the stored header.
        EXPECT_EQ(placeholder->flags, u32(kTEXFLAG_Placeholder));
        EXPECT_EQ(placeholder->DeviceObject(), nullptr);
    }
    // A tag that is neither "EnvM" nor "Txtr" means no environment data.
    const Stored otherTag = MakeStored(image, kTEXFMT_8888, nullptr, 0x12345678);
    EXPECT_EQ(Load(otherTag, placeholder), placeholder);
    EXPECT_EQ(placeholder->envData, nullptr);
    EXPECT_NE(placeholder->DeviceObject(), nullptr);
    TextureRsMgr::Destroy(placeholder);
}

// The stored flag word cannot make a loaded texture claim the record states of the pool: not a
// placeholder (a release would free it while the pool still lists it), nor a plain surface or an
// alias. Its other flags stay.
TEST_F(TextureRsMgrTest, StoredFlagsNeverClaimThePlaceholderSurfaceOrAliasState)
{
    DdsWriter::Image image;
    Stored stored = MakeStored(image, kTEXFMT_8888);
    const u32 claimed = kTEXFLAG_Placeholder | kTEXFLAG_Surface | kTEXFLAG_Alias | kTEXFLAG_sRGB;
    for (int i = 0; i < 4; ++i)
        stored.header[12 + i] = u8(claimed >> (8 * i));
    Texture* loaded = Load(stored);
    ASSERT_NE(loaded, nullptr);
    // Four flags go in at header bytes 12 to 15 and one comes out.
    EXPECT_EQ(loaded->flags, u32(kTEXFLAG_sRGB));
    EXPECT_EQ(PoolEntries(loaded), 1u);
    void* bits = nullptr;
    s32 pitch = 0;
    ASSERT_TRUE(loaded->Lock(0, bits, pitch)); // locked as the texture it is
    loaded->Unlock(0);
    m_manager->ReleaseTexture(loaded, true);
    // The release takes the pointer by reference and clears it.
    EXPECT_EQ(loaded, nullptr);
}

TEST_F(TextureRsMgrTest, HeldPointersSeeThePlaceholderAfterAnUnloadAndTheTextureAfterAReload)
{
    DdsWriter::Image image;
    image.width = 8;
    const Stored stored = MakeStored(image, kTEXFMT_8888);
    Texture* held = TextureRsMgr::GetPlaceholder(nullptr, 0x71); // what a material points at
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->handle, 0x71);
    // The render cache's holders counted on the placeholder stay counted on the loaded record
    // (a count left behind let the cache evict textures that drawn meshes use).
    held->usage[0] = Texture::UsageRecord{2u, 77u};
    ASSERT_EQ(Load(stored, held), held);
    EXPECT_EQ(held->usage[0].count, 2u);
    EXPECT_EQ(held->usage[0].stamp, 77u);
    EXPECT_EQ(held->width, 8u);
    EXPECT_NE(held->DeviceObject(), nullptr);
    EXPECT_EQ(held->handle, 0x71);
    EXPECT_EQ(PoolEntries(held), 1u);
    // 8 * 4 * 4 + 84 = 212 bytes.
    EXPECT_EQ(TextureRsMgr::GetInstanceSize(held), 8u * 4u * 4u + 84u);

    // Given an existing texture, GetPlaceholder turns it back into a placeholder in place: the
    // address stays valid for its holders while the device object and the pool entry go.
    EXPECT_EQ(TextureRsMgr::GetPlaceholder(held, 0x71), held); // unloaded
    EXPECT_TRUE(held->flags & kTEXFLAG_Placeholder);
    EXPECT_EQ(held->DeviceObject(), nullptr);
    EXPECT_EQ(PoolEntries(held), 0u);

    ASSERT_EQ(Load(stored, held), held); // reloaded into the same object
    EXPECT_NE(held->DeviceObject(), nullptr);
    EXPECT_FALSE(held->flags & kTEXFLAG_Placeholder);
    EXPECT_EQ(PoolEntries(held), 1u);
    TextureRsMgr::Destroy(held);
}
} // namespace
