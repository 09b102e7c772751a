#pragma once

#include "core/Types.h"

namespace D3D11
{
class ID3D11Buffer;
} // namespace D3D11
class Dx11GraphicsManager;
class Dx11RenderContext;
class Texture;

// The device operations of the Flash kit's renderer in the Direct3D 11 build: one vertex ring and
// one index ring for every draw of a frame, the draws themselves, the technique chosen by name
// with the renderer's own blend, write-mask and stencil settings over the technique's states,
// the colour clear of a display, the stencil clear of a mask, bitmap batches and the context's
// restore; and the Flash textures' creation and row writes through the texture locks. The
// generic Flash renderer draws through it (the program's Flash draw device forwards to it). Used
// by the thread that holds the device.
class Dx11FlashRenderer final
{
public:
    // The Flash renderer's shader variables, in its own order.
    enum Variable : u32
    {
        kVarMVP,
        kVarTexGen,
        kVarPointSample,
        kVarCxMul,
        kVarCxAdd,
        kVarSolid,
        kVarCount,
    };
    // Fill texture variables: stage 0 and its point-sampled twin, then stage 1's.
    enum TextureSlot : u32
    {
        kTexA,
        kTexAPoint,
        kTexB,
        kTexBPoint,
        kTexSlotCount,
    };
    // Flash texture formats and flags (as the Flash layer asks for them).
    static constexpr u32 kFormatA8 = 1;
    static constexpr u32 kFormat8888 = 2;
    static constexpr u32 kFlagDynamic = 0x8000;
    static constexpr u32 kFlagKeepAccess = 0x40;

    static constexpr u32 kVertexBytes = 786432;
    static constexpr u32 kIndexBytes = 196608;
    static constexpr u32 kBitmapVertexBytes = 20;
    static constexpr u32 kBitmapBatch = 1152; // vertices

    // The renderer's blend and mask settings applied over a technique's render states.
    struct Settings
    {
        bool blendEnable = false;
        u8 colourOp = 0, sourceColour = 1, destColour = 0; // renderer operation and factor values
        u8 alphaOp = 0, sourceAlpha = 1, destAlpha = 0;
        u8 writeMask = 15;
        u32 stencilMode = 0;
        u32 stencilRef = 0;
        bool operator==(const Settings&) const = default;
    };

    // Makes both rings (HasRings answers whether the device gave them).
    explicit Dx11FlashRenderer(Dx11GraphicsManager& manager);
    ~Dx11FlashRenderer();
    bool HasRings() const { return m_vertices != nullptr && m_indices != nullptr; }
    Dx11FlashRenderer(const Dx11FlashRenderer&) = delete;
    Dx11FlashRenderer& operator=(const Dx11FlashRenderer&) = delete;

    // The context the renderer draws through; its viewport is saved and set again by Detach,
    // with a scissor of the same rectangle.
    void Attach(Dx11RenderContext* context);
    void Detach();
    Dx11RenderContext* Context() const { return m_context; }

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

    // The raw rings, for a caller that places its vertices itself: `units` four-byte units at the
    // ring's cursor (back to the start with a discard when the rest cannot take them), with the
    // byte offset of their start; null when they exceed the ring or the map fails. Indices
    // `first` to `first + count` of the index ring, discarding it when `first` is 0.
    u8* MapVertexUnits(u32 units, u32& startByte);
    u16* MapIndexRange(u32 first, u32 count);
    void UnmapVertices();
    void UnmapIndices();
    // The declaration and stride the following draws read stream 0 with.
    void SetVertexFormat(const void* format, u32 stride);
    // `vertexCount` vertices of stream 0 from `firstVertex`, which the stream's offset carries;
    // `triangles` indexed triangles from `startIndex` of the index ring. Each draws while drawing
    // is enabled and leaves the flag as it is, so that the batches of one operation all draw.
    void DrawVertices(s32 kind, u32 vertexCount, u32 firstVertex);
    void DrawIndexedTriangles(u32 triangles, u32 startIndex, s32 baseVertex);

    // The technique of the name ("GFx<vertex><pixel>", which the generic renderer makes), its
    // permutation's states and then the settings; drawing is enabled when it exists, else left
    // disabled so the next draw is skipped. A name text met before is not looked up again, and the
    // technique and settings of the selection before, while the context still holds them, are not
    // applied again.
    bool SelectTechnique(const char* name, const Settings& settings);

    // Value variables are written and marked on every call; a texture variable only when it
    // changes. A texture is a record of this layer (null for none).
    void SetFloats(Variable variable, const float* values, u32 count);
    void SetPremultiplied(bool premultiplied);
    void SetTexture(TextureSlot slot, const ::Texture* texture);
    // Every texture variable of every render context of the manager that holds the texture
    // becomes none.
    static void UnbindTexture(Dx11GraphicsManager& manager, const ::Texture* texture);
    // The bound colour targets cleared to an opaque colour.
    void ClearColour(u8 red, u8 green, u8 blue);
    // The size of the context's first colour target; false without one.
    bool TargetSize(s32& width, s32& height) const;
    // Draws when drawing is enabled (sending what changed first), then disables drawing.
    void Draw(s32 kind, u32 vertexCount, u32 startVertex);
    void DrawIndexed(u32 indexCount, u32 startIndex, s32 baseVertex);

    // A mask in clear mode clears the stencil of the bound depth target.
    void ClearMask();
    // Bitmaps of six 20-byte vertices each, in batches of at most 1152 vertices (a batch takes
    // 1152 while more than 1150 are left). Stops at a failed allocation.
    void DrawBitmaps(const u8* vertices, u32 bitmapCount, const void* format);

    static u32 BlendOperation(u32 rendererValue);
    static u32 BlendFactor(u32 rendererValue);

    // A Flash texture of one level, listed by the manager: an A8 one for a dynamic texture, else
    // 8888 (made lockable too, so that its image can be written through a lock); null when the
    // device refuses it.
    static ::Texture* CreateTexture(Dx11GraphicsManager& manager, u32 flags, u32 format, u32 width, u32 height);
    // The flags the Flash layer asked for (an image texture's lockable flag is this layer's own).
    static u32 FlashFlags(const ::Texture& texture);
    // `rows` rows of `rowBytes` bytes, `sourcePitch` apart, into level 0 from the top through one
    // lock, each cut to the level's width and the rows to its height; false when the lock fails.
    static bool WriteRows(::Texture& texture, const u8* data, u32 rowBytes, u32 rows, u32 sourcePitch);

    D3D11::ID3D11Buffer* VertexBuffer() const { return m_vertices; }
    D3D11::ID3D11Buffer* IndexBuffer() const { return m_indices; }

private:
    void* MapRing(D3D11::ID3D11Buffer* buffer, bool discard);
    // Selects the technique of that id (kNoTechnique for none) under the settings.
    bool ApplyTechnique(u32 techniqueId, const Settings& settings);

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
    // Technique ids by the name texts the caller passes, which it keeps: the generic renderer names
    // its techniques from one table.
    struct KnownName
    {
        const char* name = nullptr;
        u32 id = 0;
    };
    static constexpr u32 kKnownNames = 16;
    KnownName m_known[kKnownNames];
    u32 m_nextKnown = 0;
    // The last selection, valid until the context may hold other states or another permutation.
    u32 m_selectedId = ~0u;
    Settings m_selected;
    bool m_selectionValid = false;
    s32 m_variableRows[kVarCount] = {};
    s32 m_textureRows[kTexSlotCount] = {};
    s32 m_premultipliedRow = -1;
};
