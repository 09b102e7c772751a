/*
 * Draws the core's scenes through one render context, kept in m_context beside the manager that
 * made it in m_manager. BeginFrame has to come first in a frame: it attaches to the present
 * manager and device, makes a new context when needed, and says whether values sent before have
 * been lost. The target, shader variable and draw calls then act on that context and do nothing
 * while there is none. Mesh draws first copy their pass settings into the context and then hand it
 * the mesh.
 */
#include "render/device_d3d9/SceneDeviceD3D9.h"

#include "platform/gfx/D3D9Device.h"
#include "render/PostProcess.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/device_d3d9/EffectState.h"
#include "render/device_d3d9/GraphicsDevice.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/RenderContext.h"
#include "render/device_d3d9/ShaderVarSetters.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Mesh.h"
#include "render/records/ShaderCache.h"
#include "render/records/ShaderVars.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexDeclaration.h"

#include <cstring>

namespace
{
// A context the manager no longer lists went with its manager or device.
bool IsListed(GraphicsManager* manager, RenderContext* context)
{
    // The pointer is only looked up in the manager's list and not followed, so a context that has
    // been destroyed can be asked about; callers test this before using it.
    return manager && context && manager->RenderContexts().Find(context) >= 0;
}
} // namespace

SceneDeviceD3D9::~SceneDeviceD3D9()
{
    GraphicsManager* manager = GraphicsManager::Get();
    if (manager == m_manager && IsListed(manager, m_context))
        manager->DestroyRenderContext(m_context);
}

// Keeps the context only when the manager, its listing and the device all match what it was made
// for; otherwise replaces it. The made flag is true just when a new context exists, whose shader
// variables hold nothing sent earlier.
RenderContext* SceneDeviceD3D9::Attach(bool& made)
{
    made = false;
    GraphicsManager* manager = GraphicsManager::Get();
    D3D9::IDirect3DDevice9* device = manager ? manager->GetD3DDevice() : nullptr;
    if (!device)
    {
        // Both pointers are cleared so that the other methods do nothing until a later frame finds
        // a device.
        m_manager = nullptr;
        m_context = nullptr;
        return nullptr;
    }
    // The listing test has to stand before m_context is followed for its device.
    if (manager == m_manager && IsListed(manager, m_context) && m_context->DeviceState().device == device)
        return m_context;
    // A context that is still listed gets here only because its device differs, so it is destroyed
    // before the pointer is overwritten.
    if (manager == m_manager && IsListed(manager, m_context))
        manager->DestroyRenderContext(m_context);
    m_manager = manager;
    m_context = manager->CreateRenderContext();
    made = m_context != nullptr;
    return m_context;
}

SceneDevice::FrameStart SceneDeviceD3D9::BeginFrame()
{
    bool made = false;
    if (!Attach(made))
        return FrameStart::NoDevice;
    // The techniques of packs merged outside the manager's loading are entered by name; packs
    // merged since the context was made bind its variables again, which empties them.
    EffectState& effects = m_context->Effects();
    EffectLibrary* library = effects.Library();
    const bool stale = library && effects.BoundGeneration() != library->Generation();
    GraphicsDevice* device = m_manager->GetDevice();
    if (library && device && (made || stale))
        library->RegisterTechniques(*device);
    if (stale)
    {
        effects.BindLibrary();
        // Rebinding emptied the variables, so the frame is reported as a new device to have the
        // caller send them all again.
        made = true;
    }
    m_context->ResetForScene();
    // Undoes a cap that SetMaxAnisotropy set during the frame before.
    m_context->Effects().SetMaxAnisotropy(EffectState::kAnisotropyCap);
    // The hair depth pre-pass writes the post-processing object's depth-as-colour target, with its
    // depth target, before the hair's colour.
    const PostProcess* post = PostProcess::Get();
    // Read anew each frame, because the post-processing object and its targets may have changed;
    // null when there is none.
    m_context->hairPrepassColour = post ? post->LinearDepth() : nullptr;
    m_context->hairPrepassDepth = post ? post->SceneDepth() : nullptr;
    return made ? FrameStart::NewDevice : FrameStart::SameDevice;
}

bool SceneDeviceD3D9::BeginScene()
{
    return m_context && m_context->BeginScene();
}

void SceneDeviceD3D9::EndScene()
{
    if (m_manager)
        m_manager->EndScene();
}

void SceneDeviceD3D9::SetRenderTargets(Texture* const* colour, Texture* depth, bool force)
{
    if (m_context)
        m_context->SetRenderTargets(colour, depth, force);
}

// Clears only the parts that are bound: Direct3D 9 refuses a depth or stencil clear without a
// depth target, so those flags are left out. The null rectangle list clears the whole viewport, so
// the viewport has to be set first.
void SceneDeviceD3D9::Clear(bool colour, bool depth, bool stencil, u32 colourWord)
{
    if (!m_context)
        return;
    const Texture* depthTarget = m_context->DepthTarget();
    D3D9::DWORD flags = 0;
    if (colour && m_context->ColourTarget(0))
        flags |= D3D9::D3DCLEAR_TARGET;
    if (depth && depthTarget)
        flags |= D3D9::D3DCLEAR_ZBUFFER;
    if (stencil && depthTarget)
        flags |= D3D9::D3DCLEAR_STENCIL;
    if (flags == 0)
        return;
    // A D24FS8 depth target is cleared to 0 and other cases use 1; the value matters only when the
    // depth flag is set.
    const float z = depthTarget && depthTarget->format == kTEXFMT_D24FS8 ? 0.0f : 1.0f;
    (void)m_context->DeviceState().device->Clear(0, nullptr, flags, colourWord, z, 0);
}

void SceneDeviceD3D9::SetViewport(u32 x, u32 y, u32 width, u32 height, bool scissor)
{
    if (!m_context)
        return;
    m_context->SetViewport(s32(x), s32(y), s32(width), s32(height));
    D3D9::IDirect3DDevice9* device = m_context->DeviceState().device;
    if (scissor)
    {
        // The rectangle holds edges, not a size: x 10 with width 100 gives a right edge of 110.
        const D3D9::RECT rect{s32(x), s32(y), s32(x + width), s32(y + height)};
        (void)device->SetScissorRect(&rect);
    }
    (void)device->SetRenderState(D3D9::D3DRS_SCISSORTESTENABLE, scissor ? 1u : 0u);
}

void SceneDeviceD3D9::SetDepthBias(float bias)
{
    if (m_context)
        m_context->SetDepthBias(bias);
}

void SceneDeviceD3D9::SetColourWriteMask(u32 mask)
{
    if (m_context)
        m_context->SetColourWriteMask(mask);
}

void SceneDeviceD3D9::CopyToCubeFace(Texture& cube, u32 face, const Texture& source, u32 level)
{
    if (m_context)
        m_context->CopyToTarget(cube, face, source, level);
}

void SceneDeviceD3D9::SetMaxAnisotropy(u32 cap)
{
    if (m_context)
        m_context->Effects().SetMaxAnisotropy(cap);
}

void SceneDeviceD3D9::Forget(const Texture* texture)
{
    if (m_context)
        m_context->UnbindTexture(texture);
}

// This and the other variable setters drop the value when there is no context; nothing is stored
// here for a later frame.
void SceneDeviceD3D9::SetFloats(u32 row, const float* words, u32 wordCount)
{
    if (m_context)
        ShaderVars::SetFloatArray(*m_context, row, words, wordCount);
}

void SceneDeviceD3D9::SetMatrix(u32 row, const float* matrix)
{
    if (m_context)
        ShaderVars::SetMatrix(*m_context, row, matrix);
}

void SceneDeviceD3D9::SetBool(u32 row, bool value)
{
    if (m_context)
        ShaderVars::SetBool(*m_context, row, value);
}

void SceneDeviceD3D9::SetTexture(u32 row, const Texture* texture)
{
    if (m_context)
        ShaderVars::SetTexture(*m_context, row, texture);
}

void SceneDeviceD3D9::SetSkinningMatrices(const float* palette, u32 paletteCount, const u16* bones, u32 boneCount)
{
    if (m_context)
        ShaderVars::SetSkinningMatrices(*m_context, palette, paletteCount, bones, boneCount);
}

// Selects the technique by name, applies it, adds the blend preset and commits, so the caller can
// draw at once. A negative preset keeps the blending as the technique left it. False means that no
// valid technique is applied and nothing should be drawn.
bool SceneDeviceD3D9::ApplyTechnique(const char* name, s32 blendPreset)
{
    if (!m_context)
        return false;
    const EffectLibrary* library = m_context->Effects().Library();
    // Index 0 is chosen without a library or a name, so a technique selected earlier does not stay
    // in force.
    m_context->SelectTechniqueIndex(library && name ? library->FindTechnique(name) : 0);
    m_context->ApplyTechnique();
    if (!m_context->TechniqueValid())
        return false;
    if (blendPreset >= 0)
        m_context->SetBlendMode(u32(blendPreset));
    // Drawers that issue their own draws find the pass applied.
    m_context->Commit();
    return true;
}

bool SceneDeviceD3D9::DrawSubsetWithTechnique(const MeshSubset& subset, const IndexBufferDesc& indices,
                                              const char* technique, s32 blendPreset, Faces faces, bool depthFlag)
{
    if (!ApplyTechnique(technique, blendPreset))
        return false;
    m_context->SetMeshTechniqueStates(faces == Faces::Both, faces == Faces::Back, depthFlag);
    DrawSubsetIndices(subset, indices, 0, indices.count);
    return true;
}

bool SceneDeviceD3D9::DrawMeshWithTechnique(const Mesh& mesh, const char* technique, const float* matrix, bool noCull,
                                            bool reverseCull, bool reverseDepth, s32 blendPreset)
{
    const ShaderId* id = technique ? ShaderCache::Find(technique) : nullptr;
    if (!m_context || !id)
        return false;
    mat4 placed;
    // The matrix has to point at as many floats as mat4 holds, in the same order, since they are
    // copied as raw bytes.
    std::memcpy(&placed.m[0][0], matrix, sizeof(placed.m));
    return m_context->DrawMeshWithTechnique(mesh, id, placed, noCull, reverseCull, reverseDepth,
                                            blendPreset > 0 ? u32(blendPreset) : 0u);
}

void SceneDeviceD3D9::DrawScreenQuad(bool)
{
    VertexBufferDesc* vertices = m_manager ? m_manager->GetScreenQuadVertices() : nullptr;
    IndexBufferDesc* indices = m_manager ? m_manager->GetScreenQuadIndices() : nullptr;
    VertexDeclaration* declaration =
        m_manager ? m_manager->GetStandardVertexDeclaration(kVERTTYPE_Position2D) : nullptr;
    if (!m_context || !vertices || !vertices->bufferObject || !indices || !indices->bufferObject || !declaration)
        return;
    m_context->BindGeometry(declaration, vertices, indices);
    m_context->DrawScreenQuad();
}

void SceneDeviceD3D9::DrawSubsetIndices(const MeshSubset& subset, const IndexBufferDesc& indices, u32 firstIndex,
                                        u32 indexCount)
{
    if (!m_context || subset.vertexStreams.IsEmpty())
        return;
    const VertexDeclaration* declaration = subset.vertexDeclaration;
    m_context->BindGeometry(declaration, subset.vertexStreams[0], &indices);
    for (u32 stream = 0; stream < subset.vertexStreams.Count(); ++stream)
    {
        const VertexBufferDesc* vertices = subset.vertexStreams[stream];
        // BindGeometry has bound stream 0 from its start, so it is bound again only for an offset.
        // With two streams starting at 0 and 300, only stream 1 is bound here, at 300.
        if (stream != 0 || vertices->first != 0)
            m_context->BindStream(declaration, stream, vertices, vertices->first);
    }
    // Indices are counted from the buffer's own first index: first 600 and firstIndex 30 start at
    // 630, and 36 indices of a triangle list make 12 primitives.
    m_context->DrawIndexedPrimitive(indices.primitiveType,
                                    Primitive::CountFromIndices(indices.primitiveType, indexCount),
                                    indices.first + firstIndex, subset.vertexCount, 0);
}

// Hands the first vertex to the draw, whereas DrawTriangleStrip moves the start of the stream and
// draws from 0.
void SceneDeviceD3D9::DrawTriangleList(const VertexBufferDesc& vertices, const VertexDeclaration* declaration,
                                       u32 firstVertex, u32 triangles)
{
    if (!m_context)
        return;
    m_context->BindGeometry(declaration, &vertices, nullptr);
    m_context->DrawPrimitive(kPRIM_TriangleList, triangles, firstVertex);
}

void SceneDeviceD3D9::DrawTriangleStrip(const VertexBufferDesc& vertices, const VertexDeclaration* declaration,
                                        u32 firstVertex, u32 triangles)
{
    if (!m_context)
        return;
    m_context->BindGeometry(declaration, &vertices, nullptr);
    if (firstVertex != 0)
        m_context->BindStream(declaration, 0, &vertices, firstVertex);
    m_context->DrawPrimitive(kPRIM_TriangleStrip, triangles, 0);
}

void SceneDeviceD3D9::DrawQuadInstances(const VertexDeclaration* declaration, const VertexBufferDesc& instances,
                                        u32 first, u32 count)
{
    const VertexBufferDesc* corners = m_manager ? m_manager->GetScreenQuadVertices() : nullptr;
    const IndexBufferDesc* indices = m_manager ? m_manager->GetScreenQuadIndices() : nullptr;
    // An empty range has to stop here, since the last instance is passed inclusively: first 10 and
    // count 4 end at 13, while first 0 and count 0 would wrap round to 0xFFFFFFFF.
    if (!m_context || !corners || !indices || count == 0)
        return;
    m_context->DrawInstanced(declaration, &corners, &instances, indices, first, first + count - 1);
}

// Copies the pass into the context. It follows m_context untested, so callers check it first. The
// fields are written afresh on each call, the override technique with null when none is named, so
// an earlier mesh's settings do not carry over.
void SceneDeviceD3D9::TakeMeshPass(const MeshPass& pass)
{
    RenderContext& context = *m_context;
    context.passMask = pass.passMask;
    context.overrideTechnique = pass.overrideTechnique ? ShaderCache::Get(pass.overrideTechnique) : nullptr;
    MaterialOverrides& overrides = context.materialOverrides;
    for (u32 i = 0; i < 3; ++i)
    {
        overrides.sunColour[i] = pass.sunColour[i];
        overrides.environmentColour[i] = pass.environmentColour[i];
        overrides.rimColour[i] = pass.rimColour[i];
        context.fogColour[i] = pass.fogColour[i];
    }
    overrides.environmentTexture = pass.environmentTexture;
    overrides.rimWidth = pass.rimWidth;
    context.worldToCameraRelative = mat4();
    context.worldToCameraRelative.SetRow(
        3, vec3(pass.camWorldOffset[0], pass.camWorldOffset[1], pass.camWorldOffset[2]), 1.0f);
    // A technique left applied by an earlier draw is not the material's; an override index is
    // applied here and draws every subset.
    context.SelectTechniqueIndex(pass.technique > 0 ? u32(pass.technique) : 0u);
    context.ApplyTechnique();
}

// The pass has to be taken before the draw, which is given only the mesh and its parameters and
// relies on the context for the rest.
void SceneDeviceD3D9::DrawMesh(const Mesh& mesh, const MeshDrawParams& params, const MeshPass& pass)
{
    if (!m_context)
        return;
    TakeMeshPass(pass);
    m_context->DrawMesh(mesh, params);
}

void SceneDeviceD3D9::DrawMeshDepth(const Mesh& mesh, const MeshDrawParams& params, const MeshPass& pass)
{
    if (!m_context)
        return;
    TakeMeshPass(pass);
    m_context->DrawMeshDepth(mesh, params);
}

bool SceneDeviceD3D9::DrawAmbientMesh(Mesh& mesh, const Material* const* materials, u32 materialCount,
                                      const VertexBufferDesc& instances, u32 first, u32 last, bool depth,
                                      bool stencilMark, const MeshPass& pass)
{
    if (!m_context)
        return false;
    TakeMeshPass(pass);
    return m_context->DrawAmbientMesh(mesh, materials, materialCount, instances, first, last, depth, stencilMark);
}
