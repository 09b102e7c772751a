/*
 * Checks that a manager created while the resource system runs over the demo data holds its common
 * textures, primitive models, cube and sky dome. The fixture starts the resource system and then
 * the manager; the test asks the manager for each resource and compares sizes, level counts and
 * vertex counts with fixed values. Tear-down goes the other way round: the manager is destroyed,
 * the live device objects are counted, and then the resource system stops.
 */
#include "platform/PlatformThread.h"
#include "render/records/Mesh.h"
#include "render/records/MeshRsMgr.h"
#include "render/records/Texture.h"
#include "render/records/TextureRsMgr.h"
#include "render/records/VertexBuffer.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"
#include "tests/render/device_d3d9/ManagerTest.h"

#include <gtest/gtest.h>

namespace
{
// The device made while the resource system runs over the demo data: it loads the common
// textures and models by name, and gives everything back when it goes.
class CommonResourcesTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        // The order matters: the manager finds its common resources through the resource system,
        // so the data must be mounted before it is created.
        StartResourceSystem(QUILL_DATA_DIR);
        CreateManager(64, 64);
    }
    void TearDown() override
    {
        // The null check lets a test that never got a manager still stop the resource system and
        // reach the base tear-down.
        if (m_manager)
        {
            m_manager->PurgeUnusedTextures();
            GraphicsManager::Destroy(m_manager);
            m_manager = nullptr;
        }
        // Nothing the device made outlives it, whatever the resource rows still name.
        EXPECT_EQ(Gfx::Core::Get().LiveTotal(), 0u) << Gfx::Core::Get().LiveReport();
        // Stopping after the count means LiveTotal shows what Destroy itself left, not what the
        // resource system freed later.
        StopResourceSystem();
        ManagerTest::TearDown();
    }
};

TEST_F(CommonResourcesTest, TheNineTexturesSixModelsCubeAndSkyDomeLoadFromTheDemoData)
{
    struct TextureCase
    {
        GraphicsManager::CommonTexture which;
        u16 width;
        u8 mips;
        u32 geometry;
    };
    // The cursor, the ninth name, is left out because GetCommonTexture gives null for it, which
    // the loop's ASSERT_NE would fail. Five levels for a width of 16 is the full chain 16, 8, 4,
    // 2, 1.
    const TextureCase textures[] = {
        {GraphicsManager::kCommonWhite, 4, 1, 0},        {GraphicsManager::kCommonBlack, 4, 1, 0},
        {GraphicsManager::kCommonGray, 4, 1, 0},         {GraphicsManager::kCommonGrid, 16, 5, 0},
        {GraphicsManager::kCommonDefaultNorm, 4, 1, 0},  {GraphicsManager::kCommonDefaultEnv, 8, 4, kTEXGEOM_Cubemap},
        {GraphicsManager::kCommonMips, 32, 6, 0},        {GraphicsManager::kCommonNoise, 32, 1, 0},
    };
    for (const TextureCase& c : textures)
    {
        SCOPED_TRACE(int(c.which));
        EXPECT_TRUE(RsHandleWord::IsValid(m_manager->GetCommonTextureHandle(c.which)));
        const Texture* texture = m_manager->GetCommonTexture(c.which);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width, c.width);
        EXPECT_EQ(texture->mipCount, c.mips);
        EXPECT_EQ(texture->geometry, c.geometry);
        EXPECT_NE(texture->DeviceObject(), nullptr);
    }
    // The cursor is held, not kept.
    EXPECT_TRUE(RsHandleWord::IsValid(m_manager->GetCommonTextureHandle(GraphicsManager::kCommonCursor)));
    EXPECT_EQ(m_manager->GetCommonTexture(GraphicsManager::kCommonCursor), nullptr);

    // Indexed by PrimitiveModel value, so the order must follow that enum. If the enum grew, the
    // added entries would be zero here and their vertex check would fail.
    const u32 modelVertices[GraphicsManager::kPrimitiveModelCount] = {24, 66, 36, 32, 64, 17};
    for (u32 i = 0; i < GraphicsManager::kPrimitiveModelCount; ++i)
    {
        SCOPED_TRACE(i);
        const Mesh* model = m_manager->GetPrimitiveModel(GraphicsManager::PrimitiveModel(i));
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->Subsets().Count(), 1u);
        EXPECT_EQ(model->Subsets()[0]->vertexCount, modelVertices[i]);
    }

    // The cube is a row of the mesh type that names the manager's own cube.
    const u32 cube = m_manager->GetUnitCubeHandle();
    ASSERT_TRUE(RsHandleWord::IsValid(cube));
    EXPECT_EQ(Rs_InstanceMgr::Get()->GetInstance(RsHandleWord::ToRow(cube), &Rs_BuiltinType(RsBuiltinType::Mesh),
                                                 true),
              m_manager->GetUnitCube());
    EXPECT_EQ(m_manager->GetUnitCube()->Subsets()[0]->vertexCount, 24u);

    const Mesh* dome = m_manager->GetSkyDome();
    ASSERT_NE(dome, nullptr);
    ASSERT_EQ(dome->materialNames.Count(), 1u);
    EXPECT_STREQ(dome->materialNames[0].CStr(), "Renderer/Materials/SkyDome.Mtrl");
}
} // namespace
