#pragma once

#include "app/LWApp.h"
#include "platform/gfx/D3D9Device.h"
#include "render/FrameArenaPool.h"
#include "render/MaterialList.h"
#include "render/PostProcess.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/GraphicsDevice.h"
#include "render/RenderDevice.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderDeviceD3D9.h"
#include "render/records/VertexFormats.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_Mount.h"
#include "tests/render/device_d3d9/TestWindow.h"
#include "tools/FxPackWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A 128 x 72 software device with the renderer started on it and the screen-pass techniques the
// frame passes draw with, each labelled with its own name. Tear-down checks that nothing of the
// device is left and that no two threads were ever inside the device at once.
class RendererFixture : public ::testing::Test
{
protected:
    // The frames draw on the Direct3D 9 layer, registered before any member takes a device from it.
    RendererFixture() { RegisterD3D9RenderDevice(); }

    static constexpr const char* kPack =
        "sampler s_Linear addressU=3 addressV=3 mag=2 min=2 mip=2\n"
        "variable g_txSourceA texture 1 s_Linear\n"
        "variable g_txSourceB texture 1 s_Linear\n"
        "variable g_vDestPixelRect float 1\n"
        "vshader ImageCopy\npshader ImageCopy s:g_txSourceA:0:0\n"
        "vshader ImageClear\npshader ImageClear c:g_vDestPixelRect:0\n"
        "vshader ImageReloadSky\npshader ImageReloadSky s:g_txSourceA:0:0\n"
        "vshader FlashUIComposite\npshader FlashUIComposite s:g_txSourceA:0:0\n"
        "vshader ImageBloomFilterLDR\npshader ImageBloomFilterLDR s:g_txSourceA:0:0\n"
        "vshader ImageBoxFilter4\npshader ImageBoxFilter4 s:g_txSourceA:0:0\n"
        "vshader ImageDiamondFilter4\npshader ImageDiamondFilter4 s:g_txSourceA:0:0\n"
        "vshader ImageMax\npshader ImageMax s:g_txSourceA:0:0 s:g_txSourceB:1:0\n"
        "vshader ImageAddToneMapLDR\npshader ImageAddToneMapLDR s:g_txSourceA:0:0 s:g_txSourceB:1:0\n"
        "vshader ImageAddToneMapLDRColor\npshader ImageAddToneMapLDRColor s:g_txSourceA:0:0 s:g_txSourceB:1:0\n"
        "vshader ImageFXAAFilter\npshader ImageFXAAFilter s:g_txSourceA:0:0\n"
        "vshader ImageCopyAdditive\npshader ImageCopyAdditive s:g_txSourceA:0:0\n"
        "vshader ImageVRBlit\npshader ImageVRBlit s:g_txSourceA:0:0 s:g_txSourceB:1:0\n"
        "pass P0 0 0\npass P0 1 1\npass P0 2 2\npass P0 3 3\npass P0 4 4\npass P0 5 5\npass P0 6 6\n"
        "pass P0 7 7\npass P0 8 8\npass P0 9 9\npass P0 10 10\npass P0 11 11\npass P0 12 12\n"
        "technique ImageCopy 0\ntechnique ImageClear 1\n"
        "technique ImageReloadSky 2\ntechnique FlashUIComposite 3\n"
        "technique ImageBloomFilterLDR 4\ntechnique ImageBoxFilter4 5\ntechnique ImageDiamondFilter4 6\n"
        "technique ImageMax 7\ntechnique ImageAddToneMapLDR 8\ntechnique ImageAddToneMapLDRColor 9\n"
        "technique ImageFXAAFilter 10\ntechnique ImageCopyAdditive 11\ntechnique ImageVRBlit 12\n";

    void SetUp() override
    {
        VertexFormats::Init();
        m_record.window = m_window.window;
        s32 width = 128;
        s32 height = 72;
        m_manager = GraphicsManager::Create(width, height, GraphicsManager::kFlagDepthTarget, &m_record);
        ASSERT_NE(m_manager, nullptr);
        FxPackWriter::Pack pack;
        std::string error;
        ASSERT_TRUE(FxPackWriter::Parse(kPack, pack, error)) << error;
        std::vector<u8> bytes;
        FxPackWriter::Build(pack, bytes);
        ASSERT_TRUE(m_manager->GetDevice()->GetEffectLibrary()->LoadPack(bytes.data(), bytes.size(), "frame.fxo",
                                                                          m_manager->GetD3DDevice()));
        RegisterRenderLayer();
        Renderer::Init(0);
        m_graph = SceneGraph::Get();
        ASSERT_NE(m_graph, nullptr);
        ASSERT_NE(PostProcess::Get(), nullptr);
    }

    void TearDown() override
    {
        Renderer::Shutdown();
        EXPECT_EQ(SceneGraph::Get(), nullptr);
        EXPECT_EQ(FrameArenaPool::InUse(), 0u);
        GraphicsManager::Destroy(m_manager);
        RenderDevice::Set(nullptr);
        EXPECT_EQ(Gfx::Core::Get().LiveTotal(), 0u) << Gfx::Core::Get().LiveReport();
        EXPECT_EQ(Gfx::Core::Get().ConcurrencyViolations(), 0u);
        SceneGraph::SetServices(nullptr);
        VertexFormats::Shutdown();
    }

    // Merges an effect pack written in the pack writer's text form into the device's library.
    void LoadPackText(const char* text, const char* name)
    {
        FxPackWriter::Pack pack;
        std::string error;
        ASSERT_TRUE(FxPackWriter::Parse(text, pack, error)) << error;
        std::vector<u8> bytes;
        FxPackWriter::Build(pack, bytes);
        ASSERT_TRUE(m_manager->GetDevice()->GetEffectLibrary()->LoadPack(bytes.data(), bytes.size(), name,
                                                                          m_manager->GetD3DDevice()));
    }

    // A resource system for rows that the test fills with objects of its own (never unloaded:
    // their maker frees them), and its end.
    static void StartResourceRows()
    {
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_Init();
    }
    static void StopResourceRows()
    {
        Rs_Shutdown();
        MaterialList::ShutdownCache();
    }

    // A frame built as the application's render step builds it, without a camera.
    SceneFrame* BuildFrame()
    {
        if (!m_graph->BeginFrame())
            return nullptr;
        SceneFrame* frame = m_graph->GetFrameUnderConstruction();
        m_graph->Update(*frame, nullptr);
        frame->FinishBuild();
        return frame;
    }

    // The labels of the draws recorded since `first` in the frame being recorded.
    static std::vector<std::string> DrawLabels(size_t first = 0)
    {
        std::vector<std::string> labels;
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
        for (size_t i = first; i < draws.size(); ++i)
            labels.push_back(draws[i].pixelLabel);
        return labels;
    }

    TestWindow m_window{"RendererTest"};
    WindowRecord m_record;
    GraphicsManager* m_manager = nullptr;
    SceneGraph* m_graph = nullptr;
};
