/*
 * Builds the flat grid mesh that water is drawn with, and tracks which water resource is current
 * and which of its textures are reference counted. SetOceanData switches the resource,
 * SetBlendedOcean lays other values over it, and CopyOceanToFrame hands the result to a frame.
 * m_oceanTextures and m_oceanCounted together record exactly what has been added to the resource
 * cache, so that the same handles are released later.
 */
#include "render/SceneGraph.h"

#include "core/Memory.h"
#include "render/OceanData.h"
#include "render/RenderDevice.h"
#include "render/RenderResourceCache.h"
#include "render/SceneFrame.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/VertexBuffer.h"
#include "resources/RsHandleWord.h"

#include <cmath>
#include <new>

namespace
{
// The three textures of a water resource, as plain handles.
void OceanTextures(const OceanData& ocean, u32 (&out)[3])
{
    out[0] = ocean.NormalMapTexture.GetWord();
    out[1] = ocean.FoamTexture.GetWord();
    out[2] = ocean.DepthTexture.GetWord();
}
} // namespace

void SceneGraph::CreateOceanGrid()
{
    RenderDevice& device = RenderDevice::Get();
    if (!device.HasManager() || m_oceanGrid)
        return;
    constexpr u32 n = kOceanGridSize;
    // Rows crowd toward the camera (row 0) so that the projected grid spends its vertices near it.
    for (u32 i = 0; i < n; ++i)
    {
        // Both ends stay fixed, 0 to 0 and 1 to 1, and the values rise in between. At b = 0.5, t
        // is about 0.90 and the row lands at about 0.86.
        const float b = float(i) / float(n - 1);
        const float t = std::pow(b, 0.15f);
        m_oceanRows[i] = (1.0f - t) * b + t * t;
    }
    Array<float> vertices(MemoryTag::Mesh);
    vertices.Resize(n * n * 3);
    for (u32 i = 0; i < n; ++i)
        for (u32 j = 0; j < n; ++j)
        {
            float* v = &vertices[(n * i + j) * 3];
            v[0] = float(j) / float(n - 1);
            v[1] = 0.0f;
            v[2] = m_oceanRows[i];
        }
    Array<u32> indices(MemoryTag::Mesh);
    indices.Reserve((n - 1) * (n - 1) * 6);
    for (u32 i = 0; i + 1 < n; ++i)
        for (u32 j = 0; j + 1 < n; ++j)
        {
            const u32 v = n * i + j;
            // Each cell is two triangles sharing the diagonal from v to v + n + 1. With n = 4 and
            // v = 5 they are (5, 6, 10) and (5, 10, 9).
            for (u32 index : {v, v + 1, v + n + 1, v, v + n + 1, v + n})
                indices.Add(index);
        }

    void* block = Memory::Alloc(sizeof(Material), MemoryTag::SceneGraph);
    m_oceanMaterial = block ? new (block) Material() : nullptr;
    m_oceanGrid = device.CreateMesh();
    // The grid is kept only with both its parts. If either is missing, whatever was made is given
    // back and no subset is added.
    if (!m_oceanMaterial || !m_oceanGrid)
    {
        DestroyOceanGrid();
        return;
    }
    m_oceanMaterial->SetShaderName("RenderOcean");
    for (u32 layer = 0; layer < 3; ++layer)
        m_oceanMaterial->SetSpecularReflectance(layer, 0.0f);
    VertexBufferDescription vertexDescription;
    vertexDescription.vertexType = kVERTTYPE_Position3D;
    vertexDescription.count = n * n;
    vertexDescription.data = vertices.Data();
    IndexBufferDescription indexDescription;
    indexDescription.is32 = 1;
    indexDescription.count = indices.Count();
    indexDescription.primitiveType = 2;
    indexDescription.data = indices.Data();
    const Box3 box(vec3(0.0f, 0.0f, 0.0f), vec3(1.0f, 0.0f, 1.0f));
    (void)device.AddSubset(*m_oceanGrid, box, m_oceanMaterial, vertexDescription, indexDescription, MemoryTag::Mesh);
}

void SceneGraph::DestroyOceanGrid()
{
    // The mesh goes first, because its subset was created with a pointer to the material.
    RenderDevice::Get().DestroyMesh(m_oceanGrid);
    if (m_oceanMaterial)
    {
        // The material was built by placement new in a block from Memory::Alloc, so it needs an
        // explicit destructor call and Memory::Free, not delete.
        m_oceanMaterial->~Material();
        Memory::Free(m_oceanMaterial);
        m_oceanMaterial = nullptr;
    }
}

void SceneGraph::SetOceanData(u32 handle)
{
    // The new textures are counted before the old ones go, so a water set again stays resident.
    // Exactly the textures counted are released: a water still loading when it was set is counted
    // once it has loaded (CopyOceanToFrame).
    const u32 old[3] = {m_oceanTextures[0], m_oceanTextures[1], m_oceanTextures[2]};
    // The flag and the handles are copied first, because CountOceanTextures overwrites both
    // members.
    const bool oldCounted = m_oceanCounted;
    m_oceanHandle = handle;
    m_oceanCounted = false;
    // A blend belongs to the water it was set over, so SetBlendedOcean has to be called after this
    // method, not before.
    m_hasBlendedOcean = false;
    if (RsHandleWord::IsValid(handle))
        if (const auto* ocean = static_cast<const OceanData*>(RenderResource::ResolveOrRequest(handle, 1000)))
            CountOceanTextures(*ocean);
    if (oldCounted)
        RenderResourceCache::Release(old, 3);
}

void SceneGraph::SetBlendedOcean(const OceanData& ocean)
{
    // The blend replaces the values that are read, while the counted textures stay those of the
    // resource.
    m_blendedOcean = ocean;
    m_hasBlendedOcean = true;
}

void SceneGraph::CountOceanTextures(const OceanData& ocean)
{
    OceanTextures(ocean, m_oceanTextures);
    RenderResourceCache::AddRef(m_oceanTextures, 3);
    m_oceanCounted = true;
}

void SceneGraph::CopyOceanToFrame(SceneFrame& frame)
{
    // The handle is resolved anew for each frame, since loading may finish at any time. Until then
    // the frame gets the null handle and its ocean member is not written, so a reader has to check
    // oceanHandle first.
    const auto* ocean = static_cast<const OceanData*>(RenderResource::ResolveLoaded(m_oceanHandle));
    frame.oceanHandle = ocean ? s32(m_oceanHandle) : s32(RsHandleWord::kNull);
    if (!ocean)
        return;
    if (!m_oceanCounted)
        CountOceanTextures(*ocean);
    frame.ocean = m_hasBlendedOcean ? m_blendedOcean : *ocean;
}

// Returns false and leaves height untouched while no water is loaded. Otherwise the wave height,
// the blended one if a blend is set, is added to the plane: a plane at 10 with waves of 1.5 gives
// 11.5.
bool SceneGraph::GetWaterTopHeight(float& height)
{
    const auto* ocean = static_cast<const OceanData*>(RenderResource::ResolveLoaded(m_oceanHandle));
    if (!ocean)
        return false;
    height = WaterPlaneHeight() + (m_hasBlendedOcean ? m_blendedOcean : *ocean).WaveHeight;
    return true;
}
