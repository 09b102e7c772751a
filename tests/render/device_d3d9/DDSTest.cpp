/*
 * Tests the path from DDS bytes to a device texture: which headers the parser takes and what it
 * reads from them, whether the D3DX calls load and save without changing a byte, and how a texture
 * record is filled or left empty. Input files are built in memory by DdsWriter, and single header
 * words are then patched to reach the odd cases. Parser and size tests need no device; the others
 * run on a fixture that creates a small manager. The last tests cover surface conversion, level
 * sizes and the whole-block rule for compressed formats.
 */
#include "render/records/DDS.h"

#include "platform/gfx/D3D9Device.h"
#include "platform/gfx/D3DX.h"
#include "render/records/GraphicsEnums.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/records/Texture.h"
#include "tests/render/device_d3d9/ManagerTest.h"
#include "tools/DdsWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace D3D9;

namespace
{
// Packs a four-character code as the file stores it, first letter in the lowest byte: Code("DXT1")
// is 0x31545844. The array reference takes exactly four characters and the terminator, so a code
// of another length does not compile. Each char goes through u8 first, as a negative char would
// otherwise fill the higher bytes with its sign.
constexpr u32 Code(const char (&text)[5])
{
    return u32(u8(text[0])) | u32(u8(text[1])) << 8 | u32(u8(text[2])) << 16 | u32(u8(text[3])) << 24;
}

// A failed build is recorded as a test failure but does not stop the caller, since a function that
// returns a value cannot use the ASSERT macros.
std::vector<u8> Dds(const DdsWriter::Image& image)
{
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(DdsWriter::Build(image, bytes, error)) << error;
    return bytes;
}

// A 4 x 4 image whose pixel-format words are replaced: flags, code, bit count, masks R G B A.
struct PixelFormatRule
{
    const char* name;
    // The bit count doubles as a second code for some files: ATI2 with A2XY in this word expects
    // kTEXFMT_DXN, ATI2 without it expects 0, and the PVRT row expects the very number held here,
    // 76.
    u32 flags, code, bits, r, g, b, a;
    bool accepted;
    // Compared only when accepted is true. Zero is a valid expectation there, as for code 36, and
    // does not mean refusal.
    u32 format;
};

// Neighbouring rows differ in one property to pin what decides the result. With flags 0x41 and 32
// bits, a red mask of 0xFF gives 0 and another red mask gives kTEXFMT_8888; 24 bits are refused
// with 0x41 but accepted with 0x40.
const PixelFormatRule kRules[] = {
    {"DXT1", 0x4, Code("DXT1"), 0, 0, 0, 0, 0, true, kTEXFMT_DXT1},
    {"DXT3", 0x4, Code("DXT3"), 0, 0, 0, 0, 0, true, kTEXFMT_DXT3},
    {"DXT5", 0x4, Code("DXT5"), 0, 0, 0, 0, 0, true, kTEXFMT_DXT5},
    {"ATI1", 0x4, Code("ATI1"), 0, 0, 0, 0, 0, true, kTEXFMT_DXT5A},
    {"ATI2 with A2XY", 0x4, Code("ATI2"), Code("A2XY"), 0, 0, 0, 0, true, kTEXFMT_DXN},
    {"ATI2 without the marker", 0x4, Code("ATI2"), 0, 0, 0, 0, 0, true, 0},
    {"A2XY", 0x4, Code("A2XY"), 0, 0, 0, 0, 0, true, kTEXFMT_DXN},
    {"ETC1", 0x4, Code("ETC1"), 0, 0, 0, 0, 0, true, kTEXFMT_ETC1},
    {"ATIC", 0x4, Code("ATIC"), 0, 0, 0, 0, 0, true, kTEXFMT_ATC_RGBA},
    {"PVRT", 0x4, Code("PVRT"), 76, 0, 0, 0, 0, true, 76},
    {"code 36", 0x4, 36, 0, 0, 0, 0, 0, true, 0},
    {"code 113", 0x4, 113, 0, 0, 0, 0, 0, true, kTEXFMT_A16B16G16R16F},
    {"code 114", 0x4, 114, 0, 0, 0, 0, 0, true, kTEXFMT_R32F},
    {"code 116", 0x4, 116, 0, 0, 0, 0, 0, true, kTEXFMT_A32B32G32R32F},
    {"other code", 0x4, Code("DXT2"), 0, 0, 0, 0, 0, false, 0},
    {"0x41 32-bit red 0xFF", 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, true, 0},
    {"0x41 32-bit other red", 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, true, kTEXFMT_8888},
    {"0x41 16-bit 4444", 0x41, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, true, kTEXFMT_4444},
    {"0x41 16-bit other", 0x41, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, true, 0},
    {"0x41 24-bit", 0x41, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0, false, 0},
    {"0x40 32-bit other red", 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, true, kTEXFMT_8888},
    {"0x40 24-bit red 0xFF", 0x40, 0, 24, 0xFF, 0xFF00, 0xFF0000, 0, true, 0},
    {"0x40 24-bit other red", 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0, true, kTEXFMT_0888},
    {"0x40 16-bit", 0x40, 0, 16, 0xF800, 0x07E0, 0x001F, 0, true, 0},
    {"0x40 8-bit", 0x40, 0, 8, 0xE0, 0x1C, 0x03, 0, false, 0},
    {"alpha 8-bit", 0x2, 0, 8, 0, 0, 0, 0xFF, true, kTEXFMT_A8},
    {"alpha other mask", 0x2, 0, 8, 0, 0, 0, 0xF0, false, 0},
    {"luminance alpha 16", 0x20001, 0, 16, 0xFF, 0, 0, 0xFF00, true, kTEXFMT_L8A8},
    {"luminance alpha 8", 0x20001, 0, 8, 0x0F, 0, 0, 0xF0, false, 0},
    {"luminance 16", 0x20000, 0, 16, 0xFFFF, 0, 0, 0, true, kTEXFMT_L16},
    {"luminance 8", 0x20000, 0, 8, 0xFF, 0, 0, 0, true, kTEXFMT_L8},
    {"luminance 32", 0x20000, 0, 32, 0xFFFFFFFF, 0, 0, 0, false, 0},
    {"other flags", 0x80, 0, 32, 0, 0, 0, 0, false, 0},
};

TEST(DDSTest, PixelFormatRulesAcceptOrRefuseEachFile)
{
    for (const PixelFormatRule& rule : kRules)
    {
        SCOPED_TRACE(rule.name);
        // A new file for each rule, so no patched word carries over to the next one.
        std::vector<u8> file = Dds(DdsWriter::Image{});
        // The order is that of the header, where these seven words lie side by side: flags at byte
        // 80, code at 84, bit count at 88, then the masks from 92 to 104, which is 80 + 4 * 6.
        const u32 words[] = {rule.flags, rule.code, rule.bits, rule.r, rule.g, rule.b, rule.a};
        for (u32 i = 0; i < 7; ++i)
            DdsWriter::PatchWord(file, 80 + 4 * i, words[i]);
        DDSInfo info;
        EXPECT_EQ(DDS::ParseHeader(file.data(), file.size(), info), rule.accepted);
        if (rule.accepted)
        {
            EXPECT_EQ(info.format, rule.format);
            EXPECT_EQ(info.width, 4u);
        }
    }
}

TEST(DDSTest, HeaderEdges)
{
    DdsWriter::Image image;
    image.width = 8;
    image.height = 2;
    image.mipCount = 2;
    // Kept unchanged as the base: each broken header below is a copy with one thing altered, so a
    // refusal can only come from that change.
    const std::vector<u8> good = Dds(image);
    DDSInfo info;
    ASSERT_TRUE(DDS::ParseHeader(good.data(), good.size(), info));
    EXPECT_EQ(info.width, 8u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.mipCount, 2u);
    EXPECT_EQ(info.geometry, u32(kTEXGEOM_Bitmap));

    std::vector<u8> noMips = good;
    // Byte 28 holds the mip count.
    DdsWriter::PatchWord(noMips, 28, 0);
    ASSERT_TRUE(DDS::ParseHeader(noMips.data(), noMips.size(), info));
    EXPECT_EQ(info.mipCount, 1u); // 0 reads as one level

    std::vector<u8> badMagic = good;
    badMagic[3] = 'X'; // "DDS" and another fourth byte
    EXPECT_FALSE(DDS::ParseHeader(badMagic.data(), badMagic.size(), info));
    std::vector<u8> volume = good;
    // Byte 112 is the second capabilities word, and 0x200000 is its volume-texture bit.
    DdsWriter::PatchWord(volume, 112, 0x200000);
    EXPECT_FALSE(DDS::ParseHeader(volume.data(), volume.size(), info));
    // Magic and header take 4 + 124 = 128 bytes, so 127 is the longest input that is too short for
    // them.
    EXPECT_FALSE(DDS::ParseHeader(good.data(), 127, info)); // the header's last word lies past the file
    EXPECT_FALSE(DDS::ParseHeader(nullptr, 0, info));

    DdsWriter::Image cube;
    cube.cube = true;
    const std::vector<u8> cubeFile = Dds(cube);
    ASSERT_TRUE(DDS::ParseHeader(cubeFile.data(), cubeFile.size(), info));
    EXPECT_EQ(info.geometry, u32(kTEXGEOM_Cubemap));
}

// Gives the device tests a 64 x 64 manager without starting the resource system, as their input
// comes from memory. Tear-down is left to ManagerTest.
class DdsDeviceTest : public ManagerTest
{
protected:
    void SetUp() override { CreateManager(64, 64); }

    // Loads a file through the library and saves it again.
    std::vector<u8> LoadAndSave(const std::vector<u8>& file, bool cube)
    {
        // Held as the base type so that one save and release path serves both flat and cube
        // textures; each load call needs a pointer of its own type, hence the two locals named
        // made.
        IDirect3DBaseTexture9* texture = nullptr;
        HRESULT result;
        if (cube)
        {
            IDirect3DCubeTexture9* made = nullptr;
            result = D3DXCreateCubeTextureFromFileInMemoryEx(m_device, file.data(), DWORD(file.size()), D3DX_DEFAULT,
                                                             D3DX_DEFAULT, 0, 0, D3DPOOL_MANAGED, 0, 0, 0, nullptr,
                                                             nullptr, &made);
            texture = made;
        }
        else
        {
            IDirect3DTexture9* made = nullptr;
            result = D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), DWORD(file.size()), D3DX_DEFAULT_NONPOW2,
                                                         D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT, 0, 0, D3DPOOL_MANAGED, 0,
                                                         0, 0, nullptr, nullptr, &made);
            texture = made;
        }
        EXPECT_EQ(result, D3D_OK);
        // After a failed load the empty result also differs from the caller's file, and the save
        // below is never given a null texture.
        if (!texture)
            return {};
        ID3DXBuffer* buffer = nullptr;
        EXPECT_EQ(D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_DDS, texture, nullptr), D3D_OK);
        texture->Release();
        const u8* bytes = static_cast<const u8*>(buffer->GetBufferPointer());
        // The bytes are copied out before the buffer is released, because GetBufferPointer points
        // into memory the buffer owns.
        std::vector<u8> saved(bytes, bytes + buffer->GetBufferSize());
        buffer->Release();
        return saved;
    }
};

TEST_F(DdsDeviceTest, LibrarySavesWhatItLoadedByteForByte)
{
    struct Case
    {
        const char* name;
        u32 format;
        u32 size;
        u32 mips;
        bool cube;
    };
    const Case cases[] = {
        {"A8R8G8B8 with mips", D3DFMT_A8R8G8B8, 16, 5, false}, {"DXT1 with mips", D3DFMT_DXT1, 16, 3, false},
        {"R16F", D3DFMT_R16F, 8, 4, false},                    {"A8R8G8B8 cube", D3DFMT_A8R8G8B8, 8, 4, true},
        {"DXT1 cube", D3DFMT_DXT1, 8, 2, true},                {"R16F cube", D3DFMT_R16F, 4, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DdsWriter::Image image;
        image.format = c.format;
        image.width = image.height = c.size;
        image.mipCount = c.mips;
        image.cube = c.cube;
        const std::vector<u8> file = Dds(image);
        // The whole file is compared, so header words count as much as texels: a save that wrote
        // another level count or pixel format would fail here even with the same image data.
        EXPECT_EQ(LoadAndSave(file, c.cube), file);
    }
}

TEST_F(DdsDeviceTest, TexturesComeFromTheFileAndShortFilesAreRefused)
{
    DdsWriter::Image image;
    image.format = D3DFMT_DXT1;
    image.width = 16;
    image.height = 8;
    image.mipCount = 3;
    // The three DXT1 levels take 8 bytes a block: 16 x 8 is 8 blocks or 64 bytes, 8 x 4 is 16
    // bytes and 4 x 2 is 8. With the 128-byte header the file has 216 bytes.
    const std::vector<u8> file = Dds(image);
    Texture texture;
    ASSERT_TRUE(DDS::CreateTexture(texture, file.data(), file.size(), kTEXFLAG_sRGB));
    EXPECT_EQ(texture.format, u32(kTEXFMT_DXT1));
    EXPECT_EQ(texture.width, 16u);
    EXPECT_EQ(texture.height, 8u);
    EXPECT_EQ(texture.mipCount, 3u);
    // Follows from kTEXFLAG_sRGB in the call above; the header that DdsWriter made is not what
    // asks for it.
    EXPECT_TRUE(texture.internal->isSRGB);
    // Level 2 (4 x 2 texels, one block) reads back as the file's last 8 bytes.
    auto* object = static_cast<IDirect3DTexture9*>(texture.DeviceObject());
    D3DLOCKED_RECT locked;
    ASSERT_EQ(object->LockRect(2, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(locked.pBits, file.data() + file.size() - 8, 8), 0);
    object->UnlockRect(2);
    // The record is a local variable, so its device texture is given back here, while the device
    // still exists.
    texture.Destroy();

    // One byte short of the last level: the library refuses the file and the record stays empty.
    Texture refused;
    EXPECT_FALSE(DDS::CreateTexture(refused, file.data(), file.size() - 1, 0));
    EXPECT_EQ(refused.internal, nullptr);
}

TEST_F(DdsDeviceTest, SurfaceCopyConvertsAndScalesLinearly)
{
    // Two texels shrink to one, which forces the filter to blend, and the target keeps only a red
    // float, which forces a conversion from 8-bit channels in the same call.
    IDirect3DTexture9* from = nullptr;
    IDirect3DTexture9* to = nullptr;
    ASSERT_EQ(m_device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &from, nullptr), D3D_OK);
    ASSERT_EQ(m_device->CreateTexture(1, 1, 1, 0, D3DFMT_R32F, D3DPOOL_MANAGED, &to, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(from->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const u8 texels[8] = {0, 0, 0, 255, 0, 0, 255, 255}; // red 0 and red 1 (bytes B G R A)
    std::memcpy(locked.pBits, texels, 8);
    from->UnlockRect(0);
    IDirect3DSurface9* source = nullptr;
    IDirect3DSurface9* dest = nullptr;
    // GetSurfaceLevel adds a reference to the surface it returns, so the surfaces are released
    // below as well as their textures.
    from->GetSurfaceLevel(0, &source);
    to->GetSurfaceLevel(0, &dest);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, source, nullptr, nullptr, D3DX_FILTER_LINEAR, 0),
              D3D_OK);
    ASSERT_EQ(to->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    float red = 0.0f;
    std::memcpy(&red, locked.pBits, 4);
    EXPECT_FLOAT_EQ(red, 0.5f); // the two texels averaged
    to->UnlockRect(0);
    source->Release();
    dest->Release();
    from->Release();
    to->Release();
}

TEST(TextureSizeTest, LevelAndDataSizes)
{
    struct Case
    {
        u32 format, width, height, levelSize;
    };
    // Block formats round each side up to whole blocks: DXT1 at 6 x 6 is 2 x 2 blocks of 8 bytes,
    // 32 in all, and DXT5 at 1 x 1 still takes one block of 16. The others multiply texels by
    // their size, as 3 * 5 * 4 = 60 for 8888.
    const Case cases[] = {
        {kTEXFMT_DXT5, 1, 1, 16},  {kTEXFMT_DXT1, 6, 6, 32},     {kTEXFMT_8888, 3, 5, 60},
        {kTEXFMT_R16F, 7, 1, 14},  {kTEXFMT_A32B32G32R32F, 2, 2, 64},
        {74, 4, 4, 32},            {76, 4, 4, 32},                {78, 9, 4, 16},
        {kTEXFMT_L8A8, 3, 3, 18},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Texture::LevelSize(c.format, c.width, c.height), c.levelSize);
    }
    Texture texture;
    texture.format = kTEXFMT_DXT1;
    texture.width = 8;
    texture.height = 8;
    texture.mipCount = 4; // 8x8, 4x4, then 2x2 and 1x1 rounded up to 4x4: 32 + 8 + 8 + 8
    EXPECT_EQ(texture.DataSize(), 56u);
    // Width and height stay 8, so two levels of four-byte texels are 8 * 8 * 4 = 256 and 4 * 4 * 4
    // = 64.
    texture.format = kTEXFMT_8888;
    texture.mipCount = 2;
    EXPECT_EQ(texture.DataSize(), 256u + 64u);
}

TEST_F(DdsDeviceTest, CompressedTexturesNeedWholeBlocks)
{
    // A width of 30 is seven and a half blocks of 4 texels, so no texture is made, although the
    // height of 32 would fit. The call below changes only the width.
    EXPECT_EQ(m_manager->CreateTexture(kTEXFMT_DXT1, 30, 32, 1, 0), nullptr);
    Texture* texture = m_manager->CreateTexture(kTEXFMT_DXT1, 32, 32, 1, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_NE(texture->DeviceObject(), nullptr);
    m_manager->ReleaseTexture(texture, true);
}
} // namespace
