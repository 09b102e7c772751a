/*
 * Declares to the reflection system which fields of a fur set-up and its layers can be reached by
 * name. Each DeclareAttributes pairs a text name with a member's position, and GetAttributes hands
 * out the list built from those pairs. The single-value "Subset" is the exception: it goes through
 * accessor functions and stores into the Subsets list. Register asks for both lists once, so that
 * they are built before text is read.
 */
#include "terrain/fur/FurSetup.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "terrain/TerrainAttributes.h"

#define QUILL_FUR_LAYER_POSITION(member) QUILL_MEMBER_POSITION(FurSetup::Layer, member)

// The strings are the names used in text and need not match the C++ members: "Material" is stored
// in Material_. Renaming a member is therefore harmless to existing text, while changing a string
// is not. The unexposed members are left out here and keep their defaults when a layer is read.
void FurSetup::Layer::DeclareAttributes(AttributeArray& list)
{
    AddWorldAttribute<RsRef<Texture>>(list, "DensityTexture", QUILL_FUR_LAYER_POSITION(DensityTexture));
    AddWorldAttribute<RsRef<::Material>>(list, "Material", QUILL_FUR_LAYER_POSITION(Material_));
    AddWorldAttribute<bool>(list, "DoubleSided", QUILL_FUR_LAYER_POSITION(DoubleSided));
    AddWorldAttribute<float>(list, "Density", QUILL_FUR_LAYER_POSITION(Density));
    AddWorldAttribute<float>(list, "BaseOffset", QUILL_FUR_LAYER_POSITION(BaseOffset));
    AddWorldAttribute<vec3>(list, "PrimaryDirection", QUILL_FUR_LAYER_POSITION(PrimaryDirection));
    AddWorldAttribute<vec3>(list, "SecondaryDirection", QUILL_FUR_LAYER_POSITION(SecondaryDirection));
    AddWorldAttribute<float>(list, "Rotation", QUILL_FUR_LAYER_POSITION(Rotation));
    AddWorldAttribute<vec3>(list, "ForceScale", QUILL_FUR_LAYER_POSITION(ForceScale));
    AddWorldAttribute<vec3>(list, "FurVelocityScale", QUILL_FUR_LAYER_POSITION(FurVelocityScale));
    AddWorldAttribute<float>(list, "CurvatureScale", QUILL_FUR_LAYER_POSITION(CurvatureScale));
    AddWorldAttribute<float>(list, "BaseLength", QUILL_FUR_LAYER_POSITION(BaseLength));
    AddWorldAttribute<float>(list, "BaseWidth", QUILL_FUR_LAYER_POSITION(BaseWidth));
    AddWorldAttribute<float>(list, "DepthScale", QUILL_FUR_LAYER_POSITION(DepthScale));
    AddWorldAttribute<float>(list, "RandomScale", QUILL_FUR_LAYER_POSITION(RandomScale));
    AddWorldAttribute<u32>(list, "RandomSeed", QUILL_FUR_LAYER_POSITION(RandomSeed));
    AddWorldAttribute<vec2>(list, "LODFadeRange", QUILL_FUR_LAYER_POSITION(LODFadeRange));
    AddWorldAttribute<vec2>(list, "LODStrandRate", QUILL_FUR_LAYER_POSITION(LODStrandRate));
    AddWorldAttribute<vec2>(list, "CurvatureLimits", QUILL_FUR_LAYER_POSITION(CurvatureLimits));
    AddWorldAttribute<float>(list, "BasePuff", QUILL_FUR_LAYER_POSITION(BasePuff));
    AddWorldAttribute<float>(list, "RandomPuff", QUILL_FUR_LAYER_POSITION(RandomPuff));
}
#undef QUILL_FUR_LAYER_POSITION

const AttributeArray& FurSetup::Layer::GetAttributes()
{
    // One static list serves the whole class, so the returned reference stays valid after the
    // call.
    static AttributeList s_list;
    return s_list.Build(nullptr, &FurSetup::Layer::DeclareAttributes, typeid(FurSetup::Layer), typeid(FurSetup::Layer*),
                        ClassName());
}

#define QUILL_FUR_POSITION(member) QUILL_MEMBER_POSITION(FurSetup, member)

void FurSetup::DeclareAttributes(AttributeArray& list)
{
    AddWorldAttribute<u32>(list, "GridSize", QUILL_FUR_POSITION(GridSize));
    AddWorldAttribute<float>(list, "DtScale", QUILL_FUR_POSITION(DtScale));
    AddWorldAttribute<float>(list, "Diffusion", QUILL_FUR_POSITION(Diffusion));
    AddWorldAttribute<float>(list, "Viscosity", QUILL_FUR_POSITION(Viscosity));
    AddWorldAttribute<RsRef<MeshMunger>>(list, "Mesh", QUILL_FUR_POSITION(Mesh));
    AddWorldAttribute<Array<Layer>>(list, "Layers", QUILL_FUR_POSITION(Layers));
    AddWorldAttribute<bool>(list, "DebugNormals", QUILL_FUR_POSITION(DebugNormals));
    AddWorldAttribute<float>(list, "ShadowScale", QUILL_FUR_POSITION(ShadowScale));
    AddWorldAttribute<float>(list, "ShadowLimit", QUILL_FUR_POSITION(ShadowLimit));
    AddWorldAttribute<float>(list, "WindScale", QUILL_FUR_POSITION(WindScale));
    AddWorldAttribute<float>(list, "WindStrength", QUILL_FUR_POSITION(WindStrength));
    AddWorldAttribute<Array<u32>>(list, "Subsets", QUILL_FUR_POSITION(Subsets));
    AddWorldAttribute<Array<RsRef<Material>>>(list, "FurMaterials", QUILL_FUR_POSITION(FurMaterials));
    // Unlike the entries above, this one has no member position, since no field holds a single
    // subset; reads and writes go through GetSubset and SetSubset.
    Attribute* subset =
        new AccessorAttribute<u32, FurSetup>("Subset", false, &FurSetup::GetSubset, &FurSetup::SetSubset);
    // GetSubset returns 2147483647 whatever Subsets holds. If that were written out and read back,
    // SetSubset would replace the real list with that one number.
    subset->ClearFlags(kAttrWritten);
    list.Add(subset);
}
#undef QUILL_FUR_POSITION
QUILL_RECORD_DEFINE(FurSetup, &FurSetup::DeclareAttributes)

void FurSetup::SetSubset(const u32& subset)
{
    // Storage is requested only when the array has none; one that already has capacity goes
    // straight to the resize.
    if (Subsets.Capacity() == 0)
        Subsets.SetCapacity(1);
    // Earlier entries are dropped, not added to: with Subsets holding 4 and 7, setting 9 leaves
    // just 9.
    Subsets.Resize(1);
    Subsets[0] = subset;
}

void FurSetup::Register()
{
    (void)FurSetup::GetAttributes();
    (void)FurSetup::Layer::GetAttributes();
    // The Mesh attribute is a reference to MeshMunger, so its handle type is tied to the built-in
    // descriptor here.
    RsHandleWord::BindHandleTypes<MeshMunger>(&Rs_BuiltinType(RsBuiltinType::MeshMunger));
}
