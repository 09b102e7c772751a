#pragma once

#include "core/Types.h"

class Mesh;
class Texture;
struct IndexBufferDescription;
struct VertexBufferDescription;

// The common textures, primitive models and sky dome that a graphics manager loads with its
// device, from the data by name: looked up as rows of the texture and mesh types, asked for at
// the top priority together with whatever else the manager wants, then waited for on the calling
// thread, which builds them as it waits. Without a resource system nothing is looked up and every
// getter answers none. Both device layers' managers hold one; their device layer builds what it
// loads.
class CommonRenderResources final
{
public:
    // The common textures, loaded with the device when a resource system runs and the data holds
    // them; the cursor (last) is only held.
    enum CommonTexture : u32
    {
        kCommonWhite,
        kCommonBlack,
        kCommonGray,
        kCommonGrid,
        kCommonDefaultNorm,
        kCommonDefaultEnv,
        kCommonMips,
        kCommonNoise,
        kCommonCursor,
        kCommonTextureCount
    };
    static constexpr u32 kTextureCount = kCommonTextureCount;
    static constexpr u32 kCursorTexture = kCommonCursor;
    static constexpr u32 kModelCount = 6;
    static constexpr u32 kNoHandle = 0xFFFFFFF0u;

    CommonRenderResources();
    CommonRenderResources(const CommonRenderResources&) = delete;
    CommonRenderResources& operator=(const CommonRenderResources&) = delete;

    // The textures' and models' rows, then (the manager may register rows of its own between) the
    // sky dome's.
    void LookUpTexturesAndModels();
    void LookUpSkyDome();
    // Asks for everything looked up and for `extraMesh` (a row of the mesh type, or none) at the
    // top priority, makes this thread the builder of the texture and mesh types while none owns
    // them, waits for each, and asks for the materials the sky dome and `namedBy` name.
    void Load(u32 extraMesh, const Mesh* namedBy);
    // The rows are let go (a row whose last holder leaves unloads) and everything forgotten.
    void Release();

    // The unit cube that the cube-map passes draw and each manager makes with its own buffers:
    // corners at -1 and +1, four vertices and two triangles a face (static data), drawn with a
    // material of the sky box's shader.
    static void DescribeUnitCube(VertexBufferDescription& vertices, IndexBufferDescription& indices);
    static constexpr const char* kUnitCubeShader = "RenderSkyBox";

    Texture* GetTexture(u32 which) const { return which < kCursorTexture ? m_textures[which] : nullptr; }
    u32 GetTextureHandle(u32 which) const { return which < kTextureCount ? m_textureHandles[which] : kNoHandle; }
    Mesh* GetModel(u32 which) const { return which < kModelCount ? m_models[which] : nullptr; }
    Mesh* GetSkyDome() const { return m_skyDome; }
    u32 GetSkyDomeHandle() const { return m_skyDomeHandle; }

private:
    u32 m_textureHandles[kTextureCount];
    u32 m_modelHandles[kModelCount];
    u32 m_skyDomeHandle = kNoHandle;
    Texture* m_textures[kCursorTexture] = {};
    Mesh* m_models[kModelCount] = {};
    Mesh* m_skyDome = nullptr;
};
