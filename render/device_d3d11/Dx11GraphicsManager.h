#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "core/Types.h"
#include "render/device_d3d11/Dx11Device.h"
#include "render/device_d3d11/Dx11VertexDeclarations.h"
#include "render/records/CommonRenderResources.h"
#include "render/records/ResetCallbacks.h"
#include "render/records/ScratchTargets.h"

namespace D3D11
{
class ID3D11DepthStencilView;
class ID3D11ShaderResourceView;
class ID3D11RenderTargetView;
class ID3D11Texture2D;
} // namespace D3D11

// The graphics manager of the Direct3D 11 build: owns the device record and the back-buffer
// targets, switches between full screen and window and resizes the swap chain with the reset
// callbacks around it, and presents. There is no lost device. One instance for the life of the
// program; its operations run on the thread that owns the device.
class Dx11Buffers;
class Dx11RenderContext;
class Material;
class Mesh;
class Texture;
struct IndexBufferDesc;
struct MeshFileData;
struct VertexBufferDesc;
struct TextureInitialData;

class Dx11GraphicsManager final
{
public:
    static constexpr u32 kFlagVSync = Dx11Device::kFlagVSync;
    static constexpr u32 kFlagReference = Dx11Device::kFlagReference;
    static constexpr u32 kFlagFullScreen = Dx11Device::kFlagFullScreen;
    static constexpr u32 kFlagNoDevice = Dx11Device::kFlagNoDevice;
    static constexpr u32 kFlagDepthTarget = 0x40;

    // Engine texture formats of the back-buffer targets.
    static constexpr u32 kTexFormat8888 = 0;
    static constexpr u32 kTexFormatD24S8 = 21;
    // A target that only wraps the swap chain's texture.
    static constexpr u32 kTargetWrapsSwapChain = 0x2000000;

    // A back-buffer colour or depth target: the texture and its view.
    struct Target
    {
        D3D11::ID3D11Texture2D* texture = nullptr;
        D3D11::ID3D11RenderTargetView* colourView = nullptr;
        D3D11::ID3D11DepthStencilView* depthView = nullptr;
        D3D11::ID3D11ShaderResourceView* shaderView = nullptr;
        u32 format = 0;
        u32 flags = 0;
        u32 width = 0;
        u32 height = 0;
    };

    // Makes the manager and its device and publishes it; writes back the size the device uses.
    // Null, with nothing left behind, when the device could not be made (except with flag 8,
    // which asks for none).
    static Dx11GraphicsManager* Create(s32& width, s32& height, u32 flags, WindowRecord* window);
    static void Destroy(Dx11GraphicsManager* manager);
    // The one manager while it exists, else null.
    static Dx11GraphicsManager* Get() { return s_instance; }

    Dx11GraphicsManager(const Dx11GraphicsManager&) = delete;
    Dx11GraphicsManager& operator=(const Dx11GraphicsManager&) = delete;

    Dx11Device& Device() const { return *m_device; }
    // The vertex and index buffers the manager hands out.
    Dx11Buffers& Buffers() const { return *m_buffers; }
    Dx11VertexDeclarations& VertexDeclarations() { return m_declarations; }
    // The common textures, primitive models and sky dome of the data, loaded once the manager
    // with its device is published (this layer builds them) and let go before its rows unload.
    const CommonRenderResources& Common() const { return m_common; }
    // The rendering core's vertex and index records of this layer (Dx11BufferRecords); those
    // still live when the manager goes are freed with it.
    Array<VertexBufferDesc*>& VertexRecords() { return m_vertexRecords; }
    Array<IndexBufferDesc*>& IndexRecords() { return m_indexRecords; }
    u32 GetFlags() const { return m_flags; }
    bool IsFullScreen() const { return (m_flags & kFlagFullScreen) != 0; }

    // The pre-present callback, the swap chain's present at the sync interval of the settings in
    // use, the wait for the GPU under a head-mounted display, the frame count.
    void Present();
    void SetPrePresentCallback(void (*callback)()) { m_prePresent = callback; }
    u64 GetFrameCount() const { return m_frameCount; }
    // Seconds since the manager was made, and the presents a second measured over the last
    // second or more (0 before the first measure).
    double GetElapsedSeconds() const;
    float GetFramesPerSecond() const { return m_framesPerSecond; }

    // A new render context on the immediate context, drawing to the back buffer; the manager owns
    // it until it is destroyed. Null without a device.
    Dx11RenderContext* CreateRenderContext();
    const Array<Dx11RenderContext*>& GetRenderContexts() const { return m_contexts; }
    // The context whose scene is open, or null.
    Dx11RenderContext* GetCurrentContext() const { return m_currentContext; }
    // Dx11RenderContext::BeginScene: the context becomes current and every context is reset.
    void BeginSceneFor(Dx11RenderContext* context);
    // No context is current and every context's per-scene word is cleared. Always true.
    bool EndScene();

    void Resize(const SwapChainSettings& settings);
    // The window's swap chain takes the size (both above 0); false without a swap chain or in full
    // screen, where the swap chain keeps its size.
    bool ResizeWindowed(s32 width, s32 height);
    void ToggleFullScreen();
    void CreateBackBufferTargets();
    void ReleaseBackBufferTargets();
    const Target* GetBackBuffer() const { return m_backBuffer; }
    // The back buffer and its depth target as texture records that wrap them (null without).
    Texture* GetBackBufferTexture() const { return m_backBufferRecord; }
    Texture* GetBackBufferDepthTexture() const { return m_backBufferDepthRecord; }

    // Texture records of this layer, listed until released. A block-compressed format needs a
    // width and height that are multiples of 4 (else null); a texture the device refuses still
    // gives its record, without a device object.
    Texture* CreateTexture(u32 format, u32 width, u32 height, u32 mipCount, u32 flags,
                           const TextureInitialData* initialData = nullptr);
    Texture* CreatePooledTarget(u32 width, u32 height, u32 format, u32 flags);
    // A second record of the source's texture with views of its own for `flags` (plus pooled): its
    // size and kind are the source's and its format the one the texture reads back as (the
    // format asked for is the caller's record of it). Listed until released; null for a source
    // without a texture of this layer.
    Texture* CreateAlias(Texture* source, u32 format, u32 flags);
    // The environment cube: a 128 x 128 cube render target of 8888 texels with `mipCount` levels.
    Texture* CreateCubeTarget(u32 mipCount);
    // The 8888 target of the size of the texture's level `level` (1 x 1 at least), made on first
    // use and kept until the manager goes; null beyond level 15 or for no texture.
    Texture* GetScratchTarget(const Texture* texture, u32 level);
    // Every context forgets the record and the pool lists it no more; then, with force, it is
    // freed and the slot cleared, and without, it keeps only its description as an empty
    // placeholder (flag 0x2000000) of its holder, which only a forced release frees, while its
    // device object waits on the release list for the next purge.
    void ReleaseTexture(Texture*& slot, bool force);
    // Frees the device objects on the release list.
    void PurgeReleasedTextures();
    u32 ReleasedTextureCount() const { return m_releasedTextures.Count(); }
    // Twice: the buffers destroyed since the flush before, and the release list (a resize's purge
    // of what nothing references any more).
    void PurgeUnusedTextures();
    const Array<Texture*>& LiveTextures() const { return m_textures; }
    // The two high-mip switches the scripts set; (1, 0) when not forced.
    u8* TextureMipSwitches() { return m_mipSwitches; }
    // A texture record from a stored texture: its DDS image's format, size, levels and geometry
    // with the stored flags (less the pool's own states), every level given to the device; null
    // when the header or image is damaged or runs short.
    Texture* CreateTextureFromFile(const u8* header, u64 headerSize, const u8* body, u64 bodySize);
    // The row's record takes a new load's contents, the new record the old ones; no context
    // keeps either bound.
    void SwapTextureInto(Texture* loaded, Texture* existing);

    // A mesh record of a read file, its subsets' buffers in its device object; null (everything
    // made given back) when one cannot be made. Listed until destroyed.
    Mesh* CreateMesh(const MeshFileData& file);
    void DestroyMesh(Mesh*& mesh);
    const Array<Mesh*>& LiveMeshes() const { return m_meshes; }
    // The unit cube of the cube-map passes on this layer's buffers, with its sky-box material; both
    // get rows (none without a resource system). Made on first use; null without a device or while
    // its buffers cannot be made.
    Mesh* GetUnitCube();
    // The texture a shader input of no texture samples, and every context's default texture: the
    // common White texture once it has loaded with the device; the manager may have none.
    const Target* GetFallbackTexture() const { return m_fallbackTexture; }
    void SetFallbackTexture(const Target* texture);

    // Loads the twelve shader packs from "DX11/Shaders" into the device's registry, and frees
    // them again (every context forgets its technique first).
    void LoadShaderPacks();
    void UnloadShaderPacks();
    const Target* GetBackBufferDepth() const { return m_backBufferDepth; }

    // The functions run around a buffer resize.
    Array<ResetCallback>& ResetCallbacks() { return m_resetCallbacks; }
    // Removes the first entry equal in all three words.
    void RemoveResetCallback(void* user, void (*before)(void*), void (*after)(void*));

    Array<Dx11Device::DisplayMode> GetDisplayModes() const;
    // An index past the list is ignored.
    void SetDisplayMode(u32 index);
    void SetVSync(bool on);
    void ReadAdapterName();
    const String& GetAdapterName() const { return m_adapterName; }
    // Back-buffer width * 10 at least its height * 16 (an active head-mounted display's render
    // viewport in its place): the layer's wide-screen answer, IsWidescreen's in this build.
    bool IsWideDisplay() const;

private:
    Dx11GraphicsManager(s32 width, s32 height, u32 flags, WindowRecord* window);
    ~Dx11GraphicsManager();
    Target* NewTarget();
    void ReleaseTarget(Target*& target);
    Texture* CreateRecord(u32 format, u32 width, u32 height, u32 mipCount, u32 flags, u32 geometry,
                          const TextureInitialData* initialData);
    // Texture and mesh rows nobody holds are unloaded while the device stands; the meshes still
    // held give their buffers back.
    void ReleaseResourceRows();
    void CreateUnitCube();
    void ReleaseUnitCube();
    void ReleaseScratchTargets();

    static Dx11GraphicsManager* s_instance;

    Dx11Device* m_device = nullptr;
    Dx11Buffers* m_buffers = nullptr;
    Dx11VertexDeclarations m_declarations;
    CommonRenderResources m_common;
    Array<VertexBufferDesc*> m_vertexRecords{MemoryTag::Graphics};
    Array<IndexBufferDesc*> m_indexRecords{MemoryTag::Graphics};
    u32 m_flags = 0;
    Target* m_backBuffer = nullptr;
    const Target* m_backBufferDepth = nullptr; // the depth record's
    Texture* m_backBufferRecord = nullptr;
    Texture* m_backBufferDepthRecord = nullptr;
    Array<Texture*> m_textures{MemoryTag::Texture};
    Array<Texture*> m_releasedTextures{MemoryTag::Texture};
    Array<Mesh*> m_meshes{MemoryTag::Mesh};
    ScratchTargets m_scratchTargets;
    Mesh* m_unitCube = nullptr;
    Material* m_unitCubeMaterial = nullptr;
    u32 m_unitCubeHandle = CommonRenderResources::kNoHandle;
    u32 m_unitCubeMaterialHandle = CommonRenderResources::kNoHandle;
    const Target* m_fallbackTexture = nullptr;
    Array<ResetCallback> m_resetCallbacks{MemoryTag::Graphics};
    u8 m_mipSwitches[2] = {1, 0};
    Array<Dx11RenderContext*> m_contexts{MemoryTag::Graphics};
    Dx11RenderContext* m_currentContext = nullptr;
    void (*m_prePresent)() = nullptr;
    String m_adapterName{"N/A"};
    u64 m_frameCount = 0;
    u64 m_creationStamp = 0;
    u64 m_lastMeasuredCount = 0;
    float m_lastMeasureTime = 0.0f;
    float m_framesPerSecond = 0.0f;
};
