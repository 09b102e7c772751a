#pragma once

#include "core/Array.h"
#include "core/Types.h"

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

// One part of a mesh interface as Bullet hands it out for reading.
struct MeshPartView
{
    const unsigned char* vertices = nullptr;
    int vertexCount = 0;
    PHY_ScalarType vertexType = PHY_FLOAT;
    int vertexStride = 0;
    const unsigned char* indices = nullptr;
    int indexStride = 0;
    int triangleCount = 0;
    PHY_ScalarType indexType = PHY_INTEGER;

    // Locks the part for reading; every Lock is followed by Unlock of the same part.
    static MeshPartView Lock(const btStridingMeshInterface& mesh, int part);
    static void Unlock(const btStridingMeshInterface& mesh, int part);
};

// Bullet's indexed mesh with one more 32-bit value per part: the part value that hits on the part
// report (its upper 16 bits are the part's material). Stored and restored unchanged.
class LWTriangleIndexVertexArray final : public btTriangleIndexVertexArray
{
public:
    LWTriangleIndexVertexArray() = default;

    void AddPart(const btIndexedMesh& mesh, u32 partValue, PHY_ScalarType indexType = PHY_INTEGER);
    u32 GetPartValue(s32 part) const;
    void SetPartValue(s32 part, u32 value);

    // The mesh interface as this class, or null for another kind.
    static const LWTriangleIndexVertexArray* Cast(const btStridingMeshInterface* mesh);

private:
    Array<u32> m_partValues{MemoryTag::PhysicsData};
};
