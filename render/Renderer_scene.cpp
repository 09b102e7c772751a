/*
 * Draws the scene part of a frame: depth first, then the opaque lists into albedo and normal
 * targets, then decals, lights, ocean, particles and transparent lists into the scene colour, and
 * at the end the user interface over the output. The passes communicate through the draw context,
 * whose bound targets, passKind and shader variables carry over from one pass to the next, so a
 * pass that changes them puts them back or relies on the next to bind its own. DepthPrePassOrClear
 * has to run before RenderScene, which clears colour but not depth. SetLocalLightVars and
 * ResetLocalLightVars share frame.lastLightSet, a record of the lights last uploaded.
 */
#include "render/Renderer.h"

#include "render/FlashTextureRegistry.h"
#include "render/LightDrawing.h"
#include "render/MeshSnapshot.h"
#include "render/PostProcess.h"
#include "render/RenderDevice.h"
#include "render/RenderSnapshot.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/ScreenPass.h"
#include "render/records/Mesh.h"

#include <atomic>

namespace
{
// Cleared by the first scene drawn without a background sky, which clears the bloom source.
std::atomic<bool> s_clearBloomSource{true};

const vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// Row numbers of the shader variables set here, looked up by name when the object is built, so
// that drawing code passes integers instead of searching names per draw.
struct SceneRows
{
    s32 clearColour = SceneDrawContext::Row("g_vImageClearColor");
    s32 depthAsColour = SceneDrawContext::Row("g_bDepthAsColor");
    s32 decal = SceneDrawContext::Row("g_bDecal");
    s32 screenAlbedo = SceneDrawContext::Row("g_txScreenAlbedo");
    s32 screenNormal = SceneDrawContext::Row("g_txScreenNormal");
    s32 screenDiffuse = SceneDrawContext::Row("g_txScreenDiffuseColor");
    s32 screenSpecular = SceneDrawContext::Row("g_txScreenSpecularColor");
    s32 pointA = SceneDrawContext::Row("g_bPointLightA");
    s32 pointB = SceneDrawContext::Row("g_bPointLightB");
    s32 pointC = SceneDrawContext::Row("g_bPointLightC");
    s32 pointD = SceneDrawContext::Row("g_bPointLightD");
    s32 projected = SceneDrawContext::Row("g_bProjectedLight");
    s32 projectedTexture = SceneDrawContext::Row("g_txProjectedLight");
    s32 pointInnerA = SceneDrawContext::Row("g_vPointLightInnerColorA");
    s32 pointOuterA = SceneDrawContext::Row("g_vPointLightOuterColorA");
    s32 projectedColour = SceneDrawContext::Row("g_vProjectedLightColor");
    s32 dropShadow = SceneDrawContext::Row("g_vDropShadow");
};

const SceneRows& SceneListRows()
{
    // Built on the first call, not at program start, so the name lookups run no earlier than the
    // first pass that needs a row.
    static const SceneRows s_rows;
    return s_rows;
}


void BindGBuffer(SceneDrawContext& context, const PostProcess& post)
{
    // Slots 2 and 3 are the never-created chain entries, so they bind nothing.
    Texture* targets[2] = {post.AlbedoLinear(), post.Normal()};
    // Replaces whatever targets the previous pass left, such as the linear depth after the depth
    // pre-pass or the bloom source after the sky.
    context.SetRenderTargets(targets, 2, post.SceneDepth(), false);
}

// Binds the linear depth target with the scene depth, clears depth and stencil, and fills the
// linear depth with 1.0 by an image clear. A device layer without a depth-as-colour target binds
// the scene depth alone and makes no fill.
void ClearLinearDepth(SceneDrawContext& context, const PostProcess& post)
{
    if (!RenderDevice::Get().HasDepthAsColourTarget())
    {
        context.BindTarget(nullptr, post.SceneDepth());
        context.Clear(false, true, true, vec4{0.0f, 0.0f, 0.0f, 1.0f});
        return;
    }
    context.BindTarget(post.LinearDepth(), post.SceneDepth());
    context.Clear(false, true, true, vec4{0.0f, 0.0f, 0.0f, 1.0f});
    // The fill is a draw, so it needs a colour target that was really bound; with none, depth and
    // stencil are still cleared.
    if (context.BoundColour(0) && post.LinearDepth())
    {
        context.SetVector(SceneListRows().clearColour, kWhite);
        ScreenPass::Draw(kWhite, nullptr, context, context.BlackTexture(), post.LinearDepth(), "ImageClear");
    }
}

// Clamps to the range 0 to 1: 1.3 gives 1 and -0.2 gives 0. A NaN fails both comparisons and comes
// back unchanged.
float Saturate(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
} // namespace

// Switches off the four point lights and the projected light and forgets which lights were
// uploaded. Both halves belong together: SetLocalLightVars skips lights it believes are already
// set.
void Renderer::ResetLocalLightVars(SceneDrawContext& context, SceneFrame& frame)
{
    const SceneRows& rows = SceneListRows();
    for (s32 row : {rows.pointA, rows.pointB, rows.pointC, rows.pointD, rows.projected})
        context.SetBool(row, false);
    for (s32 row : {rows.pointInnerA, rows.pointOuterA, rows.projectedColour})
        context.SetVector(row, vec4{0.0f, 0.0f, 0.0f, 0.0f});
    context.SetTexture(rows.projectedTexture, context.BlackTexture());
    // With the old addresses left here, the next snapshot using the same lights would count as
    // unchanged and draw with its lights switched off.
    for (uptr& word : frame.lastLightSet)
        word = SceneFrame::kNoLightSet;
}

// Uploads a snapshot's lights only where they differ from the last upload. The result tells
// whether this call's setters reported lights, not whether any are active: a second snapshot with
// the same lights gets false while they stay in force.
bool Renderer::SetLocalLightVars(SceneFrame& frame, const RenderSnapshot& snapshot, SceneDrawContext& context)
{
    // Without assigned lights the snapshot's light pointers are not read, and the reset keeps the
    // previous snapshot's lights from spilling onto this one.
    if (!(snapshot.flags & RenderSnapshot::kLightsAssigned))
    {
        ResetLocalLightVars(context, frame);
        return false;
    }
    // Compares addresses slot by slot, so the same lights in another order count as a change: A, B
    // after B, A is uploaded again. A light edited in place at the same address does not.
    bool pointsChanged = false;
    for (u32 i = 0; i < 4; ++i)
        pointsChanged = pointsChanged || frame.lastLightSet[i] != uptr(snapshot.pointLights[i]);
    u32 points = 0;
    if (pointsChanged)
    {
        for (u32 i = 0; i < 4; ++i)
            frame.lastLightSet[i] = uptr(snapshot.pointLights[i]);
        points = SetPointLightVars(context, snapshot.pointLights);
    }
    // Word 4 holds the projected light, words 0 to 3 the point lights; the two groups are tracked
    // apart, so a change in one does not upload the other.
    if (frame.lastLightSet[4] == uptr(snapshot.projectedLight))
        return points != 0;
    frame.lastLightSet[4] = uptr(snapshot.projectedLight);
    const ProjectedLightEntry* projected[2] = {snapshot.projectedLight, nullptr};
    const u32 set = SetProjectedLightVars(context, projected);
    return points != 0 || set != 0;
}

// Draws one list under a pass kind and then returns the context to neutral: no pass kind, no local
// lights, receiver textures bound. An empty list returns early and leaves all that state as it
// was, so callers need no check of their own.
void Renderer::DrawList(s32 passKind, SceneDrawContext& context, SceneFrame& frame, u32 list)
{
    Array<RenderSnapshot*>& snapshots = frame.passes[list];
    if (snapshots.IsEmpty())
        return;
    context.passKind = passKind;
    for (RenderSnapshot* snapshot : snapshots)
        snapshot->Draw(context, frame);
    context.passKind = -1;
    ResetLocalLightVars(context, frame);
    BindShadowTextures(frame, context, true);
}

// Unlike DrawList this sets no pass kind and resets no lights; the caller sets passKind and the
// depth-as-colour switch around it.
void Renderer::DrawListDepth(SceneDrawContext& context, SceneFrame& frame, u32 list)
{
    for (RenderSnapshot* snapshot : frame.passes[list])
        snapshot->DrawDepth(context, frame);
}

void Renderer::DepthPrePassOrClear(SceneDrawContext& context, SceneFrame& frame)
{
    PostProcess* post = PostProcess::Get();
    if (!frame.options.sceneSwitch || !post)
        return;
    // Set ahead of the branch because the depth pre-pass draws geometry with these constants.
    SetCameraConstants(frame, context, false);
    if (frame.options.depthPrePass)
    {
        DepthPrePass(context, frame);
        post->BindDepthTextures(context);
        return;
    }
    ClearLinearDepth(context, *post);
}

// Fills scene depth and linear depth from three lists. The depth-as-colour switch and the pass
// kind are raised just for these draws and lowered before the G-buffer is bound.
void Renderer::DepthPrePass(SceneDrawContext& context, SceneFrame& frame)
{
    PostProcess* post = PostProcess::Get();
    if (!post)
        return;
    ClearLinearDepth(context, *post);
    context.SetBool(SceneListRows().depthAsColour, true);
    ResetLocalLightVars(context, frame);
    context.passKind = 2049;
    DrawListDepth(context, frame, SceneFrame::kDepthPrePass);
    DrawListDepth(context, frame, SceneFrame::kDynamicTerrain);
    DrawListDepth(context, frame, SceneFrame::kStaticTerrain);
    context.passKind = -1;
    context.SetBool(SceneListRows().depthAsColour, false);
    // Takes the linear depth off the output, so it is no longer a render target when the caller
    // binds the depth textures for reading.
    BindGBuffer(context, *post);
}

void Renderer::RenderScene(SceneFrame& frame, SceneDrawContext& context)
{
    PostProcess* post = PostProcess::Get();
    if (!frame.options.sceneSwitch || !post)
        return;
    HandOverDeformation(frame, 1);
    vec4 clear = frame.options.colour;
    // With a sky the background takes the fog colour, clamped to 0 to 1 and opaque; without one it
    // is the frame's own colour, used as it stands.
    if (frame.options.skySwitch)
        clear = vec4{Saturate(context.fogColour.x), Saturate(context.fogColour.y), Saturate(context.fogColour.z), 1.0f};
    // The early sky is drawn against the half-size depth into the bloom source and then copied to
    // the scene colour, so bloom starts from the sky as well. Scenes with a late sky take the
    // other branch, like those without any.
    if (frame.options.skySwitch && !frame.options.lateSkySwitch)
    {
        context.BindTarget(post->BloomSource(), post->HalfDepth());
        context.Clear(true, true, false, clear);
        SkyPass(context, frame);
        context.BindTarget(post->SceneColour(), post->SceneDepth());
        ScreenPass::Draw(kWhite, nullptr, context, post->BloomSource(), post->SceneColour(), "ImageReloadSky");
    }
    else if (s_clearBloomSource.load())
    {
        context.BindTarget(post->BloomSource(), post->HalfDepth());
        context.Clear(true, true, false, clear);
        s_clearBloomSource = false;
    }
    BindGBuffer(context, *post);
    // Colour only: depth already holds the pre-pass, or the clear made by DepthPrePassOrClear, and
    // clearing it here would throw that away.
    context.Clear(true, false, false, clear);
    RenderSceneLists(context, frame);
}

void Renderer::RenderSceneLists(SceneDrawContext& context, SceneFrame& frame)
{
    PostProcess* post = PostProcess::Get();
    ResetLocalLightVars(context, frame);
    // DrawList does not empty a list, so the ambient list drawn here under 2049 can be drawn again
    // below under pass kind 8.
    for (u32 list : {SceneFrame::kDynamicTerrain, SceneFrame::kStaticTerrain, SceneFrame::kStaticDepth,
                     SceneFrame::kDynamicDepth, SceneFrame::kAmbientPass})
        DrawList(2049, context, frame, list);
    if (frame.options.ambientMeshSwitch)
        DrawList(8, context, frame, SceneFrame::kAmbientPass);
    if (frame.options.terrainSwitch)
        DrawList(2049, context, frame, SceneFrame::kStaticTerrain2);
    post->BindDepthTextures(context);
    if (!frame.options.depthPrePass)
    {
        // RenderAmbientOcclusion binds the shadow overlay and scratch targets, so the G-buffer is
        // saved and brought back around it.
        context.SaveTargets();
        RenderAmbientOcclusion(context, frame);
        context.RestoreTargets();
    }
    // The condition excludes the early sky in RenderScene, so a scene calls SkyPass at most once.
    if (frame.options.skySwitch && frame.options.lateSkySwitch)
        SkyPass(context, frame);
    if (frame.shadows.dropShadows || frame.options.renderMode == 2)
    {
        context.SaveTargets();
        // Goes into the albedo before the deferred lights read it.
        context.BindTarget(post->Albedo(), context.BoundDepth());
        DrawDropShadows(frame, context);
        context.RestoreTargets();
    }
    // Decals write the albedo's colour and keep its alpha.
    context.SaveTargets();
    context.BindTarget(post->Albedo(), context.BoundDepth());
    // 7 is 1 + 2 + 4, the red, green and blue bits; 15 adds alpha's 8. The full mask has to return
    // before the later passes, or they would write no alpha.
    context.SetColourWriteMask(7);
    DrawDecals(frame, context);
    context.SetColourWriteMask(15);
    context.RestoreTargets();
    // From here on light is added up in the scene colour. Binding it first takes the albedo and
    // normal targets off the output, since a texture cannot be drawn to and sampled at once.
    context.BindTarget(post->SceneColour(), post->SceneDepth());
    const SceneRows& rows = SceneListRows();
    post->BindDepthTextures(context, post->LinearDepth());
    context.SetTexture(rows.screenAlbedo, post->Albedo());
    context.SetTexture(rows.screenNormal, post->Normal());
    context.SetTexture(rows.screenDiffuse, nullptr);
    context.SetTexture(rows.screenSpecular, nullptr);
    DrawDeferredLights(frame, context);
    SetOutlineConstants(frame, context);
    // DrawOcean makes further checks of its own and may still draw nothing, for example when the
    // eye is too close to the water.
    if (frame.switches.bytes[FrameSwitches::kOcean] && frame.options.AmbientAndOcean())
        DrawOcean(frame, context, false);
    SceneGraph::Services().DrawParticlePass(frame, context);
    // Refracting objects read the lit scene, and the second screen-copy list the transparent
    // objects too.
    if (!frame.passes[SceneFrame::kRefraction].IsEmpty())
    {
        // The copy is taken only when something will read it, and has to come before the list,
        // whose objects cannot sample the target they draw into.
        post->CopySceneToScreenImage(context);
        DrawList(32, context, frame, SceneFrame::kRefraction);
    }
    DrawList(14, context, frame, SceneFrame::kTransparent);
    if (!frame.passes[SceneFrame::kScreenCopy2].IsEmpty())
    {
        post->CopySceneToScreenImage(context);
        DrawList(16, context, frame, SceneFrame::kScreenCopy2);
    }
}

// Marks decals twice, for the shader and in the context, and lowers both marks afterwards so later
// draws are not taken for decals. The target and the colour mask are the caller's.
void Renderer::DrawDecals(SceneFrame& frame, SceneDrawContext& context)
{
    if (frame.passes[SceneFrame::kDecals].IsEmpty())
        return;
    context.SetBool(SceneListRows().decal, true);
    context.decalPass = true;
    for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kDecals])
        snapshot->Draw(context, frame);
    context.decalPass = false;
    context.SetBool(SceneListRows().decal, false);
}

void Renderer::DrawDropShadows(SceneFrame& frame, SceneDrawContext& context)
{
    const SceneGraph* graph = SceneGraph::Get();
    const Mesh* sphere = graph ? graph->LightVolumeSphere() : nullptr;
    if (!sphere || sphere->Subsets().IsEmpty())
        return;
    const SceneRows& rows = SceneListRows();
    // Only the translation is taken, so adding it moves a world position into camera-world space
    // without any rotation.
    const vec3 toCamWorld = frame.renderView.matrices[SceneView::kWorldToCamWorld].Row(3);
    for (RenderSnapshot* snapshot : frame.passes[SceneFrame::kDropShadowBlobs])
    {
        // Only mesh snapshots carry blobs, and they are lit or unlit dynamic ones.
        if (!(snapshot->flags & (RenderSnapshot::kLitDynamic | RenderSnapshot::kUnlitDynamic)))
            return;
        const Mesh* mesh = static_cast<const MeshSnapshot*>(snapshot)->LoadedMesh();
        if (!mesh)
            continue;
        // All blobs of a mesh share its bounding radius; only their positions differ.
        const float r = mesh->boundingSphere.radius;
        for (u32 blob = 0; blob < snapshot->dropShadowBlobs && blob < 2; ++blob)
        {
            const vec3 p = snapshot->blobPositions[blob] + toCamWorld;
            // The sphere of radius 0.5 scaled to radius r around the blob.
            mat4 placed;
            // For r = 3 the factor is 6, and 0.5 * 6 gives a radius of 3. The position row is
            // written after the scaling, so it is not scaled.
            for (u32 row = 0; row < 3; ++row)
                for (u32 column = 0; column < 4; ++column)
                    placed.m[row][column] *= 2.0f * r;
            placed.SetRow(3, p, 1.0f);
            context.SetVector(rows.dropShadow, vec4{p.x, p.y, p.z, r});
            // No faces culled, so the blob still draws with the camera inside its sphere; the
            // depth comparison the usual one.
            (void)context.DrawMeshWithTechnique(*sphere, "RenderDropShadow", placed, true, false, false, 0);
        }
    }
}

// Draws into whatever target the caller has bound. The bloom switch is raised only when there is
// something to draw.
void Renderer::DrawBloomList(SceneDrawContext& context, SceneFrame& frame)
{
    static const s32 kBloomRow = SceneDrawContext::Row("g_bBloom");
    if (!frame.switches.bytes[FrameSwitches::kBloomList] || frame.passes[SceneFrame::kBloom].IsEmpty())
        return;
    context.SetBool(kBloomRow, true);
    DrawList(64, context, frame, SceneFrame::kBloom);
    context.SetBool(kBloomRow, false);
}

// Adds to the linear depth without clearing it, so depth from earlier passes stays. The linear
// depth remains bound afterwards, and the next pass has to bind its own targets.
void Renderer::DrawDepthAsColourList(SceneDrawContext& context, SceneFrame& frame)
{
    PostProcess* post = PostProcess::Get();
    if (frame.passes[SceneFrame::kDepthAsColour].IsEmpty() || !post)
        return;
    context.BindTarget(post->LinearDepth(), post->SceneDepth());
    context.SetBool(SceneListRows().depthAsColour, true);
    context.passKind = 256;
    DrawListDepth(context, frame, SceneFrame::kDepthAsColour);
    context.passKind = -1;
    context.SetBool(SceneListRows().depthAsColour, false);
}

void Renderer::RenderMovieTargets(SceneDrawContext& context, SceneFrame& frame)
{
    PostProcess* post = PostProcess::Get();
    const FlashTextureRegistry* screens = post ? post->FlashTextures() : nullptr;
    // Slots of a registry made since the frame was built (the screen targets were rebuilt) are gone.
    if (screens && screens->Generation() == frame.movieTargetGeneration && frame.movieTargetCount > 0)
    {
        context.SaveTargets();
        for (u32 i = 0; i < frame.movieTargetCount; ++i)
        {
            Texture* texture = screens->Slot(frame.movieTargetSlots[i]).texture;
            if (!texture)
                continue;
            context.BindTarget(texture, nullptr);
            context.Clear(true, false, false, vec4{0.0f, 0.0f, 0.0f, 0.0f});
            (void)frame.movieTargets[i]->Replay(context);
        }
        context.RestoreTargets();
    }
    // Runs on every path, so recordings that could not be replayed, because the registry changed
    // or no post-processing exists, are let go too.
    frame.ReleaseMovieTargets();
}

// Binds the back buffer as the output and leaves the rest to ComposeOverlay. False means there was
// no output or the interface replay reported nothing drawn.
bool Renderer::ComposeFinal(SceneDrawContext& context, SceneFrame& frame)
{
    if (frame.options.outputOff)
        return false;
    const RenderDevice& device = RenderDevice::Get();
    if (!device.HasManager())
        return false;
    context.BindTarget(device.BackBuffer(), device.BackBufferDepth(), true);
    return ComposeOverlay(context, frame);
}

// Composites onto the colour target bound on entry, so the caller chooses the destination by
// binding it first.
bool Renderer::ComposeOverlay(SceneDrawContext& context, SceneFrame& frame)
{
    PostProcess* post = PostProcess::Get();
    if (!post)
        return false;
    bool drew = false;
    // Read before the overlay takes its place, as it is needed again for the composite.
    Texture* output = context.BoundColour(0);
    if (frame.flash)
    {
        context.BindTarget(post->Overlay(), context.BoundDepth());
        // Cleared even with the interface layer switched off, so the composite then lays down an
        // empty overlay and not the last frame's.
        context.Clear(true, true, true, vec4{0.0f, 0.0f, 0.0f, 0.0f});
        if (frame.switches.bytes[FrameSwitches::kUILayer])
            drew = frame.flash->Replay(context);
        context.BindTarget(output, nullptr);
    }
    ScreenPass::Draw(kWhite, nullptr, context, post->Overlay(), output, "FlashUIComposite");
    return drew;
}
