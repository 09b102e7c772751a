// Post-processing on the Direct3D 11 layer: its targets are texture records of this layer, made
// and released through the device layer the program registered. Built alone: the scene-pass
// helpers' texture alias of this folder's other tests would hide the engine's Texture.

#include "app/AppLayers.h"
#include "render/PostProcess.h"
#include "render/RenderDevice.h"
#include "render/device_d3d11/Dx11GraphicsLayer.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "render/device_d3d9/GraphicsEnums.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"

#include <gtest/gtest.h>

namespace
{
using Dx11PostProcessTest = Dx11TestDevice;

TEST_F(Dx11PostProcessTest, TheTargetsAreRecordsOfThisLayer)
{
    RegisterDx11GraphicsLayer();
    {
        PostProcess post(0);
        const Dx11GraphicsManager::Target* scene = Dx11TextureInternal::TargetOf(post.SceneColour());
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->width, 320u);
        EXPECT_EQ(scene->height, 200u);
        EXPECT_NE(scene->colourView, nullptr);
        EXPECT_NE(Dx11TextureInternal::TargetOf(post.SceneDepth())->depthView, nullptr);
        // Every device of this interface takes the half-size half-float target.
        ASSERT_NE(post.HalfFloat(), nullptr);
        EXPECT_EQ(post.HalfFloat()->format, kTEXFMT_R16F);
        EXPECT_EQ(post.HalfFloat()->width, 160u);
        EXPECT_EQ(post.GetOutputTarget(), m_manager->GetBackBufferTexture());
        // The identity grading table is written through a lock: row g, texel r holds (0, g, r).
        const Gfx::PixelStore::Level* grading =
            Dx11TextureInternal::TargetOf(post.IdentityGrading())->texture->Store().Get(0, 0);
        const u8* texel = grading->bytes.data() + size_t(grading->pitch) * 2 + 3 * 4;
        EXPECT_EQ(texel[0], 0u);
        EXPECT_EQ(texel[1], 2u * 17u);
        EXPECT_EQ(texel[2], 3u * 17u);
        EXPECT_EQ(texel[3], 255u);
    }
    // The targets went back with the post-processing.
    EXPECT_EQ(m_manager->LiveTextures().Count(), 0u);
    AppLayers::Get().graphics = nullptr;
    RenderDevice::Set(nullptr);
}
} // namespace
