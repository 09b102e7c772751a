#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "platform/flash/GKitInterfaces.h"
#include "ui/flash_render/FlashDrawDevice.h"

#include <mutex>

class GTextureGenericImpl;
struct FlashEngineTexture;

// The renderer that draws the kit's output: the command buffer player calls it on the render
// thread while a snapshot plays, and the player's texture table makes its textures through it.
// One technique per pair of vertex and pixel shader ("GFx" + both names), shader variables for
// matrices, colours and textures, a vertex ring and an index ring shared by every draw, blend
// states by table and a stencil mask. Every drawing operation does nothing while inactive (before
// Initialise and between releasing and restoring the device resources). The draw device is
// borrowed and outlives the renderer.
class GRendererGenericImpl final : public GRenderer
{
public:
    static constexpr u32 kVertexBytes = 786432;
    static constexpr u32 kIndexBytes = 196608;
    static constexpr u32 kBitmapBatch = 192;
    static constexpr u32 kExpandBelow = 32; // meshes of fewer vertices are drawn expanded
    // Initialise's flags.
    static constexpr u32 kFlagAllowBaseVertex = 8;
    // Kit viewport flags.
    static constexpr unsigned kViewportPremultiplied = 2;
    static constexpr unsigned kViewportScissor = 4;

    struct Stats
    {
        s32 triangles = 0;
        s32 lines = 0;
        s32 drawCalls = 0;
    };
    // How the current mesh reaches the device.
    enum DrawMode : u8
    {
        kModeDirect = 1,
        kModeChunkedIndices = 2,
        kModeExpanded = 3,
    };

    explicit GRendererGenericImpl(FlashDrawDevice* device);
    ~GRendererGenericImpl() override;

    bool GetRenderCaps(RenderCaps* caps) override;
    GTexture* CreateTexture() override;
    void BeginFrame() override {}
    void EndFrame() override {}
    void BeginDisplay(uint32_t backgroundColor, const Viewport& viewport, float x0, float x1, float y0,
                      float y1) override;
    void EndDisplay() override;
    void SetMatrix(const GMatrix2D& matrix) override { m_matrix = matrix; }
    void SetUserMatrix(const GMatrix2D& matrix) override { m_userMatrix = matrix; }
    void SetCxform(const GColorTransform& transform) override { m_cxform = transform; }
    void PushBlendMode(int mode) override;
    void PopBlendMode() override;
    void SetVertexData(const void* vertices, int count, int format, CacheProvider* cache) override;
    void SetIndexData(const void* indices, int count, int format, CacheProvider* cache) override;
    void ReleaseCachedData(CachedData*, int) override {}
    void DrawIndexedTriList(int baseVertex, int minVertex, int vertexCount, int startIndex, int triangleCount) override;
    void DrawLineStrip(int baseVertex, int lineCount) override;
    void LineStyleDisable() override;
    void LineStyleColor(uint32_t color) override;
    void FillStyleDisable() override;
    void FillStyleColor(uint32_t color) override;
    void FillStyleBitmap(const FillTexture* fill) override;
    void FillStyleGouraud(int type, const FillTexture* fill0, const FillTexture* fill1,
                          const FillTexture* fill2) override;
    void DrawBitmaps(const BitmapDesc* list, int listSize, int startIndex, int count, const GTexture* texture,
                     const GMatrix2D& matrix, CacheProvider* cache) override;
    void BeginSubmitMask(int mode) override;
    void EndSubmitMask() override;
    void DisableMask() override;

    // Fills the record with the counts since the last reset; zeroes them when `reset` is set.
    void GetStats(Stats* stats, bool reset);
    // Detaches every texture of the list (they hear that their renderer let them go), then
    // releases the device resources when active, else carries out the deferred releases.
    void ReleaseAllTextures();
    void UnbindTexture(FlashEngineTexture* texture);
    // The context drawn with until EndRender, which gives the context its viewport back.
    void SetRenderContext(FlashDrawContext* context);
    void EndRender();
    // Once, with the device held: the rings and declarations; allow-base-vertex from the flags.
    // False without a context or when the device refuses the rings.
    bool Initialise(FlashDrawContext* context, u32 flags);
    // Before a device reset: deferred releases, dynamic textures hear that their contents are
    // lost, the rings go, inactive.
    bool ReleaseDeviceResources();
    // After the reset: the rings again, active.
    void RestoreDeviceResources();
    bool IsInactive() const { return !m_active; }
    // The context Initialise was given, which the scene's replay draws with.
    FlashDrawContext* GetHomeContext() const { return m_homeContext; }

    // Releases the engine textures whose release waited for the render thread.
    void CarryOutDeferredReleases();
    // An engine texture owned by a texture destroyed while this renderer lives.
    void DeferRelease(FlashEngineTexture* texture);
    // The texture list (textures link and unlink themselves under its lock).
    std::recursive_mutex& TextureListLock() { return m_listLock; }
    void LinkTexture(GTextureGenericImpl* texture);
    void UnlinkTexture(GTextureGenericImpl* texture);
    u32 GetTextureCount();
    u32 GetDeferredCount();

    s32 GetBlendMode() const { return m_blendMode; }
    const FlashDrawDevice::States& GetStates() const { return m_states; }
    DrawMode GetDrawMode() const { return m_drawMode; }
    u32 GetTrianglesPerChunk() const { return m_trianglesPerChunk; }
    // The pixel shader index the last fill chose (0 to 12).
    u32 GetPixelShader() const { return m_pixelShader; }

private:
    struct FillStage
    {
        GTextureGenericImpl* texture = nullptr;
        GMatrix2D matrix;
        int wrapMode = 0;
        int sampleMode = 0;
    };
    struct StyleRecord
    {
        u8 kind = 0; // 0 none, 1 colour, 2 bitmap, 3 gouraud
        s32 gouraudType = 0;
        u32 color = 0;
        GColorTransform cxform;
        FillStage stages[2];
    };
    struct CachedFloats
    {
        float values[16] = {};
        u32 count = 0;
    };

    u32 TransformColor(u32 color) const;
    void ApplyBlendMode(s32 mode);
    void ApplyStyle(const StyleRecord& style);
    void SetPixelShader(u32 index);
    void SetSolidConstants(u32 color);
    void SetCxformConstants(const GColorTransform& cxform);
    bool SetupStage(u32 stage, const FillStage& fill);
    void SetSampleMode(u32 stage, int mode);
    void SetMatrices(const GMatrix2D& matrix);
    // Gives the device the values unless they are the ones it was last given (a fixed size, so
    // the comparison is inline).
    template <u32 Count>
    void SetFloats(FlashDrawDevice::Variable variable, const float (&values)[Count]);
    bool ApplyEffect();
    // n vertices of `size` bytes in the vertex ring: the write pointer and the first vertex.
    u8* ReserveVertices(u32 n, u32 size, u32& firstVertex);
    u16* ReserveIndices(u32 n, u32& first);
    u32 IndexAt(s32 at) const;
    void DrawExpanded(s32 baseVertex, s32 startIndex, s32 triangleCount);
    void DrawChunkedIndices(s32 baseVertex, s32 vertexCount, s32 startIndex, s32 triangleCount);
    void ResetStream();

    FlashDrawDevice* m_device;
    u8 m_active = 0;
    s32 m_premultiplied = 0;
    FlashDrawContext* m_context = nullptr;
    FlashDrawContext* m_homeContext = nullptr;
    u32 m_declaration = 1;
    u32 m_vertexShader = 1;
    u32 m_pixelShader = 1;
    u8 m_maskSubmitting = 0;
    s32 m_stencilRef = 0;
    float m_displayWidth = 0.0f;
    float m_displayHeight = 0.0f;
    GMatrix2D m_userMatrix;
    GMatrix2D m_matrix;
    GMatrix2D m_viewMatrix;
    GColorTransform m_cxform;

    std::recursive_mutex m_listLock;
    GTextureGenericImpl* m_textureHead = nullptr;
    GTextureGenericImpl* m_textureTail = nullptr;

    // The mesh stream.
    const u8* m_vertexData = nullptr;
    const u8* m_indexData = nullptr;
    s32 m_vertexFormat = 0;
    u32 m_vertexSize = 0;
    s32 m_indexFormat = 0;
    s32 m_vertexCount = 0;
    s32 m_indexCount = 0;
    bool m_verticesUploaded = false;
    bool m_indicesUploaded = false;
    u32 m_uploadedFirstVertex = 0;
    u32 m_uploadedFirstIndex = 0;
    u32 m_indexCursor = 0;
    DrawMode m_drawMode = kModeDirect;
    u32 m_trianglesPerChunk = 0;
    bool m_lost = false;
    bool m_allowBaseVertex = false;
    bool m_badIndexLogged = false; // for the index list set last

    Array<s32> m_blendStack;
    s32 m_blendMode = 0;
    FlashDrawDevice::States m_states;
    int m_sampleModes[2] = {1, 1};
    Stats m_stats;

    std::recursive_mutex m_deferredLock;
    Array<FlashEngineTexture*> m_deferred;

    StyleRecord m_fill;
    StyleRecord m_line;
    CachedFloats m_cached[FlashDrawDevice::kVarCount];
    // What the solid colour, the colour transform and the matrix rows were last made from: the
    // same inputs make the same floats, which the cache above already holds.
    bool m_solidKnown = false;
    bool m_solidMultiply = false;
    u32 m_solidColor = 0;
    bool m_cxformKnown = false;
    GColorTransform m_cxformFrom;
    bool m_mvpKnown = false;
    GMatrix2D m_mvpFrom;
    GMatrix2D m_mvpView;
};
