/*
 * Exposes a foliage mesh's wind parameters as attributes and offers a checked downcast from a
 * plain render mesh. The parameters live in one struct, params, which data can fill whole or field
 * by field; no setter runs, so a change takes effect when the struct is next read.
 */
#include "render/CoRenderFoliage.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

QUILL_RTTI_DEFINE(CoRenderFoliage, CoRenderMesh, MemoryTag::Entity, RTTICreate<CoRenderFoliage>,
                  &CoRenderFoliage::DeclareAttributes, nullptr)

const CoRenderFoliage* CoRenderFoliage::Cast(const CoRenderMesh* mesh)
{
    // The type test comes before the static_cast, which checks nothing itself. Types derived from
    // this one would pass too, but the class is final.
    return mesh && RTTIType::IsKindOf(mesh->GetType(), StaticType()) ? static_cast<const CoRenderFoliage*>(mesh)
                                                                     : nullptr;
}

void CoRenderFoliage::DeclareAttributes(AttributeArray& list)
{
    using Self = CoRenderFoliage;
    // The whole struct and the single fields overlap, so when data gives both, the one written
    // last decides the shared values.
    list.Add(new ReferenceAttribute<FoliageInstance::SimParams>("Params", false, QUILL_MEMBER_POSITION(Self, params)));
    // Each field also by its own name, on the same storage.
    list.Add(
        new ReferenceAttribute<float>("WindResponseMag", false, QUILL_MEMBER_POSITION(Self, params.WindResponseMag)));
    // The position reaches into params, measured from the component, so no accessor is needed for
    // a nested field.
    list.Add(
        new ReferenceAttribute<vec2>("WindResponseFreq", false, QUILL_MEMBER_POSITION(Self, params.WindResponseFreq)));
    list.Add(new ReferenceAttribute<float>("BranchFreq", false, QUILL_MEMBER_POSITION(Self, params.BranchFreq)));
    list.Add(new ReferenceAttribute<float>("LeafFreq", false, QUILL_MEMBER_POSITION(Self, params.LeafFreq)));
    list.Add(new ReferenceAttribute<float>("BranchWindResponseMag", false,
                                           QUILL_MEMBER_POSITION(Self, params.BranchWindResponseMag)));
    list.Add(new ReferenceAttribute<float>("BranchFlutter", false, QUILL_MEMBER_POSITION(Self, params.BranchFlutter)));
    list.Add(new ReferenceAttribute<float>("LeafFlutter", false, QUILL_MEMBER_POSITION(Self, params.LeafFlutter)));
    list.Add(
        new ReferenceAttribute<vec2>("BranchBendRange", false, QUILL_MEMBER_POSITION(Self, params.BranchBendRange)));
    list.Add(new ReferenceAttribute<vec2>("LeafBendRange", false, QUILL_MEMBER_POSITION(Self, params.LeafBendRange)));
    list.Add(
        new ReferenceAttribute<float>("BranchWavelength", false, QUILL_MEMBER_POSITION(Self, params.BranchWavelength)));
    list.Add(
        new ReferenceAttribute<float>("LeafWavelength", false, QUILL_MEMBER_POSITION(Self, params.LeafWavelength)));
}
