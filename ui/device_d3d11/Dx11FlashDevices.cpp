/*
 * Implements the Flash layer's texture device and draw device over the Direct3D 11 graphics
 * manager. Textures and contexts cross the seam as opaque pointers to the engine's own records,
 * cast on the way in and out. For drawing, the buffers are created first, a context is attached,
 * targets, vertices, variables and a technique are set, the draws follow, and Detach ends the
 * session. Most of that work goes to one renderer object, and a call that needs it does nothing,
 * or returns null or false, when it is absent.
 */
#include "ui/device_d3d11/Dx11FlashDevices.h"

#include "core/Memory.h"
#include "render/RenderDevice.h"
#include "render/RenderResourceCache.h"
#include "render/SceneGraph.h"
#include "render/device_d3d11/Dx11FlashRenderer.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/device_d3d11/Dx11RenderContext.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "render/records/GraphicsEnums.h"
#include "ui/flash_render/FlashDevice.h"
#include "ui/flash_render/FlashDrawDevice.h"

namespace
{
// SetFloats and SetTexture below convert these enumerators by a plain cast of their number, so a
// different order on one side would send values to the wrong variable without any error. The
// assertions turn that into a build failure.
static_assert(u32(FlashDrawDevice::kVarMVP) == Dx11FlashRenderer::kVarMVP &&
                  u32(FlashDrawDevice::kVarSolid) == Dx11FlashRenderer::kVarSolid &&
                  u32(FlashDrawDevice::kVarCount) == Dx11FlashRenderer::kVarCount,
              "the Flash variables keep one order on both sides");
static_assert(u32(FlashDrawDevice::kTexBPoint) == Dx11FlashRenderer::kTexBPoint, "and so do the texture slots");
// CreateTexture passes format and flags through untranslated, which works only while the two sets
// of numbers agree.
static_assert(FlashDevice::kFormatA8 == Dx11FlashRenderer::kFormatA8 &&
                  FlashDevice::kFormat8888 == Dx11FlashRenderer::kFormat8888 &&
                  FlashDevice::kFlagDynamic == Dx11FlashRenderer::kFlagDynamic &&
                  FlashDevice::kFlagKeepAccess == Dx11FlashRenderer::kFlagKeepAccess,
              "and the texture formats and flags");

// Undoes the cast made in CreateTexture. It also removes const, so a caller that was given a const
// texture has to keep its result const, as GetTextureInfo does.
Texture* RecordOf(const FlashEngineTexture* texture)
{
    return reinterpret_cast<Texture*>(const_cast<FlashEngineTexture*>(texture));
}

// The counterpart for contexts: the pointers that DefaultContext hands out are Dx11RenderContext
// objects under another type. Null stays null, which Attach and BindTargets rely on.
Dx11RenderContext* ContextOf(FlashDrawContext* context)
{
    return reinterpret_cast<Dx11RenderContext*>(context);
}

// Holds no state. The manager is asked for at each use and not stored, so a manager that is
// destroyed and made again is picked up without any notice to this class.
class Dx11FlashTextures final : public FlashDevice
{
public:
    FlashEngineTexture* CreateTexture(u32 flags, u32 format, u32 width, u32 height) override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        Texture* texture = manager ? Dx11FlashRenderer::CreateTexture(*manager, flags, format, width, height) : nullptr;
        // Null, from a missing manager or a failed creation, passes through the cast unchanged.
        return reinterpret_cast<FlashEngineTexture*>(texture);
    }
    TextureInfo GetTextureInfo(const FlashEngineTexture* texture) const override
    {
        const Texture* record = RecordOf(texture);
        if (!record)
            return TextureInfo{};
        // The flags are worked out from the record in the Flash layer's own bits, not copied from
        // a field, while the size is the record's own.
        return TextureInfo{Dx11FlashRenderer::FlashFlags(*record), record->width, record->height};
    }
    bool WriteRows(FlashEngineTexture* texture, const u8* data, u32 rowBytes, u32 rows, u32 sourcePitch) override
    {
        Texture* record = RecordOf(texture);
        // A null texture reports false, the same answer a failed write gives.
        return record && Dx11FlashRenderer::WriteRows(*record, data, rowBytes, rows, sourcePitch);
    }
    void Unbind(FlashEngineTexture* texture) override
    {
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            Dx11FlashRenderer::UnbindTexture(*manager, RecordOf(texture));
    }
    void ReleaseTexture(FlashEngineTexture* texture) override
    {
        Texture* record = RecordOf(texture);
        // Both the manager and the record are tested, so releasing null, or releasing after the
        // manager has gone, has no effect.
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get(); manager && record)
            manager->ReleaseTexture(record, true);
    }
    // This layer loses no device; only its absence stops the drawing.
    bool IsDeviceLost() const override { return Dx11GraphicsManager::Get() == nullptr; }
    void GetScreenSize(u32& width, u32& height) const override
    {
        // The fallback size is written first and replaced only when both dimensions are positive.
        // A device that reports 1920 by 0 therefore still yields 1280 by 720, never a mixture of
        // the two, and the caller never receives a zero it might divide by.
        width = 1280;
        height = 720;
        s32 screenWidth = 0, screenHeight = 0;
        RenderDevice::Get().GetScreenSize(screenWidth, screenHeight);
        if (screenWidth > 0 && screenHeight > 0)
        {
            width = u32(screenWidth);
            height = u32(screenHeight);
        }
    }
    void MakeRoom(u32 bytes) override
    {
        if (Dx11GraphicsManager::Get())
            (void)RenderResourceCache::MakeRoom(bytes);
    }
    // Takes the device from the scene graph. A successful borrow needs a matching ReturnDevice;
    // without a scene graph neither call does anything.
    void BorrowDevice() override
    {
        if (SceneGraph* graph = SceneGraph::Get())
            graph->AcquireDevice();
    }
    void ReturnDevice() override
    {
        if (SceneGraph* graph = SceneGraph::Get())
            graph->ReleaseDevice();
    }
    void AddResetCallbacks(ResetCallback before, ResetCallback after, void* context) override
    {
        // The leading colons pick the global ResetCallback record that the manager stores, not the
        // function type of the same name inherited from FlashDevice.
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->ResetCallbacks().Add(::ResetCallback{before, after, context});
    }
    void RemoveResetCallbacks(ResetCallback before, ResetCallback after, void* context) override
    {
        // The manager takes the context first, unlike this method, so the arguments change order
        // here.
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            manager->RemoveResetCallback(context, before, after);
    }
};

// The generic Flash renderer's device side: every operation forwards to the Dx11FlashRenderer,
// which exists between CreateBuffers and DestroyBuffers.
class Dx11FlashDraws final : public FlashDrawDevice
{
public:
    // The object is a function-local static, so this runs at program exit and frees a renderer
    // that is still there.
    ~Dx11FlashDraws() override { DestroyBuffers(); }

    // A render context of its own, made once with the manager, which owns it.
    FlashDrawContext* DefaultContext() override
    {
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        if (!manager)
            return nullptr;
        // A manager made again (even at the same address) has none of the contexts of the last.
        bool listed = false;
        // m_home is only compared by address here and never followed, because after a change of
        // manager it may point at a context that no longer exists.
        for (const Dx11RenderContext* context : manager->GetRenderContexts())
            listed = listed || context == m_home;
        // The first call takes this branch because m_manager is still null. Later calls take it
        // when the manager differs, or when it has the same address but does not list the
        // remembered context.
        if (m_manager != manager || !listed)
        {
            m_manager = manager;
            m_home = manager->CreateRenderContext();
        }
        return reinterpret_cast<FlashDrawContext*>(m_home);
    }

    bool CreateBuffers(u32 vertexUnits, u32 indexCount) override
    {
        // Starting from nothing means a second call replaces the renderer instead of leaking it,
        // and that a failure below leaves no buffers behind, so HasBuffers then reports false.
        DestroyBuffers();
        Dx11GraphicsManager* manager = Dx11GraphicsManager::Get();
        // The renderer's rings have the sizes the generic renderer asks for.
        if (!manager || vertexUnits * 4 != Dx11FlashRenderer::kVertexBytes ||
            indexCount * 2 != Dx11FlashRenderer::kIndexBytes)
            return false;
        m_renderer = Memory::New<Dx11FlashRenderer>(MemoryTag::Flash, *manager);
        // The renderer object can exist without its rings; it is deleted at once in that case,
        // since the other methods take a non-null renderer as ready for use.
        if (!m_renderer->HasRings())
        {
            DestroyBuffers();
            return false;
        }
        // Indexed by the Declaration value that BindVertices receives. Entry 0 is a placeholder,
        // which is why the loop below starts at 1.
        static constexpr u32 kVertexTypes[5] = {0, kVERTTYPE_Scaleform_Strip, kVERTTYPE_Scaleform_Glyph,
                                                kVERTTYPE_Scaleform_XY16iC32, kVERTTYPE_Scaleform_XY16iCF32};
        for (u32 i = 1; i < 5; ++i)
            m_declarations[i] = manager->VertexDeclarations().ForType(kVertexTypes[i]);
        // Buffers may be made while a context is already attached. The new renderer was not there
        // when Attach ran, so it is given the context now.
        if (m_context)
            m_renderer->Attach(m_context);
        return true;
    }
    void DestroyBuffers() override
    {
        if (m_renderer)
            Memory::Delete(m_renderer);
        // Cleared so that HasBuffers turns false and a second call deletes nothing.
        m_renderer = nullptr;
    }
    bool HasBuffers() const override { return m_renderer != nullptr; }

    void Attach(FlashDrawContext* context) override
    {
        // Stored before the null test, so attaching null also forgets the previous context.
        m_context = ContextOf(context);
        if (!m_context)
            return;
        // The scene's passes drew through the device since this context last did.
        m_context->ResetForScene();
        // The reset comes first, so the renderer starts from a context that no longer relies on
        // what the scene had set. Without a renderer the context is still remembered, and
        // CreateBuffers attaches it later.
        if (m_renderer)
            m_renderer->Attach(m_context);
    }
    void Detach() override
    {
        // The stencil mode goes back to zero while the context is still known, so the mode of the
        // last mask does not carry over into the scene's drawing.
        if (m_context)
            m_context->SetStencilMode(0, 0);
        if (m_renderer)
            m_renderer->Detach();
        m_context = nullptr;
    }
    void BindTargets(FlashDrawContext* context, Texture* colour, Texture* depth) override
    {
        // Names the first target only; the other three entries are null through aggregate
        // initialization, so no further colour targets are passed.
        const Dx11GraphicsManager::Target* targets[4] = {Dx11TextureInternal::TargetOf(colour)};
        if (Dx11RenderContext* target = ContextOf(context))
            target->SetRenderTargets(targets, Dx11TextureInternal::TargetOf(depth), true);
    }
    bool TargetSize(s32& width, s32& height) const override
    {
        return m_renderer && m_renderer->TargetSize(width, height);
    }
    void SetViewport(s32 x, s32 y, s32 width, s32 height) override
    {
        if (m_context)
            m_context->SetViewport(x, y, width, height);
    }
    void ClearColour(u32 argb) override
    {
        // Splits the packed colour into red, green and blue and drops the top byte: 0x80FF4020
        // clears with 255, 64, 32, and the 0x80 of alpha is not passed on.
        if (m_renderer)
            m_renderer->ClearColour(u8(argb >> 16), u8(argb >> 8), u8(argb));
    }
    void ClearStencil() override
    {
        if (m_renderer)
            m_renderer->ClearMask();
    }

    u8* LockVertices(u32 units, u32& startByte) override
    {
        // startByte is set by the renderer; when null comes back for want of a renderer it is left
        // untouched, so the caller has to test the pointer first.
        return m_renderer ? m_renderer->MapVertexUnits(units, startByte) : nullptr;
    }
    void UnlockVertices() override
    {
        if (m_renderer)
            m_renderer->UnmapVertices();
    }
    u16* LockIndices(u32 first, u32 count) override
    {
        return m_renderer ? m_renderer->MapIndexRange(first, count) : nullptr;
    }
    void UnlockIndices() override
    {
        if (m_renderer)
            m_renderer->UnmapIndices();
    }
    void BindVertices(Declaration declaration) override
    {
        // Bytes per vertex by Declaration value, in the same order as the vertex types in
        // CreateBuffers; the two tables have to change together.
        static constexpr u32 kStrides[5] = {0, 4, 20, 8, 12};
        // The range test keeps the index within both five-entry arrays and rejects the placeholder
        // at 0.
        if (m_renderer && declaration >= kDeclStrip && declaration <= kDeclXY16iCF32)
            m_renderer->SetVertexFormat(m_declarations[declaration], kStrides[declaration]);
    }
    void BindIndices() override
    {
        // Set on the context directly, not through the renderer, so both must be present.
        if (m_renderer && m_context)
            m_context->SetIndexBuffer(m_renderer->IndexBuffer(), false);
    }

    void SetFloats(Variable variable, const float* values, u32 count) override
    {
        if (m_renderer)
            m_renderer->SetFloats(Dx11FlashRenderer::Variable(variable), values, count);
    }
    void SetPremultiplied(bool premultiplied) override
    {
        if (m_renderer)
            m_renderer->SetPremultiplied(premultiplied);
    }
    void SetTexture(TextureSlot slot, FlashEngineTexture* texture) override
    {
        if (m_renderer)
            m_renderer->SetTexture(Dx11FlashRenderer::TextureSlot(slot), RecordOf(texture));
    }
    void UnbindTexture(FlashEngineTexture* texture) override
    {
        // Needs the manager but not the renderer, so a texture can be unbound even when no buffers
        // exist.
        if (Dx11GraphicsManager* manager = Dx11GraphicsManager::Get())
            Dx11FlashRenderer::UnbindTexture(*manager, RecordOf(texture));
    }

    bool ApplyTechnique(const char* name, const States& states) override
    {
        if (!m_renderer)
            return false;
        // Copied field by field because the two structures are separate types. A field added to
        // States has no effect on this device until it is copied here as well.
        Dx11FlashRenderer::Settings settings;
        settings.blendEnable = states.blendEnable;
        settings.colourOp = states.colourOp;
        settings.sourceColour = states.sourceColour;
        settings.destColour = states.destColour;
        settings.alphaOp = states.alphaOp;
        settings.sourceAlpha = states.sourceAlpha;
        settings.destAlpha = states.destAlpha;
        settings.writeMask = states.writeMask;
        settings.stencilMode = states.stencilMode;
        settings.stencilRef = u32(states.stencilRef);
        return m_renderer->SelectTechnique(name, settings);
    }
    void Draw(Primitive primitive, u32 primitiveCount, u32 startVertex) override
    {
        if (!m_renderer)
            return;
        // The renderer counts vertices while the caller counts primitives. Two triangles take 4
        // vertices as a strip and 6 as a list, and three joined lines take 4. Any value other than
        // the two strips is drawn as a triangle list.
        if (primitive == kTriangleStrip)
            m_renderer->DrawVertices(Dx11RenderContext::kTriangleStrip, primitiveCount + 2, startVertex);
        else if (primitive == kLineStrip)
            m_renderer->DrawVertices(Dx11RenderContext::kLineStrip, primitiveCount + 1, startVertex);
        else
            m_renderer->DrawVertices(Dx11RenderContext::kTriangleList, primitiveCount * 3, startVertex);
    }
    // The unnamed parameter is the vertex count, which the Direct3D 11 draw does not need; the
    // seam carries it for devices that do.
    void DrawIndexed(u32 triangleCount, u32 startIndex, u32, s32 baseVertex) override
    {
        if (m_renderer)
            m_renderer->DrawIndexedTriangles(triangleCount, startIndex, baseVertex);
    }

private:
    // The manager that m_home was made with, kept for comparison in DefaultContext.
    Dx11GraphicsManager* m_manager = nullptr;
    Dx11RenderContext* m_home = nullptr;
    // Set between Attach and Detach. It is whichever context the caller attached, which need not
    // be m_home.
    Dx11RenderContext* m_context = nullptr;
    Dx11FlashRenderer* m_renderer = nullptr;
    // Filled by CreateBuffers and read by BindVertices, with entry 0 unused.
    const void* m_declarations[5] = {};
};

} // namespace

// Built on first use and kept for the life of the process, so the address that is registered stays
// valid.
FlashDevice& Dx11FlashTextureDevice()
{
    static Dx11FlashTextures s_textures;
    return s_textures;
}

FlashDrawDevice& Dx11FlashDrawDevice()
{
    static Dx11FlashDraws s_draws;
    return s_draws;
}

void RegisterDx11FlashDevices()
{
    FlashDevice::Register(&Dx11FlashTextureDevice());
    FlashDrawDevice::Register(&Dx11FlashDrawDevice());
}

// Takes the devices out in the reverse of the order in which they were registered. The objects
// themselves stay, so they can be registered again.
void UnregisterDx11FlashDevices()
{
    FlashDrawDevice::Register(nullptr);
    FlashDevice::Register(nullptr);
}
