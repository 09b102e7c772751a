#pragma once

#include "core/Types.h"
#include "core/Vector.h"

class SceneDrawContext;
struct PointLightEntry;
struct ProjectedLightEntry;
struct SceneFrame;
struct SceneView;

// Authored colours made linear: each channel at or below 0 becomes 0, every other c becomes
// c^2.2; a fourth component passes through unchanged.
namespace LightColor
{
vec4 ToLinear(const vec4& colour);
} // namespace LightColor

// The shader variables of forward local lights and the deferred drawing of one light at a time.
// Render thread, while it holds the device.

// Slots A to D from a null-terminated list of up to four entries; answers the slots set.
u32 SetPointLightVars(SceneDrawContext& context, const PointLightEntry* const* entries);
// The first entry of a null-terminated list; 1 when a light was set. A light without a loaded
// texture sets nothing and answers 0; an empty list clears the variables.
u32 SetProjectedLightVars(SceneDrawContext& context, const ProjectedLightEntry* const* entries);

// Whether a light's volume holds the camera (a point light's at 1.1 x its radius; a projected
// light's frustum when the view's near region, the eye and its near-plane rectangle, may reach
// into it): the lit draw then culls the volume's front faces, and the stencil marking's depth
// rule follows.
bool CameraInsidePointLight(const PointLightEntry& entry, const vec3& camera);
bool CameraInsideProjectedLight(const ProjectedLightEntry& entry, const SceneView& view);

// Only while the frame's deferred lights are on; lights below 0.001 in intensity are skipped.
// The light volume is the graphics manager's unit cube, placed by the entry's volume transform.
void DrawDeferredPointLight(const PointLightEntry& entry, SceneDrawContext& context, SceneFrame& frame,
                            bool staticOnly);
void DrawDeferredProjectedLight(const ProjectedLightEntry& entry, SceneDrawContext& context, SceneFrame& frame,
                                bool staticOnly);
