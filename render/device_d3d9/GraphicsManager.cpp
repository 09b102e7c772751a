/*
 * Runs the life of the Direct3D 9 device and of what is built on it: textures, vertex and index
 * buffers, meshes, vertex declarations, render contexts and the common resources. Objects are
 * entered in lists here, and a device reset walks those lists to drop what Direct3D loses and to
 * rebuild it afterwards. Released textures and buffers pass through two-stage queues, so they
 * outlive the release by one purge. Contexts are told to unbind before a texture's device object
 * goes. Construction and destruction follow a strict order, since the parts reach one another
 * through the static instance and shared pointers.
 */
#include "render/device_d3d9/GraphicsManager.h"

#include "app/LWApp.h"
#include "core/Memory.h"
#include "core/Timer.h"
#include "platform/PlatformThread.h"
#include "platform/PlatformTime.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D9Device.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/EffectState.h"
#include "render/device_d3d9/RenderContext.h"
#include "render/records/DDS.h"
#include "render/records/DeviceMemoryHeap.h"
#include "render/records/DeviceResourceLayer.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/ShaderCache.h"
#include "render/records/Texture.h"
#include "render/records/TextureRsMgr.h"
#include "render/records/VRAdapter.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexFormats.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"

#include <cstdio>
#include <cstring>
#include <new>

using namespace D3D9;

// Set at the start of the constructor, not at its end, so the layers below find the manager while
// it is still loading its resources.
GraphicsManager* GraphicsManager::s_instance = nullptr;

namespace
{
// The resource managers' device layer while no other is registered: the manager that stands.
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
        // DestroyMesh takes the pointer by reference and nulls it, so a mesh that fails to build
        // comes back as null.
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

// The texture records' side of the manager that stands.
class GraphicsManagerTextures final : public TextureDeviceLayer
{
public:
    IDirect3DDevice9* Direct3D9Device() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager ? manager->GetD3DDevice() : nullptr;
    }
    void UnbindTexture(Texture* texture) override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->UnbindTexture(texture);
    }
    void PurgeUnusedTextures() override
    {
        if (GraphicsManager* manager = GraphicsManager::Get())
            manager->PurgeUnusedTextures();
    }
    bool IsDeviceOwnerThread() const override
    {
        const GraphicsManager* manager = GraphicsManager::Get();
        return manager && manager->IsDeviceOwnerThread();
    }
};

// Registered by address in the manager's constructor. They hold no state and look up the current
// manager on each call, so they stay usable between one manager and the next.
GraphicsManagerResources s_managerResources;
GraphicsManagerTextures s_managerTextures;

constexpr u32 kVertexTypePosition2D = 18;
constexpr u32 kVertexTypeMeshCompact = 3;
constexpr u32 kVertexTypeLighting = 7;
const u32 kTwoStreamTypes[] = {kVertexTypeMeshCompact, kVertexTypeLighting};

// Gives null, with no constructor run, when the memory cannot be had; callers test for that.
// Objects made here go back through DeleteTagged, because plain delete would hand the block to the
// wrong heap.
template <class T, class... Args>
T* NewTagged(MemoryTag tag, Args&&... args)
{
    void* block = Memory::Alloc(sizeof(T), tag);
    return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}

template <class T>
void DeleteTagged(T* object)
{
    if (!object)
        return;
    object->~T();
    Memory::Free(object);
}

void FreeVertexDesc(VertexBufferDesc* desc)
{
    VertexBuffer::Destroy(desc->bufferObject);
    DeleteTagged(desc);
}

void FreeIndexDesc(IndexBufferDesc* desc)
{
    IndexBuffer::Destroy(desc->bufferObject);
    DeleteTagged(desc);
}

// Removes `item` from `list`, searching from the end; the last element takes its place.
template <class T>
void RemoveFromEnd(Array<T*>& list, T* item)
{
    // The index is tested before it is lowered, which keeps the unsigned count from wrapping:
    // three elements are visited as 2, 1, 0 and an empty list not at all. Swapping in the last
    // element changes the order, so nothing may rely on list positions.
    for (u32 i = list.Count(); i-- > 0;)
        if (list[i] == item)
        {
            list.RemoveAtSwap(i);
            return;
        }
}
} // namespace

// The size comes back from the finished manager because it can differ from the request: full
// screen takes the nearest listed mode. On null the caller's values are unchanged.
GraphicsManager* GraphicsManager::Create(s32& width, s32& height, u32 flags, WindowRecord* window)
{
    GraphicsManager* manager = NewTagged<GraphicsManager>(MemoryTag::Graphics, width, height, flags, window);
    if (!manager)
        return nullptr;
    width = manager->GetRenderWidth();
    height = manager->GetRenderHeight();
    return manager;
}

void GraphicsManager::Destroy(GraphicsManager* manager)
{
    DeleteTagged(manager);
}

// Each step prepares the next. The instance and layers are set first, as loading reaches the
// manager through them; the device and heap must stand before targets, buffers and effects are
// created.
GraphicsManager::GraphicsManager(s32 width, s32 height, u32 flags, WindowRecord* window)
    : m_flags(flags), m_window(window)
{
    // 2-4
    s_instance = this;
    TextureDeviceLayer::Set(&s_managerTextures);
    DeviceResourceLayer::SetDefault(&s_managerResources);
    ShaderCache::RegisterBuiltIns();
    m_ownerThread = Platform::GetCurrentThreadId();
    m_ownerFlag = 0;
    m_creationStamp = Platform::ReadTimeStampCounter();
    // 5-7
    m_texturePool = NewTagged<TexturePool>(MemoryTag::Texture);
    // m_flags goes in by reference: the device clears the full-screen bit when no display mode is
    // usable, and the IsFullScreen decisions that follow must see that.
    m_device = NewTagged<GraphicsDevice>(MemoryTag::Graphics, width, height, m_flags, window);
    m_heap = NewTagged<DeviceMemoryHeap>(MemoryTag::ResourcePool);
    DeviceMemoryHeap::SetInstance(m_heap);
    // 8
    if (!(m_flags & kFlagNoDisplay))
    {
        CreateBackBufferTargets();
        LoadCommonResources();
        ReadAdapterDescription();
    }
    // 9
    m_twoStreamDeclaration = VertexDeclaration::ForTypes(kTwoStreamTypes, 2, nullptr);
    // The list owns the declaration and m_twoStreamDeclaration is just a shortcut to it, which is
    // why the destructor destroys the list entries and merely nulls the shortcut.
    if (m_twoStreamDeclaration)
        m_declarations.Add(m_twoStreamDeclaration);
    PublishPresentParameters();
}

// Works from users to what they use: resource rows and meshes first, then targets and contexts,
// then pool, queues and buffers, and the device near the end. Moving a step up can leave a later
// one calling through a null or freed pointer.
GraphicsManager::~GraphicsManager()
{
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
    {
        // Textures and meshes are given back on this thread, while the device still stands.
        const s64 thread = s64(Platform::GetCurrentThreadId());
        for (RsBuiltinType type : {RsBuiltinType::Texture, RsBuiltinType::Mesh})
            rows->SetOwnerThread(&Rs_BuiltinType(type), thread, 0, nullptr);
        rows->UnloadUnreferenced(1, true);
    }
    ReleaseCommonResources();
    // DestroyMesh takes the mesh out of m_meshes, which is what ends this loop; the contexts below
    // work the same way.
    while (m_meshes.Count() > 0)
    {
        Mesh* mesh = m_meshes[m_meshes.Count() - 1];
        DestroyMesh(mesh);
    }
    m_meshes.Free();
    ReleaseScratchTargets();
    ReleaseBackBufferTargets();
    // Contexts the scene graph did not destroy go with the manager.
    while (m_contexts.Count() > 0)
    {
        RenderContext* context = m_contexts[m_contexts.Count() - 1];
        DestroyRenderContext(context);
    }
    m_contexts.Free();
    // The pool has to last until here. Releasing the screen quad's indices purges textures through
    // this pointer, and the scratch and back buffer targets are returned to it.
    DeleteTagged(m_texturePool);
    m_texturePool = nullptr;
    // Comes after the steps that can still queue buffers, so both stages of the queues are emptied
    // for good. The buffers left in the lists were never released by their users and are freed
    // directly.
    FreeQueues(true);
    for (VertexBufferDesc* desc : m_vertexBuffers)
        FreeVertexDesc(desc);
    for (IndexBufferDesc* desc : m_indexBuffers)
        FreeIndexDesc(desc);
    m_vertexBuffers.Free();
    m_indexBuffers.Free();
    for (VertexDeclaration* declaration : m_declarations)
        VertexDeclaration::Destroy(declaration);
    m_declarations.Free();
    m_twoStreamDeclaration = nullptr;
    DeviceMemoryHeap::SetInstance(nullptr);
    DeleteTagged(m_heap);
    m_heap = nullptr;
    // The record's present parameters pointer leads into m_device, so it is cleared before that
    // object is deleted.
    if (m_window)
    {
        m_window->device = nullptr;
        m_window->presentParameters = nullptr;
    }
    DeleteTagged(m_device);
    m_device = nullptr;
    m_resetCallbacks.Free();
    ShaderCache::Shutdown();
    // A newer manager may have taken over the static pointer; its registration is then left alone.
    if (s_instance == this)
    {
        s_instance = nullptr;
        TextureDeviceLayer::Set(nullptr);
    }
}

// Both values are set to 0 first, so without a headset and a back buffer, as under kFlagNoDisplay,
// the answer is 0 by 0.
void GraphicsManager::GetScreenSize(s32& width, s32& height) const
{
    width = height = 0;
    if (IVRAdapter* adapter = VRAdapterHolder::Active())
        adapter->GetDisplaySize(width, height);
    else if (m_backBuffer)
    {
        width = s32(m_backBuffer->width);
        height = s32(m_backBuffer->height);
    }
}

void GraphicsManager::GetRenderSize(s32& width, s32& height) const
{
    s32 x = 0, y = 0;
    if (IVRAdapter* adapter = VRAdapterHolder::Active())
        adapter->GetRenderViewport(x, y, width, height);
    else
        GetScreenSize(width, height);
}

// Strictly above 1.5: 1280x720 gives 1.78 and counts as wide, 1024x768 gives 1.33 and does not,
// nor does 1440x960 at exactly 1.5. A height of 0 answers false before the division.
bool GraphicsManager::IsWideScreen() const
{
    const s32 h = GetRenderHeight();
    return h != 0 && float(GetRenderWidth()) / float(h) > 1.5f;
}

// A lost device is just noted here; CheckDevice does the recovery. With a headset active the call
// also waits for the GPU, so the CPU stays close to what is being shown.
void GraphicsManager::Present()
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (device && device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST)
        m_device->SetLost(true);
    if (VRAdapterHolder::Active())
        m_device->WaitForGpu();
    CountFrame();
}

double GraphicsManager::GetElapsedSeconds() const
{
    return double(Platform::ReadTimeStampCounter() - m_creationStamp) * Timer::SecondsPerTick;
}

// Averages over spans longer than one second. If the count went from 60 to 180 in 2 seconds, that
// is 120 / 2 = 60 frames per second and 2000 / 120 = 16.7 ms per frame. The test for a changed
// count keeps the second division from having a zero divisor. The frame in progress is counted
// after the measurement, so it falls into the next span.
void GraphicsManager::CountFrame()
{
    const float now = float(GetElapsedSeconds());
    if (m_frameCount != m_lastMeasuredCount && m_lastMeasureTime + 1.0f < now)
    {
        const float frames = float(m_frameCount - m_lastMeasuredCount);
        const float elapsed = now - m_lastMeasureTime;
        m_framesPerSecond = frames / elapsed;
        m_msPerFrame = elapsed * 1000.0f / frames;
        m_lastMeasuredCount = m_frameCount;
        m_lastMeasureTime = now;
    }
    ++m_frameCount;
}

// True means the device can be drawn with. While Direct3D still reports the device as lost nothing
// is tried and the answer is false, so the caller asks again later; once it reports that a reset
// is possible, the reset for the current mode is done here.
bool GraphicsManager::CheckDevice()
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (!device)
        return false;
    if (!m_device->IsLost())
        return true;
    const HRESULT hr = device->TestCooperativeLevel();
    if (hr == D3DERR_DEVICENOTRESET)
        ResetDevice(IsFullScreen() ? m_device->FullScreenSettings() : m_device->WindowedSettings());
    return !m_device->IsLost();
}

// Direct3D 9 refuses a reset while default-pool resources or references to the back buffer exist,
// so these are released before and remade after. The settings are used in place, not copied. The
// calling thread sleeps 200 ms between attempts for as long as the device stays lost, so this can
// block for long.
void GraphicsManager::ResetDevice(DeviceCreationSettings& settings)
{
    IDirect3DDevice9* device = GetD3DDevice();
    if (!device)
        return;
    ReleaseDeviceResources();
    HRESULT hr = device->Reset(&settings.presentParameters);
    while (hr == D3DERR_DEVICELOST)
    {
        Platform::SleepMs(200);
        hr = device->Reset(&settings.presentParameters);
    }
    // A reset the device refuses leaves it lost, and the next check tries again.
    m_device->SetLost(Failed(hr));
    RestoreDeviceResources();
    ReadAdapterDescription();
    // The set in use may have changed along with the mode, so the window record is pointed at the
    // right one again.
    PublishPresentParameters();
}

void GraphicsManager::PublishPresentParameters()
{
    if (!m_window || !m_device)
        return;
    m_window->device = m_device->Device();
    m_window->presentParameters = IsFullScreen() ? &m_device->FullScreenSettings().presentParameters
                                                 : &m_device->WindowedSettings().presentParameters;
}

// Toggles between the two modes. The flag is changed before ResetDevice in both directions,
// because the adapter query and the published parameters at the end of the reset are chosen by
// IsFullScreen. The window steps are mirrored: leaving full screen resets first and then restores
// the frame, entering it shapes the window first and then resets.
void GraphicsManager::ApplyWindowMode()
{
    DeviceCreationSettings& windowed = m_device->WindowedSettings();
    DeviceCreationSettings& full = m_device->FullScreenSettings();
    const HWND window = m_device->Window();
    if (IsFullScreen())
    {
        m_flags &= ~kFlagFullScreen;
        ResetDevice(windowed);
        Platform::SetWindowLongA(window, Platform::GWL_STYLE,
                                 s32(Platform::WS_VISIBLE | Platform::WS_OVERLAPPEDWINDOW));
        // The rectangle saved on the way into full screen, or at creation if there was none.
        // Position and size are asked for separately: left 100 and right 1380 give a width of
        // 1280.
        const RECT& r = windowed.windowRect;
        Platform::SetWindowPos(window, Platform::ZOrder::NoTopMost, r.left, r.top, r.right - r.left, r.bottom - r.top,
                               Platform::SWP_FRAMECHANGED);
    }
    else
    {
        m_flags |= kFlagFullScreen;
        // Must be read before the style and position change, or the window would come back at
        // full-screen size.
        const Platform::Rect rect = Platform::GetWindowRect(window);
        windowed.windowRect = RECT{rect.left, rect.top, rect.right, rect.bottom};
        Platform::SetWindowLongA(window, Platform::GWL_STYLE, s32(Platform::WS_POPUP | Platform::WS_VISIBLE));
        Platform::SetWindowPos(window, Platform::ZOrder::TopMost, 0, 0, s32(full.presentParameters.BackBufferWidth),
                               s32(full.presentParameters.BackBufferHeight), Platform::SWP_FRAMECHANGED);
        ResetDevice(full);
    }
}

// In windowed mode the choice is just stored and takes effect at the next switch to full screen.
// An index outside the list is ignored. The mode is written into the settings before the reset,
// which reads them.
void GraphicsManager::SetDisplayMode(u32 index)
{
    const Array<DisplayMode>& modes = m_device->DisplayModes();
    if (index >= modes.Count())
        return;
    D3DPRESENT_PARAMETERS& params = m_device->FullScreenSettings().presentParameters;
    params.BackBufferWidth = modes[index].width;
    params.BackBufferHeight = modes[index].height;
    params.FullScreen_RefreshRateInHz = modes[index].refreshRate;
    if (IsFullScreen())
        ResetDevice(m_device->FullScreenSettings());
    m_device->SetCurrentDisplayMode(s32(index));
}

// False means nothing was done because the device is lost or already has this size. In full screen
// the answer is true although nothing changes, since the size there belongs to the display mode.
// Windowed, the new size is stored and applied by a full reset, so default-pool contents are lost.
bool GraphicsManager::ResizeBackBuffer(s32 width, s32 height)
{
    if (m_device->IsLost() || (width == GetScreenWidth() && height == GetScreenHeight()))
        return false;
    if (IsFullScreen())
        return true;
    DeviceCreationSettings& windowed = m_device->WindowedSettings();
    windowed.presentParameters.BackBufferWidth = u32(width);
    windowed.presentParameters.BackBufferHeight = u32(height);
    ResetDevice(windowed);
    return true;
}

// Asked again after a reset, since the two settings sets could name different adapters. If the
// query fails, the earlier description stays.
void GraphicsManager::ReadAdapterDescription()
{
    if (m_flags & kFlagNoDisplay)
        return;
    D3DADAPTER_IDENTIFIER9 identifier;
    const DeviceCreationSettings& settings =
        IsFullScreen() ? m_device->FullScreenSettings() : m_device->WindowedSettings();
    if (m_device->Direct3D() && !Failed(m_device->Direct3D()->GetAdapterIdentifier(settings.adapter, 0, &identifier)))
        m_adapterDescription.Assign(identifier.Description);
}

void GraphicsManager::RemoveResetCallback(void* user, void (*before)(void*), void (*after)(void*))
{
    RemoveResetCallbackEntry(m_resetCallbacks, user, before, after);
}

// Null means the record itself could not be allocated; the result of creating the buffer behind it
// is not tested here. The record keeps kind, count and type because a reset drops some buffers and
// rebuilds them from these fields. It stays in m_vertexBuffers until DestroyVertexBuffer.
VertexBufferDesc* GraphicsManager::CreateVertexBuffer(MemoryTag tag, const VertexBufferDescription& description)
{
    VertexBufferDesc* desc = NewTagged<VertexBufferDesc>(tag);
    if (!desc)
        return nullptr;
    desc->count = description.count;
    desc->kind = description.kind;
    desc->memoryTag = tag;
    desc->vertexType = u8(description.vertexType);
    desc->bufferObject =
        VertexBuffer::CreateFrom(description.kind, description.data, description.count, description.vertexType, tag);
    m_vertexBuffers.Add(desc);
    return desc;
}

// The record keeps the creation settings beside the buffer, so that a default-pool buffer can be
// made again after a reset. As with vertex buffers, null speaks for the record's memory alone.
IndexBufferDesc* GraphicsManager::CreateIndexBuffer(MemoryTag tag, const IndexBufferDescription& description)
{
    IndexBufferDesc* desc = NewTagged<IndexBufferDesc>(tag);
    if (!desc)
        return nullptr;
    desc->defaultPool = description.defaultPool;
    desc->is32 = description.is32;
    desc->count = description.count;
    desc->primitiveType = description.primitiveType;
    desc->dynamic = description.dynamic;
    desc->bufferObject = IndexBuffer::Create(description.count, description.defaultPool != 0, description.is32 != 0,
                                             description.data, description.dynamic != 0);
    m_indexBuffers.Add(desc);
    return desc;
}

// Takes the record off the live list at once, so a reset no longer rebuilds it, but frees it later
// through the queues. The caller's pointer is nulled, and a null slot is accepted.
void GraphicsManager::DestroyVertexBuffer(VertexBufferDesc*& slot)
{
    if (!slot)
        return;
    RemoveFromEnd(m_vertexBuffers, slot);
    m_vertexDeleteCurrent.Add(slot);
    slot = nullptr;
}

void GraphicsManager::DestroyIndexBuffer(IndexBufferDesc*& slot)
{
    if (!slot)
        return;
    RemoveFromEnd(m_indexBuffers, slot);
    m_indexDeleteCurrent.Add(slot);
    slot = nullptr;
    // Index buffers released on the owner thread are freed at once.
    if (m_ownerFlag == 0 && Platform::GetCurrentThreadId() == m_ownerThread)
    {
        // The purge runs its two passes, which carries the buffer just queued through both stages.
        // It also frees whatever else was waiting, textures included, so a texture released
        // shortly before does not outlive this call either.
        PurgeUnusedTextures();
    }
}

// Frees the older stage, then makes the newer one the older. A record queued now survives the next
// call, which moves it, and is freed by the one after that, giving work that still uses it one
// more round.
void GraphicsManager::FreeQueues(bool all)
{
    for (VertexBufferDesc* desc : m_vertexDeletePrevious)
        FreeVertexDesc(desc);
    m_vertexDeletePrevious.Resize(0);
    // The older list was just emptied, so the swap also leaves an empty list to collect new
    // releases.
    m_vertexDeletePrevious.Swap(m_vertexDeleteCurrent);
    for (IndexBufferDesc* desc : m_indexDeletePrevious)
        FreeIndexDesc(desc);
    m_indexDeletePrevious.Resize(0);
    m_indexDeletePrevious.Swap(m_indexDeleteCurrent);
    if (all)
    {
        // The pass above moved the newer records into the older stage; this second one frees them
        // before the arrays' own memory is given up.
        FreeQueues(false);
        m_vertexDeleteCurrent.Free();
        m_vertexDeletePrevious.Free();
        m_indexDeleteCurrent.Free();
        m_indexDeletePrevious.Free();
    }
}

void GraphicsManager::FlushDeferredDeletions()
{
    FreeQueues(false);
}

// The pool owns the result, and ReleaseTexture is the way to give it back. Being listed there is
// also what lets a reset find and rebuild it.
Texture* GraphicsManager::CreateTexture(u32 format, u32 width, u32 height, u32 mipCount, u32 flags,
                                        const TextureInitialData* initialData)
{
    // Formats numbered 64 and up need both sides to be multiples of 4: 128x64 passes, 130x64 gives
    // null.
    if (format >= 64 && (width % 4 != 0 || height % 4 != 0))
        return nullptr;
    const MemoryTag tag =
        (flags & kTEXFLAG_RenderTarget) || Texture::IsDepthFormat(format) ? MemoryTag::RenderTarget : MemoryTag::Texture;
    Texture* texture = NewTagged<Texture>(tag);
    if (!texture)
        return nullptr;
    texture->Initialize(flags, width, height, format, mipCount, kTEXGEOM_Bitmap, true, initialData);
    texture->ResetAccess();
    m_texturePool->textures.Add(texture);
    return texture;
}

// The no-restore flag keeps OnTexturesReset from creating a device object for this record after a
// reset. The size rule for formats from 64 up is the same as in CreateTexture.
Texture* GraphicsManager::CreateTargetDescription(u32 format, u32 width, u32 height)
{
    if (format >= 64 && (width % 4 != 0 || height % 4 != 0))
        return nullptr;
    Texture* texture = NewTagged<Texture>(MemoryTag::RenderTarget);
    if (!texture)
        return nullptr;
    texture->Initialize(kTEXFLAG_Surface | kTEXFLAG_RenderTarget | kTEXFLAG_NoRestore, width, height, format, 1,
                        kTEXGEOM_Bitmap, false, nullptr);
    texture->ResetAccess();
    m_texturePool->textures.Add(texture);
    return texture;
}

// A fixed 128x128 cube; just the number of mip levels can be chosen. The render target flag makes
// a reset drop and recreate it, so its contents have to be drawn again.
Texture* GraphicsManager::CreateCubeTarget(u32 mipCount)
{
    Texture* texture = NewTagged<Texture>(MemoryTag::Texture);
    if (!texture)
        return nullptr;
    texture->Initialize(kTEXFLAG_CubeTarget | kTEXFLAG_RenderTarget, 128, 128, kTEXFMT_8888, mipCount,
                        kTEXGEOM_Cubemap, true, nullptr);
    texture->ResetAccess();
    m_texturePool->textures.Add(texture);
    return texture;
}

// Serves the scratch targets and the back buffer's depth target. Unlike CreateTexture it does not
// check the size against the format, so the caller must pass a fitting pair.
Texture* GraphicsManager::CreatePooledTarget(u32 width, u32 height, u32 format, u32 flags)
{
    Texture* texture = NewTagged<Texture>(MemoryTag::RenderTarget);
    if (!texture)
        return nullptr;
    texture->Initialize(flags, width, height, format, 1, kTEXGEOM_Bitmap, true, nullptr);
    texture->ResetAccess();
    m_texturePool->textures.Add(texture);
    return texture;
}

// Makes a second record for the source's device object, with its own flags and possibly its own
// format. It takes the source's size and geometry at this moment and does not follow later
// changes.
Texture* GraphicsManager::CreateAlias(u32 flags, Texture* source, u32 format)
{
    if (!source)
        return nullptr;
    Texture* alias = NewTagged<Texture>(MemoryTag::RenderTarget);
    if (!alias)
        return nullptr;
    alias->Initialize(flags | kTEXFLAG_Alias, source->width, source->height, format, 1, source->geometry, false,
                      nullptr);
    ShareDeviceObject(*alias, *source);
    m_texturePool->textures.Add(alias);
    // Remembered so that OnTexturesReset can attach the alias to the source's new object. The
    // source has to outlive this entry, as the entry holds a bare pointer to it.
    m_texturePool->aliases.Set(alias, source);
    return alias;
}

// Used when an alias is made and again after a reset. A source without a device object leaves the
// alias empty, and the next reset tries again.
void GraphicsManager::ShareDeviceObject(Texture& alias, const Texture& source)
{
    IUnknownObject* object = source.DeviceObject();
    if (!object)
        return;
    // A plain surface (a depth target) is not a texture and has no levels to describe it.
    if (source.flags & kTEXFLAG_Surface)
    {
        // Saved because wrapping can replace the record's format with that of the surface; an
        // alias that asks to keep its own gets it back afterwards.
        const u32 keptFormat = alias.format;
        alias.WrapSurface(static_cast<IDirect3DSurface9*>(object), alias.flags);
        if (alias.flags & kTEXFLAG_KeepFormat)
            alias.format = keptFormat;
    }
    else
        alias.WrapDeviceTexture(static_cast<IDirect3DBaseTexture9*>(object), source.geometry, alias.flags);
    // Alias and source let go separately, so the alias needs its own reference; without it the
    // second release would hit a dead object.
    object->AddRef();
}

Texture* GraphicsManager::CreateTextureFromFile(const u8* header, u64 headerSize, const u8* body, u64 bodySize)
{
    StoredTextureHeader stored;
    const u8* image = nullptr;
    u32 imageLength = 0;
    // The image is read only if the header was accepted. At this point nothing has been allocated,
    // so a bad file simply gives null.
    if (!ReadStoredTextureHeader(header, headerSize, stored) ||
        !ReadStoredTextureImage(body, bodySize, image, imageLength))
        return nullptr;
    // The stored word describes the image; the record states of the pool (placeholder, plain
    // surface, alias) belong to this record alone, so a file cannot claim them.
    const u32 flags = stored.flags & ~u32(kTEXFLAG_Placeholder | kTEXFLAG_Surface | kTEXFLAG_Alias);
    Texture* texture = NewTagged<Texture>(MemoryTag::Texture);
    if (!texture)
        return nullptr;
    texture->Initialize(flags, stored.width, stored.height, stored.format, stored.mipCount, stored.geometry, false,
                        nullptr);
    if (stored.envData)
    {
        // The record gets its own copy. If the memory is missing, loading goes on to the check
        // below, which gives up the texture as a whole.
        texture->envData = static_cast<u8*>(Memory::Alloc(Texture::kEnvDataSize, MemoryTag::Texture));
        if (texture->envData)
            std::memcpy(texture->envData, stored.envData, Texture::kEnvDataSize);
    }
    // The texture joins the pool only after this succeeds, so a failed one can be deleted
    // directly, with no list entry and no binding to clean up.
    if (!DDS::CreateTexture(*texture, image, imageLength, flags) || (stored.envData && !texture->envData))
    {
        texture->Destroy();
        DeleteTagged(texture);
        return nullptr;
    }
    m_texturePool->textures.Add(texture);
    return texture;
}

// Exchanges what two records hold while both stay at their addresses, so holders of the existing
// pointer see the newly loaded data. The contents that were replaced end up in the loaded record,
// which the caller still has to release.
void GraphicsManager::SwapTextureInto(Texture* loaded, Texture* existing)
{
    if (!loaded || !existing || loaded == existing)
        return;
    // Read before the swap, because the flags travel with the contents.
    const bool loadedWasPlaceholder = (loaded->flags & kTEXFLAG_Placeholder) != 0;
    const bool existingWasPlaceholder = (existing->flags & kTEXFLAG_Placeholder) != 0;
    // Sampler records remember a texture together with its device object. The swap breaks that
    // pairing, so both textures are unbound first.
    for (Texture* texture : {loaded, existing})
        if (texture->DeviceObject())
            UnbindTexture(texture);
    loaded->SwapContents(*existing);
    Array<Texture*>& list = m_texturePool->textures;
    const auto repoint = [&list](Texture* from, Texture* to) {
        for (u32 i = list.Count(); i-- > 0;)
            if (list[i] == from)
            {
                list[i] = to;
                return;
            }
    };
    // A placeholder is not listed in the pool. If exactly one record was a placeholder, the real
    // contents have moved to the other address and the list entry must follow; with two of a kind
    // the entries are still right.
    if (loadedWasPlaceholder && !existingWasPlaceholder)
        repoint(existing, loaded);
    else if (existingWasPlaceholder && !loadedWasPlaceholder)
        repoint(loaded, existing);
}

// With force the record itself goes and the slot is nulled; without it the record stays valid at
// its address and just loses its contents. In both cases the device data waits in the deferred
// queue, so the GPU object is not destroyed within this call.
void GraphicsManager::ReleaseTexture(Texture*& slot, bool force)
{
    Texture* texture = slot;
    if (!texture)
        return;
    // A placeholder has neither pool entry nor queued work, so force deletes it on the spot, and
    // without force there is nothing left to strip.
    if (texture->flags & kTEXFLAG_Placeholder)
    {
        if (force)
        {
            texture->Destroy();
            DeleteTagged(texture);
            slot = nullptr;
        }
        return;
    }
    Array<Texture*>& list = m_texturePool->textures;
    const s32 listed = list.Find(texture);
    if (listed >= 0)
        list.RemoveAtSwap(u32(listed));
    // Otherwise the next reset would try to attach a device object to a deleted record.
    if (texture->flags & kTEXFLAG_Alias)
        m_texturePool->aliases.Remove(texture);
    UnbindTexture(texture);
    if (force)
    {
        m_texturePool->deferred.Add(texture);
        slot = nullptr;
        return;
    }
    // The caller's record stays at its address as an empty placeholder; a new record takes
    // the device data to its deferred release.
    Texture* holder = NewTagged<Texture>(MemoryTag::Texture);
    if (!holder)
        return;
    *holder = *texture;
    *texture = Texture{};
    texture->flags = kTEXFLAG_Placeholder;
    // Clearing the record wiped its handle too. It is copied back so the placeholder can still be
    // matched to its resource and filled later.
    texture->handle = holder->handle;
    m_texturePool->deferred.Add(holder);
}

// Works like the buffer queues: textures in the older stage are destroyed and the deferred ones
// take their place. A texture released now is therefore destroyed by the second call from here.
void GraphicsManager::PurgeTextures()
{
    TexturePool& pool = *m_texturePool;
    for (Texture* texture : pool.freeing)
    {
        texture->Destroy();
        DeleteTagged(texture);
    }
    pool.freeing.Resize(0);
    pool.freeing.Swap(pool.deferred);
}

// Two passes because the queues have two stages: the first moves freshly released objects along,
// the second frees them. Afterwards nothing queued before the call is left, which a reset depends
// on.
void GraphicsManager::PurgeUnusedTextures()
{
    for (int pass = 0; pass < 2; ++pass)
    {
        FlushDeferredDeletions();
        PurgeTextures();
        if (m_heap)
            m_heap->FlushDeferredFrees();
    }
}

void GraphicsManager::OnTexturesLost()
{
    // Aliases let go too: one still holding a default-pool object would keep the device from
    // resetting, and the reset wraps every alias again.
    for (Texture* texture : m_texturePool->textures)
        if (texture->flags & (kTEXFLAG_RenderTarget | kTEXFLAG_Dynamic | kTEXFLAG_Alias))
        {
            // Comes before the drop, since unbinding may look for the device object in the stages
            // and needs it to be still there.
            UnbindTexture(texture);
            texture->DropDeviceObject();
        }
}

// Sources are rebuilt first and aliases attached second, because an alias shares the object its
// source has just received. Records marked no-restore are left to whoever fills them. A texture
// that cannot be created stays without a device object.
void GraphicsManager::OnTexturesReset()
{
    for (Texture* texture : m_texturePool->textures)
        if ((texture->flags & (kTEXFLAG_RenderTarget | kTEXFLAG_Dynamic)) &&
            !(texture->flags & (kTEXFLAG_NoRestore | kTEXFLAG_Alias)))
            (void)texture->CreateDeviceObject(nullptr);
    for (const auto& entry : m_texturePool->aliases)
        ShareDeviceObject(*entry.key, *entry.value);
}

// With contexts present each one clears its own stages, which keeps its records in step with the
// device. Without any there are no records to keep, so the device stages are cleared directly.
void GraphicsManager::UnbindTexture(Texture* texture)
{
    if (!texture)
        return;
    if (m_contexts.Count() == 0)
        RenderContext::ClearStagesHolding(GetD3DDevice(), texture->DeviceObject());
    for (RenderContext* context : m_contexts)
        context->UnbindTexture(texture);
}

// New targets are made through the pool, so a reset drops and recreates them like other render
// targets. Their contents do not survive that.
Texture* GraphicsManager::GetScratchTarget(const Texture* texture, u32 level)
{
    return m_scratchTargets.Get(texture, level, [this](u32 width, u32 height)
                                { return CreatePooledTarget(width, height, kTEXFMT_8888, kTEXFLAG_RenderTarget); });
}

// Forced, so the slots are nulled and the targets go to the deferred queue.
void GraphicsManager::ReleaseScratchTargets()
{
    m_scratchTargets.ReleaseAll([this](Texture*& target) { ReleaseTexture(target, true); });
}

bool GraphicsManager::IsDeviceOwnerThread() const
{
    return m_ownerFlag == 0 && Platform::GetCurrentThreadId() == m_ownerThread;
}

// The context is listed so that resets, texture unbinding and a newly loaded effect library reach
// it. It starts on the back buffer if there is a device; under kFlagNoDisplay both targets passed
// are null.
RenderContext* GraphicsManager::CreateRenderContext()
{
    RenderContext* context = NewTagged<RenderContext>(MemoryTag::Graphics, this);
    if (!context)
        return nullptr;
    if (GetD3DDevice())
        context->SetRenderTarget(m_backBuffer, m_backBufferDepth, true);
    m_contexts.Add(context);
    return context;
}

void GraphicsManager::DestroyRenderContext(RenderContext*& context)
{
    if (!context)
        return;
    RemoveFromEnd(m_contexts, context);
    // Cleared so that no later caller picks up a deleted context as the current one.
    if (m_currentContext == context)
        m_currentContext = nullptr;
    DeleteTagged(context);
    context = nullptr;
}

// The device allows one open scene, so BeginScene is skipped while one is open and a further call
// just changes the current context. If BeginScene fails, the flag stays false and the next call
// tries again. The context must not be null.
void GraphicsManager::BeginSceneFor(RenderContext* context)
{
    m_currentContext = context;
    IDirect3DDevice9* device = GetD3DDevice();
    if (!m_sceneOpen && device && !Failed(device->BeginScene()))
        m_sceneOpen = true;
    // The contexts draw on one device, and what one has set makes the records of the others stale,
    // so they start over together.
    for (RenderContext* each : m_contexts)
        each->ResetForScene();
    // A context that is not in the list was missed by the loop and is reset here.
    if (m_contexts.Find(context) < 0)
        context->ResetForScene();
}

// The current context is dropped even when no scene is open; the device calls need an open one, so
// a second call in a row does no harm.
void GraphicsManager::EndScene()
{
    m_currentContext = nullptr;
    IDirect3DDevice9* device = GetD3DDevice();
    if (!device || !m_sceneOpen)
        return;
    // The device holds a reference to each bound buffer. Clearing the streams and the indices lets
    // released buffers really go away.
    for (u32 stream = 0; stream < kStreamCount; ++stream)
        device->SetStreamSource(stream, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->EndScene();
    m_sceneOpen = false;
}

// Takes whatever is in render target slot 0, which right after creating or resetting the device is
// the back buffer. Called later, with another target set, it would wrap the wrong surface.
void GraphicsManager::CreateBackBufferTargets()
{
    IDirect3DDevice9* device = GetD3DDevice();
    IDirect3DSurface9* surface = nullptr;
    if (!device || Failed(device->GetRenderTarget(0, &surface)))
        return;
    m_backBuffer = NewTagged<Texture>(MemoryTag::RenderTarget);
    if (!m_backBuffer)
    {
        surface->Release();
        return;
    }
    // The reference GetRenderTarget added passes to this record and is given back when the record
    // is destroyed. That is why the failure path above releases the surface itself.
    m_backBuffer->WrapSurface(surface, kTEXFLAG_RenderTarget);
    m_backBuffer->ResetAccess();
    if (m_flags & kFlagDepthTarget)
        m_backBufferDepth = CreatePooledTarget(m_backBuffer->width, m_backBuffer->height, kTEXFMT_D24S8, 42);
}

// Contexts let go of their targets first, since a bound surface would keep a reference. The slots
// are nulled, so calling this again, as the restore step does, finds nothing to release.
void GraphicsManager::ReleaseBackBufferTargets()
{
    for (RenderContext* context : m_contexts)
    {
        context->SetRenderTargets(nullptr, nullptr, true);
        context->Effects().ResetBindings();
    }
    for (Texture** slot : {&m_backBuffer, &m_backBufferDepth})
    {
        Texture* texture = *slot;
        if (!texture)
            continue;
        if (texture == m_backBuffer)
        {
            // Not a pool record: the wrapped surface goes now, before the device resets.
            texture->Destroy();
            DeleteTagged(texture);
        }
        else
        {
            // The depth target came from the pool, so it is released there. The first purge moves
            // it out of the deferred list and the second destroys it.
            ReleaseTexture(texture, true);
            PurgeTextures(); // a depth target must be gone before the device resets
            PurgeTextures();
        }
        *slot = nullptr;
    }
}

// The effect library goes first and the shared lookups follow. The unit cube has to exist before
// the last step, which receives both it and its handle. Without a resource instance manager that
// last load is skipped.
void GraphicsManager::LoadCommonResources()
{
    // 1-2
    LoadEffectLibrary();
    CreateScreenQuad();
    // 3
    m_common.LookUpTexturesAndModels();
    // 4
    CreateUnitCube();
    m_common.LookUpSkyDome();
    // 5-7: the cube's material is wanted with the dome's.
    if (Rs_InstanceMgr::Get())
        m_common.Load(m_unitCubeHandle, m_unitCube);
}

// The list lets the destructor find meshes that nobody destroyed.
Mesh* GraphicsManager::CreateMesh()
{
    Mesh* mesh = NewTagged<Mesh>(MemoryTag::Mesh, this);
    if (mesh)
        m_meshes.Add(mesh);
    return mesh;
}

void GraphicsManager::DestroyMesh(Mesh*& mesh)
{
    if (!mesh)
        return;
    RemoveFromEnd(m_meshes, mesh);
    DeleteTagged(mesh);
    mesh = nullptr;
}

// Without memory for the mesh there is no cube; without memory for the material the cube is still
// built, with a null material.
void GraphicsManager::CreateUnitCube()
{
    m_unitCube = CreateMesh();
    if (!m_unitCube)
        return;
    m_unitCubeMaterial = NewTagged<Material>(MemoryTag::Graphics);
    if (m_unitCubeMaterial)
    {
        m_unitCubeMaterial->SetShaderName(CommonRenderResources::kUnitCubeShader);
        m_unitCubeMaterialHandle =
            RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Material), m_unitCubeMaterial);
    }
    VertexBufferDescription vertices;
    IndexBufferDescription indices;
    CommonRenderResources::DescribeUnitCube(vertices, indices);
    // The cube reaches from -1 to 1 on each axis, so its sides are 2 long, and the bounding sphere
    // is computed from this same box.
    const Box3 box(vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f));
    m_unitCube->AddSubset(box, Box3::GetBoundingSphere(box), m_unitCubeMaterial,
                          CreateVertexBuffer(MemoryTag::Mesh, vertices), CreateIndexBuffer(MemoryTag::Mesh, indices));
    // The row points at a mesh the manager owns. It is detached, not unloaded, before the mesh is
    // destroyed, or the mesh could be freed twice.
    m_unitCubeHandle = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Mesh), m_unitCube);
    m_unitCube->handle = m_unitCubeHandle;
}

void GraphicsManager::LoadEffectLibrary()
{
    static const char* const kPacks[] = {"ambmesh.fxo", "hair.fxo",        "image.fxo",     "light.fxo",
                                         "mesh.fxo",    "particle.fxo",    "quadterrain.fxo", "scaleform.fxo",
                                         "shadow.fxo",  "sky.fxo",         "test.fxo",      "workspace.fxo"};
    constexpr u32 kPackCount = sizeof(kPacks) / sizeof(kPacks[0]);
    EffectLibrary* library = m_device->GetEffectLibrary();
    if (!library)
        return;
    // The longest path, for quadterrain.fxo, has 27 characters plus the terminator, so 64 leaves
    // room. Both arrays live on the stack and are valid for the LoadPacks call alone.
    char paths[kPackCount][64];
    const char* pointers[kPackCount];
    for (u32 i = 0; i < kPackCount; ++i)
    {
        std::snprintf(paths[i], sizeof(paths[i]), "%s/Shaders/%s", "Win", kPacks[i]);
        pointers[i] = paths[i];
    }
    library->LoadPacks(pointers, kPackCount, GetD3DDevice());
    library->RegisterTechniques(*m_device);
    // Contexts that already exist built their slots over the library's former variables, so they
    // are bound again to match the new ones.
    for (RenderContext* context : m_contexts)
        context->Effects().BindLibrary();
}

// Whatever refers to the library goes before its contents: the cached shaders, the technique
// table, then the active variant of each context. Clearing the library first would leave contexts
// pointing at variants that are gone.
void GraphicsManager::ReleaseEffectLibrary()
{
    ShaderCache::ResetToBuiltIns();
    if (m_device)
        m_device->ClearTechniques();
    for (RenderContext* context : m_contexts)
        context->Effects().SetVariant(nullptr);
    if (EffectLibrary* library = m_device ? m_device->GetEffectLibrary() : nullptr)
        library->Clear();
}

// The corners are (0,0), (0,1), (1,1) and (1,0). Index order 0, 1, 3, 2 visits them in a zigzag,
// as a strip needs: triangles 0-1-3 and 1-3-2 together cover the unit square.
void GraphicsManager::CreateScreenQuad()
{
    static const float kCorners[] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    static const u16 kIndices[] = {0, 1, 3, 2};
    VertexBufferDescription vertices;
    vertices.vertexType = kVertexTypePosition2D;
    vertices.count = 4;
    vertices.data = kCorners;
    m_screenQuadVertices = CreateVertexBuffer(MemoryTag::Mesh, vertices);
    IndexBufferDescription indices;
    indices.is32 = 0;
    indices.count = 4;
    indices.primitiveType = 3;
    indices.data = kIndices;
    m_screenQuadIndices = CreateIndexBuffer(MemoryTag::Mesh, indices);
}

void GraphicsManager::ReleaseCommonResources()
{
    // The handles go (a row whose last holder leaves unloads), then the instance pointers.
    m_common.Release();
    // The cube and its material are the manager's own; their rows only pointed at them.
    RuntimeRows::Detach(m_unitCubeHandle);
    // Both rows are detached before the objects are deleted, so that no row is left pointing at
    // freed memory.
    RuntimeRows::Detach(m_unitCubeMaterialHandle);
    m_unitCubeHandle = m_unitCubeMaterialHandle = RsHandleWord::kNull;
    DestroyVertexBuffer(m_screenQuadVertices);
    DestroyIndexBuffer(m_screenQuadIndices);
    DestroyMesh(m_unitCube);
    // After the cube, whose subset refers to this material.
    DeleteTagged(m_unitCubeMaterial);
    m_unitCubeMaterial = nullptr;
    ReleaseEffectLibrary();
}

// Drops what would make Direct3D 9 refuse a reset. The order matters: bindings are cleared first,
// because a bound object stays referenced, and callbacks run while the manager's own resources
// still exist. The purge comes after the textures are dropped, since released textures waiting in
// the queues also hold device objects.
void GraphicsManager::ReleaseDeviceResources()
{
    // 1
    for (RenderContext* context : m_contexts)
        context->Effects().ResetBindings();
    // 2
    RunBeforeResetCallbacks(m_resetCallbacks);
    // 3
    OnTexturesLost();
    // 4
    for (VertexBufferDesc* desc : m_vertexBuffers)
        if (desc->LostOnReset())
        {
            // The buffer goes but its record stays in the list, so users keep their pointer and
            // RestoreDeviceResources can fill it again.
            VertexBuffer::Destroy(desc->bufferObject);
            desc->bufferObject = nullptr;
        }
    // Here the buffer object itself stays and just its storage is given up; managed index buffers
    // survive a reset and are left alone.
    for (IndexBufferDesc* desc : m_indexBuffers)
        if (desc->defaultPool && desc->bufferObject)
            desc->bufferObject->ReleaseStorage();
    // 5
    m_device->ReleaseQuery();
    // 6
    PurgeUnusedTextures();
    // The back buffer wrapper holds a reference the device's reset would refuse.
    ReleaseBackBufferTargets();
}

// Rebuilds in the order of need: query, buffers, textures, then the back buffer targets. The
// contexts then forget what they believed was set, because a reset returns the device to its
// default state. The callbacks run last, so they find the manager's resources in place again.
void GraphicsManager::RestoreDeviceResources()
{
    // 1
    m_device->CreateQuery();
    // 2
    for (VertexBufferDesc* desc : m_vertexBuffers)
        desc->RecreateDynamic();
    // 3
    for (IndexBufferDesc* desc : m_indexBuffers)
        desc->RecreateDefaultPool();
    // 4
    if (m_texturePool)
    {
        OnTexturesReset();
        // Any wrapper still held would be overwritten and leaked by the creation below, so the
        // slots are emptied first.
        ReleaseBackBufferTargets();
        if (!(m_flags & kFlagNoDisplay))
            CreateBackBufferTargets();
    }
    for (RenderContext* context : m_contexts)
        context->Effects().Invalidate();
    // 5
    RunAfterResetCallbacks(m_resetCallbacks);
}

// Searches linearly and does not create anything; null means no listed declaration fits these
// layouts and this instance stream.
VertexDeclaration* GraphicsManager::FindVertexDeclaration(const VertexLayout* const* layouts, u32 count,
                                                          const VertexDeclaration::InstanceStream* instance) const
{
    for (VertexDeclaration* declaration : m_declarations)
        if (declaration->Matches(layouts, count, instance))
            return declaration;
    return nullptr;
}

// Created on first use and then found again by its layout index. A failed creation is not
// remembered, so the next request tries once more. The list owns the result and callers must not
// destroy it.
VertexDeclaration* GraphicsManager::GetStandardVertexDeclaration(u32 layoutIndex)
{
    for (VertexDeclaration* declaration : m_declarations)
        if (declaration->StandardLayout() == s32(layoutIndex))
            return declaration;
    VertexDeclaration* created = VertexDeclaration::ForType(layoutIndex);
    if (created)
        m_declarations.Add(created);
    return created;
}

// Tries the cheapest match first. One layout without an instance stream is compared by address
// with the built-in layouts and, if it is one, shared through its index. Anything else is searched
// for by content and created if absent, so equal requests share one declaration. The list grows
// until the manager is destroyed.
VertexDeclaration* GraphicsManager::GetVertexDeclaration(const VertexLayout* const* layouts, u32 count,
                                                         const VertexDeclaration::InstanceStream* instance)
{
    if ((!instance || !instance->layout) && count == 1)
        for (u32 i = 0; i < VertexFormats::kCount; ++i)
            if (VertexFormats::Get(i) == layouts[0])
                return GetStandardVertexDeclaration(i);
    if (VertexDeclaration* found = FindVertexDeclaration(layouts, count, instance))
        return found;
    VertexDeclaration* created = VertexDeclaration::FromLayouts(layouts, count, instance);
    if (created)
        m_declarations.Add(created);
    return created;
}
