#pragma once

#include "core/Types.h"

class RenderSnapshot;
class SceneDrawContext;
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
void DrawList(s32 passKind, SceneDrawContext& context, SceneFrame& frame, u32 list);
void DrawListDepth(SceneDrawContext& context, SceneFrame& frame, u32 list);
void DrawDepthAsColourList(SceneDrawContext& context, SceneFrame& frame);
bool ComposeFinal(SceneDrawContext& context, SceneFrame& frame);
bool ComposeOverlay(SceneDrawContext& context, SceneFrame& frame);
} // namespace Renderer
