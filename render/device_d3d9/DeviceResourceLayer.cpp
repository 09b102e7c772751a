/*
 * Gives resource code one set of texture and mesh operations and lets another implementation take
 * their place. The default forwards each call to the graphics manager alive at that moment;
 * without one, creation yields null and the other calls do nothing. Get returns the layer handed
 * to Set, or the default while none is set.
 */
#include "render/device_d3d9/DeviceResourceLayer.h"

#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/Mesh.h"

#include <atomic>

namespace
{
class GraphicsManagerResources final : public DeviceResourceLayer
{
public:
    bool HasManager() const override { return GraphicsManager::Get() != nullptr; }
    Texture* CreateTextureFromFile(const u8* header, u64 headerSize, const u8* body, u64 bodySize) override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->CreateTextureFromFile(header, headerSize, body, bodySize) : nullptr;
    }
    void SwapTextureInto(Texture* loaded, Texture* existing) override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->SwapTextureInto(loaded, existing);
    }
    void ReleaseTexture(Texture*& slot, bool force) override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->ReleaseTexture(slot, force);
    }
    Mesh* CreateMesh(const MeshFileData& file) override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        Mesh* mesh = manager ? manager->CreateMesh() : nullptr;
        if (mesh && !mesh->Build(file))
            manager->DestroyMesh(mesh);
        return mesh;
    }
    void DestroyMesh(Mesh*& mesh) override
    {
        if (GraphicsManager* manager = GraphicsManager::Get(); manager && mesh)
            manager->DestroyMesh(mesh);
    }
};

GraphicsManagerResources s_graphicsManagerResources;
std::atomic<DeviceResourceLayer*> s_layer{nullptr};
} // namespace

DeviceResourceLayer& DeviceResourceLayer::Get()
{
    DeviceResourceLayer* layer = s_layer.load(std::memory_order_acquire);
    // A null pointer selects the default, so Set(nullptr) brings it back.
    return layer ? *layer : s_graphicsManagerResources;
}

void DeviceResourceLayer::Set(DeviceResourceLayer* layer)
{
    // Release pairs with the acquire in Get: a thread that sees the pointer also sees the layer as
    // it was built before this call. The layer is not owned.
    s_layer.store(layer, std::memory_order_release);
}
