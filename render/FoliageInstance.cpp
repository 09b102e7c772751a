/*
 * Registers the sway parameters of foliage for reflection and turns them into per-frame numbers.
 * ComputeWindResponse scales the global wind for one instance, and FoliageMotion::Build takes such
 * a response and packs it with the parameters into a flat float array. The shader reads that array
 * by position, so an index cannot change here alone. Nothing is kept between calls: time is an
 * input, and equal inputs give equal motion.
 */
#include "render/FoliageInstance.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

#include <cmath>

void FoliageInstance::SimParams::DeclareAttributes(AttributeArray& list)
{
    using Self = SimParams;
    // Each entry ties a name to the position of a member, so the name, the value type and the
    // member have to change together.
    list.Add(new ReferenceAttribute<float>("WindResponseMag", false, QUILL_MEMBER_POSITION(Self, WindResponseMag)));
    list.Add(new ReferenceAttribute<float>("BranchWindResponseMag", false,
                                           QUILL_MEMBER_POSITION(Self, BranchWindResponseMag)));
    list.Add(new ReferenceAttribute<vec2>("WindResponseFreq", false, QUILL_MEMBER_POSITION(Self, WindResponseFreq)));
    list.Add(new ReferenceAttribute<float>("BranchFlutter", false, QUILL_MEMBER_POSITION(Self, BranchFlutter)));
    list.Add(new ReferenceAttribute<float>("LeafFlutter", false, QUILL_MEMBER_POSITION(Self, LeafFlutter)));
    list.Add(new ReferenceAttribute<float>("BranchFreq", false, QUILL_MEMBER_POSITION(Self, BranchFreq)));
    list.Add(new ReferenceAttribute<float>("LeafFreq", false, QUILL_MEMBER_POSITION(Self, LeafFreq)));
    list.Add(new ReferenceAttribute<vec2>("BranchBendRange", false, QUILL_MEMBER_POSITION(Self, BranchBendRange)));
    list.Add(new ReferenceAttribute<vec2>("LeafBendRange", false, QUILL_MEMBER_POSITION(Self, LeafBendRange)));
    list.Add(new ReferenceAttribute<float>("BranchWavelength", false, QUILL_MEMBER_POSITION(Self, BranchWavelength)));
    list.Add(new ReferenceAttribute<float>("LeafWavelength", false, QUILL_MEMBER_POSITION(Self, LeafWavelength)));
}
QUILL_RECORD_DEFINE(FoliageInstance::SimParams, &FoliageInstance::SimParams::DeclareAttributes)

vec3 FoliageInstance::ComputeWindResponse(const SimParams& params, float time, const vec3& position,
                                          const vec3& globalWind)
{
    // Only x and z shift the phase, so instances stacked at different heights over one spot sway
    // in step.
    const float a = float(std::sin(double(params.WindResponseFreq.x * time + position.x * 0.1f)));
    const float b = float(std::cos(double(params.WindResponseFreq.y * time + position.z * 0.15f)));
    // For example a = 1 and b = 0 give 0.75, and a WindResponseMag of 2 then scales the wind by
    // 1.5. The part in brackets does not go below 0, so a positive magnitude never reverses the
    // wind.
    const float k = ((a + b) * 0.25f + 0.5f) * params.WindResponseMag;
    return globalWind * k;
}

FoliageMotion FoliageMotion::Build(const FoliageInstance::SimParams& params, float scale, float time,
                                   const vec3& camera, const vec3& windResponse)
{
    FoliageMotion motion;
    float* v = motion.values;
    // The second offset of each pair advances four times as fast as the first (1.2 against 0.3).
    // With BranchFreq 0.5, time 10 and the camera at the origin, the pair is 2.0 and 6.0.
    v[3] = params.BranchFreq * 0.3f * time + camera.x * params.BranchWavelength + 0.5f;
    v[4] = params.BranchFreq * 1.2f * time + camera.y * params.BranchWavelength;
    v[5] = params.LeafWavelength * camera.x + params.LeafFreq * 0.3f * time + 0.5f;
    v[6] = params.LeafWavelength * camera.y + params.LeafFreq * 1.2f * time;
    v[7] = scale * windResponse.x;
    v[8] = scale * windResponse.y;
    v[9] = scale * windResponse.z;
    // Ranges are stored as low end and width, not as two ends: -1 to 1 at scale 2 becomes -2 and
    // 4.
    v[10] = scale * params.BranchBendRange.x;
    v[11] = scale * (params.BranchBendRange.y - params.BranchBendRange.x);
    v[12] = scale * params.LeafBendRange.x;
    v[13] = scale * (params.LeafBendRange.y - params.LeafBendRange.x);
    v[14] = params.BranchFreq;
    // Flutter has a floor of 1, and a NaN also ends up as 1 because the comparison fails.
    v[15] = params.BranchFlutter > 1.0f ? params.BranchFlutter : 1.0f;
    v[16] = params.BranchWavelength;
    v[17] = scale * params.BranchWindResponseMag;
    v[18] = params.LeafFreq;
    v[19] = params.LeafFlutter > 1.0f ? params.LeafFlutter : 1.0f;
    v[20] = params.LeafWavelength;
    v[21] = 0.0f;
    return motion;
}
