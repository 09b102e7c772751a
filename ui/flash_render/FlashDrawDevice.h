#pragma once

#include "core/Types.h"

class Texture;
struct FlashEngineTexture;
// A render context of the device layer as the Flash renderer sees it; the device layer defines
// what it is.
struct FlashDrawContext;

// The device side of the generic Flash renderer: the two rings every draw of a frame goes
// through, the four vertex declarations, the named technique with the renderer's own blend,
// write-mask and stencil settings over the technique's states, the shader variables, the
// render context's viewport and target, and the draws. Each device layer fills it; used only by
// the thread that holds the device.
class FlashDrawDevice
{
public:
    // Vertex declarations by the renderer's index.
    enum Declaration : u32
    {
        kDeclStrip = 1,       // two 16-bit coordinates, 4 bytes
        kDeclGlyph = 2,       // x, y, u, v and a colour, 20 bytes
        kDeclXY16iC32 = 3,    // coordinates and a colour, 8 bytes
        kDeclXY16iCF32 = 4,   // coordinates, colour and factors, 12 bytes
    };
    enum Variable : u32
    {
        kVarMVP,         // two rows of four
        kVarTexGen,      // four rows of four, two per stage
        kVarPointSample, // two
        kVarCxMul,       // four
        kVarCxAdd,       // four
        kVarSolid,       // four
        kVarCount,
    };
    enum TextureSlot : u32
    {
        kTexA,
        kTexAPoint,
        kTexB,
        kTexBPoint,
        kTexSlotCount,
    };
    enum Primitive : u32
    {
        kTriangleList,
        kTriangleStrip,
        kLineStrip,
    };
    // Blend operations and factors as the renderer numbers them.
    enum BlendOp : u8
    {
        kOpAdd,
        kOpSubtract,
        kOpRevSubtract,
        kOpMin,
        kOpMax,
    };
    enum BlendFactor : u8
    {
        kZero,
        kOne,
        kSrcColour,
        kInvSrcColour,
        kDestColour,
        kInvDestColour,
        kSrcAlpha,
        kInvSrcAlpha,
    };
    // The renderer's settings laid over a technique's render states.
    struct States
    {
        bool blendEnable = true;
        u8 colourOp = kOpAdd, sourceColour = kSrcAlpha, destColour = kInvSrcAlpha;
        u8 alphaOp = kOpAdd, sourceAlpha = kSrcAlpha, destAlpha = kInvSrcAlpha;
        u8 writeMask = 15;
        u32 stencilMode = 0; // 0 off, 1 write, 2 test equal, 3 increment, 4 decrement
        s32 stencilRef = 0;
    };

    virtual ~FlashDrawDevice() = default;

    // The device side of the running program's device layer; null when it has none (the Flash
    // layer then records and plays its frames without drawing).
    static void Register(FlashDrawDevice* device);
    static FlashDrawDevice* Get();

    // The render thread's context, which the renderer is initialised with; null without a device.
    virtual FlashDrawContext* DefaultContext() = 0;

    // The vertex ring of `vertexUnits` four-byte units, the index ring of `indexCount` 16-bit
    // indices and the declarations; false (nothing kept) when the device refuses one.
    virtual bool CreateBuffers(u32 vertexUnits, u32 indexCount) = 0;
    virtual void DestroyBuffers() = 0;
    virtual bool HasBuffers() const = 0;

    // The context drawn with from now on; its viewport is saved, and given back by Detach.
    virtual void Attach(FlashDrawContext* context) = 0;
    virtual void Detach() = 0;
    // Binds a texture record of the layer as the context's only colour target, with a depth
    // target (null for none), for a replay into what a pass has bound.
    virtual void BindTargets(FlashDrawContext* context, Texture* colour, Texture* depth) = 0;
    // The size of the attached context's colour target; false without one.
    virtual bool TargetSize(s32& width, s32& height) const = 0;
    virtual void SetViewport(s32 x, s32 y, s32 width, s32 height) = 0;
    // Colour only; depth and stencil are left alone.
    virtual void ClearColour(u32 argb) = 0;
    // The stencil to 0, when the context has a depth-stencil target.
    virtual void ClearStencil() = 0;

    // `units` four-byte units at the vertex ring's cursor (wrapping to the start with discard
    // when the rest does not fit): the write pointer and the byte offset of its start; null when
    // the units exceed the ring or the lock is refused.
    virtual u8* LockVertices(u32 units, u32& startByte) = 0;
    virtual void UnlockVertices() = 0;
    // `count` indices from `first` of the index ring, discarding the ring when `first` is 0.
    virtual u16* LockIndices(u32 first, u32 count) = 0;
    virtual void UnlockIndices() = 0;
    // Stream 0 = the vertex ring with the declaration's stride; the index ring as the indices.
    virtual void BindVertices(Declaration declaration) = 0;
    virtual void BindIndices() = 0;

    virtual void SetFloats(Variable variable, const float* values, u32 count) = 0;
    virtual void SetPremultiplied(bool premultiplied) = 0;
    virtual void SetTexture(TextureSlot slot, FlashEngineTexture* texture) = 0;
    // Takes the texture off every sampler of the device.
    virtual void UnbindTexture(FlashEngineTexture* texture) = 0;

    // The technique by name with the settings over its states; false (the next draw is skipped)
    // when no effect pack defines it.
    virtual bool ApplyTechnique(const char* name, const States& states) = 0;
    virtual void Draw(Primitive primitive, u32 primitiveCount, u32 startVertex) = 0;
    virtual void DrawIndexed(u32 triangleCount, u32 startIndex, u32 vertexCount, s32 baseVertex) = 0;
};
