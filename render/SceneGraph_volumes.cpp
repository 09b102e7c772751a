/*
 * Creates and releases the renderer's built-in helpers: a unit cube and a faceted sphere that
 * share one material, and a cube texture target with a runtime handle. The create functions do
 * nothing without a device manager or when their object already exists, so they can be called
 * again. Release runs against the order of creation, so that nothing still refers to an object
 * when it goes.
 */
#include "render/SceneGraph.h"

#include "core/Array.h"
#include "core/MathUtil.h"
#include "core/Memory.h"
#include "render/RenderDevice.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/VertexBuffer.h"
#include "resources/RsBuiltinTypes.h"

#include <cmath>
#include <new>

namespace
{
// Four floats to match kVERTTYPE_Position4D. The cube is written with w = 1 and the sphere with w
// = 0.
struct VolumeVertex
{
    float x, y, z, w;
};

Mesh* BuildVolume(RenderDevice& device, Material* material, const Array<VolumeVertex>& vertices,
                  const Array<u32>& indices, const Box3& box)
{
    Mesh* mesh = device.CreateMesh();
    if (!mesh)
        return nullptr;
    VertexBufferDescription vertexDescription;
    vertexDescription.vertexType = kVERTTYPE_Position4D;
    vertexDescription.count = vertices.Count();
    vertexDescription.data = vertices.Data();
    IndexBufferDescription indexDescription;
    indexDescription.is32 = 1;
    indexDescription.count = indices.Count();
    indexDescription.primitiveType = 2;
    indexDescription.data = indices.Data();
    (void)device.AddSubset(*mesh, box, material, vertexDescription, indexDescription, MemoryTag::Mesh);
    return mesh;
}
} // namespace

void SceneGraph::CreateLightVolumeMeshes()
{
    RenderDevice& device = RenderDevice::Get();
    if (!device.HasManager() || m_lightCube)
        return;
    void* block = Memory::Alloc(sizeof(Material), MemoryTag::SceneGraph);
    m_lightVolumeMaterial = block ? new (block) Material() : nullptr;
    if (!m_lightVolumeMaterial)
        return;
    m_lightVolumeMaterial->SetFlag(Material::kFlagDoubleSided, true);
    m_lightVolumeMaterial->gloss[0] = 0.75f;

    // The cube: its eight corners and the two triangles of each face.
    Array<VolumeVertex> cube(MemoryTag::SceneGraph);
    // Bits 0, 1 and 2 of the corner number choose the positive side in x, y and z. Corner 5
    // (binary 101) is (0.5, -0.5, 0.5).
    for (u32 corner = 0; corner < 8; ++corner)
        cube.Add({corner & 1 ? 0.5f : -0.5f, corner & 2 ? 0.5f : -0.5f, corner & 4 ? 0.5f : -0.5f, 1.0f});
    // Each run of six indices is one face, in the order -z, +z, -y, +y, -x, +x. The triangles run
    // counterclockwise seen from outside, as do the sphere's; keep this when editing.
    static const u32 kCubeIndices[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                         2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    Array<u32> cubeIndices(MemoryTag::SceneGraph);
    for (u32 index : kCubeIndices)
        cubeIndices.Add(index);
    const Box3 cubeBox(vec3(-0.5f, -0.5f, -0.5f), vec3(0.5f, 0.5f, 0.5f));
    m_lightCube = BuildVolume(device, m_lightVolumeMaterial, cube, cubeIndices, cubeBox);

    // The sphere: sixteen facets around, eight from pole to pole, pushed out so that the flat
    // facets still enclose the sphere of radius 0.5.
    const float c = std::cos(kPi / 16.0f);
    // Neighbouring vertices are pi/8 apart, so the middle of a chord lies at cos(pi/16) of the
    // radius, and the loss occurs both around and from pole to pole. Dividing by its square, about
    // 0.962, gives r of about 0.5198.
    const float r = 0.5f / (c * c);
    Array<VolumeVertex> sphere(MemoryTag::SceneGraph);
    sphere.Add({0.0f, 0.0f, r, 0.0f});
    // Seven rings lie between the poles. Each has 17 vertices, the last repeating the first
    // position, so j + 1 needs no wrap-around. Vertex 0 is the top pole, ring k starts at 1 + (k -
    // 1) * 17, and the bottom pole is 1 + 7 * 17 = 120.
    for (u32 k = 1; k <= 7; ++k)
        for (u32 j = 0; j <= 16; ++j)
        {
            const float polar = float(k) * kPi / 8.0f;
            const float around = float(j) * kPi / 8.0f;
            sphere.Add({r * std::sin(polar) * std::cos(around), r * std::sin(polar) * std::sin(around),
                        r * std::cos(polar), 0.0f});
        }
    sphere.Add({0.0f, 0.0f, -r, 0.0f});
    Array<u32> sphereIndices(MemoryTag::SceneGraph);
    for (u32 j = 0; j < 16; ++j)
        for (u32 index : {j + 1, j + 2, 0u})
            sphereIndices.Add(index);
    for (u32 k = 1; k < 7; ++k)
    {
        // a starts the upper ring and b the one below it. For k = 1 they are 1 and 18, and each j
        // adds two triangles between them.
        const u32 a = 1 + (k - 1) * 17;
        const u32 b = a + 17;
        for (u32 j = 0; j < 16; ++j)
            for (u32 index : {b + j, b + j + 1, a + j, a + j, b + j + 1, a + j + 1})
                sphereIndices.Add(index);
    }
    // Start of ring 7, vertex 103; the ring ends at 119, just before the bottom pole. Changing the
    // ring or facet counts means changing this, the 17s and the 120 together.
    const u32 last = 1 + 6 * 17;
    for (u32 j = 0; j < 16; ++j)
        for (u32 index : {last + j + 1, last + j, 120u})
            sphereIndices.Add(index);
    const Box3 sphereBox(vec3(-r, -r, -r), vec3(r, r, r));
    m_lightSphere = BuildVolume(device, m_lightVolumeMaterial, sphere, sphereIndices, sphereBox);
}

void SceneGraph::CreateEnvironmentCubeTarget()
{
    RenderDevice& device = RenderDevice::Get();
    if (!device.HasManager() || m_environmentCube)
        return;
    constexpr u32 kEnvironmentLevels = 5;
    m_environmentCube = device.CreateCubeTarget(kEnvironmentLevels);
    if (m_environmentCube)
        m_environmentCubeHandle = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Texture), m_environmentCube);
}

void SceneGraph::ReleaseEnvironmentCubeTarget()
{
    // The handle is detached and the context told to forget the texture before it is released, so
    // neither keeps a pointer to a dead target.
    RuntimeRows::Detach(m_environmentCubeHandle);
    m_environmentCubeHandle = 0xFFFFFFF0u;
    if (!m_environmentCube)
        return;
    m_context.Forget(m_environmentCube);
    RenderDevice::Get().ReleaseTexture(m_environmentCube, true);
    m_environmentCube = nullptr;
}

void SceneGraph::ReleaseLightVolumeMeshes()
{
    // The meshes go before the material, because their subsets were created with a pointer to it.
    RenderDevice::Get().DestroyMesh(m_lightCube);
    RenderDevice::Get().DestroyMesh(m_lightSphere);
    if (m_lightVolumeMaterial)
    {
        m_lightVolumeMaterial->~Material();
        Memory::Free(m_lightVolumeMaterial);
        m_lightVolumeMaterial = nullptr;
    }
}
