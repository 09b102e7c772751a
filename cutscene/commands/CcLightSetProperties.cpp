/*
 * Carries out two commands that overwrite the properties of a light on a named actor, one for
 * point lights and one for projected lights. Each Start finds the light and its transform, moves
 * the transform if a position was given, then copies its members onto the light. The old values
 * are not saved in Start. The attribute lists of both commands are built from tables of rows
 * through one shared template, grouped by value type.
 */
#include "cutscene/commands/CcLightSetProperties.h"

#include "core/Matrix.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <cmath>

namespace
{
// The actor's light of class L and its transform, or false when either is missing. The actor is
// found as every command finds one, so "PlayerOne" and "camera" name the player and the camera.
template <class L>
bool FindActorLight(const Name& actor, L*& light, CoTransform*& transform)
{
    // An unknown actor leaves both outputs null. The outputs are written even on failure, so a
    // caller may use them only after a true result.
    Entity* entity = CutsceneHelpers::FindActor(actor);
    light = entity != nullptr ? entity->GetComponent<L>() : nullptr;
    transform = entity != nullptr ? entity->GetTransform() : nullptr;
    return light != nullptr && transform != nullptr;
}

// A position whose largest component is below 0.00001 leaves the light where it is.
void MoveToCutscenePoint(CoTransform& transform, const vec3& position)
{
    // Only the largest magnitude counts: (0, -0.5, 0) gives 0.5 and moves the light, while (0, 0,
    // 0) gives 0 and does not. To put a light practically at the cutscene's origin, author a tiny
    // offset such as (0.001, 0, 0).
    const float largest = std::fmax(std::fabs(position.x), std::fmax(std::fabs(position.y), std::fabs(position.z)));
    if (largest < 0.00001f)
        return;
    const Cutscene* cutscene = CutsceneHelpers::GetCurrentCutscene();
    // Positions are authored relative to the cutscene's origin, so (0, 0, 2) with an unrotated
    // origin at (10, 0, 0) lands at (10, 0, 2) in the world.
    transform.SetWorldPosition(mat4::TransformPoint(position, cutscene->GetOrigin()));
}

// One table row describing an attribute. It does not carry the member's type; that comes from the
// template argument of the call the row is passed to.
struct LightAttribute
{
    const char* name;
    // Where the member lies in its command, as given by QUILL_MEMBER_POSITION.
    u32 position;
    // Metadata text giving the editor kind, the type and often a default. The default is only text
    // here and does not set the member.
    const char* hint;
    // May be null, in which case the attribute gets no description.
    const char* help;
};

// T must be the exact type of the member at each row's position, because a row holds only a number
// and the compiler cannot catch a mismatch. That is why every value type has its own call, and a
// new member belongs in the table of its type.
template <class T>
void AddLightAttributes(AttributeArray& list, std::initializer_list<LightAttribute> attributes)
{
    for (const LightAttribute& a : attributes)
    {
        auto* attribute = new ReferenceAttribute<T>(a.name, false, a.position);
        attribute->AppendMetadata(a.hint);
        if (a.help != nullptr)
            attribute->SetDescription(a.help);
        list.Add(attribute);
    }
}
} // namespace

// Every property below is written, not just those the author changed: a command meant to alter
// only Color also sets Brightness, the radii and the rest from its own members. Position is the
// one exception, since zero leaves the light in place.
void CcPointLightSetProperties::Start()
{
    CoPointLight* light = nullptr;
    CoTransform* transform = nullptr;
    // Nothing has been touched yet at this point, so a failed lookup leaves the actor wholly
    // unchanged.
    if (!FindActorLight(ActorName, light, transform))
        return;
    MoveToCutscenePoint(*transform, Position);
    light->Color = Color;
    light->Brightness = Brightness;
    light->InnerRadius = InnerRadius;
    light->InnerColor = InnerColor;
    light->InnerBrightness = InnerBrightness;
    light->OuterRadius = OuterRadius;
    light->FlickerRate = FlickerRate;
    light->FlickerScale = FlickerScale;
    light->ShadowAttenuation = ShadowAttenuation;
    light->ShadowCast = ShadowCast;
    light->AffectStaticOnly = AffectStaticOnly;
}

// Shortens the rows below and is undefined after them, so the name stays out of the rest of the
// code.
#define QUILL_POINT(member) QUILL_MEMBER_POSITION(CcPointLightSetProperties, member)

void CcPointLightSetProperties::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Light Properties", "Sets color, radius and other point light properties", "Actor");
    // The outer braces are the list of rows and the inner ones a single row.
    AddLightAttributes<Name>(list, {{"ActorName", QUILL_POINT(ActorName), "ControllingActor:Name", "The name of the actor."}});
    // Attributes join the list table by table, so their order follows the value types and not the
    // order in which Start applies them.
    AddLightAttributes<vec3>(
        list, {{"Position", QUILL_POINT(Position), "Vector3:vec3:vec3(0,0,0)",
                "Position of the light (0,0,0 means don't change position)"},
               {"Color", QUILL_POINT(Color), "Vector3:vec3:vec3(1,1,1)", "Color of the light"},
               {"InnerColor", QUILL_POINT(InnerColor), "Vector3:vec3:vec3(1,1,1)", "Inner color of the light"}});
    AddLightAttributes<float>(
        list,
        {{"Brightness", QUILL_POINT(Brightness), "Numeric:float:1.0f", "Brightness of the light."},
         {"InnerRadius", QUILL_POINT(InnerRadius), "Numeric:float:0.0f", "Inner radius of the light."},
         {"OuterRadius", QUILL_POINT(OuterRadius), "Numeric:float:10.0f", "Outer radius of the light."},
         {"InnerBrightness", QUILL_POINT(InnerBrightness), "Numeric:float:1.0f", "Inner brightness of the light."},
         {"FlickerRate", QUILL_POINT(FlickerRate), "Numeric:float:0.0f", "Flicker rate of the light."},
         {"FlickerScale", QUILL_POINT(FlickerScale), "Numeric:float:0.0f", "Flicker scale of the light."},
         {"SpecularIntensity", QUILL_POINT(SpecularIntensity), "Numeric:float:0.0f",
          "How much of the point light is applied to specular calculations."},
         {"ShadowAttenuation", QUILL_POINT(ShadowAttenuation), "Numeric:float:kfDEFAULT_SHADOW_ATTENUATION",
          "How much the point light is shadowed by the main scene light."}});
    AddLightAttributes<bool>(
        list, {{"ShadowCast", QUILL_POINT(ShadowCast), "Boolean:bool:false", "Light casts shadows."},
               {"AffectStaticOnly", QUILL_POINT(AffectStaticOnly), "Boolean:bool:false",
                "Light only affect static meshes."}});
}
#undef QUILL_POINT

QUILL_RTTI_DEFINE(CcPointLightSetProperties, CutsceneCommand, MemoryTag::Object, RTTICreate<CcPointLightSetProperties>,
                  &CcPointLightSetProperties::DeclareAttributes, nullptr)

void CcProjectedLightSetProperties::Start()
{
    // The light class chooses the component, so an actor that carries only a point light is left
    // alone by this command.
    CoProjectedLight* light = nullptr;
    CoTransform* transform = nullptr;
    if (!FindActorLight(ActorName, light, transform))
        return;
    MoveToCutscenePoint(*transform, Position);
    // Where the light offers a setter it is used, and the remaining properties are plain fields.
    // Keep to the setters when changing this, as a direct write would bypass whatever they do
    // besides storing the value.
    light->SetProjectionVector(ProjectionVector);
    light->SetUpVector(UpVector);
    light->SetDiameter(Diameter);
    light->SetFarDistance(FarDistance);
    light->SetNearDistance(NearDistance);
    light->FadeInDistance = FadeInDistance;
    light->SetFieldOfView(FieldOfView);
    // The member has a trailing underscore because Texture is already the name of its type; the
    // attribute is still called "Texture".
    light->SetTexture(Texture_);
    light->AllowSubtractiveBlend = AllowSubtractiveBlend;
    light->AffectStaticOnly = AffectStaticOnly;
    light->Brightness = Brightness;
    light->BeamBrightness = BeamBrightness;
    light->Color = Color;
    light->ShadowAttenuation = ShadowAttenuation;
}

// The same shorthand for the projected light's command; the class is part of the macro, so rows
// cannot be moved between the two commands without changing it.
#define QUILL_PROJECTED(member) QUILL_MEMBER_POSITION(CcProjectedLightSetProperties, member)

void CcProjectedLightSetProperties::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Projected Light Properties",
                "Sets texture, diameter and other parameters of projected light properties", "Actor");
    AddLightAttributes<Name>(list,
                             {{"ActorName", QUILL_PROJECTED(ActorName), "ControllingActor:Name", "The name of the actor."}});
    // The texture is held as a resource reference, so it needs a table of its own type.
    AddLightAttributes<RsRef<Texture>>(list, {{"Texture", QUILL_PROJECTED(Texture_), "TextureFilename:RsRef<Texture>",
                                               "The texture to apply to the projected light."}});
    // UpVector passes null as its help text and so is listed without a description.
    AddLightAttributes<vec3>(
        list, {{"Position", QUILL_PROJECTED(Position), "Vector3:vec3:vec3(0,0,0)",
                "Position of the light (0,0,0 means don't change position)"},
               {"Color", QUILL_PROJECTED(Color), "Vector3:vec3:vec3(1,1,1)", "Color of the light"},
               {"ProjectionVector", QUILL_PROJECTED(ProjectionVector), "Vector3:vec3:vec3(0,-1,0)",
                "Projection vector of light"},
               {"UpVector", QUILL_PROJECTED(UpVector), "Vector3:vec3:vec3(0,0,-1)", nullptr}});
    AddLightAttributes<float>(
        list,
        {{"Brightness", QUILL_PROJECTED(Brightness), "Numeric:float:1.0f", "The brightness of the light"},
         {"BeamBrightness", QUILL_PROJECTED(BeamBrightness), "Numeric:float:0.0f", "The brightness of the light beams"},
         {"Diameter", QUILL_PROJECTED(Diameter), "Numeric:float:1.0f", "Diameter of light."},
         {"FarDistance", QUILL_PROJECTED(FarDistance), "Numeric:float:1000.0f", "Far distance of light."},
         {"NearDistance", QUILL_PROJECTED(NearDistance), "Numeric:float:1000.0f",
          "Near distance of light (attenuation start)."},
         {"FadeInDistance", QUILL_PROJECTED(FadeInDistance), "Numeric:float:1.0f",
          "Fade in distance from light position."},
         {"FieldOfView", QUILL_PROJECTED(FieldOfView), "Numeric:float:0.0f",
          "Light field of view in degrees (0 for directional, >0 for spot)."},
         {"SpecularIntensity", QUILL_PROJECTED(SpecularIntensity), "Numeric:float:0.0f",
          "How much of the point light is applied to specular calculations."},
         {"ShadowAttenuation", QUILL_PROJECTED(ShadowAttenuation), "Numeric:float:0.0f",
          "How much the point light is shadowed by the main scene light."}});
    AddLightAttributes<bool>(
        list, {{"AllowSubtractiveBlend", QUILL_PROJECTED(AllowSubtractiveBlend), "Boolean:bool:false",
                "Allows negative brightness to render as subtractive blend."},
               {"AffectStaticOnly", QUILL_PROJECTED(AffectStaticOnly), "Boolean:bool:false",
                "Light only affect static meshes."}});
}
#undef QUILL_PROJECTED

// Registers the class with its base, its creation function and its attribute list; a new command
// here needs an entry like this one.
QUILL_RTTI_DEFINE(CcProjectedLightSetProperties, CutsceneCommand, MemoryTag::Object,
                  RTTICreate<CcProjectedLightSetProperties>, &CcProjectedLightSetProperties::DeclareAttributes, nullptr)
