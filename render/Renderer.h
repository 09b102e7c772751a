#pragma once

#include "core/Types.h"
#include "core/Vector.h"

class RenderSnapshot;
class SceneDrawContext;
class Texture;
struct SceneFrame;

// The pass sequence of one frame, run by the render thread between scene begin and scene end
// while it holds the device.
namespace Renderer
{
// Every view of the frame; answers whether the final composition drew something.
bool RenderFrameViews(SceneFrame& frame, SceneDrawContext& context, bool repeated);
void PrepareFrame(SceneFrame& frame, SceneDrawContext& context);
void SetFrameConstants(SceneDrawContext& context, SceneFrame& frame);
void SetCameraConstants(SceneFrame& frame, SceneDrawContext& context, bool useCameraPosition);
void BindShadowTextures(SceneFrame& frame, SceneDrawContext& context, bool receive);
void BuildPassLists(SceneFrame& frame);
// Stable merge sort by ascending key through a scratch array of at least `count` entries.
void SortByKey(RenderSnapshot** items, u32 count, RenderSnapshot** scratch);
void SortFrameLists(SceneFrame& frame, u32 group);

void DepthPrePassOrClear(SceneDrawContext& context, SceneFrame& frame);
void DepthPrePass(SceneDrawContext& context, SceneFrame& frame);
void RenderScene(SceneFrame& frame, SceneDrawContext& context);
void RenderSceneLists(SceneDrawContext& context, SceneFrame& frame);
// Switches the forward local-light variables off and forgets the last light set drawn.
void ResetLocalLightVars(SceneDrawContext& context, SceneFrame& frame);
// The snapshot's local lights into the forward variables, only where its set differs from the
// last one drawn; true when a light variable was written.
bool SetLocalLightVars(SceneFrame& frame, const RenderSnapshot& snapshot, SceneDrawContext& context);
void DrawList(s32 passKind, SceneDrawContext& context, SceneFrame& frame, u32 list);
void DrawListDepth(SceneDrawContext& context, SceneFrame& frame, u32 list);
void DrawDepthAsColourList(SceneDrawContext& context, SceneFrame& frame);
bool ComposeFinal(SceneDrawContext& context, SceneFrame& frame);
bool ComposeOverlay(SceneDrawContext& context, SceneFrame& frame);

// With the sky switch and the weather's sky on: the sky constants, then the sky list, into
// whatever targets the caller bound.
void SkyPass(SceneDrawContext& context, SceneFrame& frame);
void SetSkyConstants(SceneFrame& frame, SceneDrawContext& context);
// An authored colour made linear per channel as c^2.2; channels at or below 0 become 0.
vec4 LinearColour(const vec3& colour);
// The texture of a handle when its row holds a loaded texture, else null.
Texture* LoadedTexture(s32 handle);
} // namespace Renderer
