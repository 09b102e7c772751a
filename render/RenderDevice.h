#pragma once

#include "core/Array.h"
#include "core/Memory.h"
#include "core/Types.h"
#include "render/records/MeshBufferLayer.h"
#include "render/records/VertexDeclaration.h"

class Material;
class Mesh;
class SceneDevice;
class Texture;
class VertexLayout;
struct Box3;
struct IndexBufferDesc;
struct MeshSubset;
struct IndexBufferDescription;
struct VertexBufferDesc;
struct VertexBufferDescription;

// The device layer the rendering core draws its frames through: one per build, chosen where the
// executable registers its graphics layer. The render thread asks it whether a device exists,
// takes the scene device of its draw context from it and presents through it, so that both
// builds run the same passes. Without a registration the core has no device: nothing is made or
// drawn.
class RenderDevice : public MeshBufferLayer
{
public:
    virtual ~RenderDevice() = default;

    // The registered layer, else one without a manager or device.
    static RenderDevice& Get();
    // Null goes back to the layer without a device. Set before the renderer starts.
    static void Set(RenderDevice* device);

    // Whether the layer's graphics manager exists, and whether it has a device to draw on.
    virtual bool HasManager() const = 0;
    virtual bool HasDevice() const = 0;
    // The layer's graphics manager as an identity (null without one): the buffers and
    // declarations made under a manager go with it, so a holder that meets another one forgets
    // its own.
    virtual const void* ManagerIdentity() const = 0;
    // A scene device of this layer for a draw context, which owns it (Memory::Delete).
    virtual SceneDevice* CreateSceneDevice() = 0;
    // An event marker of the frame being drawn, through the device's own marker call; tools that
    // read the frame's events (the device stand-in's report) keep its last one.
    virtual void MarkFrame(const char16_t* text) = 0;
    // Seconds since the layer's graphics manager was made (the render clock) and its presents a
    // second; 0 without a manager.
    virtual double ElapsedSeconds() const = 0;
    virtual float FramesPerSecond() const = 0;
    // Presents the back buffer; false when the device was lost by it (the layer resets later).
    virtual bool Present() = 0;

    // Functions run around a device reset or a back-buffer resize, with their user pointer (either
    // may be null), in the order they were added; nothing without a manager. Removing takes the
    // first entry equal in all three words away.
    virtual void AddResetCallback(void (*before)(void*), void (*after)(void*), void* user) = 0;
    virtual void RemoveResetCallback(void* user, void (*before)(void*), void (*after)(void*)) = 0;
    // Whether a reset loses the device's vertex and index buffers, so that their holders fill them
    // again after it (the Direct3D 9 layer's reset; the Direct3D 11 layer's resizes keep them).
    virtual bool ResetLosesBuffers() const = 0;
    // Whether the device can be lost and must then be reset before it draws again (the Direct3D 9
    // layer); a layer whose device is never lost leaves the test to the application's graphics
    // layer.
    virtual bool CanLoseDevice() const = 0;
    // True when the device is usable; a lost device waiting for its reset is reset first. False
    // without a device.
    virtual bool CheckDevice() = 0;

    // The back buffer's size (0 without one) and the back buffer and its depth target as texture
    // records (null without).
    virtual void GetScreenSize(s32& width, s32& height) const = 0;
    // The size the views are drawn at: an active head-mounted display's render viewport, else
    // the screen's. Wide screen is a width over height above 1.5, unless the layer has a rule of
    // its own (the Direct3D 11 layer's is at least 16:10).
    virtual void GetRenderSize(s32& width, s32& height) const = 0;
    virtual bool IsWideScreen() const;
    // The eye the render thread draws a view for: 0 for a single view, 1 and 2 for the left and
    // right eye of a head-mounted display (always 0 on a layer without one). Render thread.
    virtual u32 GetCurrentEye() const = 0;
    virtual void SetCurrentEye(u32 eye) = 0;
    // Gives the back buffer a new size in a window and the screen targets follow; false without a
    // device, in full screen or when refused.
    virtual bool ResizeBackBuffer(s32 width, s32 height) = 0;
    // Switches between the window and full screen at once; false without a device.
    virtual bool SwitchWindowMode() = 0;
    virtual Texture* BackBuffer() const = 0;
    virtual Texture* BackBufferDepth() const = 0;
    // Whether the passes keep the linear depth as a colour target of its own, filled where the
    // depth is cleared (the Direct3D 11 layer samples copies of the depth target instead).
    virtual bool HasDepthAsColourTarget() const = 0;
    // Whether the sun's cascaded shadow map has a colour target beside its depth target (the
    // Direct3D 11 layer draws and samples the depth target alone).
    virtual bool HasColourCascadeTarget() const = 0;
    // Whether the point-light shadow atlas is drawn as depth alone and sampled through its depth
    // target (the Direct3D 11 layer) rather than drawn into its colour target as well.
    virtual bool DrawsPointShadowsAsDepth() const = 0;
    // Whether the sun's shadows always take the filtered set-up: a depth-offset base of 0.01 and
    // g_vExpDepthScale written for the receive step (the Direct3D 11 layer has only that one).
    virtual bool HasOnlyFilteredShadows() const = 0;
    // Whether half-float single-channel render targets can be made.
    virtual bool SupportsR16FTargets() const = 0;
    // Texture records of the layer's pool (see the graphics managers); null when refused.
    virtual Texture* CreateTexture(u32 format, u32 width, u32 height, u32 mipCount, u32 flags) = 0;
    virtual Texture* CreatePooledTarget(u32 width, u32 height, u32 format, u32 flags) = 0;
    // The environment cube: a 128 x 128 cube render target of 8888 texels with `mipCount` levels.
    virtual Texture* CreateCubeTarget(u32 mipCount) = 0;
    // The 8888 target of the size of the texture's level `level` that the cube-map passes draw a
    // face into before it is copied: made on first use and kept by the layer's manager until it
    // goes. Null without a manager.
    virtual Texture* GetScratchTarget(const Texture* texture, u32 level) = 0;
    // A texture of one level holding `texels` (its rows one after another, without padding);
    // null when refused.
    virtual Texture* CreateFilledTexture(u32 format, u32 width, u32 height, const void* texels) = 0;
    // A second record of the source's device texture read as another format or through other
    // views (the Direct3D 11 layer's alias has views of its own for the flags, a linear one
    // beside an sRGB one), listed with the layer's textures; null without a manager.
    virtual Texture* CreateAlias(u32 flags, Texture* source, u32 format) = 0;
    // The texture records the layer lists (the pool's), for the upkeep that unloads the unused
    // ones; null without a manager.
    virtual const Array<Texture*>* ListedTextures() const = 0;
    // The two high-mip switches the scripts set (ForceTextureHighMips), kept by the layer's
    // manager; null without one.
    virtual u8* TextureMipSwitches() = 0;
    // Frees the device memory of textures that no holder references any more.
    virtual void PurgeUnusedTextures() = 0;
    virtual void ReleaseTexture(Texture*& slot, bool force) = 0;
    // Frees what earlier releases left for later.
    virtual void PurgeTextures() = 0;
    // Whether the texture-memory upkeep may repack the device heap to make room (the Direct3D 11
    // layer never repacks).
    virtual bool AllowsRepack() const = 0;
    // Whether the Flash movie textures are made once and kept, with their contents, when the
    // screen targets are made again (the Direct3D 11 layer's resizes, mode changes and full-screen
    // switches keep them; the Direct3D 9 layer makes them again with the other targets).
    virtual bool KeepsFlashTextures() const = 0;
    // Whether a particle system's own blend mode replaces its technique's blend states when it
    // draws in a colour pass (the Direct3D 11 layer; the Direct3D 9 layer's particle techniques
    // carry the blend states themselves).
    virtual bool AppliesParticleBlendModes() const = 0;

    // The vertex and index buffer records and the shared declarations are MeshBufferLayer's, of
    // the layer's manager (a dynamic buffer is a ring that the CPU rewrites, see VertexBufferDesc):
    // null without a manager, and a destroyed record's device buffer is freed once the device no
    // longer reads it.
    // Frees the buffers destroyed before the last flush (the device has drawn a frame since).
    virtual void FlushDestroyedBuffers() = 0;
    // Maps `count` elements from `first` with VertexBuffer's lock flags (discard, no overwrite,
    // read only); null when the range is not inside the buffer or the map is refused. Unlock after
    // writing.
    virtual void* LockVertices(const VertexBufferDesc& buffer, u32 flags, u32 first, u32 count) = 0;
    virtual void UnlockVertices(const VertexBufferDesc& buffer) = 0;
    virtual void* LockIndices(const IndexBufferDesc& buffer, u32 flags, u32 first, u32 count) = 0;
    virtual void UnlockIndices(const IndexBufferDesc& buffer) = 0;
    // The common textures (CommonRenderResources::CommonTexture numbering) and the sky dome the layer's
    // manager loaded with its device, and a common texture's handle; null (none) when the data
    // holds none or without a manager.
    virtual Texture* GetCommonTexture(u32 which) const = 0;
    virtual u32 GetCommonTextureHandle(u32 which) const = 0;
    virtual Mesh* GetSkyDome() const = 0;
    // The unit cube the cube-map passes draw (CommonRenderResources::DescribeUnitCube), kept by the
    // layer's manager; null without a device.
    virtual Mesh* GetUnitCube() = 0;
    // An empty mesh record for subsets made in code (Mesh::AddSubset with this layer's buffers);
    // destroying it gives its subsets' buffers back and clears the slot. Null without a manager.
    virtual Mesh* CreateMesh() = 0;
    virtual void DestroyMesh(Mesh*& mesh) = 0;
    // A subset made in code over one stream: its buffers made from the descriptions and the
    // layer's declaration of the stream's vertex type. Null when the mesh cannot take it.
    MeshSubset* AddSubset(Mesh& mesh, const Box3& box, Material* material, const VertexBufferDescription& vertices,
                          const IndexBufferDescription& indices, MemoryTag tag);
    // Ring allocation of `count` vertices of a dynamic record whose First is the write position:
    // back to 0 with a discard when they do not fit after it, else without overwrite, and the
    // position advances. Null (nothing changed) for more than the ring holds or a refused lock.
    void* LockRing(VertexBufferDesc& ring, u32 count, u32& first);

    // The display the options screens change: the adapter's modes (a mode's size, false for an
    // index past the list; the count is 0 without a device), the mode in use and the manager's
    // vertical-sync and full-screen flags. SetDisplayMode applies a mode of the list at once in
    // full screen and ignores any other index; the caller holds the device.
    virtual u32 GetDisplayModeCount() const = 0;
    virtual bool GetDisplayModeSize(u32 index, s32& width, s32& height) const = 0;
    // A mode's refresh rate in whole hertz; 0 for an index past the list.
    virtual u32 GetDisplayModeRefreshRate(u32 index) const = 0;
    virtual s32 GetCurrentDisplayMode() const = 0;
    virtual bool IsVerticalSync() const = 0;
    virtual bool IsFullScreen() const = 0;
    virtual void SetDisplayMode(u32 index) = 0;
    // The render thread's service of the scene graph's display requests (a mode index, else -1;
    // a vertical-sync switch, else -1) and of the layer's own (resizes, full-screen switches);
    // true when the screen targets must be made again.
    virtual bool ServeDisplayRequests(s32 displayMode, s32 verticalSync) = 0;
};
