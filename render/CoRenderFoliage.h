#pragma once

#include "render/CoRenderMesh.h"
#include "render/FoliageInstance.h"

// A render mesh that sways in the wind: the dynamic mesh snapshot turns its wind parameters into
// the foliage motion the shader reads. Everything else is CoRenderMesh's.
class CoRenderFoliage final : public CoRenderMesh
{
    QUILL_RTTI(CoRenderFoliage)
public:
    static void DeclareAttributes(AttributeArray& list);
    // The mesh as foliage, or null when it is a plain render mesh.
    static const CoRenderFoliage* Cast(const CoRenderMesh* mesh);

    FoliageInstance::SimParams params;
};
