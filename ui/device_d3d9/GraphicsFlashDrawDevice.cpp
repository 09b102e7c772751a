/*
 * Draws the Flash layer's geometry through a Direct3D 9 render context. CreateBuffers makes a
 * vertex ring and an index buffer; Attach then takes over a context, and Detach hands it back with
 * its viewport, stencil mode and alpha blending put in order. In between, the caller locks and
 * fills the buffers, binds them, sets shader variables, applies a technique and draws. What was
 * last bound or applied is remembered to skip repeated device calls, so that memory is cleared
 * whenever the scene or new buffers may have made it untrue.
 */
#include "ui/device_d3d9/GraphicsFlashDrawDevice.h"

#include "platform/gfx/D3D9Device.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderContext.h"
#include "render/device_d3d9/ShaderVarSetters.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/IndexBuffer.h"
#include "render/records/ShaderCache.h"
#include "render/records/ShaderVars.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexDeclaration.h"

namespace
{
// The render-state block's words the renderer's settings replace.
constexpr u32 kWordBlendEnable = 2;
constexpr u32 kWordSourceBlend = 3;
constexpr u32 kWordDestBlend = 4;
constexpr u32 kWordBlendOp = 5;
constexpr u32 kWordWriteMask = 6;
// The alpha channel's own blend, which the render-state block has no words for: set here, and
// turned off again before the context goes back to the scene.
constexpr D3D9::DWORD kStateSeparateAlpha = 206;
constexpr D3D9::DWORD kStateSourceAlpha = 207;
constexpr D3D9::DWORD kStateDestAlpha = 208;
constexpr D3D9::DWORD kStateAlphaOp = 209;

// The device's blend operations (D3DBLENDOP) and factors (D3DBLEND) by the renderer's numbers.
constexpr s32 kDeviceOps[5] = {1, 2, 3, 4, 5};
// Indexed by the renderer's factor numbers, which leave Direct3D's order after the fourth entry:
// factor 4 gives 9 (destination colour) and factor 6 gives 5 (source alpha).
constexpr s32 kDeviceFactors[8] = {1, 2, 3, 4, 9, 10, 5, 6};

// A number outside the table falls back to 1, plain addition.
s32 DeviceOp(u8 op)
{
    return op < 5 ? kDeviceOps[op] : 1;
}
// A number outside the table falls back to 2, the factor one.
s32 DeviceFactor(u8 factor)
{
    return factor < 8 ? kDeviceFactors[factor] : 2;
}

// Decides whether ApplyTechnique may skip its work. A field added to States has to be compared
// here too, or a change in that field alone would never reach the device.
bool SameStates(const FlashDrawDevice::States& a, const FlashDrawDevice::States& b)
{
    return a.blendEnable == b.blendEnable && a.colourOp == b.colourOp && a.sourceColour == b.sourceColour &&
           a.destColour == b.destColour && a.alphaOp == b.alphaOp && a.sourceAlpha == b.sourceAlpha &&
           a.destAlpha == b.destAlpha && a.writeMask == b.writeMask && a.stencilMode == b.stencilMode &&
           a.stencilRef == b.stencilRef;
}

// Shader variable rows found by name. The entries must stand in the order of the Variable and
// TextureSlot enumerators, because the setters index these arrays with them. A negative row means
// there is no such variable, and the setters then do nothing.
struct FlashRows
{
    s32 variables[FlashDrawDevice::kVarCount] = {
        ShaderVars::Find("g_vScaleformMVP"),         ShaderVars::Find("g_vScaleformTexGen"),
        ShaderVars::Find("g_vScaleformPointSample"), ShaderVars::Find("g_vScaleform_cxmul"),
        ShaderVars::Find("g_vScaleform_cxadd"),      ShaderVars::Find("g_vScaleform_solid")};
    s32 textures[FlashDrawDevice::kTexSlotCount] = {
        ShaderVars::Find("g_txScaleformTexA"), ShaderVars::Find("g_txScaleformTexAPoint"),
        ShaderVars::Find("g_txScaleformTexB"), ShaderVars::Find("g_txScaleformTexBPoint")};
    s32 premultiplied = ShaderVars::Find("g_bScaleformPremultiplyAlpha");
};

// The lookups by name run once, on the first call, and their results are kept for the rest of the
// process.
const FlashRows& Rows()
{
    static const FlashRows s_rows;
    return s_rows;
}

// Indexed by Declaration; entry 0 is a placeholder that the loop in CreateBuffers skips.
constexpr u32 kVertexTypes[5] = {0, kVERTTYPE_Scaleform_Strip, kVERTTYPE_Scaleform_Glyph, kVERTTYPE_Scaleform_XY16iC32,
                                 kVERTTYPE_Scaleform_XY16iCF32};
} // namespace

GraphicsFlashDrawDevice& GraphicsFlashDrawDevice::Instance()
{
    static GraphicsFlashDrawDevice s_device;
    return s_device;
}

FlashDrawContext* GraphicsFlashDrawDevice::DefaultContext()
{
    GraphicsManager* manager = GraphicsManager::Get();
    if (manager == nullptr || manager->GetD3DDevice() == nullptr)
        return nullptr;
    // Shares the manager's first context when there is one and creates a context only when the
    // list is empty.
    return ContextOf(manager->RenderContexts().IsEmpty() ? manager->CreateRenderContext()
                                                         : manager->RenderContexts()[0]);
}

GraphicsFlashDrawDevice::~GraphicsFlashDrawDevice()
{
    DestroyBuffers();
}

bool GraphicsFlashDrawDevice::CreateBuffers(u32 vertexUnits, u32 indexCount)
{
    // Old buffers go first, so calling this again neither leaks them nor leaves stale bindings,
    // and an early failure leaves the device without buffers.
    DestroyBuffers();
    GraphicsManager* manager = GraphicsManager::Get();
    if (manager == nullptr || manager->GetD3DDevice() == nullptr)
        return false;
    for (u32 i = 1; i < 5; ++i)
    {
        m_declarations[i] = manager->GetStandardVertexDeclaration(kVertexTypes[i]);
        if (m_declarations[i] == nullptr)
            return false;
    }
    // The ring is counted in units of four bytes, so vertices of different layouts can share it.
    m_vertices = VertexBuffer::Create(VertexBuffer::kDynamic, vertexUnits, kVERTTYPE_FourByte, MemoryTag::Flash);
    m_indices = IndexBuffer::Create(indexCount, true, false, nullptr, true);
    // One buffer without the other is of no use; whichever was made is destroyed again.
    if (m_vertices == nullptr || m_indices == nullptr)
    {
        DestroyBuffers();
        return false;
    }
    m_vertexUnits = vertexUnits;
    m_vertexCursor = 0;
    // The effect library may have changed since the buffers were last made.
    for (KnownTechnique& known : m_known)
        known = KnownTechnique{};
    return true;
}

void GraphicsFlashDrawDevice::DestroyBuffers()
{
    // The bindings are forgotten together with the buffers. Otherwise BindVertices or BindIndices
    // could take a new buffer for one that is already bound and skip setting it.
    m_boundDeclaration = 0;
    m_indicesBound = false;
    if (m_vertices != nullptr)
        VertexBuffer::Destroy(m_vertices);
    if (m_indices != nullptr)
        IndexBuffer::Destroy(m_indices);
    m_vertices = nullptr;
    m_indices = nullptr;
    m_vertexUnits = 0;
    m_vertexCursor = 0;
}

// Starts a drawing session. Attaching null only clears the context, after which the drawing calls
// do nothing.
void GraphicsFlashDrawDevice::Attach(FlashDrawContext* context)
{
    m_context = RenderContextOf(context);
    if (m_context == nullptr)
        return;
    // The scene's passes drew through the device since this context last did.
    m_context->ResetForScene();
    // After the reset nothing remembered about the device can be relied on, so the first
    // technique, vertex layout and index buffer of the session are set in full.
    m_appliedTechnique = 0;
    m_boundDeclaration = 0;
    m_indicesBound = false;
    // The rectangle is stored by its edges while SetViewport wants a size: edges 10 and 650 are
    // saved as position 10 and width 640. Detach restores it.
    const RenderContext::Rect& viewport = m_context->Viewport();
    m_savedViewport[0] = viewport.left;
    m_savedViewport[1] = viewport.top;
    m_savedViewport[2] = viewport.right - viewport.left;
    m_savedViewport[3] = viewport.bottom - viewport.top;
}

// Gives the alpha channel a blend of its own when it differs from the colour blend in operation or
// factor. Needs an attached context.
void GraphicsFlashDrawDevice::SetAlphaBlend(const States& states)
{
    const bool separate = states.alphaOp != states.colourOp || states.sourceAlpha != states.sourceColour ||
                          states.destAlpha != states.destColour;
    D3D9::IDirect3DDevice9* device = m_context->DeviceState().device;
    // When the two blends agree, the alpha states are left as they are, since the device ignores
    // them while separate alpha blending is off.
    if (separate)
    {
        (void)device->SetRenderState(kStateAlphaOp, D3D9::DWORD(DeviceOp(states.alphaOp)));
        (void)device->SetRenderState(kStateSourceAlpha, D3D9::DWORD(DeviceFactor(states.sourceAlpha)));
        (void)device->SetRenderState(kStateDestAlpha, D3D9::DWORD(DeviceFactor(states.destAlpha)));
    }
    // m_separateAlpha mirrors the switch on the device, so the switch is sent only when it
    // changes.
    if (separate != m_separateAlpha)
        (void)device->SetRenderState(kStateSeparateAlpha, separate ? 1 : 0);
    m_separateAlpha = separate;
}

void GraphicsFlashDrawDevice::Detach()
{
    // Comes before m_context is cleared, since the device is reached through it. Left on, the
    // switch would give the scene's next blended draws the Flash alpha factors.
    if (m_context != nullptr && m_separateAlpha)
        (void)m_context->DeviceState().device->SetRenderState(kStateSeparateAlpha, 0);
    m_separateAlpha = false;
    if (m_context != nullptr)
    {
        m_context->SetStencilMode(0, 0);
        m_context->SetViewport(m_savedViewport[0], m_savedViewport[1], m_savedViewport[2], m_savedViewport[3]);
    }
    m_context = nullptr;
    // Draws that arrive after the session are refused, and the next session starts with nothing
    // taken as bound.
    m_techniqueValid = false;
    m_appliedTechnique = 0;
    m_boundDeclaration = 0;
    m_indicesBound = false;
}

void GraphicsFlashDrawDevice::BindTargets(FlashDrawContext* context, Texture* colour, Texture* depth)
{
    // The three null entries mean that only the first colour target is in use.
    Texture* const targets[4] = {colour, nullptr, nullptr, nullptr};
    if (RenderContext* target = RenderContextOf(context))
        target->SetRenderTargets(targets, depth, true);
}

bool GraphicsFlashDrawDevice::TargetSize(s32& width, s32& height) const
{
    // Without a context or a colour target the result is false and width and height are left
    // untouched.
    const Texture* target = m_context != nullptr ? m_context->ColourTarget(0) : nullptr;
    if (target == nullptr)
        return false;
    width = target->width;
    height = target->height;
    return true;
}

void GraphicsFlashDrawDevice::SetViewport(s32 x, s32 y, s32 width, s32 height)
{
    if (m_context != nullptr)
        m_context->SetViewport(x, y, width, height);
}

void GraphicsFlashDrawDevice::ClearColour(u32 argb)
{
    // With no rectangles given, Direct3D 9 clears the current viewport, not necessarily the whole
    // target. The target test avoids a clear with nothing bound.
    if (m_context != nullptr && m_context->ColourTarget(0) != nullptr)
        (void)m_context->DeviceState().device->Clear(0, nullptr, D3D9::D3DCLEAR_TARGET, argb, 1.0f, 0);
}

void GraphicsFlashDrawDevice::ClearStencil()
{
    // Stencil alone is cleared, to 0; the depth values stay as they are.
    if (m_context != nullptr && m_context->DepthTarget() != nullptr)
        (void)m_context->DeviceState().device->Clear(0, nullptr, D3D9::D3DCLEAR_STENCIL, 0, 1.0f, 0);
}

// Hands out the next stretch of the ring. In a ring of 1000 units with the cursor at 900, a
// request for 200 does not fit, so it starts again at 0. A following request for 100 starts at
// unit 200, which is startByte 800, and leaves the cursor at 300.
u8* GraphicsFlashDrawDevice::LockVertices(u32 units, u32& startByte)
{
    if (m_vertices == nullptr || units == 0 || units > m_vertexUnits)
        return nullptr; // larger than the whole ring: no wrap could make it fit
    if (m_vertexCursor + units > m_vertexUnits)
        m_vertexCursor = 0;
    // Starting over discards the old contents, so the driver can supply fresh memory while earlier
    // draws still read the old. Further on, no-overwrite promises that ranges already handed out
    // are left alone, which the advancing cursor ensures.
    const u32 flags = m_vertexCursor == 0 ? VertexBuffer::kLockDiscard : VertexBuffer::kLockNoOverwrite;
    void* bits = m_vertices->LockRange(flags, m_vertexCursor, units);
    if (bits == nullptr)
        return nullptr;
    // Reached only after a successful lock, so a failed one does not use up ring space.
    startByte = m_vertexCursor * 4;
    m_vertexCursor += units;
    return static_cast<u8*>(bits);
}

void GraphicsFlashDrawDevice::UnlockVertices()
{
    if (m_vertices != nullptr)
        m_vertices->Unlock();
}

u16* GraphicsFlashDrawDevice::LockIndices(u32 first, u32 count)
{
    // The range must lie inside the buffer; unlike the vertices there is no cursor, and the caller
    // chooses the position.
    if (m_indices == nullptr || count == 0 || first + count > m_indices->count)
        return nullptr;
    // A lock at index 0 discards the whole buffer, so a batch has to be filled from 0 upwards:
    // locking at 0 last would lose the indices written before it.
    const u32 flags = first == 0 ? VertexBuffer::kLockDiscard : VertexBuffer::kLockNoOverwrite;
    return static_cast<u16*>(m_indices->LockRange(flags, first, count));
}

void GraphicsFlashDrawDevice::UnlockIndices()
{
    if (m_indices != nullptr)
        m_indices->Unlock();
}

void GraphicsFlashDrawDevice::BindVertices(Declaration declaration)
{
    if (m_context == nullptr || m_vertices == nullptr || declaration < kDeclStrip || declaration > kDeclXY16iCF32)
        return;
    // The layout and the stream stay set between draws, so repeating the same declaration costs no
    // device calls.
    if (declaration == m_boundDeclaration)
        return;
    // The stride comes from the layout, and the stream offset stays 0 because a draw picks its
    // place in the ring through its start or base vertex.
    const VertexDeclaration* layout = m_declarations[declaration];
    D3D9::IDirect3DDevice9* device = m_context->DeviceState().device;
    (void)device->SetVertexDeclaration(layout->DeviceDeclaration());
    (void)device->SetStreamSource(0, m_vertices->buffer, 0, layout->Stride(0));
    m_boundDeclaration = declaration;
}

void GraphicsFlashDrawDevice::BindIndices()
{
    // There is one index buffer, so a flag is enough to remember the binding; Attach, Detach and
    // DestroyBuffers clear it.
    if (m_context == nullptr || m_indices == nullptr || m_indicesBound)
        return;
    (void)m_context->DeviceState().device->SetIndices(m_indices->storage);
    m_indicesBound = true;
}

void GraphicsFlashDrawDevice::SetFloats(Variable variable, const float* values, u32 count)
{
    // A number past the end of the enumeration becomes -1 and is ignored like a variable that was
    // not found.
    const s32 row = variable < kVarCount ? Rows().variables[variable] : -1;
    if (m_context != nullptr && row >= 0)
        ShaderVars::SetFloatArray(*m_context, u32(row), values, count);
}

void GraphicsFlashDrawDevice::SetPremultiplied(bool premultiplied)
{
    if (m_context != nullptr && Rows().premultiplied >= 0)
        ShaderVars::SetBool(*m_context, u32(Rows().premultiplied), premultiplied);
}

void GraphicsFlashDrawDevice::SetTexture(TextureSlot slot, FlashEngineTexture* texture)
{
    // The same rule as in SetFloats; a slot without a row is skipped.
    const s32 row = slot < kTexSlotCount ? Rows().textures[slot] : -1;
    if (m_context != nullptr && row >= 0)
        ShaderVars::SetTexture(*m_context, u32(row), reinterpret_cast<const Texture*>(texture));
}

void GraphicsFlashDrawDevice::UnbindTexture(FlashEngineTexture* texture)
{
    // Works through the manager, so it does not need an attached context.
    if (GraphicsManager* manager = GraphicsManager::Get())
        manager->UnbindTexture(reinterpret_cast<Texture*>(texture));
}

// Turns a technique name into the context's number for it, or 0 when the name is unknown. It uses
// m_context without a test, so the caller must have checked it, as ApplyTechnique does.
u32 GraphicsFlashDrawDevice::FindTechnique(const char* name)
{
    for (const KnownTechnique& known : m_known)
        if (known.name == name)
            return known.technique;
    const ShaderId* id = ShaderCache::Find(name);
    if (id == nullptr)
        return 0;
    // The number is learned by selecting the technique and reading it back, so a first lookup
    // changes the context's selection. ApplyTechnique selects by number afterwards.
    m_context->SelectTechnique(id);
    KnownTechnique& slot = m_known[m_nextKnown];
    // The table is filled in a circle: once it is full, the oldest entry is overwritten and that
    // name is looked up again when next needed.
    m_nextKnown = (m_nextKnown + 1) % kKnownTechniques;
    slot.name = name;
    slot.technique = m_context->Technique();
    return slot.technique;
}

// Selects a technique with its blend, mask and stencil settings. A false result means that Draw
// and DrawIndexed do nothing until a later call succeeds.
bool GraphicsFlashDrawDevice::ApplyTechnique(const char* name, const States& states)
{
    // Cleared first, so each early return below leaves drawing switched off.
    m_techniqueValid = false;
    if (m_context == nullptr)
        return false;
    const u32 technique = FindTechnique(name);
    if (technique == 0)
        return false;
    // Same technique and same settings as last time: the context already has them, and only the
    // permission to draw is given back.
    if (technique == m_appliedTechnique && SameStates(states, m_appliedStates))
    {
        m_techniqueValid = true;
        return true;
    }
    // Forgotten until the change is complete. If the technique turns out invalid, the next call
    // cannot match the old one and skip the work.
    m_appliedTechnique = 0;
    m_context->SelectTechniqueIndex(technique);
    m_context->ApplyTechnique();
    if (!m_context->TechniqueValid())
        return false;
    // Written after the technique is applied, so these settings replace the words the technique
    // leaves in the block.
    s32* wanted = m_context->DeviceState().wanted;
    wanted[kWordBlendEnable] = states.blendEnable ? 1 : 0;
    wanted[kWordBlendOp] = DeviceOp(states.colourOp);
    wanted[kWordSourceBlend] = DeviceFactor(states.sourceColour);
    wanted[kWordDestBlend] = DeviceFactor(states.destColour);
    // Keeps the four channel bits: a mask of 0xFF is stored as 15.
    wanted[kWordWriteMask] = s32(states.writeMask & 15u);
    m_context->SetStencilMode(states.stencilRef, states.stencilMode);
    SetAlphaBlend(states);
    m_appliedTechnique = technique;
    m_appliedStates = states;
    m_techniqueValid = true;
    return true;
}

void GraphicsFlashDrawDevice::Draw(Primitive primitive, u32 primitiveCount, u32 startVertex)
{
    if (m_context == nullptr || !m_techniqueValid)
        return;
    // Anything that is neither strip is drawn as a triangle list. The count stays in primitives,
    // as the context's draw takes it.
    const u32 kind = primitive == kTriangleStrip ? kPRIM_TriangleStrip
                     : primitive == kLineStrip   ? kPRIM_LineStrip
                                                 : kPRIM_TriangleList;
    m_context->DrawPrimitive(kind, primitiveCount, startVertex);
}

void GraphicsFlashDrawDevice::DrawIndexed(u32 triangleCount, u32 startIndex, u32 vertexCount, s32 baseVertex)
{
    // Needs both an attached context and a successful ApplyTechnique; otherwise the draw is
    // dropped without a report.
    if (m_context != nullptr && m_techniqueValid)
        m_context->DrawIndexedPrimitive(kPRIM_TriangleList, triangleCount, startIndex, vertexCount, baseVertex);
}
