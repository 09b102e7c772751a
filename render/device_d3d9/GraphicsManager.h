#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "core/Types.h"
#include "render/device_d3d9/GraphicsDevice.h"
#include "render/records/CommonRenderResources.h"
#include "render/records/IndexBuffer.h"
#include "render/records/MeshBufferLayer.h"
#include "render/records/ResetCallbacks.h"
#include "render/records/ScratchTargets.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexDeclaration.h"

namespace D3D9
{
class IDirect3DDevice9;
}
class DeviceMemoryHeap;
class IndexBuffer;
class Material;
class Mesh;
class RenderContext;
class Texture;
struct TextureInitialData;
class VertexBuffer;
struct IndexBufferDesc;
struct TexturePool;
struct VertexBufferDesc;
struct WindowRecord;

// The root of the graphics device layer: owns the device and everything that must be released
// and rebuilt around a device reset (back-buffer targets, dynamic and default-pool buffers,
// default-pool textures, reset callbacks), the buffer lists with their two-generation deferred
// deletion, the texture pool and the screen quad. Answers the screen-size questions. One
// instance for the life of the program; its operations run on the thread that owns the device.
class GraphicsManager final : public MeshBufferLayer
{
public:
    static constexpr u32 kFlagVSync = 0x1;
    static constexpr u32 kFlagReference = 0x2;
    static constexpr u32 kFlagFullScreen = 0x4;
    static constexpr u32 kFlagNoDisplay = 0x8;
    static constexpr u32 kFlagDepthTarget = 0x40;

    // Constructs the manager, publishes it and writes back the effective size.
    static GraphicsManager* Create(s32& width, s32& height, u32 flags, WindowRecord* window);
    static void Destroy(GraphicsManager* manager);
    // The one manager while it exists, else null.
    static GraphicsManager* Get() { return s_instance; }

    GraphicsManager(s32 width, s32 height, u32 flags, WindowRecord* window);
    virtual ~GraphicsManager();
    GraphicsManager(const GraphicsManager&) = delete;
    GraphicsManager& operator=(const GraphicsManager&) = delete;

    GraphicsDevice* GetDevice() const { return m_device; }
    D3D9::IDirect3DDevice9* GetD3DDevice() const { return m_device ? m_device->Device() : nullptr; }
    u32 GetFlags() const { return m_flags; }
    bool IsFullScreen() const { return (m_flags & kFlagFullScreen) != 0; }
    WindowRecord* GetWindow() const { return m_window; }

    // Sizes of the back buffer (0 without one, flag 8), or of an active head-mounted display.
    void GetScreenSize(s32& width, s32& height) const;
    s32 GetScreenWidth() const { return SizePart(&GraphicsManager::GetScreenSize, true); }
    s32 GetScreenHeight() const { return SizePart(&GraphicsManager::GetScreenSize, false); }
    // The head-mounted display's render viewport while one is active, else the screen size.
    void GetRenderSize(s32& width, s32& height) const;
    s32 GetRenderWidth() const { return SizePart(&GraphicsManager::GetRenderSize, true); }
    s32 GetRenderHeight() const { return SizePart(&GraphicsManager::GetRenderSize, false); }
    // Render width / height above 1.5.
    bool IsWideScreen() const;

    // Presents the back buffer; a lost device is noted for CheckDevice.
    void Present();
    double GetElapsedSeconds() const;
    void CountFrame();
    u64 GetFrameCount() const { return m_frameCount; }
    // The eye the render thread draws a view for: 0 for a single view, 1 and 2 for the left and
    // right eye of a head-mounted display. Render thread.
    u32 GetCurrentEye() const { return m_currentEye; }
    void SetCurrentEye(u32 eye) { m_currentEye = eye; }
    float GetFramesPerSecond() const { return m_framesPerSecond; }

    // True when the device is usable; a device waiting for its reset is reset first.
    bool CheckDevice();
    void ResetDevice(DeviceCreationSettings& settings);
    void ApplyWindowMode();
    void SetDisplayMode(u32 index);
    const Array<DisplayMode>& GetDisplayModes() const { return m_device->DisplayModes(); }
    bool ResizeBackBuffer(s32 width, s32 height);
    void ReadAdapterDescription();
    const String& GetAdapterDescription() const { return m_adapterDescription; }

    Array<ResetCallback>& ResetCallbacks() { return m_resetCallbacks; }
    // Removes the first entry equal in all three words.
    void RemoveResetCallback(void* user, void (*before)(void*), void (*after)(void*));

    VertexBufferDesc* CreateVertexBuffer(MemoryTag tag, const VertexBufferDescription& description) override;
    IndexBufferDesc* CreateIndexBuffer(MemoryTag tag, const IndexBufferDescription& description) override;
    void DestroyVertexBuffer(VertexBufferDesc*& slot) override;
    void DestroyIndexBuffer(IndexBufferDesc*& slot) override;
    void FlushDeferredDeletions();
    const Array<VertexBufferDesc*>& LiveVertexBuffers() const { return m_vertexBuffers; }
    const Array<IndexBufferDesc*>& LiveIndexBuffers() const { return m_indexBuffers; }

    // Declarations are shared and kept until shut-down. The standard one of a predefined layout
    // has that layout alone in stream 0.
    VertexDeclaration* GetStandardVertexDeclaration(u32 layoutIndex) override;
    VertexDeclaration* GetVertexDeclaration(const VertexLayout* const* layouts, u32 count,
                                            const VertexDeclaration::InstanceStream* instance) override;
    VertexDeclaration* FindVertexDeclaration(const VertexLayout* const* layouts, u32 count,
                                             const VertexDeclaration::InstanceStream* instance = nullptr) const;
    // Mesh_Compact in stream 0 with the per-vertex lighting stream.
    VertexDeclaration* GetStandardTwoStreamDeclaration() const { return m_twoStreamDeclaration; }
    u32 VertexDeclarationCount() const { return m_declarations.Count(); }

    // The texture pool. Compressed formats need sizes that are multiples of 4 (else null); a
    // refused device creation still gives the record, without a device object.
    Texture* CreateTexture(u32 format, u32 width, u32 height, u32 mipCount, u32 flags,
                           const TextureInitialData* initialData = nullptr);
    // A render-target surface description whose device object is made later (a reset, or the caller).
    Texture* CreateTargetDescription(u32 format, u32 width, u32 height);
    // The 128 x 128 8888 cube render target.
    Texture* CreateCubeTarget(u32 mipCount);
    Texture* CreatePooledTarget(u32 width, u32 height, u32 format, u32 flags);
    // A record sharing the device object of `source` (one more reference on it), listed in the
    // aliases so that a reset wraps the source's new object again.
    Texture* CreateAlias(u32 flags, Texture* source, u32 format);
    // A pool texture from a stored texture's header part and body (see TextureRsMgr); null,
    // with nothing left behind, when either is refused.
    Texture* CreateTextureFromFile(const u8* header, u64 headerSize, const u8* body, u64 bodySize);
    // `loaded` and `existing` exchange their contents; the pool list keeps pointing at the record
    // that holds the device object.
    void SwapTextureInto(Texture* loaded, Texture* existing);
    void ReleaseTexture(Texture*& slot, bool force);
    void PurgeTextures();
    // Buffers, textures and device-memory blocks: everything released before the call is freed.
    void PurgeUnusedTextures();
    void OnTexturesLost();
    void OnTexturesReset();
    void UnbindTexture(Texture* texture);
    // The shared colour target of a level's size (8888, one level), made when first asked for.
    Texture* GetScratchTarget(const Texture* texture, u32 level);
    void ReleaseScratchTargets();
    TexturePool& GetTexturePool() { return *m_texturePool; }

    Texture* GetBackBufferTexture() const { return m_backBuffer; }
    Texture* GetBackBufferDepth() const { return m_backBufferDepth; }
    void CreateBackBufferTargets();
    void ReleaseBackBufferTargets();

    // Contexts bind the back buffer and its depth target when made; the manager keeps the list.
    // The calling thread owns the device (texture and mesh construction) and has not lent it out.
    bool IsDeviceOwnerThread() const;
    RenderContext* CreateRenderContext();
    void DestroyRenderContext(RenderContext*& context);
    const Array<RenderContext*>& RenderContexts() const { return m_contexts; }
    RenderContext* CurrentRenderContext() const { return m_currentContext; }
    // A context begins its scene: the device's scene begins once a frame, however many
    // contexts begin, and every context starts from the default states.
    void BeginSceneFor(RenderContext* context);
    // Clears the streams and indices and ends the device's scene.
    void EndScene();

    // Meshes made here are in the manager's list until destroyed.
    Mesh* CreateMesh();
    void DestroyMesh(Mesh*& mesh);
    // The cube of the cube-map passes: 24 Position3D vertices, 36 16-bit indices, "RenderSkyBox".
    Mesh* GetUnitCube() const { return m_unitCube; }
    // Its handle while a resource system runs (a row of the mesh type), else none.
    u32 GetUnitCubeHandle() const { return m_unitCubeHandle; }

    // The common textures and primitive models, loaded with the device when a resource system
    // runs and the data holds them; null otherwise (and always for the cursor texture, which is
    // only held).
    using CommonTexture = CommonRenderResources::CommonTexture;
    using enum CommonRenderResources::CommonTexture;
    enum PrimitiveModel : u32
    {
        kModelBox,
        kModelSphere,
        kModelHalfSphere,
        kModelCylinder,
        kModelTube,
        kModelCone,
        kPrimitiveModelCount
    };
    Texture* GetCommonTexture(CommonTexture which) const { return m_common.GetTexture(which); }
    u32 GetCommonTextureHandle(CommonTexture which) const { return m_common.GetTextureHandle(which); }
    Mesh* GetPrimitiveModel(PrimitiveModel which) const { return m_common.GetModel(which); }
    u32 GetSkyDomeHandle() const { return m_common.GetSkyDomeHandle(); }
    Mesh* GetSkyDome() const { return m_common.GetSkyDome(); }

    VertexBufferDesc* GetScreenQuadVertices() const { return m_screenQuadVertices; }
    IndexBufferDesc* GetScreenQuadIndices() const { return m_screenQuadIndices; }

    // The twelve effect packs of the platform folder, merged into the device's library.
    void LoadEffectLibrary();
    void ReleaseEffectLibrary();

    void ReleaseDeviceResources();
    void RestoreDeviceResources();

private:
    // Wraps the source's device object into the alias and adds a reference to it.
    static void ShareDeviceObject(Texture& alias, const Texture& source);
    static GraphicsManager* s_instance;

    s32 SizePart(void (GraphicsManager::*size)(s32&, s32&) const, bool width) const
    {
        s32 w = 0, h = 0;
        (this->*size)(w, h);
        return width ? w : h;
    }

    void LoadCommonResources();
    void CreateScreenQuad();
    void CreateUnitCube();
    void ReleaseCommonResources();
    void FreeQueues(bool all);
    // The window record's parameters follow the set the device runs with.
    void PublishPresentParameters();

    GraphicsDevice* m_device = nullptr;
    VertexBufferDesc* m_screenQuadVertices = nullptr;
    IndexBufferDesc* m_screenQuadIndices = nullptr;
    u64 m_frameCount = 0;
    u32 m_currentEye = 0;
    u64 m_lastMeasuredCount = 0;
    float m_lastMeasureTime = 0.0f;
    float m_framesPerSecond = 0.0f;
    float m_msPerFrame = 0.0f;
    String m_adapterDescription{"N/A"};
    VertexDeclaration* m_twoStreamDeclaration = nullptr;
    Array<VertexDeclaration*> m_declarations{MemoryTag::Graphics};
    Array<VertexBufferDesc*> m_vertexBuffers{MemoryTag::Graphics};
    Array<IndexBufferDesc*> m_indexBuffers{MemoryTag::Graphics};
    Array<VertexBufferDesc*> m_vertexDeleteCurrent{MemoryTag::Graphics};
    Array<VertexBufferDesc*> m_vertexDeletePrevious{MemoryTag::Graphics};
    Array<IndexBufferDesc*> m_indexDeleteCurrent{MemoryTag::Graphics};
    Array<IndexBufferDesc*> m_indexDeletePrevious{MemoryTag::Graphics};
    u32 m_flags = 0;
    WindowRecord* m_window = nullptr;
    TexturePool* m_texturePool = nullptr;
    Texture* m_backBuffer = nullptr;
    Texture* m_backBufferDepth = nullptr;
    u64 m_creationStamp = 0;
    Array<ResetCallback> m_resetCallbacks{MemoryTag::Graphics};
    u64 m_ownerThread = 0;
    s32 m_ownerFlag = -1;
    DeviceMemoryHeap* m_heap = nullptr;
    Array<RenderContext*> m_contexts{MemoryTag::Graphics};
    Array<Mesh*> m_meshes{MemoryTag::Graphics};
    Mesh* m_unitCube = nullptr;
    Material* m_unitCubeMaterial = nullptr;
    u32 m_unitCubeHandle = 0xFFFFFFF0u;
    u32 m_unitCubeMaterialHandle = 0xFFFFFFF0u;
    CommonRenderResources m_common;
    static_assert(kCommonTextureCount == CommonRenderResources::kTextureCount &&
                  kCommonCursor == CommonRenderResources::kCursorTexture &&
                  kPrimitiveModelCount == CommonRenderResources::kModelCount);
    RenderContext* m_currentContext = nullptr;
    bool m_sceneOpen = false;
    ScratchTargets m_scratchTargets;
};

// Registers the device layer with the application frame and as the rendering core's device layer:
// the executable of this layer does, where it registers its build.
void RegisterGraphicsLayer();
