#pragma once

#include "core/Types.h"

class Material;
class Mesh;
class Texture;
class VertexDeclaration;
struct IndexBufferDesc;
struct MeshDrawParams;
struct MeshSubset;
struct VertexBufferDesc;

// What the passes ask of the device while they draw a frame, behind the scene draw context: the
// render context of one device layer, which keeps the shader variables, applies a technique's
// pass variant and, just before each draw, gives the device only what changed. Rows are
// ShaderVars rows; a row past the table is ignored. Used only by the thread that holds the device.
class SceneDevice
{
public:
    // The state a list pass leaves for the mesh draws: its pass mask, the material overrides, the
    // fog colour and the camera-world offset of the view (colours unconverted).
    struct MeshPass
    {
        s32 passMask = -1;
        // A technique drawn instead of every material's, by name, or by index (-1 none).
        const char* overrideTechnique = nullptr;
        s32 technique = -1;
        float sunColour[3] = {1.0f, 1.0f, 1.0f};
        u32 environmentTexture = 0xFFFFFFF0u;
        float environmentColour[3] = {1.0f, 1.0f, 1.0f};
        float rimColour[3] = {1.0f, 1.0f, 1.0f};
        float rimWidth = 1.0f;
        float fogColour[3] = {1.0f, 1.0f, 1.0f};
        float camWorldOffset[3] = {0.0f, 0.0f, 0.0f};
    };

    virtual ~SceneDevice() = default;

    enum class FrameStart
    {
        NoDevice,
        SameDevice,
        NewDevice, // holds none of the values written before
    };

    // The frame's start on the device that is current: default states, no variant, every binding
    // to be sent again, the anisotropy cap back at 4.
    virtual FrameStart BeginFrame() = 0;
    // False while the device is lost (the frame is then skipped).
    virtual bool BeginScene() = 0;
    virtual void EndScene() = 0;

    virtual void SetRenderTargets(Texture* const* colour, Texture* depth, bool force) = 0;
    // Colour only where asked and a colour target is bound, depth and stencil only with a depth
    // target; depth 0 for a reversed-depth target, else 1.
    virtual void Clear(bool colour, bool depth, bool stencil, u32 colourWord) = 0;
    virtual void SetViewport(u32 x, u32 y, u32 width, u32 height, bool scissor) = 0;
    virtual void SetDepthBias(float bias) = 0;
    // The colour channels the draws may write (bit 0 red .. bit 3 alpha), taken from every technique
    // pass's own: 15 writes what the passes write, 7 keeps the targets' alpha.
    virtual void SetColourWriteMask(u32 mask) = 0;
    // Copies the source target into level `level` of face `face` of a cube texture (nothing on a
    // device that has no such copy).
    virtual void CopyToCubeFace(Texture& cube, u32 face, const Texture& source, u32 level)
    {
        (void)cube, (void)face, (void)source, (void)level;
    }
    // The whole of the source's level 0 into the destination's, both of one size and format (the
    // depth target into the screen-depth texture that the passes sample); nothing on a device
    // whose passes never ask for it.
    virtual void CopyTexture(Texture& to, const Texture& from) { (void)to, (void)from; }
    virtual void SetMaxAnisotropy(u32 cap) = 0;
    // The texture leaves every binding and device stage that holds it.
    virtual void Forget(const Texture* texture) = 0;

    virtual void SetFloats(u32 row, const float* words, u32 wordCount) = 0;
    virtual void SetMatrix(u32 row, const float* matrix) = 0;
    virtual void SetBool(u32 row, bool value) = 0;
    virtual void SetTexture(u32 row, const Texture* texture) = 0;
    // The skinning matrices of a subset's joints from a palette of 3 x 4 matrices.
    virtual void SetSkinningMatrices(const float* palette, u32 paletteCount, const u16* bones, u32 boneCount) = 0;

    // Selects the named technique's pass for the current switches and sends shaders, states,
    // constants and textures; a blend preset of 0 or more replaces the pass's blend states. False
    // (nothing drawn until the next technique) when no effect defines it.
    virtual bool ApplyTechnique(const char* name, s32 blendPreset) = 0;
    // The screen passes' quad: four vertices drawn as a strip of four indices. A layer whose
    // full-screen triangle stands in for the quad over the whole target (`wholeTarget`: the pass
    // has no destination rectangle or the unit one) draws that instead.
    virtual void DrawScreenQuad(bool wholeTarget) = 0;
    // The faces a mesh drawn under a technique keeps: both, only the back ones (front faces
    // culled) or only the front ones.
    enum class Faces : u8
    {
        Both,
        Back,
        Front,
    };
    // The whole of a subset's indices under a technique, its placement the model matrix already
    // written, by the layer's mesh-draw rules: the faces are culled as asked, a depth comparison of
    // equal stays and any other becomes less-or-equal when `depthFlag` equals whether the bound
    // depth target is reversed (else greater-or-equal), and blend modes 1 to 9 replace the pass's
    // blending; on the Direct3D 11 layer the model matrix is the compressed one too. False
    // (nothing drawn) when no effect defines the technique.
    virtual bool DrawSubsetWithTechnique(const MeshSubset& subset, const IndexBufferDesc& indices,
                                         const char* technique, s32 blendPreset, Faces faces, bool depthFlag) = 0;
    // The first subset of a mesh under a technique, its placement `matrix` (model to camera world,
    // a 4 x 4 of rows) already written as the model and compressed matrices: no faces culled for
    // `noCull`, else only the back ones kept for `reverseCull`, else only the front ones; the depth
    // rule keyed on `reverseDepth` and the blend preset as DrawSubsetWithTechnique. False (nothing
    // drawn) when no effect defines the technique.
    virtual bool DrawMeshWithTechnique(const Mesh& mesh, const char* technique, const float* matrix, bool noCull,
                                       bool reverseCull, bool reverseDepth, s32 blendPreset);
    // Indices of `indices` from `firstIndex` over the subset's vertex streams.
    virtual void DrawSubsetIndices(const MeshSubset& subset, const IndexBufferDesc& indices, u32 firstIndex,
                                   u32 indexCount) = 0;
    virtual void DrawTriangleList(const VertexBufferDesc& vertices, const VertexDeclaration* declaration,
                                  u32 firstVertex, u32 triangles) = 0;
    virtual void DrawTriangleStrip(const VertexBufferDesc& vertices, const VertexDeclaration* declaration,
                                   u32 firstVertex, u32 triangles) = 0;
    // `count` copies of the screen quad, one per record of `instances` from `first`.
    virtual void DrawQuadInstances(const VertexDeclaration* declaration, const VertexBufferDesc& instances, u32 first,
                                   u32 count) = 0;
    // A mesh in colour, each subset with its material bound, or in depth with the pass's technique.
    virtual void DrawMesh(const Mesh& mesh, const MeshDrawParams& params, const MeshPass& pass) = 0;
    virtual void DrawMeshDepth(const Mesh& mesh, const MeshDrawParams& params, const MeshPass& pass) = 0;
    // Instances [first, last] of an instance buffer drawn over each subset of an ambient mesh,
    // in colour with its materials bound or in depth; whether a subset was drawn.
    virtual bool DrawAmbientMesh(Mesh& mesh, const Material* const* materials, u32 materialCount,
                                 const VertexBufferDesc& instances, u32 first, u32 last, bool depth, bool stencilMark,
                                 const MeshPass& pass) = 0;
};
