#pragma once

#include "core/Name.h"
#include "core/Vector.h"
#include "cutscene/CutsceneCommand.h"
#include "reflection/RsRef.h"

class Texture;

// Retunes a point light that is an actor of the cutscene and, unless Position is zero, moves it
// to that point of cutscene space. The light keeps the values after the cutscene.
// SpecularIntensity is carried but reaches no light.
class CcPointLightSetProperties final : public InstantCutsceneCommand<CcPointLightSetProperties, 0x3010>
{
    QUILL_RTTI(CcPointLightSetProperties)
public:
    Name ActorName;
    vec3 Position{0.0f, 0.0f, 0.0f};
    vec3 Color{1.0f, 1.0f, 1.0f};
    float Brightness = 1.0f;
    vec3 InnerColor{1.0f, 1.0f, 1.0f};
    float InnerRadius = 0.0f;
    float OuterRadius = 10.0f;
    float InnerBrightness = 1.0f;
    float FlickerRate = 0.0f;
    float FlickerScale = 0.0f;
    float SpecularIntensity = 0.0f;
    float ShadowAttenuation = 1.0f;
    bool ShadowCast = false;
    bool AffectStaticOnly = false;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

// The same for a projected light: its projection, texture and light values.
class CcProjectedLightSetProperties final : public InstantCutsceneCommand<CcProjectedLightSetProperties, 0x3020>
{
    QUILL_RTTI(CcProjectedLightSetProperties)
public:
    Name ActorName;
    vec3 Position{0.0f, 0.0f, 0.0f};
    RsRef<Texture> Texture_;
    vec3 Color{1.0f, 1.0f, 1.0f};
    float Brightness = 1.0f;
    float BeamBrightness = 0.0f;
    vec3 ProjectionVector{0.0f, -1.0f, 0.0f};
    vec3 UpVector{0.0f, 0.0f, -1.0f};
    float Diameter = 1.0f;
    float FarDistance = 1000.0f;
    float NearDistance = 1000.0f;
    float FadeInDistance = 1.0f;
    float FieldOfView = 0.0f; // degrees
    float SpecularIntensity = 0.0f;
    bool AllowSubtractiveBlend = false;
    float ShadowAttenuation = 0.0f;
    bool AffectStaticOnly = false;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};
