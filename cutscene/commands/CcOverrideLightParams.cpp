/*
 * Limits the blended weather lighting to authored ranges, writing the results back in place: the
 * sun command bounds the light's intensity, while the rim command bounds intensity, width and
 * shadow factor. The sky command takes part in the attribute declaration and leaves the lighting
 * as it is. All three commands embed a ClimateLightBounds and register it through one shared
 * Declare routine, which adds the struct's position in the command to the field offsets. The clamp
 * helper is also called by the post effects command.
 */
#include "cutscene/commands/CcOverrideLightParams.h"

#include "cutscene/commands/CommandMeta.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/RenderSettings.h"

#include <algorithm>
#include <cstdio>

float ClampClimateValue(float value, float low, float high)
{
    // With bounds 0 and 10, a value of 12 gives 10 and -3 gives 0. std::clamp would be undefined
    // for crossed bounds, whereas this nesting keeps a defined result: low 5 and high 2 give 2 for
    // any ordinary number. A NaN value passes through both comparisons unchanged.
    return std::min(std::max(value, low), high);
}

void ClimateLightBounds::Declare(AttributeArray& list, u32 at, const char* light, bool rim)
{
    struct Bound
    {
        const char* name;
        u32 offset;
        const char* hint;
        const char* help;
        const char* rimHelp;
    };
    // The last part of the hint repeats the member's initial value. The rim command's constructor
    // lowers that value to 2 while the others keep 10, so a change to either literal has to be
    // made in both places.
    const char* const rimWidthHint = rim ? "Numeric:float:2.0f" : "Numeric:float:10.0f";
    // Names and offsets are the same for every light; the rim light reuses the specular intensity
    // pair as its width limits, which is why it needs help texts of its own.
    const Bound bounds[] = {
        {"IntensityMax", u32(offsetof(ClimateLightBounds, IntensityMax)), "Numeric:float:10.0f",
         "Maximum value for %s intensity", "Maximum value for rim lighting intensity"},
        {"IntensityMin", u32(offsetof(ClimateLightBounds, IntensityMin)), "Numeric:float:0.0f",
         "Minimum value for %s intensity", "Minimum value for rim lighting intensity"},
        {"SpecularIntensityMax", u32(offsetof(ClimateLightBounds, SpecularIntensityMax)), rimWidthHint,
         "Maximum value for %s specular intensity", "Maximum value for rim lighting width"},
        {"SpecularIntensityMin", u32(offsetof(ClimateLightBounds, SpecularIntensityMin)), "Numeric:float:0.0f",
         "Minimum value for %s specular intensity", "Minimum value for rim lighting width"},
        {"SpecularShadowFactorMax", u32(offsetof(ClimateLightBounds, SpecularShadowFactorMax)), "Numeric:float:1.0f",
         "Maximum value for %s specular shadow factor", "Maximum value for rim lighting shadow factor"},
        {"SpecularShadowFactorMin", u32(offsetof(ClimateLightBounds, SpecularShadowFactorMin)), "Numeric:float:0.0f",
         "Minimum value for %s specular shadow factor", "Minimum value for rim lighting shadow factor"},
    };
    for (const Bound& bound : bounds)
    {
        // The attribute addresses a float from the start of the command. IntensityMin is the
        // second float of the struct, so with the bounds at position p it is found at p + 4.
        auto* attribute = new ReferenceAttribute<float>(bound.name, false, at + bound.offset);
        char help[96];
        // The light's name replaces %s, giving for example "Maximum value for sun intensity". A
        // longer text would be cut to fit the 96 bytes, terminator included.
        std::snprintf(help, sizeof help, bound.help, light);
        attribute->SetDescription(rim ? bound.rimHelp : help);
        attribute->AppendMetadata(bound.hint);
        list.Add(attribute);
    }
}

void CcOverrideSunParams::ApplyToClimate(float, WeatherLighting& lighting, FogSettings&, PostSettings&, PerfSettings&)
{
    // With the default bounds an intensity between 0 and 10 is unchanged, while 14 comes out as
    // 10.
    lighting.intensity = ClampClimateValue(lighting.intensity, Bounds.IntensityMin, Bounds.IntensityMax);
}

void CcOverrideSunParams::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Override Sun Light Params", "Override Sun Light Params command", "Group");
    DeclareControllingActorMeta(list);
    DeclareCheatAttributes(list, QUILL_MEMBER_POSITION(CcOverrideSunParams, CurrentShotOnly),
                           QUILL_MEMBER_POSITION(CcOverrideSunParams, ReplacePrevious), true);
    ClimateLightBounds::Declare(list, QUILL_MEMBER_POSITION(CcOverrideSunParams, Bounds), "sun", false);
}

QUILL_RTTI_DEFINE(CcOverrideSunParams, CutsceneCommand, MemoryTag::Object, RTTICreate<CcOverrideSunParams>,
                  &CcOverrideSunParams::DeclareAttributes, nullptr)

void CcOverrideSkyParams::ApplyToClimate(float, WeatherLighting&, FogSettings&, PostSettings&, PerfSettings&) {}

void CcOverrideSkyParams::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Override Sky Light Params", "Override Sky Light Params command", "Group");
    DeclareControllingActorMeta(list);
    DeclareCheatAttributes(list, QUILL_MEMBER_POSITION(CcOverrideSkyParams, CurrentShotOnly),
                           QUILL_MEMBER_POSITION(CcOverrideSkyParams, ReplacePrevious), true);
    ClimateLightBounds::Declare(list, QUILL_MEMBER_POSITION(CcOverrideSkyParams, Bounds), "sky", false);
}

QUILL_RTTI_DEFINE(CcOverrideSkyParams, CutsceneCommand, MemoryTag::Object, RTTICreate<CcOverrideSkyParams>,
                  &CcOverrideSkyParams::DeclareAttributes, nullptr)

void CcOverrideRimParams::ApplyToClimate(float, WeatherLighting& lighting, FogSettings&, PostSettings&, PerfSettings&)
{
    lighting.rimLightIntensity = ClampClimateValue(lighting.rimLightIntensity, Bounds.IntensityMin, Bounds.IntensityMax);
    // The width is held by the specular intensity bounds. With this command's defaults a blended
    // width of 3 becomes 2.
    lighting.rimLightWidth =
        ClampClimateValue(lighting.rimLightWidth, Bounds.SpecularIntensityMin, Bounds.SpecularIntensityMax);
    lighting.rimLightShadowFactor =
        ClampClimateValue(lighting.rimLightShadowFactor, Bounds.SpecularShadowFactorMin, Bounds.SpecularShadowFactorMax);
}

void CcOverrideRimParams::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Override Rim Light Params", "Override Rim Light Params command", "Group");
    DeclareControllingActorMeta(list);
    DeclareCheatAttributes(list, QUILL_MEMBER_POSITION(CcOverrideRimParams, CurrentShotOnly),
                           QUILL_MEMBER_POSITION(CcOverrideRimParams, ReplacePrevious), true);
    // The last argument selects the rim help texts and the width hint of 2; the "rim" string is
    // formatted too, but the result is not used.
    ClimateLightBounds::Declare(list, QUILL_MEMBER_POSITION(CcOverrideRimParams, Bounds), "rim", true);
}

QUILL_RTTI_DEFINE(CcOverrideRimParams, CutsceneCommand, MemoryTag::Object, RTTICreate<CcOverrideRimParams>,
                  &CcOverrideRimParams::DeclareAttributes, nullptr)
