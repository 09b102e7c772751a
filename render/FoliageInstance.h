#pragma once

#include "core/Types.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"

// Swaying foliage: the wind parameters a foliage mesh carries (placed foliage in its placement,
// CoRenderFoliage in its attributes), the wind response they give, and the per-frame motion
// record the foliage shader reads.
struct FoliageInstance
{
    struct SimParams : Object
    {
        QUILL_RECORD(SimParams)
    public:
        static void DeclareAttributes(AttributeArray& list);

        float WindResponseMag = 1.0f;
        float BranchWindResponseMag = 0.3f;
        vec2 WindResponseFreq{0.4f, 0.9f};
        float BranchFlutter = 1.0f;
        float LeafFlutter = 1.5f;
        float BranchFreq = 0.5f;
        float LeafFreq = 1.0f;
        vec2 BranchBendRange{-1.0f, 1.0f};
        vec2 LeafBendRange{-0.2f, 0.0f};
        float BranchWavelength = 0.1f;
        float LeafWavelength = 1.0f;
    };

    // The global wind scaled by how strongly the instance at `position` answers it at `time`: two
    // waves of the response frequencies, shifted by the position, map to 0..1 and scale
    // WindResponseMag. Sine and cosine run in double precision, the results are kept in single.
    static vec3 ComputeWindResponse(const SimParams& params, float time, const vec3& position, const vec3& globalWind);
};

// What the foliage shader needs of one snapshot for one frame (22 floats, the first three unused):
// wave offsets, the scaled wind, bend ranges and the branch and leaf wave parameters.
struct FoliageMotion
{
    // From the parameters at the snapshot's scale, the frame's time and camera position, and the
    // wind response of the instance.
    static FoliageMotion Build(const FoliageInstance::SimParams& params, float scale, float time, const vec3& camera,
                               const vec3& windResponse);

    float values[22] = {};
};
