#pragma once

#include "core/Types.h"

namespace D3D11
{
class ID3D11Buffer;
} // namespace D3D11
class Dx11GraphicsManager;
class Dx11RenderContext;

// The device operations of the Flash kit's renderer in the Direct3D 11 build: one vertex ring and
// one index ring for every draw of a frame, the draws themselves, the technique chosen by name
// with the renderer's own blend, write-mask and stencil settings over the technique's states,
// the background of a display, the stencil clear of a mask, bitmap batches and the context's
// restore. Used by the thread that holds the device.
class Dx11FlashRenderer final
{
public:
    static constexpr u32 kVertexBytes = 786432;
    static constexpr u32 kIndexBytes = 196608;
    static constexpr u32 kBitmapVertexBytes = 20;
    static constexpr u32 kBitmapBatch = 1152; // vertices
    // Viewport flags.
    static constexpr u32 kViewportPremultiplied = 2;
    static constexpr u32 kViewportDrawBackground = 4;

    // The renderer's blend and mask settings applied over a technique's render states.
    struct Settings
    {
        bool blendEnable = false;
        u8 colourOp = 0, sourceColour = 1, destColour = 0; // renderer operation and factor values
        u8 alphaOp = 0, sourceAlpha = 1, destAlpha = 0;
        u8 writeMask = 15;
        u32 stencilMode = 0;
        u32 stencilRef = 0;
    };

    explicit Dx11FlashRenderer(Dx11GraphicsManager& manager);
    ~Dx11FlashRenderer();
    Dx11FlashRenderer(const Dx11FlashRenderer&) = delete;
    Dx11FlashRenderer& operator=(const Dx11FlashRenderer&) = delete;

    // The context the renderer draws through; its viewport is saved and set again by Detach,
    // with a scissor of the same rectangle.
    void Attach(Dx11RenderContext* context);
    void Detach();

    // n vertices of `stride` bytes: the write pointer (null when they do not fit the ring whole
    // or the map fails). The start moves to the next multiple of the stride inside the room
    // taken. Release binds them as stream 0 in `format`.
    void* AllocateVertices(u32 n, u32 stride, const void* format);
    void ReleaseVertices();
    u32 VertexStart() const { return m_vertexStart; }
    // n indices of 2 bytes: the write pointer and the first index (null when they do not fit).
    // Release makes the index buffer the context's.
    void* AllocateIndices(u32 n, u32& first);
    void ReleaseIndices();

    // The technique "GFx<vertex><pixel>", its permutation's states and then the settings; drawing
    // is enabled when it exists, else left disabled so the next draw is skipped.
    bool SelectShader(const char* vertexPart, const char* pixelPart, const Settings& settings);
    // Draws when drawing is enabled (sending what changed first), then disables drawing.
    void Draw(s32 kind, u32 vertexCount, u32 startVertex);
    void DrawIndexed(u32 indexCount, u32 startIndex, s32 baseVertex);

    // The display's background: nothing for alpha 0; an opaque one without the draw flag clears
    // every bound target; else a quad of the fill colour over the rectangle.
    void DrawBackground(u8 red, u8 green, u8 blue, u8 alpha, u32 viewportFlags, float x0, float y0, float x1,
                        float y1);
    // A mask in clear mode clears the stencil of the bound depth target.
    void ClearMask();
    // Bitmaps of six 20-byte vertices each, in batches of at most 1152 vertices (a batch takes
    // 1152 while more than 1150 are left). Stops at a failed allocation.
    void DrawBitmaps(const u8* vertices, u32 bitmapCount, const void* format);

    static u32 BlendOperation(u32 rendererValue);
    static u32 BlendFactor(u32 rendererValue);

    D3D11::ID3D11Buffer* VertexBuffer() const { return m_vertices; }
    D3D11::ID3D11Buffer* IndexBuffer() const { return m_indices; }

private:
    void* MapRing(D3D11::ID3D11Buffer* buffer, bool discard);

    Dx11GraphicsManager& m_manager;
    Dx11RenderContext* m_context = nullptr;
    D3D11::ID3D11Buffer* m_vertices = nullptr;
    D3D11::ID3D11Buffer* m_indices = nullptr;
    u32 m_vertexUsed = 0; // in 4-byte units
    u32 m_vertexStart = 0; // bytes
    u32 m_vertexStride = 0;
    const void* m_vertexFormat = nullptr;
    u32 m_indexUsed = 0; // indices
    s32 m_savedViewport[4] = {};
};
