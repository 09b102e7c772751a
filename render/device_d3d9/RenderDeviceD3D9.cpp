/*
 * Adapts the rendering core's device interface to the Direct3D 9 graphics manager. The class keeps
 * no fields: a method that needs the manager asks for it anew, so a manager may be made, replaced
 * or destroyed between two calls. Textures, meshes and buffers are made and released through the
 * manager, while locking goes straight to the buffer object a description holds. Display modes are
 * looked up by index with GetDisplayModeCount as the range check, and drawing is left to the
 * SceneDevice made here. RegisterD3D9RenderDevice puts one static instance in the core's device
 * slot.
 */
#include "render/device_d3d9/RenderDeviceD3D9.h"

#include "core/Memory.h"
#include "platform/gfx/D3D9Device.h"
#include "render/RenderDevice.h"
#include "render/device_d3d9/GraphicsDevice.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/SceneDeviceD3D9.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Mesh.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"

#include <cstring>

namespace
{
// The rendering core's frames on this layer: every operation goes to the graphics manager that
// stands, and answers as a missing device without one.
class RenderDeviceD3D9 final : public RenderDevice
{
public:
    bool HasManager() const override { return GraphicsManager::Get() != nullptr; }
    bool HasDevice() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager && manager->GetD3DDevice();
    }
    // The address is for comparison: a changed value means another manager, and null means none.
    const void* ManagerIdentity() const override { return GraphicsManager::Get(); }
    // Works without a manager, because the scene device looks for one itself and makes its render
    // context when a frame begins.
    SceneDevice* CreateSceneDevice() override { return Memory::New<SceneDeviceD3D9>(MemoryTag::Graphics); }
    // The marker goes to the Direct3D 9 library's profiling entry point and not to a device, so it
    // needs no manager; 0 is its colour.
    void MarkFrame(const char16_t* text) override { D3D9::D3DPERF_SetMarker(0, text); }
    double ElapsedSeconds() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->GetElapsedSeconds() : 0.0;
    }
    float FramesPerSecond() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->GetFramesPerSecond() : 0.0f;
    }
    // Answers false when the device is lost after presenting. True does not prove that a frame was
    // shown: it is also the answer without a manager or without a device, where there is nothing
    // to lose.
    bool Present() override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        if (!manager)
            return true;
        manager->Present();
        return !(manager->GetDevice() && manager->GetDevice()->IsLost());
    }
    // Without a manager the callback is dropped, not kept for a later one, so registration has to
    // follow the manager's creation.
    void AddResetCallback(void (*before)(void*), void (*after)(void*), void* user) override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->ResetCallbacks().Add(ResetCallback{before, after, user});
    }
    // Takes the user pointer first, unlike AddResetCallback, which takes it last; all three values
    // are handed on to pick the entry.
    void RemoveResetCallback(void* user, void (*before)(void*), void (*after)(void*)) override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->RemoveResetCallback(user, before, after);
    }
    // A Direct3D 9 reset requires resources in the default pool to be released beforehand, so
    // their contents have to be filled again afterwards.
    bool ResetLosesBuffers() const override { return true; }
    bool CanLoseDevice() const override { return true; }
    bool CheckDevice() override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager && manager->GetDevice() && manager->CheckDevice();
    }
    void GetScreenSize(s32& width, s32& height) const override
    {
        // Zeroed first so that the caller reads 0 by 0, not leftover values, when no manager
        // stands.
        width = height = 0;
        if (const GraphicsManager* manager = GraphicsManager::Get())
            manager->GetScreenSize(width, height);
    }
    void GetRenderSize(s32& width, s32& height) const override
    {
        width = height = 0;
        if (const GraphicsManager* manager = GraphicsManager::Get())
            manager->GetRenderSize(width, height);
    }
    u32 GetCurrentEye() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->GetCurrentEye() : 0;
    }
    void SetCurrentEye(u32 eye) override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->SetCurrentEye(eye);
    }
    bool ResizeBackBuffer(s32 width, s32 height) override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager && manager->GetDevice() && manager->ResizeBackBuffer(width, height);
    }
    bool SwitchWindowMode() override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        if (!manager || !manager->GetDevice())
            return false;
        manager->ApplyWindowMode();
        return true;
    }
    Texture* BackBuffer() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->GetBackBufferTexture() : nullptr;
    }
    Texture* BackBufferDepth() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->GetBackBufferDepth() : nullptr;
    }
    bool HasDepthAsColourTarget() const override { return true; }
    bool HasColourCascadeTarget() const override { return true; }
    bool DrawsPointShadowsAsDepth() const override { return false; }
    bool HasOnlyFilteredShadows() const override { return false; }
    bool SupportsR16FTargets() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager && manager->GetDevice() && manager->GetDevice()->SupportsR16FTargets();
    }
    Texture* CreateTexture(u32 format, u32 width, u32 height, u32 mipCount, u32 flags) override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->CreateTexture(format, width, height, mipCount, flags) : nullptr;
    }
    Texture* CreatePooledTarget(u32 width, u32 height, u32 format, u32 flags) override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->CreatePooledTarget(width, height, format, flags) : nullptr;
    }
    Texture* CreateCubeTarget(u32 mipCount) override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->CreateCubeTarget(mipCount) : nullptr;
    }
    Texture* GetScratchTarget(const Texture* texture, u32 level) override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->GetScratchTarget(texture, level) : nullptr;
    }
    // Makes a texture with one mip level and copies the texels in row by row. The source rows must
    // be tightly packed and the format must store one row per texel row, since exactly height rows
    // are read. The result is null when no texture could be made; a lock that fails skips only the
    // copy.
    Texture* CreateFilledTexture(u32 format, u32 width, u32 height, const void* texels) override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        Texture* texture = manager ? manager->CreateTexture(format, width, height, 1, 0) : nullptr;
        void* bits = nullptr;
        s32 pitch = 0;
        if (texture && texture->Lock(0, bits, pitch))
        {
            // Multiplying before dividing keeps formats under one byte per texel exact: 6 texels
            // of 4 bits are 24 bits, so 3 bytes.
            const size_t rowBytes = size_t(width) * Texture::BitsPerTexel(format) / 8;
            // Source and destination advance differently because the driver may pad rows. With 4
            // texels of 32 bits and a pitch of 32, row 1 is read at byte 16 and written at byte
            // 32.
            for (u32 row = 0; row < height; ++row)
                std::memcpy(static_cast<u8*>(bits) + size_t(row) * u32(pitch),
                            static_cast<const u8*>(texels) + row * rowBytes, rowBytes);
            texture->Unlock(0);
        }
        return texture;
    }
    Texture* CreateAlias(u32 flags, Texture* source, u32 format) override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->CreateAlias(flags, source, format) : nullptr;
    }
    const Array<Texture*>* ListedTextures() const override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        // Points at the pool's own array, not a copy, so it changes as textures come and go and
        // must not be used once the manager is gone.
        return manager ? &manager->GetTexturePool().textures : nullptr;
    }
    u8* TextureMipSwitches() override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->GetTexturePool().mipSwitches : nullptr;
    }
    void PurgeUnusedTextures() override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->PurgeUnusedTextures();
    }
    // The slot is passed by reference and only the manager touches it. Without a manager it keeps
    // its pointer, unlike the buffer and mesh slots, which the destroy methods below clear in
    // every case.
    void ReleaseTexture(Texture*& slot, bool force) override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->ReleaseTexture(slot, force);
    }
    void PurgeTextures() override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->PurgeTextures();
    }
    bool AllowsRepack() const override { return true; }
    bool KeepsFlashTextures() const override { return false; }
    bool AppliesParticleBlendModes() const override { return false; }
    VertexBufferDesc* CreateVertexBuffer(MemoryTag tag, const VertexBufferDescription& description) override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->CreateVertexBuffer(tag, description) : nullptr;
    }
    IndexBufferDesc* CreateIndexBuffer(MemoryTag tag, const IndexBufferDescription& description) override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->CreateIndexBuffer(tag, description) : nullptr;
    }
    void DestroyVertexBuffer(VertexBufferDesc*& slot) override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->DestroyVertexBuffer(slot);
        // Cleared whether or not a manager took the buffer, so the caller is not left holding a
        // pointer it may no longer use.
        slot = nullptr;
    }
    void DestroyIndexBuffer(IndexBufferDesc*& slot) override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->DestroyIndexBuffer(slot);
        slot = nullptr;
    }
    void FlushDestroyedBuffers() override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->FlushDeferredDeletions();
    }
    // Locks through the buffer object itself and needs no manager. Null comes back when the
    // description has no buffer object, so the result has to be tested before writing.
    void* LockVertices(const VertexBufferDesc& buffer, u32 flags, u32 first, u32 count) override
    {
        return buffer.bufferObject ? buffer.bufferObject->LockRange(flags, first, count) : nullptr;
    }
    void UnlockVertices(const VertexBufferDesc& buffer) override
    {
        if (buffer.bufferObject)
            buffer.bufferObject->Unlock();
    }
    void* LockIndices(const IndexBufferDesc& buffer, u32 flags, u32 first, u32 count) override
    {
        return buffer.bufferObject ? buffer.bufferObject->LockRange(flags, first, count) : nullptr;
    }
    void UnlockIndices(const IndexBufferDesc& buffer) override
    {
        if (buffer.bufferObject)
            buffer.bufferObject->Unlock();
    }
    Texture* GetCommonTexture(u32 which) const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->GetCommonTexture(GraphicsManager::CommonTexture(which)) : nullptr;
    }
    // An index outside the common textures and a missing manager both give kNoHandle; the range
    // test runs before the index is cast to the enumeration.
    u32 GetCommonTextureHandle(u32 which) const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager && which < GraphicsManager::kCommonTextureCount
                   ? manager->GetCommonTextureHandle(GraphicsManager::CommonTexture(which))
                   : CommonRenderResources::kNoHandle;
    }
    Mesh* GetSkyDome() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->GetSkyDome() : nullptr;
    }
    Mesh* GetUnitCube() override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->GetUnitCube() : nullptr;
    }
    Mesh* CreateMesh() override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->CreateMesh() : nullptr;
    }
    void DestroyMesh(Mesh*& mesh) override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->DestroyMesh(mesh);
        mesh = nullptr;
    }
    VertexDeclaration* GetStandardVertexDeclaration(u32 vertexType) override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->GetStandardVertexDeclaration(vertexType) : nullptr;
    }
    VertexDeclaration* GetVertexDeclaration(const VertexLayout* const* layouts, u32 count,
                                            const VertexDeclaration::InstanceStream* instance) override
    {
        GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->GetVertexDeclaration(layouts, count, instance) : nullptr;
    }
    // Zero without a device, which makes every index out of range and so lets the methods below
    // that take an index use this count as their only check.
    u32 GetDisplayModeCount() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager && manager->GetDevice() ? manager->GetDisplayModes().Count() : 0;
    }
    // Leaves width and height untouched when it returns false.
    bool GetDisplayModeSize(u32 index, s32& width, s32& height) const override
    {
        if (index >= GetDisplayModeCount())
            return false;
        // Get needs no null test here: without a manager the count is 0, so even index 0 has been
        // turned away above.
        const DisplayMode& mode = GraphicsManager::Get()->GetDisplayModes()[index];
        width = s32(mode.width);
        height = s32(mode.height);
        return true;
    }
    u32 GetDisplayModeRefreshRate(u32 index) const override
    {
        return index < GetDisplayModeCount() ? GraphicsManager::Get()->GetDisplayModes()[index].refreshRate : 0;
    }
    // -1 means no manager or no device; it cannot be mistaken for an index, and
    // ServeDisplayRequests treats negative values as no request.
    s32 GetCurrentDisplayMode() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager && manager->GetDevice() ? manager->GetDevice()->CurrentDisplayMode() : -1;
    }
    bool IsVerticalSync() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager && (manager->GetFlags() & GraphicsManager::kFlagVSync) != 0;
    }
    bool IsFullScreen() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager && manager->IsFullScreen();
    }
    void SetDisplayMode(u32 index) override
    {
        if (index < GetDisplayModeCount())
            GraphicsManager::Get()->SetDisplayMode(index);
    }
    // A mode change applies the mode (one past the list changes nothing) and makes the targets
    // again; this layer leaves vertical sync as its device was made.
    bool ServeDisplayRequests(s32 displayMode, s32) override
    {
        if (displayMode < 0 || !HasManager())
            return false;
        SetDisplayMode(u32(displayMode));
        // Answers true even when the index was ignored: with 5 modes, a request for mode 7 changes
        // no mode but still counts as served.
        return true;
    }
};
} // namespace

void RegisterD3D9RenderDevice()
{
    // Built on the first call and kept until the program ends, so the registered pointer stays
    // valid; calling again registers the same object.
    static RenderDeviceD3D9 s_renderDevice;
    RenderDevice::Set(&s_renderDevice);
}
