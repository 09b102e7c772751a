/*
 * Holds two process-wide pointers to device layers, and Get answers with the registered one, then
 * the default one, then a static object that does nothing. Callers therefore get a reference
 * without a null check. Neither pointer owns its layer, so a layer must outlive its registration.
 */
#include "render/records/DeviceResourceLayer.h"

#include <atomic>

namespace
{
// Without a graphics manager nothing is made and there is nothing to free.
class NoResources final : public DeviceResourceLayer
{
public:
    bool HasManager() const override { return false; }
    Texture* CreateTextureFromFile(const u8*, u64, const u8*, u64) override { return nullptr; }
    void SwapTextureInto(Texture*, Texture*) override {}
    void ReleaseTexture(Texture*&, bool) override {}
    Mesh* CreateMesh(const MeshFileData&) override { return nullptr; }
    void DestroyMesh(Mesh*&) override {}
};

NoResources s_noResources;
std::atomic<DeviceResourceLayer*> s_registeredLayer{nullptr};
std::atomic<DeviceResourceLayer*> s_defaultLayer{nullptr};
} // namespace

DeviceResourceLayer& DeviceResourceLayer::Get()
{
    if (DeviceResourceLayer* layer = s_registeredLayer.load(std::memory_order_acquire))
        return *layer;
    DeviceResourceLayer* fallback = s_defaultLayer.load(std::memory_order_acquire);
    return fallback ? *fallback : s_noResources;
}

void DeviceResourceLayer::Set(DeviceResourceLayer* layer)
{
    // The release store pairs with Get's acquire load, so a reader also sees the finished layer.
    s_registeredLayer.store(layer, std::memory_order_release);
}

void DeviceResourceLayer::SetDefault(DeviceResourceLayer* layer)
{
    s_defaultLayer.store(layer, std::memory_order_release);
}
