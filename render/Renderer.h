#pragma once

#include "core/Matrix.h"
#include "core/Types.h"
#include "core/Vector.h"

class IVRAdapter;
class OceanData;
class RenderSnapshot;
class SceneDrawContext;
class Texture;
struct SceneFrame;
struct SceneView;

// The pass sequence of one frame, run by the render thread between scene begin and scene end
// while it holds the device.
namespace Renderer
{
// Every view of the frame (one for each eye of an active head-mounted display, whose images are
// then drawn into the back buffer); answers whether the final composition drew something.
bool RenderFrameViews(SceneFrame& frame, SceneDrawContext& context, bool repeated);
// One view's passes, the graphics manager's current eye set to `eye` (0 for a single view, 1 and
// 2 for the left and right eye) before its end.
bool RenderView(SceneFrame& frame, SceneDrawContext& context, bool repeated, u32 eye);
// Each eye's image drawn onto its viewport of the back buffer with "ImageVRBlit" and g_vVRViewport
// (x, y, width, height, normalised); the current eye is 0 afterwards.
void BlitEyes(SceneDrawContext& context, const IVRAdapter& headset);
// The render thread's part of building the frame; with the deformation-buffer switch on the frame
// holds the scene graph's deformation buffer while its first and third deformation lists blend.
void PrepareFrame(SceneFrame& frame, SceneDrawContext& context);
// Each snapshot of one of the frame's three deformation lists deforms its vertices; the list is
// emptied.
void HandOverDeformation(SceneFrame& frame, u32 list);
void SetFrameConstants(SceneDrawContext& context, SceneFrame& frame);
void SetCameraConstants(SceneFrame& frame, SceneDrawContext& context, bool useCameraPosition);
// The player's position in camera-world space (the eye set's world-to-camera-world translation
// added) and its radius.
void SetPlayerConstants(SceneFrame& frame, SceneDrawContext& context);
// g_mCamWorldToAlbedoFront and g_mCamWorldToAlbedoSide: the context's camera-world-to-world
// matrix followed by the front and side axis permutations.
void SetAlbedoProjections(SceneDrawContext& context);
// Lit passes receive the sun's shadows through the overlay and atlas textures while receive is on
// and the frame has shadows or ambient occlusion; otherwise the three bind the default texture.
void BindShadowTextures(SceneFrame& frame, SceneDrawContext& context, bool receive);
// The cascades' distances, scaled by the frame's range scale, and the fade over the second half of
// the last drawn cascade.
void SetShadowReceiveConstants(SceneDrawContext& context, SceneFrame& frame);
// The frame's casters in ascending light-space depth order (stable).
void SortShadowCasters(SceneFrame& frame);
// With render mode 1: each drawn cascade's casters into its rectangle of the atlas (one map wide,
// cascade 0 at the bottom), with the depth bias growing threefold per cascade.
void RenderShadowAtlas(SceneFrame& frame, SceneDrawContext& context);
// With shadows or ambient occlusion on: the occlusion term (or a clear when occlusion is off) into
// the shadow overlay, then with render mode 1 the sun's screen-space shadow over it.
void RenderAmbientOcclusion(SceneDrawContext& context, SceneFrame& frame);
// Splits what joined the transparent list as it was gathered by its second screen-copy bit, then
// sorts the opaque list's snapshots into the depth, decal, blob and transparent pass lists.
void BuildPassLists(SceneFrame& frame);
// Stable merge sort by ascending key through a scratch array of at least `count` entries.
void SortByKey(RenderSnapshot** items, u32 count, RenderSnapshot** scratch);
void SortFrameLists(SceneFrame& frame, u32 group);
// The static mesh list's sort keys again against the cull view, now that the gather has resolved
// the snapshots' materials.
void UpdateMeshSortKeys(SceneFrame& frame);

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
// The glowing objects of the bloom list with g_bBloom set, into whatever the bloom step bound;
// nothing unless the bloom-list switch is on.
void DrawBloomList(SceneDrawContext& context, SceneFrame& frame);
// The decal list into the bound targets (the albedo), with the decal switch on.
void DrawDecals(SceneFrame& frame, SceneDrawContext& context);
// One sphere of the mesh's bounding radius around each blob of the blob list's mesh snapshots,
// with "RenderDropShadow"; a snapshot that is no dynamic mesh ends the list, one whose level is
// not loaded is skipped.
void DrawDropShadows(SceneFrame& frame, SceneDrawContext& context);
// Replays the frame's recordings of the Flash screens into their slots' textures, each cleared
// to transparent black first, and then releases the recordings (also when none was drawn).
void RenderMovieTargets(SceneDrawContext& context, SceneFrame& frame);
bool ComposeFinal(SceneDrawContext& context, SceneFrame& frame);
bool ComposeOverlay(SceneDrawContext& context, SceneFrame& frame);

// The frame's water as a projected grid: the part of the sea plane the cull view sees, near rows
// with the full ocean technique and far rows, beyond the far attenuation distance, with the simple
// one while the far-rows switch is on. Nothing without water, grid or a view from above the waves;
// with depth only it stops once the visible patch is known.
void DrawOcean(SceneFrame& frame, SceneDrawContext& context, bool depthOnly);
// The points where the edges of the view's frustum slice cross the plane y = height; true when
// exactly four are found.
bool IntersectFrustumWithPlane(const SceneView& view, float height, vec3 (&points)[4]);
// The point of the plane y = height on the line through (x, y, -1) and (x, y, 1) mapped by m, not
// divided by its w.
vec4 ProjectToOceanPlane(float height, float x, float y, const mat4& m);
// The first grid row, between the near edge b and the far edge a, beyond the far attenuation
// distance: 3 to 79.
u32 FindOceanSplitRow(const vec4& a, const vec4& b, const SceneFrame& frame, const OceanData& ocean);

// The G-buffer lit into the bound scene colour: with the tiled-lighting switch, screen tiles with
// the same point lights drawn together (at most 24 lights a tile, the first 256 point lights of
// the frame); otherwise the composite pass and one volume per light, static-only lights first.
void DrawDeferredLights(SceneFrame& frame, SceneDrawContext& context);
// The cel-outline variables, while the outline switch is on and either strength is not 0.
void SetOutlineConstants(SceneFrame& frame, SceneDrawContext& context);
// The six faces of a point light's shadow cube into the point-light shadow target (one face per
// band), from the casters its sphere reaches; leaves the shadow targets bound.
void RenderPointLightShadow(SceneFrame& frame, SceneDrawContext& context, const vec3& position, float radius);
// A projected light's shadow map into the small shadow target; binds the scene colour again.
void RenderProjectedLightShadow(SceneDrawContext& context, SceneFrame& frame, const mat4& light);
// The normalised-device rectangle (left, top, right, bottom; top the larger y) that a view-space
// sphere covers, clipped at the near plane z = nearZ (negative); false when the sphere lies
// wholly behind that plane.
bool GetSphereScreenBounds(const vec3& centre, float radius, float nearZ, const mat4& projection, vec4& bounds);
// The two view-space points bounding the sphere along the axis, in the plane of the axis and z.
void GetSphereAxisBounds(const vec3& axis, const vec3& centre, float radius, float nearZ, vec3 (&points)[2]);
constexpr u32 kTileMaskWords = 8;
constexpr u32 kTiledLightLimit = 32 * kTileMaskWords;
constexpr u32 kTileRingVertices = 65536;
u32 CountMaskBits(const u32* mask);

// With the sky switch and the weather's sky on: the sky constants, then the sky list, into
// whatever targets the caller bound.
void SkyPass(SceneDrawContext& context, SceneFrame& frame);
// The sky variables, then the graphics manager's sky dome once it has loaded.
void SetSkyConstants(SceneFrame& frame, SceneDrawContext& context);
// The sky dome's colour draw with its loaded materials; nothing while the dome is missing.
void DrawSkyDome(SceneDrawContext& context);
// The environment cube of the frame's weather: Default_Env while a weighted cube is not loaded,
// the one cube that (with its duplicates) carries the whole weight, else the four blended into the
// scene graph's environment cube; the bound targets stay.
s32 BlendSkyEnvironment(SceneFrame& frame, SceneDrawContext& context);
// An authored colour made linear per channel as c^2.2; channels at or below 0 become 0.
vec4 LinearColour(const vec3& colour);
// The texture of a handle when its row holds a loaded texture, else null.
Texture* LoadedTexture(s32 handle);
} // namespace Renderer
