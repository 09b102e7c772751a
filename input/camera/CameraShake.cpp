#include "input/camera/CameraShake.h"

#include "input/config/PlayerInputTable.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"

#include <algorithm>

namespace
{
RumbleData::PlayFunction s_playRumble = nullptr;

template <class T>
void AddHelped(AttributeArray& list, const char* name, u32 position, const char* help)
{
    Attribute* attribute = new ReferenceAttribute<T>(name, false, position);
    attribute->SetDescription(help);
    list.Add(attribute);
}

void DeclareRumbleAttributes(AttributeArray& list)
{
    AddHelped<float>(list, "Duration", QUILL_MEMBER_POSITION(RumbleData, Duration),
                                 "How long does the rumble last?");
    AddHelped<float>(list, "LowFrequencyStrength", QUILL_MEMBER_POSITION(RumbleData, LowFrequencyStrength),
                                 "Strength of the burly shake. (0-1)");
    AddHelped<float>(list, "HighFrequencyStrength",
                                 QUILL_MEMBER_POSITION(RumbleData, HighFrequencyStrength),
                                 "Strength of the buzzy shake. (0-1)");
    AddHelped<float>(
        list, "Priority", QUILL_MEMBER_POSITION(RumbleData, Priority),
        "Determines if the rumble is more important than an active rumble and thus replaces it");
}

void DeclareShakeAttributes(AttributeArray& list)
{
#define SHAKE_AT(member) QUILL_MEMBER_POSITION(CameraShakeData, member)
    AddHelped<float>(list, "Strength", SHAKE_AT(Strength), "Scales both movement and rotation");
    AddHelped<float>(list, "Duration", SHAKE_AT(Duration),
                                      "The time the camera shake lasts includeing fade in and fade out");
    AddHelped<float>(list, "Frequency", SHAKE_AT(Frequency), "Number of shakes per second");
    AddHelped<float>(
        list, "FadeInTime", SHAKE_AT(FadeInTime),
        "How long it takes for the camera shake to fade into full strength. Included in Duration");
    AddHelped<float>(
        list, "FadeOutTime", SHAKE_AT(FadeOutTime),
        "How long it takes for the camera shake to go from full strength to no strength. Included in Duration");
    Attribute* range = new AccessorAttribute<Range<float>, CameraShakeData>(
        "InnerOuterRange", false, &CameraShakeData::GetInnerOuterRange, &CameraShakeData::SetInnerOuterRange);
    range->SetDescription("Full strength and no strength distances. Strength, duration and rumble are lerped at "
                          "distances between these values.");
    list.Add(range);
    AddHelped<vec3>(list, "Movement", SHAKE_AT(Movement),
                                     "Maximum movement of the camera in decimeters.");
    AddHelped<vec3>(list, "Rotation", SHAKE_AT(Rotation), "Maximum rotation of the camera (eulers).");
    AddHelped<RumbleData>(
        list, "ControllerRumble", SHAKE_AT(ControllerRumble),
        "RumbleData describing any gamepad rumble associated with the camera shake..");
#undef SHAKE_AT
}
} // namespace

QUILL_RECORD_DEFINE(RumbleData, &DeclareRumbleAttributes)
QUILL_RECORD_DEFINE(CameraShakeData, &DeclareShakeAttributes)

void RumbleData::SetPlayFunction(PlayFunction function)
{
    s_playRumble = function;
}

void RumbleData::Play(Entity* player, const RumbleData& rumble)
{
    if (!player || rumble.Duration <= 0.0f)
        return;
    if (rumble.LowFrequencyStrength <= 0.0f && rumble.HighFrequencyStrength <= 0.0f)
        return;
    if (s_playRumble)
        s_playRumble(player, rumble.LowFrequencyStrength, rumble.HighFrequencyStrength, rumble.Duration,
                     rumble.Priority);
    else if (PlayerInputTable* table = PlayerInputTable::GetCurrent())
        table->RumbleForEntity(player, rumble.LowFrequencyStrength, rumble.HighFrequencyStrength, rumble.Duration,
                               rumble.Priority);
}

void CameraShakeData::Set(float strength, float rangeA, float rangeB, float duration, float rumbleDuration,
                          float rumbleLow, float rumbleHigh, float rumblePriority, float fadeIn, float fadeOut,
                          float frequency, const vec3& movement, const vec3& rotation)
{
    Strength = strength;
    RangeMin = std::min(rangeA, rangeB);
    RangeMax = std::max(rangeA, rangeB);
    Duration = duration;
    ControllerRumble.Duration = rumbleDuration;
    ControllerRumble.LowFrequencyStrength = rumbleLow;
    ControllerRumble.HighFrequencyStrength = rumbleHigh;
    ControllerRumble.Priority = rumblePriority;
    FadeInTime = fadeIn;
    FadeOutTime = fadeOut;
    Frequency = frequency;
    Movement = movement;
    Rotation = rotation;
}

float CameraShakeData::GetRangeFactor(float d) const
{
    if (RangeMin < d && RangeMax > 0.0f)
        return 1.0f - (d - RangeMin) / (RangeMax - RangeMin);
    return 1.0f;
}

float CameraShakeData::GetEnvelope(float t) const
{
    const float s = Strength, total = Duration, in = FadeInTime, out = FadeOutTime;
    if (t >= total)
        return 0.0f;
    if (t >= total - out)
        return std::max(s * (1.0f - (t - (total - out)) / out), 0.0f);
    if (t < in)
        return std::min(s * t / in, s);
    return s;
}
