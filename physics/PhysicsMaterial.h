#pragma once

#include "core/Vector.h"
#include "physics/PhysicalMaterial.h"
#include "reflection/RTTIObject.h"

// The physical constants of one kind of surface: its class, density, friction and restitution,
// and the colour its surfaces are drawn in for debugging. A reflected text resource; consumers
// hold RsRef<PhysicsMaterial> handles.
struct PhysicsMaterial : Object
{
    QUILL_RECORD(PhysicsMaterial)
public:
    Color DebugColor{1.0f, 1.0f, 1.0f, 1.0f};
    float Density = 1.0f;
    float Friction = 0.5f;
    float Restitution = 0.0f;
    PhysicalMaterialType MaterialType = kPMT_Dirt;

    static void DeclareAttributes(AttributeArray& list);
    // The "PhysicsMaterial" resource type with its manager and text reader and writer.
    static void RegisterResourceType();
};
