/*
 * Connects the program's graphics interfaces to the one Direct3D 11 manager. Three static objects
 * without fields of their own are registered; calls that need the manager look it up afresh, so
 * the objects can stay registered before the device exists and after it is gone, answering with
 * null, zero or false meanwhile. CreateDevice makes the manager and hangs the marker callback on
 * it. From then on texture, buffer, mesh and display calls are forwarded, and Present runs the
 * callback. The state kept here is the frame marker text: MarkFrame writes it and the next present
 * sends and empties it.
 */
#include "render/device_d3d11/Dx11GraphicsLayer.h"

#include "app/AppLayers.h"
#include "core/Memory.h"
#include "platform/PlatformMessageBox.h"
#include "render/RenderDevice.h"
#include "render/device_d3d11/Dx11BufferRecords.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11DisplayRequests.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/device_d3d11/Dx11SceneDevice.h"
#include "render/device_d3d11/Dx11VertexDeclarations.h"
#include "render/records/DeviceResourceLayer.h"
#include "render/records/Mesh.h"
#include "render/records/Texture.h"

#include <cstdlib>
#include <iterator>

namespace
{
// The render thread's marker of the frame it is about to present, sent by the graphics manager's
// pre-present callback: it reaches the device once, as the last event before the present it
// belongs to, and a present of another thread (the loading screen's) carries none.
char16_t s_frameMarker[64] = {};

// Runs inside the manager's Present, before the swap chain is presented. An empty first unit means
// that no marker is waiting, so frames for which MarkFrame was not called send nothing.
void SendFrameMarker()
{
    Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
    if (s_frameMarker[0] == 0 || !manager)
        return;
    // The text goes out before it is emptied; clearing the first unit is enough, because readers
    // here stop at the terminator.
    manager->Device().SetMarker(s_frameMarker);
    s_frameMarker[0] = 0;
}

// The application frame's view of the Direct3D 11 device layer. No head-mounted display adapter
// exists in this build, and there is no lost device to reset.
class Dx11GraphicsLayer final : public AppGraphicsLayer
{
public:
    void CreateHmdAdapter() override {}
    void DestroyHmdAdapter() override {}
    // Width and height go in as the wanted size and come back as the back buffer's real size when
    // the manager has one. The call answers true for a new device and false when one already
    // exists; a failed creation does not return at all.
    bool CreateDevice(s32& width, s32& height, u32 displayFlags, WindowRecord* window) override
    {
        // One manager exists at a time. A second call leaves the running device, its callback and
        // the caller's width and height as they are.
        if (Dx11GraphicsManager::Get())
            return false;
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Create(width, height, displayFlags, window))
        {
            // The callback belongs to the manager, so it has to be set again for each one created;
            // without it the text stored by MarkFrame would stay in the buffer.
            manager->SetPrePresentCallback(&SendFrameMarker);
            return true;
        }
        // Nothing can be drawn without a device: start-up ends here, as it does for a device of
        // the other build that cannot be made.
        Platform::ShowMessageBox("The graphics device could not be created.\nThe game must now exit.\n",
                                 "Graphics Device Error", 0);
        // The process ends with status 255, which is why no return statement follows.
        std::exit(255);
    }
    // Destroy accepts null, so calling this without a device, or twice, does nothing more.
    void DestroyDevice() override { Dx11GraphicsManager::Destroy(Dx11GraphicsManager::Get()); }
    bool IsFullScreen() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager && manager->IsFullScreen();
    }
    // With nothing to reset, the test comes down to whether a manager exists.
    bool TestAndReset() override { return Dx11GraphicsManager::Get() != nullptr; }
    void FreeFonts() override {}
    bool SwapChainFullScreen() const override { return true; }
    // Only leaves a request; the switch happens when ServeDisplayRequests hands the requests to
    // the manager. What is left is a toggle rather than a fixed mode, so its outcome depends on
    // the mode at the time it is served.
    void RequestLeaveFullScreen() override { Dx11DisplayRequests::Get().RequestFullScreenToggle(); }
    // Queued in the same way as the full-screen request, so the back buffer keeps its size until
    // the requests are served.
    void RequestResize(s32 width, s32 height) override { Dx11DisplayRequests::Get().RequestResize(width, height); }
    // Unlike RequestLeaveFullScreen this switches at once, resizing the swap chain within the
    // call, so back-buffer pointers fetched earlier must be fetched again.
    void ToggleFullScreen() override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->ToggleFullScreen();
    }
};

// The rendering core's frames on this layer: the scene graph's draw context draws through the
// manager's first render context, and the manager presents (there is no lost device).
class Dx11RenderDevice final : public RenderDevice
{
public:
    bool HasManager() const override { return Dx11GraphicsManager::Get() != nullptr; }
    // A manager can exist without a device context, when it was created with the no-device flag;
    // callers about to draw need this test and not HasManager.
    bool HasDevice() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager && manager->Device().context;
    }
    // An address to compare, not to use: it changes when the manager is made anew and is null
    // between two of them.
    const void* ManagerIdentity() const override { return Dx11GraphicsManager::Get(); }
    // Both values are written in every case: 0 by 0 stands for no manager or no back buffer, so
    // callers that divide by the height must check it.
    void GetScreenSize(s32& width, s32& height) const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        const Dx11GraphicsManager::Target* back = manager ? manager->GetBackBuffer() : nullptr;
        width = back ? s32(back->width) : 0;
        height = back ? s32(back->height) : 0;
    }
    // No head-mounted display exists in this build: the views are drawn at the screen's size, for
    // a single eye.
    void GetRenderSize(s32& width, s32& height) const override { GetScreenSize(width, height); }
    bool IsWideScreen() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager && manager->IsWideDisplay();
    }
    u32 GetCurrentEye() const override { return 0; }
    void SetCurrentEye(u32) override {}
    // Succeeds only in a window with a swap chain and with both sizes above zero; in full screen
    // the manager refuses and the answer is false.
    bool ResizeBackBuffer(s32 width, s32 height) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager && manager->ResizeWindowed(width, height);
    }
    // True means that the request reached a manager, not that the mode changed: the manager
    // returns early when it has no swap chain.
    bool SwitchWindowMode() override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        if (!manager)
            return false;
        manager->ToggleFullScreen();
        return true;
    }
    // The record is freed and made again on each resize, so it should be asked for when needed and
    // not kept across frames.
    Texture* BackBuffer() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->GetBackBufferTexture() : nullptr;
    }
    Texture* BackBufferDepth() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->GetBackBufferDepthTexture() : nullptr;
    }
    // These answers are constants of this layer. They can be read before a device exists and do
    // not change between devices.
    bool HasDepthAsColourTarget() const override { return false; }
    bool HasColourCascadeTarget() const override { return false; }
    bool DrawsPointShadowsAsDepth() const override { return true; }
    bool HasOnlyFilteredShadows() const override { return true; }
    // Every device of this interface renders to half floats.
    bool SupportsR16FTargets() const override { return true; }
    Texture* CreateTexture(u32 format, u32 width, u32 height, u32 mipCount, u32 flags) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->CreateTexture(format, width, height, mipCount, flags) : nullptr;
    }
    // The manager makes these with a single mip level and adds the pooled flag to the caller's
    // flags.
    Texture* CreatePooledTarget(u32 width, u32 height, u32 format, u32 flags) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->CreatePooledTarget(width, height, format, flags) : nullptr;
    }
    Texture* CreateCubeTarget(u32 mipCount) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->CreateCubeTarget(mipCount) : nullptr;
    }
    Texture* GetScratchTarget(const Texture* texture, u32 level) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->GetScratchTarget(texture, level) : nullptr;
    }
    Texture* CreateFilledTexture(u32 format, u32 width, u32 height, const void* texels) override
    {
        // The one-entry level table and its description live on the stack, so they hold for the
        // duration of the call only. The texture gets one mip level and no flags, and the caller
        // keeps the ownership of the texels.
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        const void* levels[1] = {texels};
        TextureInitialData data;
        data.levelCount = 1;
        data.levels = levels;
        return manager ? manager->CreateTexture(format, width, height, 1, 0, &data) : nullptr;
    }
    // Without force the caller keeps its record as an empty placeholder; with force the record is
    // freed and the slot becomes null. With no manager the slot is left untouched.
    void ReleaseTexture(Texture*& slot, bool force) override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->ReleaseTexture(slot, force);
    }
    void PurgeTextures() override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->PurgeReleasedTextures();
    }
    // The argument order differs from the manager's, which takes source, format, flags. The format
    // is passed on, but the manager takes the view's format from the shared texture.
    Texture* CreateAlias(u32 flags, Texture* source, u32 format) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->CreateAlias(source, format, flags) : nullptr;
    }
    // This is the address of the manager's own list, not a copy: it follows textures as they come
    // and go, and must not be used after DestroyDevice.
    const Array<Texture*>* ListedTextures() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? &manager->LiveTextures() : nullptr;
    }
    u8* TextureMipSwitches() override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->TextureMipSwitches() : nullptr;
    }
    // The released textures' device objects go, with the buffers destroyed in the last two
    // generations.
    void PurgeUnusedTextures() override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->PurgeUnusedTextures();
    }
    bool AllowsRepack() const override { return false; }
    bool KeepsFlashTextures() const override { return true; }
    bool AppliesParticleBlendModes() const override { return true; }
    VertexBufferDesc* CreateVertexBuffer(MemoryTag tag, const VertexBufferDescription& description) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? Dx11BufferRecords::CreateVertexBuffer(*manager, tag, description) : nullptr;
    }
    IndexBufferDesc* CreateIndexBuffer(MemoryTag tag, const IndexBufferDescription& description) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? Dx11BufferRecords::CreateIndexBuffer(*manager, tag, description) : nullptr;
    }
    // The manager is passed on even when it is null, unlike in the creating calls, so a buffer
    // record that outlives the device still reaches the code that destroys it.
    void DestroyVertexBuffer(VertexBufferDesc*& slot) override
    {
        Dx11BufferRecords::DestroyVertexBuffer(Dx11GraphicsManager::Get(), slot);
    }
    void DestroyIndexBuffer(IndexBufferDesc*& slot) override
    {
        Dx11BufferRecords::DestroyIndexBuffer(Dx11GraphicsManager::Get(), slot);
    }
    void FlushDestroyedBuffers() override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->Buffers().Flush();
    }
    // Null means no manager or a failed lock. UnlockVertices looks the manager up again, so the
    // device must not be destroyed between the two calls.
    void* LockVertices(const VertexBufferDesc& buffer, u32 flags, u32 first, u32 count) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? Dx11BufferRecords::LockVertices(*manager, buffer, flags, first, count) : nullptr;
    }
    void UnlockVertices(const VertexBufferDesc& buffer) override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            Dx11BufferRecords::UnlockVertices(*manager, buffer);
    }
    void* LockIndices(const IndexBufferDesc& buffer, u32 flags, u32 first, u32 count) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? Dx11BufferRecords::LockIndices(*manager, buffer, flags, first, count) : nullptr;
    }
    void UnlockIndices(const IndexBufferDesc& buffer) override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            Dx11BufferRecords::UnlockIndices(*manager, buffer);
    }
    Texture* GetCommonTexture(u32 which) const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->Common().GetTexture(which) : nullptr;
    }
    // Without a manager the answer is kNoHandle and not zero, so callers compare with that
    // constant.
    u32 GetCommonTextureHandle(u32 which) const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->Common().GetTextureHandle(which) : CommonRenderResources::kNoHandle;
    }
    Mesh* GetSkyDome() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->Common().GetSkyDome() : nullptr;
    }
    // Not const, because the first request builds the cube. The manager owns the mesh, so callers
    // must not pass it to DestroyMesh.
    Mesh* GetUnitCube() override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->GetUnitCube() : nullptr;
    }
    // Makes an empty mesh record; its subsets are added afterwards. The manager test keeps meshes
    // from being made while no device could hold their buffers.
    Mesh* CreateMesh() override
    {
        return Dx11GraphicsManager::Get() ? Memory::New<Mesh>(MemoryTag::Mesh, nullptr) : nullptr;
    }
    void DestroyMesh(Mesh*& mesh) override
    {
        if (!mesh)
            return;
        // The subsets' buffers go first, since they are reached through the mesh that the next
        // line frees.
        Dx11BufferRecords::DestroySubsetBuffers(Dx11GraphicsManager::Get(), *mesh);
        Memory::Delete(mesh);
        mesh = nullptr;
    }
    // The manager's table is keyed by vertex type. Callers get the record inside the found entry,
    // or null if there is no entry or no manager.
    VertexDeclaration* GetStandardVertexDeclaration(u32 vertexType) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        const Dx11VertexDeclaration* found = manager ? manager->VertexDeclarations().ForType(vertexType) : nullptr;
        return found ? found->record : nullptr;
    }
    VertexDeclaration* GetVertexDeclaration(const VertexLayout* const* layouts, u32 count,
                                            const VertexDeclaration::InstanceStream* instance) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        if (!manager)
            return nullptr;
        // The interface's instance stream is translated into the device layer's own type. The
        // local is filled with null and zero when there is none, but the call below then passes a
        // null pointer, so "no instance stream" stays distinct from an empty one.
        const Dx11VertexDeclaration::InstanceStream stream{instance ? instance->layout : nullptr,
                                                           instance ? instance->value : 0u};
        const Dx11VertexDeclaration* found =
            manager->VertexDeclarations().ForLayouts(layouts, count, instance ? &stream : nullptr);
        return found ? found->record : nullptr;
    }
    u32 GetDisplayModeCount() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->Device().displayModes.Count() : 0;
    }
    bool GetDisplayModeSize(u32 index, s32& width, s32& height) const override
    {
        // The count is 0 without a manager, so this one test covers both a bad index and a missing
        // manager, and the lookup below can dereference Get directly. On false, width and height
        // are not written.
        if (index >= GetDisplayModeCount())
            return false;
        const Dx11Device::DisplayMode& mode = Dx11GraphicsManager::Get()->Device().displayModes[index];
        width = s32(mode.width);
        height = s32(mode.height);
        return true;
    }
    u32 GetDisplayModeRefreshRate(u32 index) const override
    {
        // Guarded in the same way as the size: an index past the end, or no manager, gives a rate
        // of 0.
        return index < GetDisplayModeCount() ? Dx11GraphicsManager::Get()->Device().displayModes[index].refreshRate : 0;
    }
    s32 GetCurrentDisplayMode() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        // Minus one tells "no manager" apart from mode 0, which is a valid index.
        return manager ? s32(manager->Device().currentMode) : -1;
    }
    bool IsVerticalSync() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager && (manager->GetFlags() & Dx11GraphicsManager::kFlagVSync) != 0;
    }
    bool IsFullScreen() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager && manager->IsFullScreen();
    }
    void SetDisplayMode(u32 index) override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->SetDisplayMode(index);
    }
    // The point where the queued toggles and resizes take effect. Without a manager nothing is
    // served, and the requests are not touched here.
    bool ServeDisplayRequests(s32 displayMode, s32 verticalSync) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager && Dx11DisplayRequests::Get().Serve(*manager, displayMode, verticalSync);
    }
    SceneDevice* CreateSceneDevice() override { return Memory::New<Dx11SceneDevice>(MemoryTag::Graphics); }
    // Must be called before the Present it belongs to; a second call before that present replaces
    // the text. A null or empty text cancels a waiting marker.
    void MarkFrame(const char16_t* text) override
    {
        u32 length = 0;
        // One unit is kept for the terminator: of a 100-unit text the loop copies units 0 to 62
        // and stops with length 63, and the zero then goes into the last of the 64 places.
        for (; text && text[length] != 0 && length + 1 < std::size(s_frameMarker); ++length)
            s_frameMarker[length] = text[length];
        s_frameMarker[length] = 0;
    }
    double ElapsedSeconds() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->GetElapsedSeconds() : 0.0;
    }
    float FramesPerSecond() const override
    {
        const Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->GetFramesPerSecond() : 0.0f;
    }
    // True in every case, even without a manager, so the result says nothing about whether an
    // image reached the screen.
    bool Present() override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->Present();
        return true;
    }
    // The three values together identify the entry, so the same user and functions have to be
    // given to RemoveResetCallback. The manager runs the functions around each swap chain resize.
    void AddResetCallback(void (*before)(void*), void (*after)(void*), void* user) override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->ResetCallbacks().Add(ResetCallback{before, after, user});
    }
    void RemoveResetCallback(void* user, void (*before)(void*), void (*after)(void*)) override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->RemoveResetCallback(user, before, after);
    }
    // A resize makes the back-buffer targets again and keeps every buffer.
    bool ResetLosesBuffers() const override { return false; }
    bool CanLoseDevice() const override { return false; }
    // As a device is not lost on this layer, checking it only asks whether one exists.
    bool CheckDevice() override { return HasDevice(); }
};
// The resource managers' textures and meshes as records of this layer.
class Dx11DeviceResources final : public DeviceResourceLayer
{
public:
    bool HasManager() const override { return Dx11GraphicsManager::Get() != nullptr; }
    Texture* CreateTextureFromFile(const u8* header, u64 headerSize, const u8* body, u64 bodySize) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->CreateTextureFromFile(header, headerSize, body, bodySize) : nullptr;
    }
    // Without a manager neither texture is changed, so the caller still holds both as they were.
    void SwapTextureInto(Texture* loaded, Texture* existing) override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->SwapTextureInto(loaded, existing);
    }
    void ReleaseTexture(Texture*& slot, bool force) override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->ReleaseTexture(slot, force);
    }
    // This overload fills the mesh from file data through the manager, unlike Dx11RenderDevice's
    // CreateMesh, which returns an empty record.
    Mesh* CreateMesh(const MeshFileData& file) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        return manager ? manager->CreateMesh(file) : nullptr;
    }
    // A mesh outliving the manager gave its buffers back with it: only its record is left.
    void DestroyMesh(Mesh*& mesh) override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->DestroyMesh(mesh);
        else
        {
            Memory::Delete(mesh);
            mesh = nullptr;
        }
    }
};
} // namespace

// May be called before a device exists, since the registered objects look for the manager only
// when used.
void RegisterDx11GraphicsLayer()
{
    // The registries keep plain pointers, so the objects have to outlive them: function statics
    // are built on the first call and last until the program ends. A repeated call registers the
    // same three again.
    static Dx11GraphicsLayer s_layer;
    static Dx11RenderDevice s_renderDevice;
    static Dx11DeviceResources s_resources;
    AppLayers::Get().graphics = &s_layer;
    RenderDevice::Set(&s_renderDevice);
    DeviceResourceLayer::Set(&s_resources);
}
