/*
 * Edits the fog settings it is handed, in place, and leaves the lighting, post and performance
 * settings alone. Color, distance and height fade are replaced only where their flag is set, while
 * the density limits and the lightness shift have no flag and are applied on each call. The
 * lightness shift follows the color override and so works on the overridden color.
 */
#include "cutscene/commands/CcOverrideFogSettings.h"

#include "cutscene/commands/CcOverrideLightParams.h"
#include "cutscene/commands/CommandMeta.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/RenderSettings.h"

#include <algorithm>

void CcOverrideFogSettings::ApplyToClimate(float, WeatherLighting&, FogSettings& fog, PostSettings&, PerfSettings&)
{
    if (ColorEnabled)
        fog.FogColor = Color;
    if (DistanceEnabled)
    {
        // The two ends may be authored in either order: (5000, 0) is stored as 0 to 5000, so min
        // does not end up above max.
        fog.FogRange.min = std::min(DistanceRange.x, DistanceRange.y);
        fog.FogRange.max = std::max(DistanceRange.x, DistanceRange.y);
    }
    if (HeightFadeEnabled)
    {
        // Sorted like the distance range. The minimum density shares this flag and cannot be
        // overridden without the range.
        fog.FogHeightFade.min = std::min(HeightFadeRange.x, HeightFadeRange.y);
        fog.FogHeightFade.max = std::max(HeightFadeRange.x, HeightFadeRange.y);
        fog.FogHeightMinDensity = HeightFadeMinStrength;
    }
    fog.FogDensity = ClampClimateValue(fog.FogDensity, DensityMin, DensityMax);
    const float l = LightnessDelta;
    // A positive delta blends toward white: at 0.25 a channel of 0.4 becomes 0.4 * 0.75 + 0.25 =
    // 0.55. Zero or a negative delta scales toward black: at -0.25 the same channel becomes 0.4 *
    // 0.75 = 0.3, and at 0 it stays as it is.
    if (l > 0.0f)
    {
        // Deltas above 1 stop at plain white; a larger t would make the weight of the old color
        // negative.
        const float t = std::min(l, 1.0f);
        fog.FogColor = fog.FogColor * (1.0f - t) + vec3(1.0f, 1.0f, 1.0f) * t;
    }
    else
    {
        // Also for a not-a-number delta, which the comparison above lets through.
        const float scale = 1.0f + l;
        // Deltas of -1 and below give black instead of negative colors. A not-a-number scale also
        // fails this comparison and gives black, so it does not spread into the color.
        fog.FogColor = fog.FogColor * (scale > 0.0f ? scale : 0.0f);
    }
}

void CcOverrideFogSettings::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Override Fog Settings", "Override Fog Settings command", "Group");
    DeclareControllingActorMeta(list);
    // CurrentShotOnly and ReplacePrevious are declared through a helper instead of the tables
    // below.
    DeclareCheatAttributes(list, QUILL_MEMBER_POSITION(CcOverrideFogSettings, CurrentShotOnly),
                           QUILL_MEMBER_POSITION(CcOverrideFogSettings, ReplacePrevious), true);
    auto* color = new ReferenceAttribute<vec3>("Color", false, QUILL_MEMBER_POSITION(CcOverrideFogSettings, Color));
    color->SetDescription("Override fog color if ColorEnabled is true");
    list.Add(color);
    auto* distance =
        new ReferenceAttribute<vec2>("DistanceRange", false, QUILL_MEMBER_POSITION(CcOverrideFogSettings, DistanceRange));
    distance->SetDescription("Override fog distance range if DistanceEnabled is true");
    distance->AppendMetadata("Vector2:vec2:vec2(0.0f,5000.0f)");
    list.Add(distance);
    auto* fade = new ReferenceAttribute<vec2>("HeightFadeRange", false,
                                              QUILL_MEMBER_POSITION(CcOverrideFogSettings, HeightFadeRange));
    fade->SetDescription("Override fog height-fade range if HeightFadeEnabled is true");
    fade->AppendMetadata("Vector2:vec2:vec2(10.0f,400.0f)");
    list.Add(fade);
    // One row shape serves both tables. It carries no type, so the loop that reads a table decides
    // how the member at each position is treated.
    struct Value
    {
        const char* name;
        u32 position;
        const char* help;
    };
    // Only float members may be listed here, because the loop wraps each position in a float
    // attribute.
    const Value floats[] = {
        {"HeightFadeMinStrength", QUILL_MEMBER_POSITION(CcOverrideFogSettings, HeightFadeMinStrength),
         "Override fog height-fade minimum strength if HeightFadeEnabled is true"},
        {"DensityMax", QUILL_MEMBER_POSITION(CcOverrideFogSettings, DensityMax), "Maximum value for fog density constant"},
        {"DensityMin", QUILL_MEMBER_POSITION(CcOverrideFogSettings, DensityMin), "Minimum value for fog density constant"},
        {"LightnessDelta", QUILL_MEMBER_POSITION(CcOverrideFogSettings, LightnessDelta),
         "Adjust fog lightness (-1.0 = black fog, 0.0 = no change, +1.0 = white fog)"},
    };
    for (const Value& value : floats)
    {
        auto* attribute = new ReferenceAttribute<float>(value.name, false, value.position);
        attribute->SetDescription(value.help);
        list.Add(attribute);
    }
    // Likewise for bool members only; a new override flag needs a row here to be declared with the
    // others.
    const Value flags[] = {
        {"ColorEnabled", QUILL_MEMBER_POSITION(CcOverrideFogSettings, ColorEnabled), "Enables the Color override"},
        {"DistanceEnabled", QUILL_MEMBER_POSITION(CcOverrideFogSettings, DistanceEnabled),
         "Enables the DistanceRange override"},
        {"HeightFadeEnabled", QUILL_MEMBER_POSITION(CcOverrideFogSettings, HeightFadeEnabled),
         "Enables the HeightFadeRange and HeightFadeMinStrength overrides"},
    };
    for (const Value& value : flags)
    {
        auto* attribute = new ReferenceAttribute<bool>(value.name, false, value.position);
        attribute->SetDescription(value.help);
        list.Add(attribute);
    }
}

QUILL_RTTI_DEFINE(CcOverrideFogSettings, CutsceneCommand, MemoryTag::Object, RTTICreate<CcOverrideFogSettings>,
                  &CcOverrideFogSettings::DeclareAttributes, nullptr)
