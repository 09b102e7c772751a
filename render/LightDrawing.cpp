/*
 * Writes local lights into shader variables and draws deferred lights one at a time as volumes.
 * The two setters turn light entries into shader values for forward lighting; the deferred
 * functions reuse them by wrapping one entry in a null-terminated list, then run the shadow and
 * beam steps between saving and restoring the targets, and finish in DrawVolume. They share one
 * table of variable rows, filled on first use. Light positions are shifted by the context's
 * camWorldOffset, so that offset has to be current before a setter runs. The sign of a light's
 * intensity picks additive or subtractive blending.
 */
#include "render/LightDrawing.h"

#include "core/Frustum.h"
#include "core/Matrix.h"
#include "render/LightEntry.h"
#include "render/PostProcess.h"
#include "render/RenderResourceCache.h"
#include "render/Renderer.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/SceneView.h"
#include "render/records/Mesh.h"
#include "render/records/ShaderCache.h"

#include <cmath>

namespace
{
// Rows of the light shader variables, looked up by name while the struct is constructed. In the
// arrays of four, index 0 to 3 means slot A to D, which is also the entry's place in the list
// given to SetPointLightVars.
struct LightRows
{
    s32 pos[4] = {SceneDrawContext::Row("g_vPointLightPosA"), SceneDrawContext::Row("g_vPointLightPosB"),
                  SceneDrawContext::Row("g_vPointLightPosC"), SceneDrawContext::Row("g_vPointLightPosD")};
    s32 inner[4] = {
        SceneDrawContext::Row("g_vPointLightInnerColorA"), SceneDrawContext::Row("g_vPointLightInnerColorB"),
        SceneDrawContext::Row("g_vPointLightInnerColorC"), SceneDrawContext::Row("g_vPointLightInnerColorD")};
    s32 outer[4] = {
        SceneDrawContext::Row("g_vPointLightOuterColorA"), SceneDrawContext::Row("g_vPointLightOuterColorB"),
        SceneDrawContext::Row("g_vPointLightOuterColorC"), SceneDrawContext::Row("g_vPointLightOuterColorD")};
    s32 on[4] = {SceneDrawContext::Row("g_bPointLightA"), SceneDrawContext::Row("g_bPointLightB"),
                 SceneDrawContext::Row("g_bPointLightC"), SceneDrawContext::Row("g_bPointLightD")};
    s32 innerRadius = SceneDrawContext::Row("g_vPointLightInnerRadius");
    s32 invInnerRadius = SceneDrawContext::Row("g_vPointLightInvInnerRadius");
    s32 outerRadius = SceneDrawContext::Row("g_vPointLightOuterRadius");
    s32 invRadiusDelta = SceneDrawContext::Row("g_vPointLightInvRadiusDelta");
    s32 shadowing = SceneDrawContext::Row("g_vPointLightShadowing");
    s32 projected = SceneDrawContext::Row("g_bProjectedLight");
    s32 projectedTexture = SceneDrawContext::Row("g_txProjectedLight");
    s32 projectedMatrix = SceneDrawContext::Row("g_mCamWorldToProjectedLight");
    s32 projectedPos = SceneDrawContext::Row("g_vProjectedLightPos");
    s32 projectedDir = SceneDrawContext::Row("g_vProjectedLightDir");
    s32 projectedColour = SceneDrawContext::Row("g_vProjectedLightColor");
    s32 projectedAttenuation = SceneDrawContext::Row("g_vProjectedLightAttenuation");
    s32 beams = SceneDrawContext::Row("g_fLightBeams");
    s32 shadowRec = SceneDrawContext::Row("g_bShadowRec");
    s32 shadowCast = SceneDrawContext::Row("g_bDeferredLightShadowCast");
    s32 model = SceneDrawContext::Row("g_mModelToCamWorld");
    s32 sourceA = SceneDrawContext::Row("g_txSourceA");
};

const LightRows& LightVarRows()
{
    // A function-local static is built on the first call, so the lookups run once and not during
    // program start-up.
    static const LightRows s_rows;
    return s_rows;
}

// Compared with the magnitude of the intensity: -0.5 is drawn, -0.0005 is skipped.
constexpr float kMinDrawnIntensity = 0.001f;
constexpr s32 kBlendAdditive = 5;
constexpr s32 kBlendSubtractive = 7;
// A point light's volume holds the camera while 1.1 x its radius exceeds the camera's distance.
constexpr float kInsideMargin = 1.1f;

// The fourth component is 0 for positions as well as directions, so a matrix applied to the full
// vector would drop its translation.
vec4 LightVec(const vec3& v)
{
    return vec4{v.x, v.y, v.z, 0.0f};
}

// When a is NaN the comparison fails and b is returned, so callers that want a floor pass it
// second.
float LargerOf(float a, float b)
{
    return a > b ? a : b;
}

// The first subset of one of the scene graph's light volumes, or null.
const MeshSubset* LightVolume(bool sphere)
{
    // A missing graph, a missing mesh and a mesh without subsets all give null, which DrawVolume
    // answers by drawing nothing.
    const SceneGraph* graph = SceneGraph::Get();
    const Mesh* mesh = !graph ? nullptr : (sphere ? graph->LightVolumeSphere() : graph->LightVolumeCube());
    return mesh && !mesh->Subsets().IsEmpty() ? mesh->Subsets()[0] : nullptr;
}

// A light with beams binds the beam technique over the beams target before its volume.
void BindLightBeams(SceneDrawContext& context, const char* technique)
{
    PostProcess* post = PostProcess::Get();
    (void)context.ApplyTechnique(technique);
    // Without a post-process object the source is set to null, so a texture bound by an earlier
    // draw does not stay in place.
    context.SetTexture(LightVarRows().sourceA, post ? post->Quarter() : nullptr);
}

// The stencil marking (both faces, the depth rule keyed on whether the camera is inside) and the
// lit draw: with the camera inside the volume its far side is lit (front faces culled), else its
// near side. Without stencil volumes the camera counts as inside.
void DrawVolume(SceneDrawContext& context, const SceneFrame& frame, const MeshSubset* volume, const mat4& transform,
                bool cameraInside, const char* stencil, const char* lit, const char* unstenciled, float intensity)
{
    if (!volume)
        return;
    using Faces = SceneDevice::Faces;
    // Set once ahead of both passes: the marking and the lit draw must cover the same pixels.
    context.SetMatrix(LightVarRows().model, transform);
    // Zero counts as additive. The marking pass below gets -1 in place of a blend, so the sign
    // affects the lit draw alone.
    const s32 blend = intensity < 0.0f ? kBlendSubtractive : kBlendAdditive;
    if (frame.stencilLighting)
    {
        (void)context.DrawVolume(*volume, stencil, -1, Faces::Both, cameraInside);
        (void)context.DrawVolume(*volume, lit, blend, cameraInside ? Faces::Back : Faces::Front, false);
    }
    else
        (void)context.DrawVolume(*volume, unstenciled, blend, Faces::Back, false);
}
} // namespace

// The margin switches to the inside case a little early: with radius 10, a camera 10.5 away counts
// as inside because 11 > 10.5. Both positions must be in the same space; the caller here passes
// world-space values.
bool CameraInsidePointLight(const PointLightEntry& entry, const vec3& camera)
{
    return kInsideMargin * entry.outerRadius > vec3::Distance(camera, entry.position);
}

bool CameraInsideProjectedLight(const ProjectedLightEntry& entry, const SceneView& view)
{
    // One sphere about the eye holds the near-plane rectangle; a frustum that it may reach would
    // clip the volume's near side away.
    const float halfDiagonal = 0.5f * view.diagonalExtent * view.nearDistance;
    // Distance from the eye to a corner of the near-plane rectangle. A nearDistance of 0.1 and a
    // diagonalExtent of 2 give a half diagonal of 0.1 and a reach of about 0.141.
    const float reach = std::sqrt(view.nearDistance * view.nearDistance + halfDiagonal * halfDiagonal);
    return Frustum::TestSphere(entry.frustum.planes, view.eye, reach);
}

// Only the first three components go through the conversion; the fourth is taken from the input,
// whatever LinearColour returns there.
vec4 LightColor::ToLinear(const vec4& colour)
{
    const vec4 linear = Renderer::LinearColour(vec3(colour.x, colour.y, colour.z));
    return vec4{linear.x, linear.y, linear.z, colour.w};
}

// Fills slots in list order and stops at the first null or after four entries, so a list of four
// needs no terminator. Radii and shadowing are gathered per slot and written as one vector each,
// with 0 for slots that hold no light.
u32 SetPointLightVars(SceneDrawContext& context, const PointLightEntry* const* entries)
{
    const LightRows& rows = LightVarRows();
    float inner[4] = {}, invInner[4] = {}, outer[4] = {}, invDelta[4] = {}, shadowing[4] = {};
    u32 used = 0;
    for (; used < 4 && entries && entries[used]; ++used)
    {
        const PointLightEntry& e = *entries[used];
        context.SetVector(rows.pos[used], LightVec(e.position + context.camWorldOffset));
        context.SetVector(rows.inner[used], Renderer::LinearColour(e.innerColour * std::fabs(e.innerIntensity)));
        context.SetVector(rows.outer[used], Renderer::LinearColour(e.colour * e.intensity));
        context.SetBool(rows.on[used], true);
        inner[used] = LargerOf(e.innerRadius, 0.0f);
        // The floor of 0.00001 caps the inverse at 100000, so a light without an inner radius does
        // not divide by zero.
        invInner[used] = 1.0f / LargerOf(e.innerRadius, 0.00001f);
        outer[used] = LargerOf(e.outerRadius, 0.0f);
        // Turns the falloff between the radii into a multiplication: radii 2 and 10 give 0.125.
        // Equal or swapped radii hit the floor, which makes the edge practically hard.
        invDelta[used] = 1.0f / LargerOf(e.outerRadius - e.innerRadius, 0.00001f);
        shadowing[used] = e.shadowing;
    }
    // An empty list also blacks out the colours of slot A, besides switching it off.
    if (used == 0)
    {
        context.SetBool(rows.on[0], false);
        context.SetVector(rows.inner[0], vec4{0.0f, 0.0f, 0.0f, 0.0f});
        context.SetVector(rows.outer[0], vec4{0.0f, 0.0f, 0.0f, 0.0f});
    }
    else if (used < 4)
        context.SetBool(rows.on[used], false);
    const auto four = [](const float (&v)[4]) { return vec4{v[0], v[1], v[2], v[3]}; };
    context.SetVector(rows.innerRadius, four(inner));
    context.SetVector(rows.invInnerRadius, four(invInner));
    context.SetVector(rows.outerRadius, four(outer));
    context.SetVector(rows.invRadiusDelta, four(invDelta));
    context.SetVector(rows.shadowing, four(shadowing));
    return used;
}

// Uses the first entry alone. The empty case returns before the matrix, position and attenuation
// are touched, so those rows keep their earlier values while the projected flag is off.
u32 SetProjectedLightVars(SceneDrawContext& context, const ProjectedLightEntry* const* entries)
{
    const LightRows& rows = LightVarRows();
    const ProjectedLightEntry* entry = entries ? entries[0] : nullptr;
    if (!entry)
    {
        context.SetTexture(rows.projectedTexture, context.BlackTexture());
        context.SetVector(rows.projectedColour, vec4{0.0f, 0.0f, 0.0f, 0.0f});
        context.SetBool(rows.projected, false);
        return 0;
    }
    Texture* texture = Renderer::LoadedTexture(s32(entry->texture));
    if (!texture)
        return 0;
    (void)RenderResourceCache::Touch(entry->texture); // used this frame: not evicted by age

    // Fade is applied here because ProjectedLightEntry::Update leaves the intensity unscaled. The
    // sign is dropped since the blend carries it, and a negative colour would turn black when made
    // linear.
    const vec3 colour = entry->colour * (std::fabs(entry->intensity) * entry->fade);
    float halfSize = 0.0f;
    // A field of view of 0 would make t zero and the division below undefined, so the half size
    // then stays 0.
    if (entry->fieldOfView > 0.0f)
    {
        // The factor converts half the angle from degrees to radians. The next line works out to t
        // * farDistance + diameter / 2: 90 degrees, distance 10 and diameter 2 give 11.
        const float t = std::tan(entry->fieldOfView * 0.5f * 0.017453292f);
        halfSize = t * (entry->farDistance + (entry->diameter * 0.5f) / t);
    }
    // Keeps the near distance at least 0.1 short of the far one, so the inverse range below stays
    // finite and at most about 10.
    const float nearDistance =
        entry->nearDistance < entry->farDistance - 0.1f ? entry->nearDistance : entry->farDistance - 0.1f;
    // Holds near distance, inverse range, inverse fade-in length and half size. The 10000 used for
    // very short fade-ins equals 1 / 0.0001, so the value does not jump at the threshold.
    const vec4 attenuation{nearDistance, 1.0f / (entry->farDistance - nearDistance),
                           entry->fadeInDistance > 0.0001f ? 1.0f / entry->fadeInDistance : 10000.0f, halfSize};

    mat4 clipToTexture;
    // Maps clip x from -1..1 to 0..1 and flips y, so clip y = 1 lands on texture row 0.
    clipToTexture.m[0][0] = 0.5f;
    clipToTexture.m[1][1] = -0.5f;
    clipToTexture.m[3][0] = 0.5f;
    clipToTexture.m[3][1] = 0.5f;
    // Factors apply from left to right: camera-relative position to world, world to the light's
    // clip space, clip space to texture coordinates.
    const mat4 toLight = context.camWorldToWorld * entry->projection * clipToTexture;

    context.SetTexture(rows.projectedTexture, texture);
    context.SetMatrix(rows.projectedMatrix, toLight);
    context.SetVector(rows.projectedPos, LightVec(entry->position + context.camWorldOffset));
    context.SetVector(rows.projectedColour, Renderer::LinearColour(colour));
    context.SetVector(rows.projectedDir, LightVec(entry->direction));
    context.SetVector(rows.projectedAttenuation, attenuation);
    context.SetBool(rows.projected, true);
    context.SetFloat(rows.beams, entry->beams);
    return 1;
}

// Runs in a fixed order: variables, shadow, beams, restored targets, volume. The volume must come
// last because the shadow step moves the context to other targets.
void DrawDeferredPointLight(const PointLightEntry& entry, SceneDrawContext& context, SceneFrame& frame,
                            bool staticOnly)
{
    if (!frame.deferredLights)
        return;
    // Either intensity is enough to keep the light: an inner one of 0.5 with an outer one of 0 is
    // still drawn.
    if (LargerOf(std::fabs(entry.innerIntensity), std::fabs(entry.intensity)) < kMinDrawnIntensity)
        return;
    const LightRows& rows = LightVarRows();
    const PointLightEntry* list[2] = {&entry, nullptr};
    (void)SetPointLightVars(context, list);
    // Clears the attenuation that an earlier projected light may have left in the shared variable.
    context.SetVector(rows.projectedAttenuation, vec4{0.0f, 0.0f, 0.0f, 0.0f});
    context.SetBool(rows.shadowRec, entry.shadowing > 0.0f);
    context.SetFloat(rows.beams, entry.beams);
    context.SetBool(rows.shadowCast, entry.castsShadows != 0);
    const bool beams = entry.beams > 0.0f;
    // The shadow cube is drawn into targets of its own; the light goes where the caller drew.
    if (entry.castsShadows || beams)
        context.SaveTargets();
    if (entry.castsShadows)
        Renderer::RenderPointLightShadow(frame, context, entry.position, entry.outerRadius);
    if (beams)
        BindLightBeams(context, "RenderPointLightBeams");
    if (entry.castsShadows || beams)
        context.RestoreTargets();
    // Point lights use the sphere volume. The transform is made camera-relative for drawing, while
    // the inside test compares world positions.
    DrawVolume(context, frame, LightVolume(true), context.ToCamWorld(entry.transform),
               CameraInsidePointLight(entry, frame.renderView.eye), staticOnly ? "RenderDeferredLightStencilStaticOnly" : "RenderDeferredLightStencil",
               "RenderDeferredPointLight", "RenderDeferredPointLightNoStencil", entry.intensity);
}

// Follows the same order as the point light, but with the cube volume, a frustum test for the
// camera and an optional technique named by the light.
void DrawDeferredProjectedLight(const ProjectedLightEntry& entry, SceneDrawContext& context, SceneFrame& frame,
                                bool staticOnly)
{
    if (!frame.deferredLights)
        return;
    // Tests the intensity before fading, since the fade reaches only the colour.
    if (std::fabs(entry.intensity) < kMinDrawnIntensity)
        return;
    const LightRows& rows = LightVarRows();
    const ProjectedLightEntry* list[2] = {&entry, nullptr};
    (void)SetProjectedLightVars(context, list);
    context.SetBool(rows.shadowRec, entry.shadowing > 0.0f);
    context.SetFloat(rows.beams, entry.beams);
    context.SetBool(rows.shadowCast, entry.castsShadows != 0);
    const bool beams = entry.beams > 0.0f;
    if (entry.castsShadows || beams)
        context.SaveTargets();
    // The shadow is rendered with the light's matrix taken from camera-relative space, the same
    // product that SetProjectedLightVars extends to texture coordinates.
    if (entry.castsShadows)
        Renderer::RenderProjectedLightShadow(context, frame, context.camWorldToWorld * entry.projection);
    if (beams)
        BindLightBeams(context, "RenderProjectedLightBeams");
    if (entry.castsShadows || beams)
        context.RestoreTargets();
    // A light with a named shader uses that one technique both with and without stencil volumes;
    // otherwise each case has its own default.
    const char* shader = entry.shader && entry.shader->name ? entry.shader->name : nullptr;
    DrawVolume(context, frame, LightVolume(false), context.ToCamWorld(entry.volume),
               CameraInsideProjectedLight(entry, frame.renderView), staticOnly ? "RenderDeferredLightStencilStaticOnly" : "RenderDeferredLightStencil",
               shader ? shader : "RenderDeferredProjectedLight",
               shader ? shader : "RenderDeferredProjectedLightNoStencil", entry.intensity);
}
