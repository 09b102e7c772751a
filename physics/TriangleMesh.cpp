/*
 * Wraps the lock and unlock calls Bullet uses to expose mesh parts, and keeps one extra value per
 * part in an array parallel to Bullet's own part list.
 */
#include "physics/TriangleMesh.h"

MeshPartView MeshPartView::Lock(const btStridingMeshInterface& mesh, int part)
{
    MeshPartView view;
    const_cast<btStridingMeshInterface&>(mesh).getLockedReadOnlyVertexIndexBase(
        &view.vertices, view.vertexCount, view.vertexType, view.vertexStride, &view.indices, view.indexStride,
        view.triangleCount, view.indexType, part);
    return view;
}

void MeshPartView::Unlock(const btStridingMeshInterface& mesh, int part)
{
    const_cast<btStridingMeshInterface&>(mesh).unLockReadOnlyVertexBase(part);
}

void LWTriangleIndexVertexArray::AddPart(const btIndexedMesh& mesh, u32 partValue, PHY_ScalarType indexType)
{
    // Mesh and value are appended together, so a part's index in Bullet's list is also its index
    // in m_partValues.
    addIndexedMesh(mesh, indexType);
    m_partValues.Add(partValue);
}

u32 LWTriangleIndexVertexArray::GetPartValue(s32 part) const
{
    // With two parts, indices -1 and 2 both answer 0, which a stored value may equal too.
    return part >= 0 && u32(part) < m_partValues.Count() ? m_partValues[u32(part)] : 0u;
}

void LWTriangleIndexVertexArray::SetPartValue(s32 part, u32 value)
{
    if (part >= 0 && u32(part) < m_partValues.Count())
        m_partValues[u32(part)] = value;
}

const LWTriangleIndexVertexArray* LWTriangleIndexVertexArray::Cast(const btStridingMeshInterface* mesh)
{
    return dynamic_cast<const LWTriangleIndexVertexArray*>(mesh);
}
