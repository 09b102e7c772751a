#pragma once

#include "core/Types.h"

class Mesh;
class Texture;
struct MeshFileData;

// The device layer that makes and frees the device objects of loaded textures and meshes for the
// resource managers: the one an executable registers where it registers its graphics layer, else
// the default one (the Direct3D 9 graphics manager installs its own when it is made), else one
// that makes nothing.
class DeviceResourceLayer
{
public:
    virtual ~DeviceResourceLayer() = default;

    // The registered layer, else the default one, else one that makes nothing.
    static DeviceResourceLayer& Get();
    // Null goes back to the default layer. Set before the resource system loads anything.
    static void Set(DeviceResourceLayer* layer);
    // The layer Get answers while none is registered; null: one that makes nothing.
    static void SetDefault(DeviceResourceLayer* layer);

    // Whether the layer's graphics manager exists (nothing can be made or released without it).
    virtual bool HasManager() const = 0;
    // A texture of the layer's pool from a stored texture's header and body; null when either is
    // damaged or the device refuses the texture.
    virtual Texture* CreateTextureFromFile(const u8* header, u64 headerSize, const u8* body, u64 bodySize) = 0;
    // The row's record takes a new load's contents; the new record leaves with the old ones.
    virtual void SwapTextureInto(Texture* loaded, Texture* existing) = 0;
    virtual void ReleaseTexture(Texture*& slot, bool force) = 0;
    // A mesh with its device buffers from a read file; null when the device refuses one (what was
    // made is given back).
    virtual Mesh* CreateMesh(const MeshFileData& file) = 0;
    virtual void DestroyMesh(Mesh*& mesh) = 0;
};
