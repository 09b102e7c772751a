/*
 * Turns an authored direction into the sun's rotation and elevation in degrees, then rebuilds the
 * sun vectors from those angles. The angles are written into the lighting first because the matrix
 * is computed from that same structure.
 */
#include "cutscene/commands/CcOverrideSunDirection.h"

#include "cutscene/commands/CommandMeta.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/RenderSettings.h"
#include "world/environment/SunAngles.h"

#include <cmath>

void CcOverrideSunDirection::ApplyToClimate(float, WeatherLighting& lighting, FogSettings&, PostSettings&,
                                            PerfSettings&)
{
    constexpr float kDegrees = 57.29578f;
    const float x = Direction.x, y = Direction.y, z = Direction.z;
    lighting.sunDeclination = 0.0f;
    // Without a horizontal part there is no meaningful heading, so the rotation is fixed at 0 and
    // the elevation at 90 degrees.
    if (std::fabs(x) < 0.00001f && std::fabs(z) < 0.00001f)
    {
        lighting.sunRotation = 0.0f;
        lighting.sunAngle = lighting.sunVisualsAngle = 90.0f;
    }
    else
    {
        // A direction of (-1, 0, 0) gives a rotation of 90 degrees, and (0, 0, -1) gives 0.
        lighting.sunRotation = std::atan2(-x, -z) * kDegrees;
        // Elevation is height against horizontal length, so scaling the vector cancels out: (3, 4,
        // 0) and (6, 8, 0) both give about 53.13 degrees.
        lighting.sunAngle = lighting.sunVisualsAngle = std::atan2(y, std::sqrt(z * z + x * x)) * kDegrees;
    }
    mat4 sun;
    SceneLighting::GetSunMatrix(lighting, sun);
    lighting.sunDirection = sun.Row(2);
    lighting.sunReference = sun.Row(1);
}

void CcOverrideSunDirection::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Override Sun Direction", "Override Sun Direction command", "Group");
    DeclareControllingActorMeta(list);
    DeclareCheatAttributes(list, QUILL_MEMBER_POSITION(CcOverrideSunDirection, CurrentShotOnly), 0, false);
    auto* direction =
        new ReferenceAttribute<vec3>("Direction", false, QUILL_MEMBER_POSITION(CcOverrideSunDirection, Direction));
    direction->SetDescription("A vector (of any length) pointing from the origin to the sun");
    direction->AppendMetadata("Vector3:vec3:vec3(0, 1, 0)");
    list.Add(direction);
}

QUILL_RTTI_DEFINE(CcOverrideSunDirection, CutsceneCommand, MemoryTag::Object, RTTICreate<CcOverrideSunDirection>,
                  &CcOverrideSunDirection::DeclareAttributes, nullptr)
