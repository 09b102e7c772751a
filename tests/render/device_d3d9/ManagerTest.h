#pragma once

#include "app/LWApp.h"
#include "platform/gfx/D3D9Device.h"
#include "render/RenderDevice.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderDeviceD3D9.h"
#include "render/records/MeshRsMgr.h"
#include "render/records/TextureRsMgr.h"
#include "render/records/VertexFormats.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"
#include "tests/render/device_d3d9/TestWindow.h"

#include <gtest/gtest.h>

// A fixture with a graphics manager on a headless window (depth target on), registered as the
// rendering core's device layer the way Quill registers it. Tear-down purges released textures,
// destroys the manager, unregisters the layer and expects the software device to have nothing
// left alive and to have refused nothing.
class ManagerTest : public ::testing::Test
{
protected:
    // Before the members of a fixture that derives from this one (a draw context takes its scene
    // device from the layer).
    ManagerTest() { RegisterD3D9RenderDevice(); }
    void CreateManager(s32 width, s32 height)
    {
        VertexFormats::Init();
        m_record.window = m_window.window;
        m_manager = GraphicsManager::Create(width, height, GraphicsManager::kFlagDepthTarget, &m_record);
        ASSERT_NE(m_manager, nullptr);
        m_device = m_manager->GetD3DDevice();
    }
    void TearDown() override
    {
        if (m_manager)
        {
            m_manager->PurgeUnusedTextures();
            GraphicsManager::Destroy(m_manager);
        }
        RenderDevice::Set(nullptr);
        EXPECT_EQ(Gfx::Core::Get().LiveTotal(), 0u) << Gfx::Core::Get().LiveReport();
        const std::vector<std::string> errors = Gfx::Core::Get().Errors();
        EXPECT_TRUE(errors.empty()) << errors[0];
        Gfx::Core::Get().ClearErrors();
    }

    TestWindow m_window{"ManagerTest"};
    WindowRecord m_record;
    GraphicsManager* m_manager = nullptr;
    D3D9::IDirect3DDevice9* m_device = nullptr;
};

// The resource system over the packs of a data folder, with the texture and mesh types bound to
// their managers; StopResourceSystem gives the types' ownership back and stops it again.
inline void StartResourceSystem(const char* dataRoot)
{
    File::SetRoot(File::kDataRoot, dataRoot);
    Rs_RegisterBuiltinTypes();
    TextureRsMgr::RegisterResourceType();
    MeshRsMgr::RegisterResourceType();
    Rs_GetSettings() = Rs_Settings{};
    Rs_GetSettings().usePackfiles = true;
    Rs_Init();
    Rs_InstanceMgr::Get()->GetIoMgr()->Start();
    Rs_InstanceMgr::Get()->StartThread();
}

inline void StopResourceSystem()
{
    for (RsBuiltinType type : {RsBuiltinType::Texture, RsBuiltinType::Mesh})
        Rs_InstanceMgr::Get()->SetOwnerThread(&Rs_BuiltinType(type), -1, -1, nullptr);
    Rs_InstanceMgr::Get()->StopThread();
    Rs_InstanceMgr::Get()->GetIoMgr()->Stop();
    Rs_Shutdown();
    File::SetRoot(File::kDataRoot, "");
}
