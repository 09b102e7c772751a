/*
 * Drives the manager's texture pool and checks texel contents, lock counts, access states,
 * reference counts and the pool's lists after each step. Textures come from the manager's create
 * calls and go back through ReleaseTexture, but what they hold on the device stays until a later
 * purge, so counts are compared between the steps. LoseAndReset forces a device loss, to show
 * which textures get their device object back and that aliases follow their source. Many checks
 * are relative to a count taken earlier, so the order of the steps matters.
 */
#include "render/records/Texture.h"

#include "platform/gfx/D3D9Device.h"
#include "platform/gfx/D3DX.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "tests/render/device_d3d9/ManagerTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace D3D9;

namespace
{
class TexturePoolTest : public ManagerTest
{
protected:
    void SetUp() override { CreateManager(64, 64); }

    // Counts matches instead of stopping at the first, so a texture listed twice would show. Only
    // addresses are compared, so a texture that has already been released can be asked about.
    u32 Listed(const Texture* texture) const
    {
        u32 count = 0;
        for (const Texture* entry : m_manager->GetTexturePool().textures)
            count += entry == texture ? 1 : 0;
        return count;
    }

    void LoseAndReset()
    {
        // The loss happens in the next Present, so Present has to come before CheckDevice, which
        // brings the device back. The assert leaves only this helper: the calling test goes on
        // after a failure.
        Gfx::Core::Get().LoseDeviceAtNextPresent();
        m_manager->Present();
        ASSERT_TRUE(m_manager->CheckDevice());
    }
};

TEST_F(TexturePoolTest, InitialDataFillsTheFirstLevelsRowByRowAndLocksCountAndRestAccess)
{
    // 4 x 2 texels of L8 in level 0 and 2 x 1 in level 1; level 2 gets no data.
    const u8 level0[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const u8 level1[2] = {9, 10};
    const void* levels[] = {level0, level1};
    // The count covers the two levels that have data, while the texture is created with three.
    const TextureInitialData data{2, levels};
    Texture* texture = m_manager->CreateTexture(kTEXFMT_L8, 4, 2, 3, 0, &data);
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->DeviceObject(), nullptr);
    EXPECT_EQ(texture->lockCount, 0u);
    EXPECT_EQ(texture->accessA, 2u); // rested after the upload's unlocks
    // Read through the device object directly, so the texture's own lock count and access states
    // are left alone for the checks further down.
    auto* object = static_cast<IDirect3DTexture9*>(texture->DeviceObject());
    for (u32 level = 0; level < 2; ++level)
    {
        SCOPED_TRACE(level);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(object->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const u32 width = 4 >> level;
        const u8* expected = level == 0 ? level0 : level1;
        // The source rows are packed, but the locked rows lie a pitch apart, so each is compared
        // on its own. Level 1 has 4 >> 1 = 2 bytes in a single row.
        for (u32 row = 0; row < (level == 0 ? 2u : 1u); ++row)
            EXPECT_EQ(std::memcmp(static_cast<const u8*>(locked.pBits) + row * u32(locked.Pitch),
                                  expected + row * width, width),
                      0);
        object->UnlockRect(level);
    }

    void* bits = nullptr;
    s32 pitch = 0;
    ASSERT_TRUE(texture->Lock(1, bits, pitch));
    ASSERT_TRUE(texture->Lock(0, bits, pitch));
    EXPECT_EQ(texture->lockCount, 2u);
    EXPECT_EQ(texture->accessA, 1u);
    EXPECT_EQ(texture->accessB, 1u);
    // The second lock overwrote bits, so this shows that the texture remembers the pointer of its
    // latest lock, here level 0.
    EXPECT_EQ(texture->internal->lockedBits, bits);
    texture->Unlock(0);
    // The count went from 2 to 1. The states return to 2 only when it reaches 0.
    EXPECT_EQ(texture->accessA, 1u); // one lock still open
    texture->Unlock(1);
    EXPECT_EQ(texture->lockCount, 0u);
    EXPECT_EQ(texture->accessB, 2u);
    EXPECT_FALSE(texture->Lock(3, bits, pitch)); // no such level: refused, count unchanged
    EXPECT_EQ(texture->lockCount, 0u);
    // The lock of level 3 was meant to fail, so recorded errors are dropped before the test goes
    // on.
    Gfx::Core::Get().ClearErrors();

    // Access states rest at 1 under the keep flags; a DXT1 upload copies rows of blocks.
    std::vector<u8> blocks(8 * 4);
    // DXT1 packs 4 x 4 texels into 8 bytes, so 8 x 8 texels make 2 x 2 blocks: 32 bytes, with 16
    // in each row of blocks. The second row therefore starts at byte 16 in the source and at one
    // pitch in the lock.
    for (u32 i = 0; i < blocks.size(); ++i)
        blocks[i] = u8(i);
    const void* blockLevels[] = {blocks.data()};
    const TextureInitialData compressed{1, blockLevels};
    Texture* kept = m_manager->CreateTexture(kTEXFMT_DXT1, 8, 8, 1, kTEXFLAG_KeepAccessA, &compressed);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->accessA, 1u);
    EXPECT_EQ(kept->accessB, 2u);
    ASSERT_TRUE(kept->Lock(0, bits, pitch));
    EXPECT_EQ(std::memcmp(bits, blocks.data(), 16), 0);
    EXPECT_EQ(std::memcmp(static_cast<u8*>(bits) + pitch, blocks.data() + 16, 16), 0);
    kept->Unlock(0);

    // Cube textures get their data on face 0; a mip count of 13 asks for the whole chain.
    Texture* cube = m_manager->CreateCubeTarget(13);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->geometry, u32(kTEXGEOM_Cubemap));
    EXPECT_EQ(cube->mipCount, 8u); // 128 down to 1
    EXPECT_EQ(cube->flags, u32(kTEXFLAG_CubeTarget | kTEXFLAG_RenderTarget));
    EXPECT_EQ(cube->width, 128u);
    EXPECT_EQ(Listed(cube), 1u);

    // The loop variable is a copy, so the release clears that copy and the named pointers keep
    // their old addresses.
    for (Texture* each : {texture, kept, cube})
        m_manager->ReleaseTexture(each, true);
}

TEST_F(TexturePoolTest, TargetDescriptionsWaitForTheirDeviceObjectAndResetsSkipThem)
{
    // A DXT1 block is 4 texels wide and 30 is not a multiple of 4. The refusal is a null result,
    // not a texture without a device object.
    EXPECT_EQ(m_manager->CreateTargetDescription(kTEXFMT_DXT1, 30, 32), nullptr);
    Texture* description = m_manager->CreateTargetDescription(kTEXFMT_8888, 32, 16);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->DeviceObject(), nullptr);
    EXPECT_EQ(description->flags, u32(kTEXFLAG_Surface | kTEXFLAG_RenderTarget | kTEXFLAG_NoRestore));
    EXPECT_EQ(description->mipCount, 1u);
    EXPECT_EQ(description->accessA, 2u);

    // The two targets differ only in the NoRestore flag, so a difference after the reset comes
    // from that flag.
    Texture* restored = m_manager->CreatePooledTarget(16, 16, kTEXFMT_8888, kTEXFLAG_RenderTarget);
    Texture* notRestored =
        m_manager->CreatePooledTarget(16, 16, kTEXFMT_8888, kTEXFLAG_RenderTarget | kTEXFLAG_NoRestore);
    ASSERT_NE(notRestored->DeviceObject(), nullptr);
    LoseAndReset();
    EXPECT_NE(restored->DeviceObject(), nullptr);
    EXPECT_EQ(notRestored->DeviceObject(), nullptr);
    EXPECT_EQ(notRestored->width, 16u); // the description stays
    EXPECT_EQ(description->DeviceObject(), nullptr);

    for (Texture* each : {description, restored, notRestored})
        m_manager->ReleaseTexture(each, true);
}

TEST_F(TexturePoolTest, AliasesShareTheDeviceObjectAndFollowItThroughAReset)
{
    Texture* source = m_manager->CreatePooledTarget(32, 16, kTEXFMT_8888, kTEXFLAG_RenderTarget);
    ASSERT_NE(source->DeviceObject(), nullptr);
    IUnknownObject* object = source->DeviceObject();
    // A starting count, because the source's side may hold more than one reference. The checks
    // below add one for each living alias.
    const DWORD references = object->RefCount();

    Texture* alias = m_manager->CreateAlias(kTEXFLAG_RenderTarget, source, kTEXFMT_R32F);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->DeviceObject(), object);
    EXPECT_EQ(object->RefCount(), references + 1);
    EXPECT_EQ(alias->flags, u32(kTEXFLAG_RenderTarget | kTEXFLAG_Alias));
    // R32F was asked for, but without KeepFormat the format of the shared object wins.
    EXPECT_EQ(alias->format, u32(kTEXFMT_8888)); // from the device object
    EXPECT_EQ(alias->width, 32u);
    EXPECT_EQ(alias->height, 16u);
    Texture* const* entry = m_manager->GetTexturePool().aliases.Find(alias);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(*entry, source);

    Texture* keeping = m_manager->CreateAlias(kTEXFLAG_KeepFormat, source, kTEXFMT_R32F);
    EXPECT_EQ(keeping->format, u32(kTEXFMT_R32F));

    // The reset makes the source again and both aliases wrap the new object.
    LoseAndReset();
    // The reset replaced the source's object, so the pointer saved in object must not be used from
    // here on. Later checks ask the source again.
    ASSERT_NE(source->DeviceObject(), nullptr);
    EXPECT_EQ(alias->DeviceObject(), source->DeviceObject());
    EXPECT_EQ(keeping->DeviceObject(), source->DeviceObject());
    EXPECT_EQ(source->DeviceObject()->RefCount(), references + 2);
    EXPECT_EQ(keeping->format, u32(kTEXFMT_R32F));

    // A released alias leaves the table; its reference goes at the second purge.
    Texture* released = alias;
    // The release works on a second pointer, so alias still has the address for the checks that
    // follow.
    m_manager->ReleaseTexture(released, false);
    EXPECT_EQ(m_manager->GetTexturePool().aliases.Find(alias), nullptr);
    EXPECT_NE(alias->flags & kTEXFLAG_Placeholder, 0u);
    EXPECT_EQ(Listed(alias), 0u);
    m_manager->PurgeTextures();
    // The first purge leaves the reference in place. After the second only the one held by keeping
    // remains above the starting count.
    EXPECT_EQ(source->DeviceObject()->RefCount(), references + 2);
    m_manager->PurgeTextures();
    EXPECT_EQ(source->DeviceObject()->RefCount(), references + 1);

    // A depth surface has an alias too.
    Texture* depth = m_manager->CreatePooledTarget(16, 16, kTEXFMT_D24S8, kTEXFLAG_RenderTarget);
    ASSERT_NE(depth->DeviceObject(), nullptr);
    // No flags are passed in, so the Surface flag checked below was set by CreateAlias itself.
    Texture* depthAlias = m_manager->CreateAlias(0, depth, kTEXFMT_D24S8);
    EXPECT_EQ(depthAlias->DeviceObject(), depth->DeviceObject());
    EXPECT_NE(depthAlias->flags & kTEXFLAG_Surface, 0u);

    for (Texture* each : {alias, source, keeping, depth, depthAlias})
        m_manager->ReleaseTexture(each, true);
    // Releasing an alias also removes its table entry, so none may be left once they have all
    // gone.
    EXPECT_EQ(m_manager->GetTexturePool().aliases.Count(), 0u);
}

TEST_F(TexturePoolTest, ReleasedTexturesGoAtTheSecondPurgeOrAtOncePurgingUnused)
{
    // Taken before either texture exists, while live below counts both. The test moves from live
    // back to this number.
    const u32 before = Gfx::Core::Get().LiveTotal();
    Texture* first = m_manager->CreateTexture(kTEXFMT_8888, 8, 8, 1, 0);
    Texture* second = m_manager->CreateTexture(kTEXFMT_8888, 8, 8, 1, 0);
    const u32 live = Gfx::Core::Get().LiveTotal();
    Texture* slot = first;
    m_manager->ReleaseTexture(slot, true);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Listed(first), 0u);
    EXPECT_EQ(Listed(second), 1u);
    m_manager->PurgeTextures();
    // The first purge after a release frees nothing yet.
    EXPECT_EQ(Gfx::Core::Get().LiveTotal(), live);
    m_manager->PurgeTextures();
    EXPECT_LT(Gfx::Core::Get().LiveTotal(), live);

    slot = second;
    m_manager->ReleaseTexture(slot, true);
    // One call is enough here: the second texture goes without waiting for another purge, and the
    // total is back where it started.
    m_manager->PurgeUnusedTextures();
    EXPECT_EQ(Gfx::Core::Get().LiveTotal(), before);
}

TEST_F(TexturePoolTest, SurfaceCopiesReadBackOrFilter)
{
    // Texels go into a default-pool target through the filtered copy (targets do not lock), then
    // the target is read back into system memory of the same size and format.
    Texture* source = m_manager->CreateTexture(kTEXFMT_8888, 4, 4, 1, 0);
    Texture* target = m_manager->CreatePooledTarget(4, 4, kTEXFMT_8888, kTEXFLAG_RenderTarget);
    Texture* readBack = m_manager->CreateTexture(kTEXFMT_8888, 4, 4, 1, kTEXFLAG_SystemMemory);
    Texture* half = m_manager->CreateTexture(kTEXFMT_8888, 2, 2, 1, 0);
    void* bits = nullptr;
    s32 pitch = 0;
    ASSERT_TRUE(source->Lock(0, bits, pitch));
    // Rows 0 and 1 get 0x40, rows 2 and 3 get 0xC0. A row is 4 texels of 4 bytes, so 16 bytes are
    // set, and the pitch gives the distance to the next row.
    for (u32 row = 0; row < 4; ++row)
        std::memset(static_cast<u8*>(bits) + row * u32(pitch), row < 2 ? 0x40 : 0xC0, 16);
    source->Unlock(0);
    EXPECT_TRUE(Texture::CopySurface(target->TargetSurface(), source->TargetSurface()));

    EXPECT_TRUE(Texture::CopySurface(readBack->TargetSurface(), target->TargetSurface()));
    ASSERT_TRUE(readBack->Lock(0, bits, pitch));
    // The first byte of row 3, in the lower half. It has passed through both copies, from source
    // to target and from target to system memory.
    EXPECT_EQ(static_cast<u8*>(bits)[3 * pitch], 0xC0);
    readBack->Unlock(0);

    // A smaller destination in another pool is filtered: each texel averages a 2 x 2 block.
    EXPECT_TRUE(Texture::CopySurface(half->TargetSurface(), readBack->TargetSurface()));
    ASSERT_TRUE(half->Lock(0, bits, pitch));
    // The colour border lies between two blocks, so nothing mixes: the upper row averages rows 0
    // and 1 to 0x40, the lower one rows 2 and 3 to 0xC0.
    EXPECT_EQ(static_cast<u8*>(bits)[0], 0x40);
    EXPECT_EQ(static_cast<u8*>(bits)[pitch], 0xC0);
    half->Unlock(0);
    // A missing destination surface is reported as a failed copy.
    EXPECT_FALSE(Texture::CopySurface(nullptr, target->TargetSurface()));

    for (Texture* each : {source, target, readBack, half})
        m_manager->ReleaseTexture(each, true);
}
} // namespace
