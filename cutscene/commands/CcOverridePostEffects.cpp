/*
 * Adjusts the blended post-processing settings in place, in three ways: bloom and depth of field
 * are scaled or shifted relative to what the weather produced, the image values are clamped to
 * absolute ranges, and the colour is replaced outright when its flag is set. ApplyToClimate reads
 * the members that DeclareAttributes exposes by position. The float attributes come from a table,
 * while the colour and its flag are declared separately because their types differ.
 */
#include "cutscene/commands/CcOverridePostEffects.h"

#include "cutscene/commands/CcOverrideLightParams.h"
#include "cutscene/commands/CommandMeta.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/RenderSettings.h"

void CcOverridePostEffects::ApplyToClimate(float, WeatherLighting&, FogSettings&, PostSettings& post, PerfSettings&)
{
    // Multipliers start at 1 and offsets at 0, so an untouched command leaves bloom and depth of
    // field alone. These steps build on the incoming value: applying a multiplier of 0.5 twice to
    // the same settings would turn 2 into 1 and then into 0.5.
    post.BloomStrengthDelta *= BloomStrengthMultiplier;
    post.BloomRangeDelta.x += BloomRangeDelta; // the low-end cutoff
    // x holds the near plane and y the far plane, and they move independently. Near 2 and far -10
    // turn offsets of (0, 0) into (2, -10).
    post.DOFPlaneOffsets.x += DOFNearPlaneOffset;
    post.DOFPlaneOffsets.y += DOFFarPlaneOffset;
    post.DOFFocusRangeOffset += DOFFocusRangeOffset;
    // The unqualified name on the right is this command's member, which shares its name with the
    // field of the settings.
    post.DOFBlurMultiplier *= DOFBlurMultiplier;
    // Unlike the relative changes above, these limits are absolute, and applying them again
    // changes nothing. Setting a minimum and maximum to the same number pins the value: 1.2 for
    // both contrast bounds forces a contrast of 1.2. Even the default ranges have an effect on
    // values outside them, so a blended brightness of 1.5 becomes 1.
    post.Brightness = ClampClimateValue(post.Brightness, ImageBrightnessMin, ImageBrightnessMax);
    post.Contrast = ClampClimateValue(post.Contrast, ImageContrastMin, ImageContrastMax);
    post.Saturation = ClampClimateValue(post.Saturation, ImageSaturationMin, ImageSaturationMax);
    // The weather's colour is replaced, not mixed. The member's default of white therefore matters
    // only once the flag is set.
    if (PostColorEnabled)
        post.PostColor = PostColor;
}

void CcOverridePostEffects::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Override Post Effects", "Override Post Effects command", "Group");
    DeclareControllingActorMeta(list);
    DeclareCheatAttributes(list, QUILL_MEMBER_POSITION(CcOverridePostEffects, CurrentShotOnly),
                           QUILL_MEMBER_POSITION(CcOverridePostEffects, ReplacePrevious), true);
    struct Value
    {
        const char* name;
        u32 position;
        const char* help;
        const char* hint;
    };
    // The twelve floats share a type, so one loop can declare them. The number at the end of a
    // hint repeats the member's initialiser in the class; the two are separate literals and have
    // to be changed together. A new float setting needs a row here as well as a member.
    const Value values[] = {
        {"BloomRangeDelta", QUILL_MEMBER_POSITION(CcOverridePostEffects, BloomRangeDelta),
         "Modifies the low-end intensity cutoff for light bloom", "Numeric:float:0.0f"},
        {"BloomStrengthMultiplier", QUILL_MEMBER_POSITION(CcOverridePostEffects, BloomStrengthMultiplier),
         "Modifies the overall strength of the bloom effect", "Numeric:float:1.0f"},
        {"DOFBlurMultiplier", QUILL_MEMBER_POSITION(CcOverridePostEffects, DOFBlurMultiplier),
         "Modifies the blur radius used for Depth of Field", "Numeric:float:1.0f"},
        {"DOFNearPlaneOffset", QUILL_MEMBER_POSITION(CcOverridePostEffects, DOFNearPlaneOffset),
         "Modifies the near plane used for Depth of Field", "Numeric:float:0.0f"},
        {"DOFFarPlaneOffset", QUILL_MEMBER_POSITION(CcOverridePostEffects, DOFFarPlaneOffset),
         "Modifies the far plane used for Depth of Field", "Numeric:float:0.0f"},
        {"DOFFocusRangeOffset", QUILL_MEMBER_POSITION(CcOverridePostEffects, DOFFocusRangeOffset),
         "Modifies in-focus distance around the focal plane.", "Numeric:float:0.0f"},
        {"ImageBrightnessMin", QUILL_MEMBER_POSITION(CcOverridePostEffects, ImageBrightnessMin),
         "Minimum value for post-processing brightness (additive)", "Numeric:float:-1.0f"},
        {"ImageBrightnessMax", QUILL_MEMBER_POSITION(CcOverridePostEffects, ImageBrightnessMax),
         "Maximum value for post-processing brightness (additive)", "Numeric:float:1.0f"},
        {"ImageContrastMin", QUILL_MEMBER_POSITION(CcOverridePostEffects, ImageContrastMin),
         "Minimum value for post-processing contrast", "Numeric:float:0.0f"},
        {"ImageContrastMax", QUILL_MEMBER_POSITION(CcOverridePostEffects, ImageContrastMax),
         "Maximum value for post-processing contrast", "Numeric:float:2.0f"},
        {"ImageSaturationMin", QUILL_MEMBER_POSITION(CcOverridePostEffects, ImageSaturationMin),
         "Minimum value for post-processing saturation", "Numeric:float:-1.0f"},
        {"ImageSaturationMax", QUILL_MEMBER_POSITION(CcOverridePostEffects, ImageSaturationMax),
         "Maximum value for post-processing saturation", "Numeric:float:1.0f"},
    };
    for (const Value& value : values)
    {
        auto* attribute = new ReferenceAttribute<float>(value.name, false, value.position);
        attribute->SetDescription(value.help);
        attribute->AppendMetadata(value.hint);
        list.Add(attribute);
    }
    // The colour is declared whether or not the override is on; the flag below is what decides at
    // apply time if it is used.
    auto* color = new ReferenceAttribute<vec3>("PostColor", false, QUILL_MEMBER_POSITION(CcOverridePostEffects, PostColor));
    color->SetDescription("Override weather PostColor if PostColorEnabled is true");
    color->AppendMetadata("Vector3:vec3:vec3(1.0f,1.0f,1.0f)");
    list.Add(color);
    auto* enabled = new ReferenceAttribute<bool>("PostColorEnabled", false,
                                                 QUILL_MEMBER_POSITION(CcOverridePostEffects, PostColorEnabled));
    enabled->SetDescription("Enables the PostColor color override");
    enabled->AppendMetadata("Boolean:bool:false");
    list.Add(enabled);
}

QUILL_RTTI_DEFINE(CcOverridePostEffects, CutsceneCommand, MemoryTag::Object, RTTICreate<CcOverridePostEffects>,
                  &CcOverridePostEffects::DeclareAttributes, nullptr)
