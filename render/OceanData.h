#pragma once

#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class Texture;

// The water of a level: wave, foam, normal-map and attenuation settings of the ocean pass. A
// resource of its own kind ("OceanData"); constructed with every number 0 and every texture none.
// Copying copies every attribute. Held by pointer in another reflected record it is written as
// its type name and attributes, or as nothing when the pointer is null.
class OceanData final : public RTTIObject
{
    QUILL_RTTI(OceanData)
public:
    // Binds the resource type to its manager and reader (start-up, once).
    static void RegisterResourceType();

    float Height = 0.0f;
    float WaveHeight = 0.0f;
    float WaveNormalIntensity = 0.0f;
    vec4 WaveData0{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 WaveData1{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 WaveData2{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 WaveData3{0.0f, 0.0f, 0.0f, 0.0f};
    vec3 WaveCenter{0.0f, 0.0f, 0.0f};
    float EnvironmentMapIntensity = 0.0f;
    float RefractionIntensity = 0.0f;
    float SpecularIntensity = 0.0f;
    float Fresnel = 0.0f;
    float SoftScale = 0.0f;
    RsRef<Texture> NormalMapTexture;
    vec2 NormalMapIntensity{0.0f, 0.0f};
    vec2 NormalMapTile{0.0f, 0.0f};
    vec2 NormalMapScroll{0.0f, 0.0f};
    vec2 NormalMapTurbulenceRate{0.0f, 0.0f};
    vec2 NormalMapTurbulenceIntensity{0.0f, 0.0f};
    RsRef<Texture> FoamTexture;
    vec3 FoamIntensity{0.0f, 0.0f, 0.0f};
    vec3 FoamTile{0.0f, 0.0f, 0.0f};
    vec3 FoamScroll{0.0f, 0.0f, 0.0f};
    vec3 FoamTurbulenceRate{0.0f, 0.0f, 0.0f};
    vec3 FoamTurbulenceIntensity{0.0f, 0.0f, 0.0f};
    RsRef<Texture> DepthTexture;
    float ParallaxIntensity = 0.0f;
    vec2 AttenuationDistance{0.0f, 0.0f};
    vec2 AttenuationAngle{0.0f, 0.0f};
    float ShoreFoamSoftMult = 0.0f;
    float LeadingEdgeFoamSoftMult = 0.0f;
    float TransparencySoftMult = 0.0f;
    float RefractionSoftMult = 0.0f;
    float WaveHeightModPower = 0.0f;
    float WaveHeightBoost = 0.0f;
    float ShoreFoamIntensity = 0.0f;
    float MacroFoamIntensity = 0.0f;
    Color DeepColor;
    Color ShallowColor;

private:
    static void DeclareAttributes(AttributeArray& list);
};
