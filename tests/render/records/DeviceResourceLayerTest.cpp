/*
 * Checks which layer DeviceResourceLayer::Get answers as layers are set and cleared, and how a
 * Texture behaves when no device layer exists. The choice is process-wide state, so the first test
 * clears both of its settings before its local layers go out of scope.
 */
#include "render/records/DeviceResourceLayer.h"

#include "render/records/Texture.h"

#include <gtest/gtest.h>

namespace
{
// Answers that it has a manager, so a test can tell which layer Get chose.
class MarkedLayer final : public DeviceResourceLayer
{
public:
    bool HasManager() const override { return true; }
    Texture* CreateTextureFromFile(const u8*, u64, const u8*, u64) override { return nullptr; }
    void SwapTextureInto(Texture*, Texture*) override {}
    void ReleaseTexture(Texture*& slot, bool) override { slot = nullptr; }
    Mesh* CreateMesh(const MeshFileData&) override { return nullptr; }
    void DestroyMesh(Mesh*&) override {}
};

TEST(DeviceResourceLayerTest, RegisteredLayerWinsOverTheDefaultAndNeitherLeavesOneThatMakesNothing)
{
    MarkedLayer registered;
    MarkedLayer fallback;

    // With nothing set, Get still returns a usable object rather than null. The reference is kept
    // so that the last check can prove the same object comes back.
    DeviceResourceLayer& none = DeviceResourceLayer::Get();
    EXPECT_FALSE(none.HasManager());
    u8 header[4] = {};
    EXPECT_EQ(none.CreateTextureFromFile(header, sizeof(header), header, sizeof(header)), nullptr);

    DeviceResourceLayer::SetDefault(&fallback);
    EXPECT_EQ(&DeviceResourceLayer::Get(), &fallback);
    DeviceResourceLayer::Set(&registered);
    EXPECT_EQ(&DeviceResourceLayer::Get(), &registered);
    DeviceResourceLayer::Set(nullptr);
    EXPECT_EQ(&DeviceResourceLayer::Get(), &fallback);
    DeviceResourceLayer::SetDefault(nullptr);
    EXPECT_EQ(&DeviceResourceLayer::Get(), &none);
}

TEST(DeviceResourceLayerTest, TextureWithoutADeviceLayerCreatesNothingAndDestroysCleanly)
{
    // The rest holds only without a device layer, so the test stops here if one is registered.
    ASSERT_EQ(TextureDeviceLayer::Get(), nullptr);
    Texture texture;
    texture.Initialize(0, 16, 16, kTEXFMT_8888, 1, kTEXGEOM_Bitmap, true, nullptr);
    EXPECT_EQ(texture.internal, nullptr);
    void* bits = nullptr;
    s32 pitch = 0;
    EXPECT_FALSE(texture.Lock(0, bits, pitch));
    // A failed lock must not be counted, as no Unlock will follow it.
    EXPECT_EQ(texture.lockCount, 0u);
    texture.Destroy();
    EXPECT_EQ(texture.width, 0);
}
} // namespace
