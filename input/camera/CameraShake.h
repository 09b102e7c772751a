#pragma once

#include "core/Vector.h"
#include "reflection/RTTIObject.h"

class Entity;

// A game-pad rumble: how long, how strong on each motor, and how important against a running one.
struct RumbleData : Object
{
    QUILL_RECORD(RumbleData)
public:
    float Duration = 0.0f;
    float LowFrequencyStrength = 1.0f;
    float HighFrequencyStrength = 1.0f;
    float Priority = 0.5f;

    // Hands the rumble to the local device of the player who controls the entity, through the
    // current player input table (or the function a test installs); nothing without a player,
    // duration or strength.
    static void Play(Entity* player, const RumbleData& rumble);
    using PlayFunction = bool (*)(Entity* player, float low, float high, float duration, float priority);
    static void SetPlayFunction(PlayFunction function);
};

// A camera shake as designers describe it. Nothing happens until Strength is above 0. Times are
// seconds, Movement tenths of a unit, Rotation degrees about x, y and z.
struct CameraShakeData : Object
{
    QUILL_RECORD(CameraShakeData)
public:
    float Strength = -1.0f;
    float Frequency = 15.0f;
    float Duration = 0.25f;
    float FadeInTime = 0.0f;
    float FadeOutTime = 1.0f;
    float RangeMin = 0.0f; // full strength up to here
    float RangeMax = 0.0f; // no strength from here; 0: no falloff
    vec3 Movement = vec3(0.5f, 1.0f, 0.5f);
    vec3 Rotation = vec3(5.0f, 3.0f, 2.0f);
    RumbleData ControllerRumble;

    // The "InnerOuterRange" attribute: RangeMin and RangeMax.
    Range<float> GetInnerOuterRange() const { return Range<float>{RangeMin, RangeMax}; }
    void SetInnerOuterRange(const Range<float>& range)
    {
        RangeMin = range.min;
        RangeMax = range.max;
    }

    // Every field; the range ends come in either order.
    void Set(float strength, float rangeA, float rangeB, float duration, float rumbleDuration, float rumbleLow,
             float rumbleHigh, float rumblePriority, float fadeIn, float fadeOut, float frequency, const vec3& movement,
             const vec3& rotation);

    // 1 - (d - min) / (max - min) when min < d and max > 0, else 1.
    float GetRangeFactor(float distance) const;
    // The strength at elapsed time t: fade in, hold, fade out, 0 from Duration on.
    float GetEnvelope(float t) const;
};

// One running shake of a controller.
struct CameraShakeInstance
{
    CameraShakeData data;
    float elapsed = 0.0f;
};
