#pragma once

#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class Mesh;

// One kind of plant or small prop that the asset pipeline scatters over terrain tiles: up to
// three meshes with their frequencies, the density, scale and fade settings, per-layer texture
// frequencies and height scales, and per-mesh terrain, occlusion and wind response. A reflected
// text resource; the program only keeps the values (drawing uses what baking put into the tiles).
struct AmbMeshDefinition : Object
{
    QUILL_RECORD(AmbMeshDefinition)
public:
    RsRef<Mesh> NonMagicalMesh[3];
    u8 MeshFreq[4] = {1, 1, 1, 0};
    float DensityMax = 1.0f;
    float ScaleMin = 1.0f;
    float ScaleMax = 1.0f;
    float FadeDistance = 50.0f;
    float FadeRange = 20.0f;
    float TextureFreq[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float HeightScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float MeshTerrainInfluence[3] = {0.0f, 0.0f, 0.0f};
    float MeshAOInfluence[3] = {0.0f, 0.0f, 0.0f};
    bool HasWindResponse[3] = {false, false, false};

    static constexpr u32 kFootprint = 96;

    // Read-only views of the mesh slots ("Mesh", "Mesh1", "Mesh2"): setting them does nothing.
    RsRef<Mesh> GetMesh0() const { return NonMagicalMesh[0]; }
    RsRef<Mesh> GetMesh1() const { return NonMagicalMesh[1]; }
    RsRef<Mesh> GetMesh2() const { return NonMagicalMesh[2]; }

    static void DeclareAttributes(AttributeArray& list);
    // The "AmbMeshDefinition" resource type with its manager and text callbacks.
    static void RegisterResourceType();
};
