#pragma once

#include "core/Vector.h"
#include "physics/PhysicalMaterial.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class Texture;

// The surface material of one terrain layer: textures, colour, normal-map scales and the physical
// surface type. A reflected text resource; the handles are plain (no reference is held).
struct TerrainMaterial : Object
{
    QUILL_RECORD(TerrainMaterial)
public:
    RsRef<Texture> DiffuseTexture;
    RsRef<Texture> NormalTexture;
    vec3 DiffuseColor{1.0f, 1.0f, 1.0f};
    u32 unnamed = 0;
    float NormalScale = 1.0f;
    float NormalLODScale = 1.0f;
    PhysicalMaterialType PhysicsMaterial = kPMT_Dirt;

    static constexpr u32 kFootprint = 48;

    static void DeclareAttributes(AttributeArray& list);
    // The "TerrainMaterial" resource type with its manager and text callbacks.
    static void RegisterResourceType();
};
