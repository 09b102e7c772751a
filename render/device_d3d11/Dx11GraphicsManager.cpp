/*
 * Owns the Direct3D 11 device with its back-buffer targets, texture records, buffers and render
 * contexts, for one instance at a time. Create publishes the instance once its device is usable;
 * Destroy first takes back what resource rows and shared meshes hold, then tears down with the
 * device last. Textures sit in a live list until released, and either go at once or wait in a
 * second list for a purge. Mode and size changes meet in Resize, which gives up the back buffer
 * before the swap chain changes it. The render contexts share one immediate context, so unbinding
 * goes through all of them.
 */
#include "render/device_d3d11/Dx11GraphicsManager.h"

#include "render/device_d3d11/Dx11BufferRecords.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "core/Timer.h"
#include "platform/PlatformThread.h"
#include "platform/PlatformTime.h"
#include "platform/gfx/D3D11Objects.h"
#include "render/device_d3d11/Dx11Buffers.h"
#include "render/device_d3d11/Dx11RenderContext.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/VRAdapter.h"
#include "render/records/VertexBuffer.h"
#include "resources/RsBuiltinTypes.h"

#include <cstdio>
#include <new>
#include <utility>

// Set at the end of a successful Create and cleared by Destroy before the destructor runs, so Get
// does not return a manager that is half built or half torn down.
Dx11GraphicsManager* Dx11GraphicsManager::s_instance = nullptr;

namespace
{
// The environment cube's size and flags (a render target, 0x800 kept from the record's maker).
constexpr u32 kCubeTargetSize = 128;
constexpr u32 kCubeTargetFlags = 0x802;
// The back buffer's depth: a render target of a depth format, read by no shader.
constexpr u32 kBackBufferDepthFlags = 0x2a;

// Takes the pointer by reference so that it is null afterwards; releasing the same slot again then
// does nothing.
template <typename Object>
void ReleaseManagerObject(Object*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Render targets and textures of a depth format are counted apart from the other textures.
MemoryTag TagOf(u32 format, u32 flags)
{
    // The range includes both ends. A depth format counts as a render target even when the flag is
    // not set.
    const bool depth = format >= kTEXFMT_D24X8 && format <= 23;
    return (flags & Dx11TextureFormats::kFlagRenderTarget) || depth ? MemoryTag::RenderTarget : MemoryTag::Texture;
}

// A record that wraps a target of the manager, or null without one.
Texture* WrapTarget(const Dx11GraphicsManager::Target* target, u32 flags)
{
    if (!target)
        return nullptr;
    Texture* record = Memory::New<Texture>(TagOf(target->format, flags));
    // The placeholder flag marks a record that does not own its target: an unforced ReleaseTexture
    // passes over it, and the target is freed separately by ReleaseTarget.
    record->Initialize(flags | Dx11TextureFormats::kFlagPlaceholder, target->width, target->height, target->format, 1,
                       kTEXGEOM_Bitmap, false, nullptr);
    Dx11TextureInternal::Wrap(*record, target);
    return record;
}

// Destroy gives up what the record holds before its memory goes, and the caller's pointer is
// cleared. Lists that still name the record must drop it themselves.
void FreeRecord(Texture*& record)
{
    if (!record)
        return;
    record->Destroy();
    Memory::Delete(record);
    record = nullptr;
}
} // namespace

// Returns null if an instance exists, memory runs out or the device cannot be made. Width and
// height are rewritten only on success, from the real back buffer.
Dx11GraphicsManager* Dx11GraphicsManager::Create(s32& width, s32& height, u32 flags, WindowRecord* window)
{
    if (s_instance)
        return nullptr;
    void* block = Memory::Alloc(sizeof(Dx11GraphicsManager), MemoryTag::Graphics);
    if (!block)
        return nullptr;
    Dx11GraphicsManager* manager = new (block) Dx11GraphicsManager(width, height, flags, window);
    // A manager without a device is accepted only with the no-device flag. Past this test m_device
    // and m_buffers are not null, which is why many methods here use m_device without checking it.
    if (!manager->m_device || !manager->m_buffers ||
        (!manager->m_device->device && !(manager->m_flags & kFlagNoDevice)))
    {
        // The block came from Memory::Alloc and placement new, so the destructor is called by hand
        // before the block is freed. The destructor must therefore cope with a constructor that
        // stopped early.
        manager->~Dx11GraphicsManager();
        Memory::Free(manager);
        return nullptr;
    }
    if (manager->m_backBuffer)
    {
        width = s32(manager->m_backBuffer->width);
        height = s32(manager->m_backBuffer->height);
    }
    // Published before the common resources are loaded, so code reached by that loading can find
    // the manager through Get.
    s_instance = manager;
    if (manager->m_device->device)
    {
        manager->m_common.LookUpTexturesAndModels();
        manager->m_common.LookUpSkyDome();
        manager->m_common.Load(CommonRenderResources::kNoHandle, nullptr);
        // An empty texture variable and a draw without a texture of its own sample the White
        // texture, as the other device layer binds it.
        manager->SetFallbackTexture(
            Dx11TextureInternal::TargetOf(manager->m_common.GetTexture(CommonRenderResources::kCommonWhite)));
    }
    return manager;
}

// The order matters: everything released in the lines below still needs a working manager, and
// rows that look it up through Get must find it, so the instance pointer is cleared only after
// them.
void Dx11GraphicsManager::Destroy(Dx11GraphicsManager* manager)
{
    if (!manager)
        return;
    // The resource rows give their textures and meshes back through the manager first.
    manager->SetFallbackTexture(nullptr);
    // The fallback texture was dropped just before this because it points into one of these common
    // textures and would dangle once they are released.
    manager->m_common.Release();
    manager->ReleaseUnitCube();
    manager->ReleaseScratchTargets();
    manager->ReleaseResourceRows();
    // Cleared before the destructor, so calls through the layer objects during the teardown see no
    // manager and take their null paths.
    if (s_instance == manager)
        s_instance = nullptr;
    manager->~Dx11GraphicsManager();
    Memory::Free(manager);
}

Dx11GraphicsManager::Dx11GraphicsManager(s32 width, s32 height, u32 flags, WindowRecord* window) : m_flags(flags)
{
    // The zero point of GetElapsedSeconds, taken before the device is made, so the time spent
    // creating it counts as elapsed.
    m_creationStamp = Platform::ReadTimeStampCounter();
    // A null device ends the constructor with the other members at their initial values; Create
    // notices and destroys the object.
    m_device = Dx11Device::Create(width, height, m_flags, window);
    if (!m_device)
        return;
    if (void* block = Memory::Alloc(sizeof(Dx11Buffers), MemoryTag::Graphics))
        m_buffers = new (block) Dx11Buffers(m_device->device, m_device->context);
    // Without a device there are no targets, adapter name or shaders to prepare, and the manager
    // stays usable as a holder only.
    if (m_device->device)
    {
        CreateBackBufferTargets();
        ReadAdapterName();
        LoadShaderPacks();
    }
}

Dx11GraphicsManager::~Dx11GraphicsManager()
{
    // The contexts hold the immediate context: they go before the device.
    for (Dx11RenderContext* context : m_contexts)
    {
        context->~Dx11RenderContext();
        Memory::Free(context);
    }
    m_contexts.Resize(0);
    m_currentContext = nullptr;
    // The contexts are already gone, so only the input layouts and the packs are left for this
    // call to release.
    UnloadShaderPacks();
    ReleaseBackBufferTargets();
    // Records nobody released go with the device.
    PurgeReleasedTextures();
    // These are records whose holders did not release them. Their holders' pointers are not
    // cleared, so they must not be used after this.
    for (Texture*& record : m_textures)
        FreeRecord(record);
    m_textures.Resize(0);
    Dx11BufferRecords::FreeRecords(*this);
    // Every buffer goes before the device, those still waiting for a flush too.
    if (m_buffers)
    {
        m_buffers->~Dx11Buffers();
        Memory::Free(m_buffers);
        m_buffers = nullptr;
    }
    // Last, because the steps above release views, textures and buffers that were made from this
    // device.
    Dx11Device::Destroy(m_device);
    m_device = nullptr;
}

Dx11GraphicsManager::Target* Dx11GraphicsManager::NewTarget()
{
    return Memory::New<Target>(MemoryTag::Graphics);
}

// Views go before the texture they look at, then the block itself. The slot ends as null, so a
// second call is harmless.
void Dx11GraphicsManager::ReleaseTarget(Target*& target)
{
    if (!target)
        return;
    ReleaseManagerObject(target->colourView);
    ReleaseManagerObject(target->depthView);
    ReleaseManagerObject(target->shaderView);
    ReleaseManagerObject(target->texture);
    target->~Target();
    Memory::Free(target);
    target = nullptr;
}

// Used at start-up and again after each resize. Without a swap chain, or when it yields no buffer,
// the manager is left with no back buffer and no depth target; callers must expect both to be
// null.
void Dx11GraphicsManager::CreateBackBufferTargets()
{
    D3D11::ID3D11Texture2D* buffer = nullptr;
    if (!m_device->swapChain || D3D11::Failed(m_device->swapChain->GetBuffer(0, &buffer)) || !buffer)
    {
        ReleaseTexture(m_backBufferDepthRecord, true);
        m_backBufferDepth = nullptr;
        return;
    }
    D3D11::D3D11_TEXTURE2D_DESC desc;
    buffer->GetDesc(&desc);
    m_backBuffer = NewTarget();
    if (!m_backBuffer)
    {
        buffer->Release();
        return;
    }
    // GetBuffer added a reference; the target takes it over here and ReleaseTarget gives it back.
    // Swapping or dropping either side would leak the buffer or block the next ResizeBuffers.
    m_backBuffer->texture = buffer;
    m_backBuffer->format = Dx11TextureFormats::EngineFormat(desc.Format);
    m_backBuffer->flags = kTargetWrapsSwapChain;
    m_backBuffer->width = desc.Width;
    m_backBuffer->height = desc.Height;
    (void)m_device->device->CreateRenderTargetView(buffer, nullptr, &m_backBuffer->colourView);
    // Both are records of the pool: the colour one only wraps the swap chain's texture, the depth
    // one is a depth render target of its own that no shader reads.
    m_backBufferRecord = WrapTarget(m_backBuffer, Dx11TextureFormats::kFlagRenderTarget);
    if (m_backBufferRecord)
        m_textures.Add(m_backBufferRecord);
    // The depth target is optional. m_backBufferDepth only borrows the target inside the record,
    // so it has to be cleared whenever that record is released.
    if (m_flags & kFlagDepthTarget)
    {
        m_backBufferDepthRecord =
            CreateRecord(kTexFormatD24S8, desc.Width, desc.Height, 1, kBackBufferDepthFlags, kTEXGEOM_Bitmap, nullptr);
        m_backBufferDepth = Dx11TextureInternal::TargetOf(m_backBufferDepthRecord);
    }
    D3D11::ID3D11RenderTargetView* colour = m_backBuffer->colourView;
    // Binds the new pair on the immediate context at once; without the depth flag the depth view
    // is null and only colour is bound.
    m_device->context->OMSetRenderTargets(1, &colour, m_backBufferDepth ? m_backBufferDepth->depthView : nullptr);
}

// Leaves nothing holding the swap chain's texture. DXGI refuses ResizeBuffers while references to
// a back buffer remain, so bindings, the record and the target all go.
void Dx11GraphicsManager::ReleaseBackBufferTargets()
{
    // The check serves the destructor, which also runs when the device could not be made.
    if (m_device && m_device->context)
        m_device->context->OMSetRenderTargets(0, nullptr, nullptr);
    for (Dx11RenderContext* context : m_contexts)
    {
        // Each context has to forget its targets, textures and streams as well, or its remembered
        // bindings would point at freed targets. BindStreams at the end passes the emptied streams
        // on.
        context->SetRenderTargets(nullptr, nullptr, true);
        context->ClearAllTextures();
        context->SetVertexStream(nullptr, 0, nullptr, 0, 0);
        context->SetVertexStream(nullptr, 1, nullptr, 0, 0);
        context->SetIndexBuffer(nullptr, false);
        context->BindStreams();
    }
    // The wrapping record is freed with its target; the depth target goes as any pool record.
    const s32 at = m_textures.Find(m_backBufferRecord);
    // Taken out of the list by hand because FreeRecord knows nothing of lists; a stale entry would
    // be freed again by the destructor.
    if (at >= 0)
        m_textures.RemoveAt(u32(at));
    FreeRecord(m_backBufferRecord);
    ReleaseTexture(m_backBufferDepthRecord, true);
    m_backBufferDepth = nullptr;
    // After the record that wraps it, so that no record is left pointing at a freed target.
    ReleaseTarget(m_backBuffer);
}

Texture* Dx11GraphicsManager::CreateTexture(u32 format, u32 width, u32 height, u32 mipCount, u32 flags,
                                            const TextureInitialData* initialData)
{
    return CreateRecord(format, width, height, mipCount, flags, kTEXGEOM_Bitmap, initialData);
}

// The common maker behind plain textures, pooled targets, cube targets and the back buffer's
// depth. The record joins the live list, which keeps it until ReleaseTexture or the end of the
// manager.
Texture* Dx11GraphicsManager::CreateRecord(u32 format, u32 width, u32 height, u32 mipCount, u32 flags, u32 geometry,
                                           const TextureInitialData* initialData)
{
    // Block compression stores 4 by 4 texel blocks, so both sides must be multiples of four:
    // 256x128 passes, while 130x64 is refused because 130 % 4 is 2.
    if (Dx11TextureFormats::IsBlockCompressed(format) && (width % 4 != 0 || height % 4 != 0))
        return nullptr;
    Texture* record = Memory::New<Texture>(TagOf(format, flags));
    record->Initialize(flags, width, height, Dx11TextureFormats::Substitute(format), mipCount, geometry, false,
                       nullptr);
    // A failure is logged, and the record is still listed and returned, so a non-null result does
    // not prove that a device object exists.
    if (!Dx11TextureInternal::Create(m_device->device, *record, initialData))
        Log::Get().Printf(kLogAlways, kLogError, "Texture %ux%u of format %u could not be made", width, height, format);
    m_textures.Add(record);
    return record;
}

// Makes a second record over the source's texture, with one mip level and the source's size and
// geometry. Null is returned when the source has no device texture to share.
Texture* Dx11GraphicsManager::CreateAlias(Texture* source, u32 format, u32 flags)
{
    (void)format; // the view's format is the shared texture's
    const Target* shared = Dx11TextureInternal::TargetOf(source);
    if (!shared || !shared->texture)
        return nullptr;
    D3D11::D3D11_TEXTURE2D_DESC desc;
    shared->texture->GetDesc(&desc);
    // Read back from the device texture instead of the source record, so the alias describes the
    // format that is really shared.
    const u32 aliasFormat = Dx11TextureFormats::EngineFormat(desc.Format);
    const u32 aliasFlags = flags | Dx11TextureFormats::kFlagPooled;
    Texture* record = Memory::New<Texture>(TagOf(aliasFormat, aliasFlags));
    record->Initialize(aliasFlags, source->width, source->height, aliasFormat, 1, source->geometry, false, nullptr);
    if (!Dx11TextureInternal::CreateAlias(m_device->device, *record, *source))
        Log::Get().Printf(kLogAlways, kLogError, "A second view of texture %ux%u could not be made", source->width,
                          source->height);
    m_textures.Add(record);
    return record;
}

Texture* Dx11GraphicsManager::CreateCubeTarget(u32 mipCount)
{
    return CreateRecord(kTEXFMT_8888, kCubeTargetSize, kCubeTargetSize, mipCount, kCubeTargetFlags, kTEXGEOM_Cubemap,
                        nullptr);
}

// The cache is handed a maker that creates pooled 8888 render targets of the size it asks for. The
// targets belong to the cache and go in ReleaseScratchTargets, so callers do not release them.
Texture* Dx11GraphicsManager::GetScratchTarget(const Texture* texture, u32 level)
{
    const auto make = [this](u32 width, u32 height)
    { return CreatePooledTarget(width, height, kTEXFMT_8888, Dx11TextureFormats::kFlagRenderTarget); };
    return m_scratchTargets.Get(texture, level, make);
}

void Dx11GraphicsManager::ReleaseScratchTargets()
{
    m_scratchTargets.ReleaseAll([this](Texture*& target) { ReleaseTexture(target, true); });
}

// Built on the first request. If building fails the member is null again, so the answer is null
// and the next call tries once more.
Mesh* Dx11GraphicsManager::GetUnitCube()
{
    if (!m_unitCube && m_device && m_device->device)
        CreateUnitCube();
    return m_unitCube;
}

// Either the whole cube is built or nothing is kept: each failure path goes through
// ReleaseUnitCube, which copes with a partly built one.
void Dx11GraphicsManager::CreateUnitCube()
{
    VertexBufferDescription vertices;
    IndexBufferDescription indices;
    CommonRenderResources::DescribeUnitCube(vertices, indices);
    const Dx11VertexDeclaration* declaration = m_declarations.ForType(vertices.vertexType);
    m_unitCube = Memory::New<Mesh>(MemoryTag::Mesh, nullptr);
    m_unitCubeMaterial = Memory::New<Material>(MemoryTag::Graphics);
    if (!m_unitCube || !m_unitCubeMaterial)
    {
        ReleaseUnitCube();
        return;
    }
    m_unitCubeMaterial->SetShaderName(CommonRenderResources::kUnitCubeShader);
    const Box3 box(vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f));
    MeshSubset* subset = m_unitCube->AddSubset(box, Box3::GetBoundingSphere(box), m_unitCubeMaterial,
                                               Dx11BufferRecords::CreateVertexBuffer(*this, MemoryTag::Mesh, vertices),
                                               Dx11BufferRecords::CreateIndexBuffer(*this, MemoryTag::Mesh, indices));
    // Checked after the subset is made, because a buffer that could not be created shows up as a
    // null stream or index buffer in it.
    if (!subset || !declaration || subset->vertexStreams.IsEmpty() || !subset->vertexStreams[0] || !subset->indexBuffer)
    {
        ReleaseUnitCube();
        return;
    }
    subset->vertexDeclaration = declaration->record;
    // Registered last, when the cube is complete, so resource rows do not show an unfinished mesh.
    // The material comes first and the mesh then learns its own handle.
    m_unitCubeMaterialHandle = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Material), m_unitCubeMaterial);
    m_unitCubeHandle = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Mesh), m_unitCube);
    m_unitCube->handle = m_unitCubeHandle;
}

// Also the clean-up for a failed build, so it must work with some parts missing. All members end
// at null or kNoHandle, and Destroy can call it again.
void Dx11GraphicsManager::ReleaseUnitCube()
{
    // The cube and its material are the manager's own; their rows only pointed at them.
    RuntimeRows::Detach(m_unitCubeHandle);
    RuntimeRows::Detach(m_unitCubeMaterialHandle);
    m_unitCubeHandle = m_unitCubeMaterialHandle = CommonRenderResources::kNoHandle;
    // The buffers are reached through the mesh, so they go before it; the material goes last
    // because the subset refers to it.
    if (m_unitCube)
        Dx11BufferRecords::DestroySubsetBuffers(this, *m_unitCube);
    Memory::Delete(m_unitCube);
    m_unitCube = nullptr;
    Memory::Delete(m_unitCubeMaterial);
    m_unitCubeMaterial = nullptr;
}

Texture* Dx11GraphicsManager::CreatePooledTarget(u32 width, u32 height, u32 format, u32 flags)
{
    return CreateTexture(format, width, height, 1, flags | Dx11TextureFormats::kFlagPooled);
}

// Three outcomes: an unforced release of a placeholder does nothing, another unforced release
// moves the device object to the release list and leaves the holder an empty record, and a forced
// one frees the record and clears the slot.
void Dx11GraphicsManager::ReleaseTexture(Texture*& slot, bool force)
{
    Texture* record = slot;
    if (!record)
        return;
    const bool placeholder = (record->flags & Dx11TextureFormats::kFlagPlaceholder) != 0;
    if (placeholder && !force)
        return;
    // The contexts remember bound textures by target, so each one must let go before the target is
    // freed or changes its owner.
    if (const Target* target = Dx11TextureInternal::TargetOf(record))
        for (Dx11RenderContext* context : m_contexts)
            context->UnbindTexture(target);
    // The pool lists records with a device object: a placeholder is its holder's (a resource row
    // keeps it past the device), so the manager's end does not free it under the row.
    const s32 at = m_textures.Find(record);
    if (at >= 0)
        m_textures.RemoveAt(u32(at));
    if (!force)
    {
        // The device object waits on the release list in a record of the manager's until the next
        // purge; the holder's record keeps its description as an empty placeholder.
        Texture* released = Memory::New<Texture>(TagOf(record->format, record->flags));
        released->Initialize(record->flags, record->width, record->height, record->format, record->mipCount,
                             record->geometry, false, nullptr);
        // The swap gives the device object to the new record and that record's fresh internal part
        // to the holder's. Setting the placeholder flag next makes a second unforced release
        // return early instead of queueing the object twice.
        std::swap(released->internal, record->internal);
        record->flags = Dx11TextureFormats::kFlagPlaceholder;
        m_releasedTextures.Add(released);
        return;
    }
    FreeRecord(slot);
}

// Frees what unforced releases left waiting. Holders are not affected, since their records were
// separated from these at the time of release.
void Dx11GraphicsManager::PurgeReleasedTextures()
{
    for (Texture*& record : m_releasedTextures)
        FreeRecord(record);
    m_releasedTextures.Resize(0);
}

void Dx11GraphicsManager::PurgeUnusedTextures()
{
    // Two passes, because a destroyed buffer can wait for more than one flush before it goes.
    for (u32 pass = 0; pass < 2; ++pass)
    {
        if (m_buffers)
            m_buffers->Flush();
        PurgeReleasedTextures();
    }
}

void Dx11GraphicsManager::LoadShaderPacks()
{
    if (!m_device)
        return;
    // The path strings must stay alive until LoadPacks returns, since it gets pointers to them.
    // "DX11/Shaders/" takes 13 of the 64 bytes, so a pack name of up to 50 characters fits before
    // snprintf cuts it off.
    char paths[Dx11ShaderRegistry::kPackCount][64];
    const char* pointers[Dx11ShaderRegistry::kPackCount];
    for (u32 i = 0; i < Dx11ShaderRegistry::kPackCount; ++i)
    {
        std::snprintf(paths[i], sizeof(paths[i]), "%s/Shaders/%s", "DX11", Dx11ShaderRegistry::kPackNames[i]);
        pointers[i] = paths[i];
    }
    (void)m_device->shaderPacks.LoadPacks(pointers, Dx11ShaderRegistry::kPackCount, m_device->device);
}

// Contexts forget their shaders first and the input layouts go next, so nothing refers to a pack's
// shaders when the packs are unloaded.
void Dx11GraphicsManager::UnloadShaderPacks()
{
    if (!m_device)
        return;
    for (Dx11RenderContext* context : m_contexts)
        context->ForgetShaders();
    m_device->inputLayouts.Release();
    m_device->shaderPacks.Unload();
}

void Dx11GraphicsManager::RemoveResetCallback(void* user, void (*before)(void*), void (*after)(void*))
{
    RemoveResetCallbackEntry(m_resetCallbacks, user, before, after);
}

// Applies settings already stored by the caller. The order is fixed: callbacks let go of what they
// hold, the targets and waiting objects are released, the swap chain is resized, the targets are
// made again, and only then do the second callbacks run, able to use the new back buffer.
void Dx11GraphicsManager::Resize(const SwapChainSettings& settings)
{
    if (!m_device->swapChain)
        return;
    RunBeforeResetCallbacks(m_resetCallbacks);
    ReleaseBackBufferTargets();
    // Released textures and buffers still waiting would otherwise keep their memory while the new
    // targets are allocated.
    PurgeUnusedTextures();
    const D3D11::DXGI_MODE_DESC& mode = settings.desc.BufferDesc;
    (void)m_device->swapChain->ResizeBuffers(0, mode.Width, mode.Height, mode.Format, settings.desc.Flags);
    CreateBackBufferTargets();
    RunAfterResetCallbacks(m_resetCallbacks);
    ReadAdapterName();
    Platform::SetFloatingPointMode();
}

// The new size is written into the windowed settings, so it is also the size that a later return
// from full screen uses.
bool Dx11GraphicsManager::ResizeWindowed(s32 width, s32 height)
{
    if (!m_device->swapChain || IsFullScreen() || width <= 0 || height <= 0)
        return false;
    SwapChainSettings& windowed = m_device->windowed;
    windowed.desc.BufferDesc.Width = u32(width);
    windowed.desc.BufferDesc.Height = u32(height);
    Resize(windowed);
    return true;
}

void Dx11GraphicsManager::ToggleFullScreen()
{
    if (!m_device->swapChain)
        return;
    // The old state is read before the flag flips, and the settings of the opposite mode are then
    // chosen; Present and SetDisplayMode rely on the flag afterwards.
    const bool wasFullScreen = (m_flags & kFlagFullScreen) != 0;
    m_flags ^= kFlagFullScreen;
    const SwapChainSettings& settings = wasFullScreen ? m_device->windowed : m_device->fullScreen;
    (void)m_device->swapChain->SetFullscreenState(settings.desc.Windowed ? 0 : 1, nullptr);
    (void)m_device->swapChain->ResizeTarget(&settings.desc.BufferDesc);
    // The window or display mode has changed by now, and the buffers have to follow it before the
    // next frame is drawn.
    Resize(settings);
}

Array<Dx11Device::DisplayMode> Dx11GraphicsManager::GetDisplayModes() const
{
    Array<Dx11Device::DisplayMode> copy(MemoryTag::Graphics);
    for (const Dx11Device::DisplayMode& mode : m_device->displayModes)
        copy.Add(mode);
    return copy;
}

// An index past the list is ignored. In a window the mode is only stored and takes effect at the
// next switch to full screen; in full screen the swap chain is resized at once.
void Dx11GraphicsManager::SetDisplayMode(u32 index)
{
    if (index >= m_device->displayModes.Count())
        return;
    SwapChainSettings& full = m_device->fullScreen;
    // The bound was checked against displayModes, so modeDescs must hold the same modes in the
    // same order. The format is then fixed, whatever the listed mode had.
    full.desc.BufferDesc = m_device->modeDescs[index];
    full.desc.BufferDesc.Format = D3D11::DXGI_FORMAT_B8G8R8A8_UNORM;
    if (m_flags & kFlagFullScreen)
        Resize(full);
    m_device->currentMode = index;
}

void Dx11GraphicsManager::SetVSync(bool on)
{
    m_flags = on ? (m_flags | kFlagVSync) : (m_flags & ~kFlagVSync);
    // Both sets are updated, so the choice survives a switch between window and full screen.
    // Present reads the interval each frame, so no resize is needed.
    for (SwapChainSettings* settings : {&m_device->fullScreen, &m_device->windowed})
    {
        settings->syncInterval = on ? 1 : 0;
        if (m_flags & kFlagReference)
        {
            settings->creationFlags |= D3D11::D3D11_CREATE_DEVICE_SINGLETHREADED;
            settings->driverType = D3D11::D3D_DRIVER_TYPE_REFERENCE;
        }
    }
}

// Describes adapter 0 of the factory. Without a factory or an adapter the previous name stays; if
// only the description fails, the name becomes empty.
void Dx11GraphicsManager::ReadAdapterName()
{
    D3D11::IDXGIAdapter1* adapter = nullptr;
    if (!m_device->factory || D3D11::Failed(m_device->factory->EnumAdapters1(0, &adapter)) || !adapter)
        return;
    D3D11::DXGI_ADAPTER_DESC1 desc;
    char name[1024];
    u32 length = 0;
    if (!D3D11::Failed(adapter->GetDesc1(&desc)))
        // Latin-1: every unit past it becomes '?', as the code page's conversion does.
        for (u32 i = 0; i < 128 && desc.Description[i] != 0 && length + 1 < sizeof(name); ++i)
            name[length++] = desc.Description[i] <= 0xFF ? char(desc.Description[i]) : '?';
    name[length] = 0;
    m_adapterName.Assign(name);
    adapter->Release();
}

// Wide means at least 16 to 10, compared in whole numbers: 1280x800 gives 12800 against 12800 and
// counts, 1024x768 gives 10240 against 12288 and does not. An active display adapter's viewport
// replaces the back buffer's size.
bool Dx11GraphicsManager::IsWideDisplay() const
{
    s32 width = m_backBuffer ? s32(m_backBuffer->width) : 0;
    s32 height = m_backBuffer ? s32(m_backBuffer->height) : 0;
    if (const IVRAdapter* adapter = VRAdapterHolder::Active())
    {
        s32 x = 0, y = 0;
        adapter->GetRenderViewport(x, y, width, height);
    }
    if (width <= 0 || height <= 0)
        return false;
    // Widened to 64 bits before multiplying, so large sizes cannot overflow.
    return u64(width) * 10 >= u64(height) * 16;
}

// The callback runs first, so a marker set there still belongs to the frame being presented. The
// frame counter goes up even when there is no swap chain.
void Dx11GraphicsManager::Present()
{
    if (m_prePresent)
        m_prePresent();
    if (m_device->swapChain)
    {
        const SwapChainSettings& settings = (m_flags & kFlagFullScreen) ? m_device->fullScreen : m_device->windowed;
        (void)m_device->swapChain->Present(u32(settings.syncInterval), 0);
    }
    // With a head-mounted display the frame waits until the previous frame's work is done.
    if (VRAdapterHolder::Active())
        m_device->WaitForGpu();
    const float now = float(GetElapsedSeconds());
    // The rate is an average over a little more than a second and keeps its old value in between.
    // With 600 frames at 10.0 s and 672 at 11.2 s it becomes 72 / 1.2, or 60. The current frame is
    // not counted yet.
    if (m_frameCount != m_lastMeasuredCount && m_lastMeasureTime + 1.0f < now)
    {
        m_framesPerSecond = float(m_frameCount - m_lastMeasuredCount) / (now - m_lastMeasureTime);
        m_lastMeasuredCount = m_frameCount;
        m_lastMeasureTime = now;
    }
    ++m_frameCount;
}

double Dx11GraphicsManager::GetElapsedSeconds() const
{
    return double(Platform::ReadTimeStampCounter() - m_creationStamp) * Timer::SecondsPerTick;
}

// Only borrows the target, so it must be cleared or replaced before the texture goes. Existing
// contexts are updated here; later ones pick it up in CreateRenderContext.
void Dx11GraphicsManager::SetFallbackTexture(const Target* texture)
{
    m_fallbackTexture = texture;
    for (Dx11RenderContext* context : m_contexts)
        context->defaultTexture = texture;
}

// Null without a device context or memory. The manager keeps the context in its list and destroys
// it in its own destructor, so callers do not free it.
Dx11RenderContext* Dx11GraphicsManager::CreateRenderContext()
{
    if (!m_device || !m_device->context)
        return nullptr;
    void* block = Memory::Alloc(sizeof(Dx11RenderContext), MemoryTag::Graphics);
    if (!block)
        return nullptr;
    Dx11RenderContext* context = new (block) Dx11RenderContext(*this, m_device->context);
    context->defaultTexture = m_fallbackTexture;
    // A new context starts on the back buffer and its depth, either of which may be null, with the
    // other three colour slots empty.
    const Target* const colour[4] = {m_backBuffer, nullptr, nullptr, nullptr};
    context->SetRenderTargets(colour, m_backBufferDepth, true);
    m_contexts.Add(context);
    return context;
}

void Dx11GraphicsManager::BeginSceneFor(Dx11RenderContext* context)
{
    m_currentContext = context;
    // All contexts are reset, not only the one given: they share the immediate context, so
    // bindings remembered by one may have been changed through another.
    for (Dx11RenderContext* each : m_contexts)
        each->ResetForScene();
}

// Ends the scene for every context, whichever one began it, and the answer is true in every case.
bool Dx11GraphicsManager::EndScene()
{
    m_currentContext = nullptr;
    for (Dx11RenderContext* context : m_contexts)
        context->sceneWord = 0;
    return true;
}

