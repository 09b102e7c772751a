#pragma once

#include "ui/flash_render/FlashDrawDevice.h"

class IndexBuffer;
class RenderContext;
class VertexBuffer;
class VertexDeclaration;

// The generic Flash renderer's device side over the Direct3D 9 layer: a dynamic vertex buffer of
// four-byte elements and a dynamic index buffer as the rings (owned here, so that they go
// before a device reset and come back after it), the layer's predefined declarations of the
// four Flash vertex types, and a render context's techniques, shader variables, render-state
// block and stencil modes.
class GraphicsFlashDrawDevice final : public FlashDrawDevice
{
public:
    GraphicsFlashDrawDevice() = default;
    ~GraphicsFlashDrawDevice() override;
    GraphicsFlashDrawDevice(const GraphicsFlashDrawDevice&) = delete;
    GraphicsFlashDrawDevice& operator=(const GraphicsFlashDrawDevice&) = delete;

    // The Flash renderer's view of a render context of this layer, and back.
    static FlashDrawContext* ContextOf(RenderContext* context) { return reinterpret_cast<FlashDrawContext*>(context); }
    static RenderContext* RenderContextOf(FlashDrawContext* context)
    {
        return reinterpret_cast<RenderContext*>(context);
    }

    // The graphics manager's first render context, made when it has none.
    FlashDrawContext* DefaultContext() override;
    bool CreateBuffers(u32 vertexUnits, u32 indexCount) override;
    void DestroyBuffers() override;
    bool HasBuffers() const override { return m_vertices != nullptr && m_indices != nullptr; }

    void Attach(FlashDrawContext* context) override;
    void Detach() override;
    void BindTargets(FlashDrawContext* context, Texture* colour, Texture* depth) override;
    bool TargetSize(s32& width, s32& height) const override;
    void SetViewport(s32 x, s32 y, s32 width, s32 height) override;
    void ClearColour(u32 argb) override;
    void ClearStencil() override;

    u8* LockVertices(u32 units, u32& startByte) override;
    void UnlockVertices() override;
    u16* LockIndices(u32 first, u32 count) override;
    void UnlockIndices() override;
    void BindVertices(Declaration declaration) override;
    void BindIndices() override;

    void SetFloats(Variable variable, const float* values, u32 count) override;
    void SetPremultiplied(bool premultiplied) override;
    void SetTexture(TextureSlot slot, FlashEngineTexture* texture) override;
    void UnbindTexture(FlashEngineTexture* texture) override;

    bool ApplyTechnique(const char* name, const States& states) override;
    void Draw(Primitive primitive, u32 primitiveCount, u32 startVertex) override;
    void DrawIndexed(u32 triangleCount, u32 startIndex, u32 vertexCount, s32 baseVertex) override;

    // The process-wide instance.
    static GraphicsFlashDrawDevice& Instance();

private:
    // Technique indices by the renderer's name texts, which are stable: a draw of the same
    // technique as one before it looks nothing up.
    struct KnownTechnique
    {
        const char* name = nullptr;
        u32 technique = 0;
    };
    static constexpr u32 kKnownTechniques = 16;

    u32 FindTechnique(const char* name);
    void SetAlphaBlend(const States& states);

    RenderContext* m_context = nullptr;
    KnownTechnique m_known[kKnownTechniques];
    u32 m_nextKnown = 0;
    VertexBuffer* m_vertices = nullptr;
    IndexBuffer* m_indices = nullptr;
    u32 m_vertexUnits = 0;
    u32 m_vertexCursor = 0; // in four-byte units
    const VertexDeclaration* m_declarations[5] = {};
    s32 m_savedViewport[4] = {};
    bool m_techniqueValid = false;
    // What the context was last given, while it holds it unchanged (reset by Attach and Detach).
    u32 m_appliedTechnique = 0;
    States m_appliedStates;
    bool m_separateAlpha = false;
    u32 m_boundDeclaration = 0;
    bool m_indicesBound = false;
};
