#pragma once

#include "core/Array.h"
#include "core/Matrix.h"
#include "core/Types.h"
#include "core/Vector.h"
#include "render/SceneDevice.h"
#include "render/records/ShaderVars.h"

class Material;
class Mesh;
struct IndexBufferDesc;
struct MeshDrawParams;
struct MeshSubset;
class Texture;
struct VertexBufferDesc;
class VertexDeclaration;

// The renderer's view of the device while it draws a frame: the bound targets, the saved-target
// record, the shader-variable values that passes write by table row, the pass kind, and the
// draws. Everything reaches the device through its scene device (the render context of the
// device layer), which sends only what changed just before each draw. Render thread only (the
// thread that holds the device). The values passes wrote are kept here too, to be read back.
class SceneDrawContext final
{
public:
    static constexpr u32 kMaxTargets = 4;

    SceneDrawContext();
    ~SceneDrawContext();
    SceneDrawContext(const SceneDrawContext&) = delete;
    SceneDrawContext& operator=(const SceneDrawContext&) = delete;

    // The frame's start on the device that is current: default states, every binding sent anew,
    // the anisotropy cap at 4. A device met for the first time gets every value written so far.
    void BeginFrame();
    // False while the device is lost or absent; EndScene closes what BeginScene opened.
    bool BeginScene();
    void EndScene();
    // The cap on sampler anisotropy until the next frame start (the shadow atlas lowers it).
    void SetMaxAnisotropy(u32 cap);

    // Binds up to four colour targets (null ends the list) and a depth target; unchanged
    // bindings are not sent again unless forced.
    void SetRenderTargets(Texture* const* colour, u32 count, Texture* depth, bool force);
    void BindTarget(Texture* colour, Texture* depth, bool force = false);
    Texture* BoundColour(u32 index) const { return m_colour[index]; }
    Texture* BoundDepth() const { return m_depth; }
    void SaveTargets();
    void RestoreTargets();
    // The bound depth target copied whole into `to` (nothing without one).
    void CopyDepthInto(Texture* to);
    // Forgets a texture that is being released: bindings and variables that name it are cleared.
    void Forget(const Texture* texture);

    // Clears what is bound: colour only where asked and a colour target is bound, depth (and
    // stencil where asked) only when a depth target is bound. Depth 0.0 for a reversed-depth
    // target (kTEXFMT_D24FS8), else 1.0.
    void Clear(bool colour, bool depth, bool stencil, const vec4& value);

    void SetVector(s32 row, const vec4& value);
    void SetFloat(s32 row, float value);
    void SetBool(s32 row, bool value);
    void SetTexture(s32 row, Texture* texture);
    void SetMatrix(s32 row, const mat4& value);
    // `count` matrices into an array variable, cut to its room.
    void SetMatrixArray(s32 row, const mat4* values, u32 count);
    vec4 GetVector(s32 row) const;
    bool GetBool(s32 row) const;
    // Matrix `index` of a matrix variable or array (the identity past its room).
    mat4 GetMatrix(s32 row, u32 index = 0) const;
    Texture* GetTexture(s32 row) const;
    // Rows by name, for the few variables named in passes (-1 when the table has none).
    static s32 Row(const char* name) { return ShaderVars::Find(name); }

    // 4 x 4 black, white, gray and flat-normal (0.5, 0.5, 1) textures made on first use (on the
    // thread that holds the device); they stand for textures a pass has none of. Released by
    // ReleaseTextures.
    Texture* BlackTexture();
    Texture* WhiteTexture();
    Texture* GrayTexture();
    Texture* DefaultNormalTexture();
    void ReleaseTextures();

    // The frame's lighting that the material binding takes over (colours unconverted).
    struct MaterialOverrides
    {
        vec3 sunColour{0.0f, 0.0f, 0.0f};
        s32 environmentTexture = -16;
        vec3 environmentColour{0.0f, 0.0f, 0.0f};
        vec3 averageLightColour{0.0f, 0.0f, 0.0f};
        vec3 averageEnvironmentColour{0.0f, 0.0f, 0.0f};
        vec3 rimColour{0.0f, 0.0f, 0.0f};
        float rimWidth = 0.0f;
    };

    // The viewport and, with `scissor`, the scissor rectangle, in pixels of the bound targets;
    // ResetViewport gives the whole of the first colour target (or of the depth target) back and
    // turns the scissor test off.
    void SetViewport(u32 x, u32 y, u32 width, u32 height, bool scissor);
    void ResetViewport();
    // The depth offset added to every depth drawn, in clip-space depth per unit of w (0 for none).
    void SetDepthBias(float bias);
    // The colour channels the draws may write (15 all the passes write, 7 no alpha).
    void SetColourWriteMask(u32 mask);
    // The bound colour target 0 copied into a level of one face of a cube texture.
    void CopyToCubeFace(Texture& cube, u32 face, u32 level);
    float DepthBias() const { return m_depthBias; }

    s32 passKind = -1;
    // Set while the decal pass draws: mesh draws take only the subsets with a decal depth step.
    bool decalPass = false;
    // Set while the shadow atlas draws its casters.
    bool renderingShadows = false;
    // The detail of the cascade the shadow atlas draws (1 for the nearest, less for the farther
    // ones): it scales a caster's projected size where a draw's detail follows it (foliage
    // motion). 1 outside the atlas.
    float shadowDetail = 1.0f;
    // Whether the pass hands a snapshot's cel-shaded mark to its draws: the colour and depth lists
    // do; the decal, bloom (pass kind 64) and depth-as-colour (256) passes draw every mesh as if
    // it were not cel-shaded.
    bool PassTakesCelShadedMark() const { return !decalPass && passKind != 64 && passKind != 256; }
    MaterialOverrides overrides;
    // What the camera constants leave for positions given in world space: the world-to-camera-world
    // translation and the camera-world-to-world matrix of the view set last.
    vec3 camWorldOffset{0.0f, 0.0f, 0.0f};
    mat4 camWorldToWorld;
    // A world placement moved by camWorldOffset into camera-world space.
    mat4 ToCamWorld(const mat4& world) const
    {
        mat4 placed = world;
        placed.m[3][0] += camWorldOffset.x;
        placed.m[3][1] += camWorldOffset.y;
        placed.m[3][2] += camWorldOffset.z;
        return placed;
    }
    // The fog colour the fog constants leave for the material binding and the clear colour.
    vec3 fogColour{1.0f, 1.0f, 1.0f};

    // A technique that replaces every material's in the mesh draws while set (and the depth
    // draws' technique; "RenderMesh" while none is set).
    const char* techniqueOverride = nullptr;

    // The technique's pass for the current switches: shaders, render states, constants and
    // textures go to the device. False (nothing applied) when no pack defines the technique. A
    // blend preset of 0 or more replaces the pass's blend states.
    bool ApplyTechnique(const char* name, s32 blendPreset = -1);
    // The screen quad as a four-vertex strip, or the layer's full-screen triangle when the pass
    // covers the whole target and the layer draws those so (SceneDevice::DrawScreenQuad).
    void DrawScreenQuad(bool wholeTarget);
    // The context's full-screen triangle, which ScreenPass::CreateGeometry makes and
    // ScreenPass::ReleaseGeometry destroys through the device layer; null until then.
    VertexBufferDesc*& ScreenTriangle() { return m_screenTriangle; }
    // The subset's vertex streams with indices of another buffer (a merged index stream), from
    // `firstIndex` for `indexCount` indices cut to the buffer.
    bool DrawSubsetIndices(const MeshSubset& subset, const IndexBufferDesc& indices, u32 firstIndex, u32 indexCount,
                           const char* technique);
    // `triangles` triangles of a list (or a strip) from stream 0 = the buffer, from `firstVertex`,
    // with the technique applied last.
    void DrawTriangleList(const VertexBufferDesc& vertices, const VertexDeclaration* declaration, u32 firstVertex,
                          u32 triangles);
    void DrawTriangleStrip(const VertexBufferDesc& vertices, const VertexDeclaration* declaration, u32 firstVertex,
                           u32 triangles);
    // `count` screen quads, one per record of `instances` from `first`.
    void DrawQuadInstances(const VertexDeclaration* declaration, const VertexBufferDesc& instances, u32 first,
                           u32 count);
    // A mesh in colour with each subset's material bound, for the current pass kind (a technique
    // index of 0 or more replaces the materials' techniques); and in depth with the override
    // technique.
    void DrawMesh(const Mesh& mesh, const MeshDrawParams& params, s32 technique = -1);
    void DrawMeshDepth(const Mesh& mesh, const MeshDrawParams& params);
    // Instances [first, last] of `instances` over each subset of an ambient mesh, in colour (with
    // stencil marking while a depth target is bound) or in depth; whether a subset was drawn.
    bool DrawAmbientMesh(Mesh& mesh, const Material* const* materials, u32 materialCount,
                         const VertexBufferDesc& instances, u32 first, u32 last, bool depth);
    // One mesh subset with the named technique (its vertex streams, declaration and indices);
    // false when the technique is missing or the subset has no buffers. A blend preset of 0 or
    // more replaces the pass's blend states for this draw.
    bool DrawSubset(const MeshSubset& subset, const char* technique, s32 blendPreset = -1);
    // The subset by the device layer's mesh-draw rules for volumes (SceneDevice::
    // DrawSubsetWithTechnique): the faces kept and the depth rule's flag as given.
    bool DrawVolume(const MeshSubset& subset, const char* technique, s32 blendPreset, SceneDevice::Faces faces,
                    bool depthFlag);
    // The same for `indexCount` indices from `firstIndex` of the subset's own range; a range that
    // runs past the subset's indices is cut to them, and an empty one draws nothing (false).
    bool DrawSubsetRange(const MeshSubset& subset, const char* technique, u32 firstIndex, u32 indexCount);
    // The mesh's first subset by the device layer's mesh-with-technique rules (SceneDevice::
    // DrawMeshWithTechnique) at `matrix`, which becomes the model and compressed matrices.
    bool DrawMeshWithTechnique(const Mesh& mesh, const char* technique, const mat4& matrix, bool noCull,
                               bool reverseCull, bool reverseDepth, s32 blendPreset);

private:
    SceneDevice* m_device = nullptr;
    Texture* m_colour[kMaxTargets] = {};
    Texture* m_depth = nullptr;
    bool m_targetsSent = false;
    float m_depthBias = 0.0f;
    struct SavedTargets
    {
        Texture* colour[kMaxTargets] = {};
        Texture* depth = nullptr;
        bool valid = false;
    } m_saved;
    alignas(16) u8 m_values[ShaderVars::kBlockSize] = {};
    Texture* m_textures[ShaderVars::kCount] = {};
    // Gives a device that has none of them every value written so far.
    void SendValues();
    SceneDevice::MeshPass MeshPassState(const char* defaultTechnique) const;
    // Made on first use, named for the device's records.
    Texture* SolidTexture(Texture*& slot, u32 colour, const char* name);
    // Whether the subset's streams and the indices have device buffers and there are indices.
    static bool CanDraw(const MeshSubset& subset, const IndexBufferDesc* indices, u32 indexCount);
    bool DrawIndices(const MeshSubset& subset, const IndexBufferDesc* indices, const char* technique,
                     s32 blendPreset, u32 firstIndex, u32 indexCount);

    Texture* m_black = nullptr;
    Texture* m_white = nullptr;
    Texture* m_gray = nullptr;
    Texture* m_defaultNormal = nullptr;
    VertexBufferDesc* m_screenTriangle = nullptr;
};
