// Texture records of the Direct3D 11 layer: the format tables, the sizes a block-compressed
// format refuses, the textures and views a record's flags make, and release with and without
// force, read back from the software device.

#include "render/device_d3d11/Dx11Textures.h"

#include "render/records/GraphicsEnums.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"
#include "tools/DdsWriter.h"
#include "tools/StoredTextureWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace D3D11;
namespace Formats = Dx11TextureFormats;

TEST(Dx11TextureFormatsTest, EveryEngineFormatComesBackFromItsViewFormat)
{
    for (u32 format = 0; format < 96; ++format)
    {
        SCOPED_TRACE(format);
        const u32 view = Formats::ViewFormat(format, 0);
        if (view == DXGI_FORMAT_UNKNOWN)
        {
            EXPECT_EQ(Formats::ResourceFormat(format), DXGI_FORMAT_UNKNOWN);
            continue;
        }
        EXPECT_EQ(Formats::EngineFormat(view), format);
    }
    // Flag 0x10000 takes the sRGB views; flag 0x20 samples depth through the typeless forms.
    EXPECT_EQ(Formats::ViewFormat(kTEXFMT_8888, Formats::kFlagSrgb), 91u);
    EXPECT_EQ(Formats::ViewFormat(65, Formats::kFlagSrgb), 72u);
    EXPECT_EQ(Formats::ViewFormat(kTEXFMT_D24S8, Formats::kFlagDepthTarget), DXGI_FORMAT_R24G8_TYPELESS);
    EXPECT_EQ(Formats::DepthViewFormat(kTEXFMT_D24S8), DXGI_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(Formats::DepthViewFormat(kTEXFMT_R16F), DXGI_FORMAT_D16_UNORM);
    EXPECT_EQ(Formats::ShaderViewFormat(kTEXFMT_D24S8, Formats::kFlagRenderTarget | Formats::kFlagDepthTarget),
              DXGI_FORMAT_R24_UNORM_X8_TYPELESS);
    EXPECT_EQ(Formats::ShaderViewFormat(kTEXFMT_D24FS8, Formats::kFlagRenderTarget),
              DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS);
    EXPECT_EQ(Formats::Substitute(kTEXFMT_4444), kTEXFMT_8888);
    EXPECT_EQ(Formats::Substitute(kTEXFMT_A2B10G10R10F), kTEXFMT_A16B16G16R16F);
}

using Dx11TextureTest = Dx11TestDevice;

TEST_F(Dx11TextureTest, RecordsMakeTheTexturesAndViewsTheirFlagsAskFor)
{
    // A block-compressed size must be a multiple of 4.
    EXPECT_EQ(m_manager->CreateTexture(65, 30, 30, 1, 0), nullptr);
    ::Texture* dxt = m_manager->CreateTexture(65, 32, 32, 1, 0);
    ASSERT_NE(dxt, nullptr);
    const Dx11GraphicsManager::Target* target = Dx11TextureInternal::TargetOf(dxt);
    ASSERT_NE(target, nullptr);
    D3D11_TEXTURE2D_DESC desc;
    target->texture->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_BC1_TYPELESS);
    ASSERT_NE(target->shaderView, nullptr);
    EXPECT_EQ(target->shaderView->Desc().Format, DXGI_FORMAT_BC1_UNORM);
    EXPECT_EQ(target->colourView, nullptr);

    // A depth target is written through a depth view and sampled too.
    ::Texture* depth = m_manager->CreateTexture(kTEXFMT_D24S8, 64, 32, 1, 0x22);
    const Dx11GraphicsManager::Target* depthTarget = Dx11TextureInternal::TargetOf(depth);
    ASSERT_NE(depthTarget, nullptr);
    depthTarget->texture->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R24G8_TYPELESS);
    EXPECT_EQ(desc.BindFlags, u32(D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE));
    ASSERT_NE(depthTarget->depthView, nullptr);
    ASSERT_NE(depthTarget->shaderView, nullptr);
    EXPECT_EQ(depthTarget->depthView->Desc().Format, DXGI_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(depthTarget->shaderView->Desc().Format, DXGI_FORMAT_R24_UNORM_X8_TYPELESS);

    // 4444 is made as 8888; flag 8 leaves it unsampled.
    ::Texture* colour = m_manager->CreateTexture(kTEXFMT_4444, 16, 16, 1, 0x2 | 0x8);
    EXPECT_EQ(colour->format, kTEXFMT_8888);
    const Dx11GraphicsManager::Target* colourTarget = Dx11TextureInternal::TargetOf(colour);
    ASSERT_NE(colourTarget, nullptr);
    colourTarget->texture->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_B8G8R8A8_TYPELESS);
    EXPECT_EQ(desc.BindFlags, u32(D3D11_BIND_RENDER_TARGET));
    ASSERT_NE(colourTarget->colourView, nullptr);
    EXPECT_EQ(colourTarget->colourView->Desc().Format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(colourTarget->shaderView, nullptr);

    // Flag 0x10000 reads and writes through the sRGB form.
    ::Texture* srgb = m_manager->CreateTexture(kTEXFMT_8888, 8, 8, 1, 0x2 | Formats::kFlagSrgb);
    const Dx11GraphicsManager::Target* srgbTarget = Dx11TextureInternal::TargetOf(srgb);
    ASSERT_NE(srgbTarget, nullptr);
    EXPECT_EQ(srgbTarget->colourView->Desc().Format, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB);
    EXPECT_EQ(srgbTarget->shaderView->Desc().Format, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB);
    m_manager->ReleaseTexture(srgb, true);
    EXPECT_TRUE(Gfx::Core::Get().Errors().empty());
    EXPECT_EQ(m_manager->LiveTextures().Count(), 5u); // with the back buffer's two records

    // Without force the caller keeps an empty placeholder, which only a forced release frees;
    // the device texture waits on the release list until the next purge.
    ::Texture* slot = colour;
    const u64 texturesBefore = Gfx::Core::Get().LiveCount(Gfx::ObjectType::Texture);
    m_manager->ReleaseTexture(slot, false);
    EXPECT_EQ(slot, colour);
    EXPECT_EQ(slot->flags, Formats::kFlagPlaceholder);
    EXPECT_EQ(Dx11TextureInternal::TargetOf(slot), nullptr);
    EXPECT_EQ(m_manager->ReleasedTextureCount(), 1u);
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::Texture), texturesBefore);
    m_manager->ReleaseTexture(slot, false);
    EXPECT_EQ(slot, colour);
    EXPECT_EQ(m_manager->ReleasedTextureCount(), 1u);
    m_manager->PurgeReleasedTextures();
    EXPECT_EQ(m_manager->ReleasedTextureCount(), 0u);
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::Texture), texturesBefore - 1);
    m_manager->ReleaseTexture(slot, true);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(m_manager->LiveTextures().Count(), 4u);
    // The others go with the manager.
}
TEST_F(Dx11TextureTest, LocksWriteThroughStagingCopiesThatABusyCopyDoesNotBlock)
{
    ::Texture* texture = m_manager->CreateTexture(kTEXFMT_8888, 8, 4, 1, Formats::kFlagLockable);
    auto* internal = static_cast<Dx11TextureInternal*>(texture->internal);
    Gfx::Core::Get().SetStagingBusy(true);
    const auto lockAndFill = [&](u8 value)
    {
        void* bits = nullptr;
        s32 pitch = 0;
        ASSERT_TRUE(texture->Lock(0, bits, pitch));
        ASSERT_GE(pitch, 32);
        for (u32 row = 0; row < 4; ++row)
            std::memset(static_cast<u8*>(bits) + size_t(row) * u32(pitch), value, 32);
        texture->Unlock(0);
    };
    lockAndFill(0x11);
    EXPECT_EQ(internal->StagingCount(), 1u);
    // The first copy is still read by the device: the second lock takes a new one.
    lockAndFill(0x22);
    EXPECT_EQ(internal->StagingCount(), 2u);
    EXPECT_EQ(texture->lockCount, 0u);
    // Once presented, both are free and the first is taken again.
    m_manager->Present();
    lockAndFill(0x33);
    EXPECT_EQ(internal->StagingCount(), 2u);
    const Gfx::PixelStore::Level* level = Dx11TextureInternal::TargetOf(texture)->texture->Store().Get(0, 0);
    EXPECT_EQ(level->bytes[0], 0x33);
    EXPECT_EQ(level->bytes[size_t(level->pitch) * 3 + 31], 0x33);
    Gfx::Core::Get().SetStagingBusy(false);

    // A texture that keeps no staging description refuses the lock.
    ::Texture* fixed = m_manager->CreateTexture(kTEXFMT_8888, 8, 4, 1, 0);
    void* bits = nullptr;
    s32 pitch = 0;
    EXPECT_FALSE(fixed->Lock(0, bits, pitch));
    EXPECT_EQ(fixed->lockCount, 0u);
}
TEST_F(Dx11TextureTest, StoredTexturesLoadWithTheirImagesLevelsAndFacesAndAShortImageIsRefused)
{
    DdsWriter::Image image;
    image.width = 16;
    image.height = 8;
    image.mipCount = 3;
    std::vector<u8> header;
    std::vector<u8> body;
    std::string error;
    ASSERT_TRUE(StoredTextureWriter::Build(image, header, body, error)) << error;
    const u32 before = m_manager->LiveTextures().Count();
    ::Texture* texture = m_manager->CreateTextureFromFile(header.data(), header.size(), body.data(), body.size());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 16u);
    EXPECT_EQ(texture->height, 8u);
    EXPECT_EQ(texture->mipCount, 3u);
    const Dx11GraphicsManager::Target* target = Dx11TextureInternal::TargetOf(texture);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target->shaderView, nullptr);
    D3D11_TEXTURE2D_DESC desc;
    target->texture->GetDesc(&desc);
    EXPECT_EQ(desc.MipLevels, 3u);
    EXPECT_EQ(desc.ArraySize, 1u);
    EXPECT_EQ(m_manager->LiveTextures().Count(), before + 1);

    // A cube's six faces of levels are one texture of six slices.
    image.cube = true;
    image.width = image.height = 8;
    ASSERT_TRUE(StoredTextureWriter::Build(image, header, body, error)) << error;
    ::Texture* cube = m_manager->CreateTextureFromFile(header.data(), header.size(), body.data(), body.size());
    ASSERT_NE(cube, nullptr);
    Dx11TextureInternal::TargetOf(cube)->texture->GetDesc(&desc);
    EXPECT_EQ(desc.ArraySize, 6u);

    // An image whose stated length ends inside its last level makes nothing.
    body.resize(body.size() - 4);
    const u32 shorter = u32(body.size() - 4);
    std::memcpy(body.data(), &shorter, 4);
    EXPECT_EQ(m_manager->CreateTextureFromFile(header.data(), header.size(), body.data(), body.size()), nullptr);
    EXPECT_EQ(m_manager->LiveTextures().Count(), before + 2);
    m_manager->ReleaseTexture(texture, true);
    m_manager->ReleaseTexture(cube, true);
}
} // namespace
