/*
 * Makes the ocean settings a reflected resource type. DeclareAttributes lists each field by name
 * and position, so generic code can read and write the record without knowing its layout.
 * RegisterResourceType ties the built-in descriptor to the manager held here, then hands the
 * registry the attribute getter with the write and read functions. The list refers to the class
 * members directly, so both have to change together.
 */
#include "render/OceanData.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

namespace
{
// One manager serves the whole type, and its address doubles as the mark that registration has
// been done.
RsObjectManager<OceanData> s_oceanManager(MemoryTag::SceneGraph);
} // namespace

QUILL_RTTI_DEFINE(OceanData, RTTIObject, MemoryTag::Object, RTTICreate<OceanData>, &OceanData::DeclareAttributes,
                  nullptr)

#define QUILL_OCEAN_FIELD(Type, member) \
    list.Add(new ReferenceAttribute<Type>(#member, false, QUILL_MEMBER_POSITION(OceanData, member)))

void OceanData::DeclareAttributes(AttributeArray& list)
{
    using TextureRef = RsRef<Texture>;
    // The macro makes the attribute name from the member name: Height is listed as "Height", so
    // renaming a member also renames its attribute.
    QUILL_OCEAN_FIELD(float, Height);
    QUILL_OCEAN_FIELD(float, WaveHeight);
    QUILL_OCEAN_FIELD(float, WaveNormalIntensity);
    QUILL_OCEAN_FIELD(vec4, WaveData0);
    QUILL_OCEAN_FIELD(vec4, WaveData1);
    QUILL_OCEAN_FIELD(vec4, WaveData2);
    QUILL_OCEAN_FIELD(vec4, WaveData3);
    QUILL_OCEAN_FIELD(vec3, WaveCenter);
    QUILL_OCEAN_FIELD(float, EnvironmentMapIntensity);
    QUILL_OCEAN_FIELD(float, RefractionIntensity);
    QUILL_OCEAN_FIELD(float, SpecularIntensity);
    QUILL_OCEAN_FIELD(float, Fresnel);
    QUILL_OCEAN_FIELD(float, SoftScale);
    QUILL_OCEAN_FIELD(TextureRef, NormalMapTexture);
    QUILL_OCEAN_FIELD(vec2, NormalMapIntensity);
    QUILL_OCEAN_FIELD(vec2, NormalMapTile);
    QUILL_OCEAN_FIELD(vec2, NormalMapScroll);
    QUILL_OCEAN_FIELD(vec2, NormalMapTurbulenceRate);
    QUILL_OCEAN_FIELD(vec2, NormalMapTurbulenceIntensity);
    QUILL_OCEAN_FIELD(TextureRef, FoamTexture);
    QUILL_OCEAN_FIELD(vec3, FoamIntensity);
    QUILL_OCEAN_FIELD(vec3, FoamTile);
    QUILL_OCEAN_FIELD(vec3, FoamScroll);
    QUILL_OCEAN_FIELD(vec3, FoamTurbulenceRate);
    QUILL_OCEAN_FIELD(vec3, FoamTurbulenceIntensity);
    QUILL_OCEAN_FIELD(TextureRef, DepthTexture);
    QUILL_OCEAN_FIELD(float, ParallaxIntensity);
    QUILL_OCEAN_FIELD(vec2, AttenuationDistance);
    QUILL_OCEAN_FIELD(vec2, AttenuationAngle);
    QUILL_OCEAN_FIELD(float, ShoreFoamSoftMult);
    QUILL_OCEAN_FIELD(float, LeadingEdgeFoamSoftMult);
    QUILL_OCEAN_FIELD(float, TransparencySoftMult);
    QUILL_OCEAN_FIELD(float, RefractionSoftMult);
    QUILL_OCEAN_FIELD(float, WaveHeightModPower);
    QUILL_OCEAN_FIELD(float, WaveHeightBoost);
    QUILL_OCEAN_FIELD(float, ShoreFoamIntensity);
    QUILL_OCEAN_FIELD(float, MacroFoamIntensity);
    QUILL_OCEAN_FIELD(Color, DeepColor);
    QUILL_OCEAN_FIELD(Color, ShallowColor);
}

#undef QUILL_OCEAN_FIELD

void OceanData::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::OceanData);
    // A second call finds this manager already in the descriptor and leaves, so the handle types
    // are bound and the type registered once.
    if (descriptor.manager == &s_oceanManager)
        return;
    descriptor.manager = &s_oceanManager;
    // The manager and instance size are filled in before the descriptor's address goes to the
    // handle binding and the registry.
    descriptor.instanceSize = u32(sizeof(OceanData));
    RsHandleWord::BindHandleTypes<OceanData>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &OceanData::GetAttributes, &RsWriteObject<OceanData>,
                                    &RsReadObject<OceanData>);
}
