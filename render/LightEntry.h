#pragma once

#include "core/EntityRef.h"
#include "core/Frustum.h"
#include "core/Matrix.h"
#include "core/Shapes.h"
#include "core/Types.h"
#include "core/Vector.h"

#include <cfloat>

class CoLight;
class CoPointLight;
class CoProjectedLight;
struct SceneFrame;
struct SceneView;
struct ShaderId;

// The part every light entry of a frame shares: what the light component gave when the frame was
// built, its distance and sort key of this frame, and a counted handle of the owning entity (the
// owner token), dropped when the entry is removed or its frame cleared. Entries are copied by value
// between frames; each copy holds its own use of the handle.
struct LightEntry
{
    vec3 colour{0.0f, 0.0f, 0.0f}; // Color times the colour multiplier
    // The light's intensity; multiplied by the entry's fade each frame.
    float intensity = 0.0f;
    float beams = 0.0f;
    float shadowing = 0.0f;
    // Divides the distance and multiplies the projected size in the fade.
    float fadeScale = 1.0f;
    float distance = FLT_MAX;
    s64 sortKey = -1;
    u8 allowNegative = 0;
    u8 staticOnly = 0; // affects only static mesh snapshots (flags 0x4 or 0x8)
    u8 zero = 0;
    u8 castsShadows = 0;
    EntityRef owner;

    static void Init(const CoLight& light, LightEntry& entry);
};

struct PointLightEntry : LightEntry
{
    vec3 innerColour{0.0f, 0.0f, 0.0f};
    float innerIntensity = 0.0f;
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    float fresnel = 0.0f;
    vec3 position{0.0f, 0.0f, 0.0f};
    Box3 bounds; // the box around the sphere of influence
    mat4 transform; // the light's volume matrix
    float fade = 0.0f;
    float one = 1.0f;

    // Without a core (inner radius 0 or less) the core takes the main colour and intensity.
    static void Init(PointLightEntry& entry, const CoPointLight& light);
    // The distance fade and sort key for the view; false when the light has faded out.
    static bool Update(PointLightEntry& entry, const SceneFrame& frame, const SceneView& view);
};

struct ProjectedLightEntry : LightEntry
{
    float fade = 0.0f;
    u32 texture = 0xFFFFFFF0u; // -16: none
    vec3 projectionVector{0.0f, -1.0f, 0.0f};
    vec3 upVector{0.0f, 0.0f, -1.0f};
    float diameter = 1.0f;
    float farDistance = 1000.0f;
    float nearDistance = 1000.0f;
    float fadeInDistance = 1.0f;
    float fieldOfView = 0.0f; // full cone angle in degrees; 0: parallel projection
    const ShaderId* shader = nullptr; // drawn with instead of the default technique when set
    vec3 position{0.0f, 0.0f, 0.0f};
    vec3 direction{0.0f, -1.0f, 0.0f};
    mat4 projection; // the light's view-projection
    mat4 volume;
    Frustum frustum{};
    Box3 bounds;
    vec3 worldUp{0.0f, 0.0f, -1.0f};

    static void Init(ProjectedLightEntry& entry, const CoProjectedLight& light);
    static bool Update(const SceneView& view, ProjectedLightEntry& entry);
};

// The frame's candidates for local lights: its point-light entries whose position lies in the
// 1024 x 1024 square around the cull view's camera (keys of value x 16384).
struct PointLightGrid
{
    static constexpr float kSize = 1024.0f;

    s64 cornerX = 0;
    s64 cornerZ = 0;
    bool built = false;

    void MoveTo(const vec3& camera);
    bool Contains(const vec3& position) const;
};
