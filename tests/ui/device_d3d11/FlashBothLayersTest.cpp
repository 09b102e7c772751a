// One frame of the Flash kit's calls, recorded and played through the generic renderer on each
// build's device side: both layers draw it draw by draw alike (the same shaders, primitive kinds,
// counts and indexing), and neither keeps anything of it.

#include "ui/device_d3d11/Dx11FlashDevices.h"

#include "render/device_d3d11/Dx11ShaderRegistry.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/GraphicsDevice.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderContext.h"
#include "ui/device_d3d9/GraphicsFlashDevice.h"
#include "ui/device_d3d9/GraphicsFlashDrawDevice.h"
#include "render/records/VertexFormats.h"
#include "tests/render/device_d3d11/Dx11TestDevice.h"
#include "tests/render/device_d3d9/TestWindow.h"
#include "tools/FxPackWriter.h"
#include "ui/flash_render/FlashDevice.h"
#include "ui/flash_render/FlashDrawDevice.h"
#include "ui/flash_render/GFxRendererWrapperLW.h"
#include "ui/flash_render/GRendererGenericImpl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr u32 kPlayFlags = 13; // the Flash layer's: base vertices allowed

// What a draw shows of itself on either layer.
struct DrawShape
{
    std::string vertexLabel, pixelLabel;
    u32 primitiveType = 0; // the two layers number the kinds alike
    u32 primitives = 0;
    bool indexed = false;
    bool operator==(const DrawShape& other) const
    {
        return vertexLabel == other.vertexLabel && pixelLabel == other.pixelLabel &&
               primitiveType == other.primitiveType && primitives == other.primitives && indexed == other.indexed;
    }
};

std::ostream& operator<<(std::ostream& out, const DrawShape& draw)
{
    return out << draw.vertexLabel << "/" << draw.pixelLabel << " type " << draw.primitiveType << " x"
               << draw.primitives << (draw.indexed ? " indexed" : "");
}

// The kit's calls of one frame: a solid mesh drawn whole, a small one expanded, a line strip, a
// mask and a gouraud mesh inside it, and 200 glyph bitmaps; played as one recorded frame. Answers
// the draws it made.
std::vector<DrawShape> PlayKitFrame(GRendererGenericImpl* renderer, FlashDrawContext* context)
{
    std::vector<s16> strip;
    for (int i = 0; i < 80; ++i)
        strip.insert(strip.end(), {s16(i * 3), s16(i * 2)});
    std::vector<u16> indices;
    for (u16 i = 0; i + 2 < 64; ++i)
        indices.insert(indices.end(), {i, u16(i + 1), u16(i + 2)});
    const std::vector<u32> coloured(64 * 2, 0xFF336699u);
    const std::vector<GRenderer::BitmapDesc> bitmaps(200);
    const GMatrix2D identity;

    GFxRendererWrapperLW* recorder = new GFxRendererWrapperLW(renderer);
    GTexture* glyphs = recorder->CreateTexture();
    glyphs->InitTexture(64, 64, GTexture::Format_A8, 1, 64, 64);
    recorder->BeginDisplay(0xFF202020u, GRenderer::Viewport(), 0.0f, 320.0f, 0.0f, 200.0f);
    recorder->SetMatrix(identity);
    recorder->FillStyleColor(0xFF808080u);
    recorder->SetVertexData(strip.data(), 80, 1, nullptr);
    recorder->SetIndexData(indices.data(), int(indices.size()), 1, nullptr);
    recorder->DrawIndexedTriList(0, 0, 80, 0, 60);
    recorder->SetVertexData(strip.data(), 20, 1, nullptr);
    recorder->DrawIndexedTriList(0, 0, 20, 0, 6);
    recorder->LineStyleColor(0x80FF0000u);
    recorder->SetVertexData(strip.data(), 80, 1, nullptr);
    recorder->DrawLineStrip(0, 12);
    recorder->BeginSubmitMask(0);
    recorder->DrawIndexedTriList(0, 0, 80, 0, 2);
    recorder->EndSubmitMask();
    recorder->FillStyleGouraud(0, nullptr, nullptr, nullptr);
    recorder->SetVertexData(coloured.data(), 64, 3, nullptr);
    recorder->DrawIndexedTriList(0, 0, 64, 0, 40);
    recorder->DisableMask();
    recorder->DrawBitmaps(bitmaps.data(), 200, 0, 200, glyphs, identity, nullptr);
    recorder->EndDisplay();

    const std::vector<Gfx::DrawRecord>& log = Gfx::Core::Get().Current().draws;
    const size_t first = log.size();
    FlashRenderSnapshotImpl* frame = recorder->CloseFrame();
    (void)frame->Render(context);
    frame->Release();
    std::vector<DrawShape> shapes;
    for (size_t i = first; i < log.size(); ++i)
        shapes.push_back(
            {log[i].vertexLabel, log[i].pixelLabel, log[i].primitiveType, log[i].primitiveCount, log[i].indexed});
    glyphs->Release();
    recorder->Flush();
    // The glyph texture's release is played with the next frame.
    FlashRenderSnapshotImpl* last = recorder->CloseFrame();
    (void)last->Render(context);
    last->Release();
    GRelease(recorder);
    return shapes;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<DrawShape> PlayOnDirect3D9()
{
    TestWindow window("FlashBothLayers9");
    WindowRecord record;
    record.window = window.window;
    VertexFormats::Init();
    s32 width = 320, height = 200;
    GraphicsManager* manager = GraphicsManager::Create(width, height, GraphicsManager::kFlagDepthTarget, &record);
    EXPECT_NE(manager, nullptr);
    if (!manager)
        return {};
    FxPackWriter::Pack pack;
    std::string error;
    EXPECT_TRUE(
        FxPackWriter::Parse(ReadText(std::string(QUILL_SOURCE_DIR) + "/data/shaders/scaleform.fx.txt"), pack, error))
        << error;
    std::vector<u8> bytes;
    FxPackWriter::Build(pack, bytes);
    EffectLibrary* library = manager->GetDevice()->GetEffectLibrary();
    EXPECT_TRUE(library->LoadPack(bytes.data(), bytes.size(), "scaleform.fxo", manager->GetD3DDevice()));
    library->RegisterTechniques(*manager->GetDevice());
    FlashDevice::Register(&GraphicsFlashDevice::Instance());
    std::vector<DrawShape> shapes;
    {
        GraphicsFlashDrawDevice draws;
        GRendererGenericImpl* renderer = new GRendererGenericImpl(&draws);
        EXPECT_TRUE(renderer->Initialise(draws.DefaultContext(), kPlayFlags));
        RenderContext* context = GraphicsFlashDrawDevice::RenderContextOf(draws.DefaultContext());
        EXPECT_TRUE(context->BeginScene());
        context->SetRenderTarget(manager->GetBackBufferTexture(), manager->GetBackBufferDepth(), true);
        shapes = PlayKitFrame(renderer, draws.DefaultContext());
        manager->EndScene();
        GRelease(renderer);
    }
    FlashDevice::Register(nullptr);
    manager->PurgeUnusedTextures();
    GraphicsManager::Destroy(manager);
    EXPECT_EQ(Gfx::Core::Get().LiveTotal(), 0u) << Gfx::Core::Get().LiveReport();
    return shapes;
}

// The Direct3D 11 side on the device fixture, with the demo data's Direct3D 11 Flash pack.
class Direct3D11Side final : public Dx11TestDevice
{
public:
    void TestBody() override {}
    std::vector<DrawShape> Play()
    {
        const std::string pack = ReadText(std::string(QUILL_DATA_DIR) + "/DX11/Shaders/scaleform.fxo");
        EXPECT_TRUE(m_manager->Device().shaderPacks.AddPack(reinterpret_cast<const u8*>(pack.data()), pack.size(),
                                                            "scaleform", Device()));
        FlashDevice::Register(&Dx11FlashTextureDevice());
        GRendererGenericImpl* renderer = new GRendererGenericImpl(&Dx11FlashDrawDevice());
        EXPECT_TRUE(renderer->Initialise(Dx11FlashDrawDevice().DefaultContext(), kPlayFlags));
        FlashDrawContext* home = renderer->GetHomeContext();
        Dx11FlashDrawDevice().BindTargets(home, m_manager->GetBackBufferTexture(),
                                          m_manager->GetBackBufferDepthTexture());
        std::vector<DrawShape> shapes = PlayKitFrame(renderer, home);
        GRelease(renderer);
        FlashDevice::Register(nullptr);
        return shapes;
    }
};

TEST(FlashBothLayersTest, AKitFrameDrawsAlikeDrawByDrawOnBothLayers)
{
    const std::vector<DrawShape> direct3D9 = PlayOnDirect3D9();
    std::vector<DrawShape> direct3D11;
    {
        Direct3D11Side side;
        direct3D11 = side.Play();
    }
    // Every call of the frame drew: the two meshes, the strip, the mask, the gouraud mesh and the
    // bitmaps' two batches.
    ASSERT_EQ(direct3D9.size(), 7u);
    EXPECT_EQ(direct3D9, direct3D11);
}
} // namespace
