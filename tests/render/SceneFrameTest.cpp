/*
 * Tests the data side of rendering without a device: camera views, settings and their modifiers,
 * decals, frame arenas, blending of two frames, and terrain tile changes. A frame takes an arena
 * from a shared pool and places its snapshots in it, so the pool must exist before any frame or
 * graph is used and must be empty again when a test ends. The graph tests go from BeginFrame
 * through Update to SubmitFrame. Blending builds a third frame from two others, with copies of the
 * snapshots in its own arena.
 */
#include "render/SceneFrame.h"
#include "core/TaskDispatcher.h"
#include "core/VirtualArena.h"
#include "reflection/AttributeModifier.h"
#include "reflection/TextInputDataStream.h"
#include "render/DecalProjector.h"
#include "render/FrameArenaPool.h"
#include "render/MeshSnapshot.h"
#include "render/RenderSnapshot.h"
#include "render/SceneChangeQueue.h"
#include "render/SceneGraph.h"
#include "render/SceneView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Compares element by element with an absolute tolerance, so callers pass a wider one where large
// translations or a projection add rounding error.
void ExpectMatrixNear(const mat4& a, const mat4& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "row " << r << " column " << c;
}

void ExpectNear(const vec3& a, const vec3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// A camera at (10, 2, -4) turned 90 degrees to the left (looking down -X), with an eye offset
// one unit up in its own frame.
RenderCamera KnownCamera()
{
    // The numbers are chosen to be easy to follow by hand. With a 90 degree field of view the view
    // is 2 * tan(45) = 2 units high at distance 1, and the 200 by 100 size makes it twice as wide,
    // 4 units. The depth range from 1 to 101 is 100 units long.
    RenderCamera camera;
    camera.position = vec3{10.0f, 2.0f, -4.0f};
    camera.rotation = quat::FromAxisAngle(vec3{0.0f, 1.0f, 0.0f}, 90.0f);
    camera.eyeOffset = vec3{0.0f, 1.0f, 0.0f};
    camera.fieldOfView = 90.0f;
    camera.width = 200.0f;
    camera.height = 100.0f;
    camera.nearDistance = 1.0f;
    camera.farDistance = 101.0f;
    camera.serial = 7;
    return camera;
}

TEST(SceneViewTest, BuildGivesTheMatricesAndPlanesOfTheCamera)
{
    SceneView view;
    SceneView::Build(view, KnownCamera(), false);
    // The camera's position plus its eye offset. The offset lies on the axis of rotation, so the
    // turn leaves it alone and only the height changes, from 2 to 3.
    const vec3 eye{10.0f, 3.0f, -4.0f};
    ExpectNear(view.eye, eye);
    ExpectNear(view.cameraPosition, eye);
    // Unrotated, the camera looks down -Z with +X to its right. The quarter turn about +Y takes
    // these to -X and -Z.
    ExpectNear(view.forward, vec3{-1.0f, 0.0f, 0.0f});
    ExpectNear(view.up, vec3{0.0f, 1.0f, 0.0f});
    ExpectNear(view.right, vec3{0.0f, 0.0f, -1.0f});
    EXPECT_NEAR(view.verticalExtent, 2.0f, 1e-5f);
    EXPECT_NEAR(view.horizontalExtent, 4.0f, 1e-5f);
    // The diagonal of a 4 by 2 rectangle: 16 + 4 = 20 under the root.
    EXPECT_NEAR(view.diagonalExtent, std::sqrt(20.0f), 1e-5f);
    EXPECT_NEAR(view.projectionScale, 2.0f / std::sqrt(20.0f), 1e-6f);
    EXPECT_NEAR(view.pixelAreaFactor, 8.0f / 40000.0f, 1e-9f);
    EXPECT_EQ(view.cameraSerial, 7u);

    // Two groups of matrices with the same layout, reached by adding the group's start to an
    // index. Both have to describe this camera after a build.
    for (u32 set : {0u, u32(SceneView::kCameraSet)})
    {
        SCOPED_TRACE(set);
        const mat4* m = view.matrices + set;
        ExpectMatrixNear(m[SceneView::kWorldToView] * m[SceneView::kViewToWorld], mat4::Identity());
        ExpectMatrixNear(m[SceneView::kViewToProject] * m[SceneView::kProjectToView], mat4::Identity());
        // Vectors are rows here, so the transform applied first stands on the left: world to view,
        // then view to projection.
        ExpectMatrixNear(m[SceneView::kWorldToProject], m[SceneView::kWorldToView] * m[SceneView::kViewToProject]);
        // Points straight ahead at the near and far distances land on depth 0 and 1.
        const vec3 nearPoint =
            mat4::TransformPointProjective(eye + vec3{-1.0f, 0.0f, 0.0f}, m[SceneView::kWorldToProject]);
        const vec3 farPoint =
            mat4::TransformPointProjective(eye + vec3{-101.0f, 0.0f, 0.0f}, m[SceneView::kWorldToProject]);
        ExpectNear(nearPoint, vec3{0.0f, 0.0f, 0.0f}, 1e-4f);
        ExpectNear(farPoint, vec3{0.0f, 0.0f, 1.0f}, 1e-4f);
    }
    // Two more groups, each in the order camera world to view, world to camera world, camera world
    // to world, camera world to projection. Camera world is the world moved so that the eye is at
    // the origin.
    for (u32 first : {u32(SceneView::kCamWorldToView), u32(SceneView::kCameraCamWorld)})
    {
        SCOPED_TRACE(first);
        const mat4* m = view.matrices + first;
        EXPECT_EQ(m[0].Row(3), (vec3{0.0f, 0.0f, 0.0f})); // camera-world to view is a pure rotation
        // Going to camera world subtracts the eye and coming back adds it; row 3 holds the
        // translation.
        ExpectNear(m[1].Row(3), -eye);
        ExpectNear(m[2].Row(3), eye);
        // Moving to camera world and projecting from there must match projecting straight from the
        // world. The tolerance is looser because the translation is applied in a separate product.
        ExpectMatrixNear(m[1] * m[3], view.matrices[SceneView::kWorldToProject], 1e-4f);
    }
    ExpectMatrixNear(view.matrices[SceneView::kProjectToCamWorld] * view.matrices[SceneView::kCamWorldToProject],
                     mat4::Identity(), 1e-4f);

    // The world planes hold what is ahead and inside, not what is behind or past the far plane.
    EXPECT_TRUE(Frustum::TestSphere(view.worldPlanes.planes, eye + vec3{-50.0f, 0.0f, 0.0f}, 0.1f));
    EXPECT_FALSE(Frustum::TestSphere(view.worldPlanes.planes, eye + vec3{5.0f, 0.0f, 0.0f}, 0.1f));
    EXPECT_FALSE(Frustum::TestSphere(view.worldPlanes.planes, eye + vec3{-150.0f, 0.0f, 0.0f}, 0.1f));
    // A small sphere only 0.005 beyond the near distance is already outside the near slice.
    EXPECT_FALSE(Frustum::TestSphere(view.nearSlice.planes, eye + vec3{-1.005f, 0.0f, 0.0f}, 0.001f));
    // These planes are in view space, where ahead is -Z whichever way the camera faces in the
    // world.
    EXPECT_TRUE(Frustum::TestSphere(view.viewPlanes.planes, vec3{0.0f, 0.0f, -50.0f}, 0.1f));
}

TEST(SceneViewTest, LerpBlendsTheEyeAndZeroesTheSerialUnlessAFieldOfViewIsZero)
{
    SceneView a;
    SceneView b;
    SceneView::Build(a, KnownCamera(), false);
    RenderCamera moved = KnownCamera();
    moved.position = moved.position + vec3{0.0f, 0.0f, 4.0f};
    SceneView::Build(b, moved, false);
    SceneView out;
    // The target starts as a full copy of the first view, so fields that the blend doesn't write
    // still hold meaningful values.
    SceneView::Copy(out, a);
    SceneView::Lerp(a, out, b, 0.25f);
    // A quarter of the 4 unit move along Z, so the eye shifts by 1.
    ExpectNear(out.eye, a.eye + vec3{0.0f, 0.0f, 1.0f});
    EXPECT_EQ(out.cameraSerial, 0u);
    // The eye moved by +1 in Z and the camera's right is -Z, so that is one unit to its left; the
    // world therefore shifts by +1 along the view's X.
    ExpectNear(out.matrices[SceneView::kWorldToView].Row(3),
               a.matrices[SceneView::kWorldToView].Row(3) + vec3{1.0f, 0.0f, 0.0f}); // rotated into view space
    // The camera set must not follow the blended eye: it still matches the first view.
    ExpectMatrixNear(out.matrices[SceneView::kCameraSet], a.matrices[SceneView::kCameraSet]);

    // With a zero field of view on one side there is nothing sensible to blend, so the target must
    // keep what it held, including its serial 7.
    b.fieldOfView = 0.0f;
    SceneView kept;
    SceneView::Copy(kept, a);
    SceneView::Lerp(a, kept, b, 0.5f);
    EXPECT_EQ(kept.cameraSerial, a.cameraSerial);
    ExpectNear(kept.eye, a.eye);
}

// Frames need the arena pool; the scene graph here has no device and no render thread.
class SceneFrameTest : public ::testing::Test
{
protected:
    // Decides readiness by the sign of the material number alone, so a test picks a ready one (1)
    // or an unready one (-16) without loading anything.
    struct Services final : IRenderServices
    {
        bool IsDecalMaterialReady(s32 material) override { return material >= 0; }
    };

    void SetUp() override
    {
        // The modifier texts in these tests name enum values such as kAMM_Add, so the enums are
        // registered before any text is read.
        AttributeModifier::RegisterEnums();
        FrameArenaPool::Create();
        SceneGraph::SetServices(&m_services);
    }
    void TearDown() override
    {
        // Graphs and frames local to a test body are destroyed before this runs, so an arena still
        // in use here means that a frame was leaked. The check has to come before the pool is
        // destroyed.
        EXPECT_EQ(FrameArenaPool::InUse(), 0u);
        FrameArenaPool::Destroy();
        SceneGraph::SetServices(nullptr);
    }

    // A float modifier template read from text, as trigger data holds it.
    static FloatAttributeModifier* ReadModifier(const char* text)
    {
        // The caller owns the result and deletes it. Fields that the text doesn't mention keep the
        // values given by the constructor.
        FloatAttributeModifier* modifier = new FloatAttributeModifier();
        TextInputDataStream in(text, 0);
        Attribute::ReadTyped(in, modifier, FloatAttributeModifier::GetAttributes());
        EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage();
        return modifier;
    }

    Services m_services;
};

TEST_F(SceneFrameTest, SettingsRecordsReadFromTextKeepTheirDefaultsElsewhere)
{
    FogSettings fog;
    // Only three fields are named; the rest must come out as constructed. A range is written as
    // its minimum and then its maximum.
    TextInputDataStream in("FogSettings{FogColor=<0.5,0.25,1>;FogDensity=0.02;FogRange=<10,20>;}", 0);
    Attribute::ReadTyped(in, &fog, FogSettings::GetAttributes());
    EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage();
    EXPECT_EQ(fog.FogColor, (vec3{0.5f, 0.25f, 1.0f}));
    EXPECT_FLOAT_EQ(fog.FogDensity, 0.02f);
    EXPECT_EQ(fog.FogRange.min, 10.0f);
    EXPECT_EQ(fog.FogRange.max, 20.0f);
    EXPECT_EQ(fog.FogHeightFade.min, 500.0f); // untouched default
    EXPECT_EQ(fog.FogBrightness, 1.0f);

    PostSettings post;
    TextInputDataStream postIn("PostSettings{Exposure=2;OnlyDrawCelShaded=True;BloomColorMask=<1,0,0,1>;}", 0);
    Attribute::ReadTyped(postIn, &post, PostSettings::GetAttributes());
    EXPECT_FALSE(postIn.HasErrors()) << postIn.GetLastMessage();
    EXPECT_EQ(post.Exposure, 2.0f);
    EXPECT_TRUE(post.OnlyDrawCelShaded);
    EXPECT_EQ(post.BloomColorMask, (vec4{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(post.FilmicToeDenominator, 0.3f);
}

TEST_F(SceneFrameTest, ModifierSetsBlendByWeightAndReachTheFrame)
{
    SceneGraph graph;
    // Three sets of weight 0.5 adding 100, 10 and 1 to the exposure: the last two get 0.25 each,
    // the first nothing.
    ModifierSetHandle handles[3];
    // The values are powers of ten so that the resulting exposure shows which sets took part and
    // with what weight.
    const char* adds[] = {"FloatAttributeModifier{AttributeName=Exposure;ModifierMode=kAMM_Add;Value=100;}",
                          "FloatAttributeModifier{AttributeName=Exposure;ModifierMode=kAMM_Add;Value=10;}",
                          "FloatAttributeModifier{AttributeName=Exposure;ModifierMode=kAMM_Add;Value=1;}"};
    // The test keeps the templates to delete them at the end; adding a set does not hand them over
    // to the graph.
    std::vector<FloatAttributeModifier*> templates;
    for (u32 i = 0; i < 3; ++i)
    {
        Array<AttributeModifier*> post;
        templates.push_back(ReadModifier(adds[i]));
        post.Add(templates.back());
        graph.AddModifierSet(post, handles[i], Array<AttributeModifier*>(), Array<AttributeModifier*>(), 0.5f, false);
    }
    // A fog set of weight 0 contributes nothing.
    ModifierSetHandle fogHandle;
    Array<AttributeModifier*> fog;
    templates.push_back(
        ReadModifier("FloatAttributeModifier{AttributeName=FogDensity;ModifierMode=kAMM_Add;Value=5;}"));
    fog.Add(templates.back());
    graph.AddModifierSet(Array<AttributeModifier*>(), fogHandle, fog, Array<AttributeModifier*>(), 0.0f, false);
    // The set of weight 0 is still counted, though it adds nothing to the frame.
    EXPECT_EQ(graph.ModifierSetCount(), 4u);

    ASSERT_TRUE(graph.BeginFrame());
    SceneFrame& frame = *graph.GetFrameUnderConstruction();
    graph.Update(frame, nullptr);
    // 1 + 2.5 + 0.25 = 3.75. The set added first gets no share, otherwise its 100 would dominate
    // the sum.
    EXPECT_FLOAT_EQ(frame.post.Exposure, 1.0f + 0.25f * 10.0f + 0.25f * 1.0f);
    EXPECT_EQ(frame.fog.FogDensity, 0.0f);
    EXPECT_EQ(graph.Post().Exposure, 1.0f); // the scene graph's own record is untouched

    // A stale handle is ignored; removing a set returns its weight to the others.
    ModifierSetHandle stale = handles[2];
    graph.RemoveModifierSet(handles[2]);
    graph.RemoveModifierSet(stale);
    EXPECT_EQ(graph.ModifierSetCount(), 3u);
    graph.Update(frame, nullptr);
    // 1 + 25 + 2.5 = 28.5. The same frame is updated again, and the sum starts afresh from the
    // graph's own record rather than from the 3.75 of the first update.
    EXPECT_FLOAT_EQ(frame.post.Exposure, 1.0f + 0.25f * 100.0f + 0.25f * 10.0f);
    graph.SubmitFrame();
    // The graph and its sets are still alive at this point, so nothing they do from here on may
    // read the templates.
    for (FloatAttributeModifier* t : templates)
        delete t;
}

TEST_F(SceneFrameTest, ATimedModifierAdvancesOncePerFrame)
{
    SceneGraph graph;
    FloatAttributeModifier* fade =
        ReadModifier("FloatAttributeModifier{AttributeName=FogDensity;AnimationMode=kAAM_FadeIn;Rate=10;}");
    Array<AttributeModifier*> fog;
    fog.Add(fade);
    ModifierSetHandle handle;
    graph.AddModifierSet(Array<AttributeModifier*>(), handle, fog, Array<AttributeModifier*>(), 1.0f, false);
    // Reaches the set that the graph holds. The elapsed time is read from the modifier in that
    // set, not from the template that the test made.
    ModifierSet* set = handle.array->Resolve(handle);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->fog.Count(), 1u);
    ASSERT_TRUE(graph.BeginFrame());
    for (int frame = 1; frame <= 3; ++frame)
    {
        graph.Update(*graph.GetFrameUnderConstruction(), nullptr);
        // Each Update adds one step of 0.033, giving 0.033, 0.066 and 0.099. A second advance
        // within a single Update would already show in the first round.
        EXPECT_FLOAT_EQ(set->fog[0]->ElapsedTime, 0.033f * float(frame));
    }
    graph.SubmitFrame();
    delete fade;
}

TEST_F(SceneFrameTest, TheNewestDecalsStayAndUnreadyMaterialsPlaceNone)
{
    SceneGraph graph;
    // One more than fits. Each decal's lifetime is its number, starting at 1, so the lifetimes
    // show which decals were kept and in what order.
    for (u32 i = 0; i < SceneGraph::kMaxDecals + 1; ++i)
        graph.AddDecalProjector(1, vec3{0, 0, 0}, vec3{0, 1, 0}, float(i + 1), 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f);
    ASSERT_EQ(graph.Decals().Count(), SceneGraph::kMaxDecals);
    EXPECT_EQ(graph.Decals()[0]->lifetime, 2.0f); // the first went
    // The limit is 256, so the extra decal carries lifetime 257. The oldest made room for it and
    // the order stayed as added.
    EXPECT_EQ(graph.Decals()[graph.Decals().Count() - 1]->lifetime, 257.0f);
    graph.AddDecalProjector(-16, vec3{0, 0, 0}, vec3{0, 1, 0}, 999.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f);
    // A decal with lifetime 999 at the end would mean that the unready material had been accepted.
    EXPECT_EQ(graph.Decals()[graph.Decals().Count() - 1]->lifetime, 257.0f);

    // Straight up gives no alignment turn: the unit box spans the size about the position.
    const mat4 m = DecalProjector::BuildMatrix(vec3{5, 0, 0}, vec3{0, 1, 0}, 2.0f, 4.0f, 0.0f);
    // The point (0.5, 0.5, 0) is the middle of the unit box in X and Y and has to land on the
    // decal's position, so the box is centred there and does not start there.
    ExpectNear(mat4::TransformPoint(vec3{0.5f, 0.5f, 0.0f}, m), vec3{5.0f, 0.0f, 0.0f});
    const DecalProjector& first = *graph.Decals()[0];
    EXPECT_EQ(first.inverseFadeIn, -1.0f);
    EXPECT_EQ(first.inverseFadeOut, 1.0f);
}

TEST_F(SceneFrameTest, ArenasAreLimitedToNineAndADryPoolMakesNoFrame)
{
    SceneFrame* frames[FrameArenaPool::kArenaCount];
    // Taken by reference, so that each new frame is stored in the array and can be deleted below.
    for (SceneFrame*& frame : frames)
    {
        frame = new SceneFrame();
        ASSERT_TRUE(frame->HasArena());
    }
    EXPECT_EQ(FrameArenaPool::InUse(), FrameArenaPool::kArenaCount);
    {
        SceneGraph graph;
        // The pool is used up, so the graph can't get a frame with an arena. It reports this and
        // leaves no frame under construction.
        EXPECT_FALSE(graph.BeginFrame());
        EXPECT_EQ(graph.GetFrameUnderConstruction(), nullptr);
        graph.SubmitFrame(); // nothing to submit
        EXPECT_EQ(graph.QueuedFrames(), 0u);
    }
    // Deleting a frame gives its arena back to the pool.
    for (SceneFrame* frame : frames)
        delete frame;
    EXPECT_EQ(FrameArenaPool::InUse(), 0u);
    // The peak is a high-water mark and doesn't fall when the arenas are returned.
    EXPECT_EQ(FrameArenaPool::PeakInUse(), FrameArenaPool::kArenaCount);
}

TEST_F(SceneFrameTest, FrameAllocationAlignsRewindsAndRefusesPastTheReservation)
{
    SceneFrame frame;
    ASSERT_TRUE(frame.HasArena());
    // Three bytes end at offset 3; the next allocation is rounded up to offset 16.
    u8* first = static_cast<u8*>(frame.Alloc(3));
    u8* empty = static_cast<u8*>(frame.Alloc(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(empty, first + 16); // aligned position, nothing more
    // The empty allocation took no room, so this one gets the same address.
    EXPECT_EQ(static_cast<u8*>(frame.Alloc(1)), first + 16);
    // The arena is already partly used, so a request for its whole size can't fit. It returns null
    // and leaves the arena usable, as the next allocation shows.
    EXPECT_EQ(frame.Alloc(FrameArenaPool::kArenaSize), nullptr);
    // 17 bytes are in use, so this block starts at offset 32 and ends at 65536 + 32. That is the
    // amount which must stay committed after the clear below.
    void* big = frame.Alloc(64 * 1024);
    ASSERT_NE(big, nullptr);
    EXPECT_GE(frame.arena->committed, 64u * 1024u);
    const u32 committedAhead = frame.arena->committed;
    frame.Clear();
    EXPECT_EQ(frame.arena->used, 0u);
    // The pages the frame used stay for the next frame; what was committed ahead goes back.
    EXPECT_GE(frame.arena->committed, 64u * 1024u + 32u);
    EXPECT_LE(frame.arena->committed, committedAhead);
    // The arena's base doesn't move when it is cleared, so the first address comes round again.
    EXPECT_EQ(frame.Alloc(3), first); // reusable from the start
    // A frame that needs less shrinks the arena to its own use.
    frame.Clear();
    // This frame used only 3 bytes, so the clear gives back nearly all of the memory kept for the
    // large frame before it.
    EXPECT_LE(frame.arena->committed, 8192u);
    EXPECT_EQ(frame.Alloc(3), first);
}

TEST_F(SceneFrameTest, InterpolationBlendsThePlayerAndMovesTheFlashSnapshot)
{
    // Counts references but never deletes itself, because it lives on the stack and is still
    // inspected after its last release.
    struct Snapshot final : FlashRenderSnapshot
    {
        int refs = 1;
        void AddRef() override { ++refs; }
        void Release() override { --refs; }
        bool Replay(SceneDrawContext&) override { return true; }
    } snapshot;
    SceneFrame a;
    SceneFrame b;
    SceneFrame out;
    a.playerPosition = vec3{0, 0, 0};
    b.playerPosition = vec3{4, 0, 0};
    a.simulationTime = 1.0f;
    b.simulationTime = 2.0f;
    a.frameNumber = 3;
    b.frameNumber = 4;
    // The frame takes over the single reference that the snapshot started with, so there is no
    // AddRef here.
    a.flash = &snapshot;
    a.options.gamma = 1.0f;
    SceneFrame::Interpolate(out, a, b, 0.25f);
    // A quarter of the way from 0 to 4 is 1, and from 1 to 2 is 1.25. The frame number isn't
    // blended but taken from the first frame.
    EXPECT_EQ(out.playerPosition, (vec3{1, 0, 0}));
    EXPECT_EQ(out.simulationTime, 1.25f);
    EXPECT_EQ(out.frameNumber, 3u);
    EXPECT_EQ(out.options.gamma, 1.0f);
    EXPECT_EQ(out.flash, &snapshot);
    // The reference moves to the blended frame. Were it left here too, both frames would release
    // it and the count would drop below zero.
    EXPECT_EQ(a.flash, nullptr);
    out.Clear();
    EXPECT_EQ(snapshot.refs, 0);
    EXPECT_EQ(out.flash, nullptr);
    // Gamma -1, 0 and 1 give the exponents 1/1.2, 1/2.2 and 1/3.2.
    for (float gamma : {-1.0f, 0.0f, 1.0f})
    {
        out.options.gamma = gamma;
        EXPECT_FLOAT_EQ(out.GammaExponent(), 1.0f / (2.2f + gamma));
    }
}

// A snapshot that only knows how to copy itself; `tag` follows it into the copy.
struct TaggedSnapshot final : RenderSnapshot
{
    static TaggedSnapshot* Create(SceneFrame& frame, int tag)
    {
        TaggedSnapshot* snapshot = frame.AllocRecord<TaggedSnapshot>();
        snapshot->tag = tag;
        return snapshot;
    }
    // The copy is placed in the destination's arena, not the source's, so it can outlive the
    // source frame. CopyFrom doesn't know about the tag, which is why it is copied separately.
    // Returns null if the destination gives no record.
    RenderSnapshot* Clone(SceneFrame& destination) const override
    {
        TaggedSnapshot* copy = destination.AllocRecord<TaggedSnapshot>();
        if (copy)
        {
            copy->CopyFrom(*this);
            copy->tag = tag;
        }
        return copy;
    }
    // Notes how often it was called and with which group, so a test can tell inline gathering
    // (null) from gathering with a group.
    void Gather(SceneFrame&, const SceneView&, TaskDispatcher* group, VirtualArena*) override
    {
        ++gathers;
        gatheredWith = group;
    }
    void Draw(SceneDrawContext&, SceneFrame&) override {}
    void DrawDepth(SceneDrawContext&, SceneFrame&) override {}
    int tag = 0;
    int gathers = 0;
    const TaskDispatcher* gatheredWith = nullptr;
};

// The render thread gathers the static list inline but for its last two snapshots, which get the
// frame's gather group; the batched list gathers inline.
TEST_F(SceneFrameTest, TheStaticListsLastTwoSnapshotsGatherWithTheGroup)
{
    SceneFrame frame;
    TaskDispatcher group(0, 1, 4, nullptr, nullptr);
    std::vector<TaggedSnapshot*> statics;
    for (int i = 0; i < 5; ++i)
    {
        statics.push_back(TaggedSnapshot::Create(frame, i));
        frame.owning[SceneFrame::kStaticMeshes].Add(statics.back());
    }
    TaggedSnapshot* batched = TaggedSnapshot::Create(frame, 9);
    frame.owning[SceneFrame::kBatchedMeshes].Add(batched);
    frame.GatherMeshLists(&group);
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(statics[i]->gathers, 1);
        // Of five snapshots the last two are numbers 3 and 4; 0, 1 and 2 get no group.
        EXPECT_EQ(statics[i]->gatheredWith, i >= 3 ? &group : nullptr);
    }
    EXPECT_EQ(batched->gathers, 1);
    EXPECT_EQ(batched->gatheredWith, nullptr);
}

// The snapshot lives in the frame's arena and is listed in the frame's owning list. Pass lists are
// left to the caller, as they only refer to snapshots owned elsewhere. The X position goes into
// row 3, where the matrix keeps its translation.
DynamicMeshSnapshot* AddMeshSnapshot(SceneFrame& frame, const void* instance, u32 flags, float x)
{
    DynamicMeshSnapshot* mesh = DynamicMeshSnapshot::Create(frame);
    // The instance only identifies the mesh between frames; nothing reads through it here.
    mesh->instance = static_cast<CoRenderMesh*>(const_cast<void*>(instance));
    mesh->flags = flags;
    mesh->transform = mat4::Identity();
    mesh->transform.m[3][0] = x;
    frame.owning[SceneFrame::kDynamicMeshes].Add(mesh);
    return mesh;
}

TEST_F(SceneFrameTest, InterpolationClonesTheSnapshotsAndBlendsTheMovingMeshes)
{
    const int walker = 0, statue = 0, runner = 0; // addresses that stand for three mesh instances
    SceneFrame base;
    SceneFrame other;
    DynamicMeshSnapshot* walking = AddMeshSnapshot(base, &walker, RenderSnapshot::kLitDynamic, 0.0f);
    DynamicMeshSnapshot* standing = AddMeshSnapshot(base, &statue, RenderSnapshot::kLitStatic, 5.0f);
    // The other frame gets no mesh for this instance, so there is nothing to blend it with.
    DynamicMeshSnapshot* running = AddMeshSnapshot(base, &runner, RenderSnapshot::kUnlitDynamic, 1.0f);
    AddMeshSnapshot(other, &walker, RenderSnapshot::kLitDynamic, 8.0f);
    AddMeshSnapshot(other, &statue, RenderSnapshot::kLitStatic, 9.0f); // not moving: never blended
    TaggedSnapshot* decal = TaggedSnapshot::Create(base, 42);
    base.owning[SceneFrame::kDecalAndAmbient].Add(decal);
    TaggedSnapshot* batched = TaggedSnapshot::Create(base, 7); // its owning list is not copied
    base.owning[SceneFrame::kBatchedMeshes].Add(batched);
    // The order differs from that of the owning list (walking, standing, running), so the check
    // further down can tell a mapped pass list from one rebuilt from the owners.
    base.passes[SceneFrame::kOpaque].Add(standing);
    base.passes[SceneFrame::kOpaque].Add(batched);
    base.passes[SceneFrame::kOpaque].Add(walking);
    base.passes[SceneFrame::kDecals].Add(decal);
    base.passes[SceneFrame::kBloom].Add(running);
    base.deformation[1].Add(walking);

    SceneFrame out;
    SceneFrame::Interpolate(out, base, other, 0.25f);

    ASSERT_EQ(out.owning[SceneFrame::kDynamicMeshes].Count(), 3u);
    EXPECT_EQ(out.owning[SceneFrame::kDecalAndAmbient].Count(), 1u);
    EXPECT_EQ(out.owning[SceneFrame::kBatchedMeshes].Count(), 0u);
    // The clones stand in the same order as their sources were added: walking, standing, running.
    const auto* outWalking = static_cast<DynamicMeshSnapshot*>(out.owning[SceneFrame::kDynamicMeshes][0]);
    const auto* outStanding = static_cast<DynamicMeshSnapshot*>(out.owning[SceneFrame::kDynamicMeshes][1]);
    const auto* outRunning = static_cast<DynamicMeshSnapshot*>(out.owning[SceneFrame::kDynamicMeshes][2]);
    const auto* outDecal = static_cast<TaggedSnapshot*>(out.owning[SceneFrame::kDecalAndAmbient][0]);
    // Copies, in the blended frame's arena, that point at nothing of the source frame.
    const std::vector<const RenderSnapshot*> copies{outWalking, outStanding, outRunning, outDecal};
    for (const RenderSnapshot* copy : copies)
    {
        // An address between the arena's base and its used end shows that the copy belongs to the
        // blended frame.
        EXPECT_GE(reinterpret_cast<const u8*>(copy), out.arena->base);
        EXPECT_LT(reinterpret_cast<const u8*>(copy), out.arena->base + out.arena->used);
    }
    EXPECT_EQ(outDecal->tag, 42);

    // The pass lists name the copies in the base's order; the batched mesh drops out.
    const Array<RenderSnapshot*>& opaque = out.passes[SceneFrame::kOpaque];
    EXPECT_EQ(std::vector<const RenderSnapshot*>(opaque.begin(), opaque.end()),
              (std::vector<const RenderSnapshot*>{outStanding, outWalking}));
    ASSERT_EQ(out.passes[SceneFrame::kDecals].Count(), 1u);
    EXPECT_EQ(out.passes[SceneFrame::kDecals][0], outDecal);
    ASSERT_EQ(out.passes[SceneFrame::kBloom].Count(), 1u);
    EXPECT_EQ(out.passes[SceneFrame::kBloom][0], outRunning);
    ASSERT_EQ(out.deformation[1].Count(), 1u);
    EXPECT_EQ(out.deformation[1][0], outWalking);

    // A moving mesh in both frames blends; a still one and one missing from the other frame keep
    // the base's transform. The sources are unchanged.
    EXPECT_FLOAT_EQ(outWalking->transform.m[3][0], 2.0f);
    EXPECT_FLOAT_EQ(outStanding->transform.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(outRunning->transform.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(walking->transform.m[3][0], 0.0f);

    // Clearing the source leaves the blended frame whole.
    base.Clear();
    EXPECT_EQ(outDecal->tag, 42);
    out.Clear();
    other.Clear();
}

TEST_F(SceneFrameTest, TerrainTilesChangeOnlyWhenTheQueueIsApplied)
{
    SceneGraph graph;
    const u32 tile[2] = {1, 2};
    const u32 other[2] = {1, 3};
    // The descriptions differ in their first byte, which is enough to see later which one an entry
    // holds.
    u8 first[TerrainTileEntry::kDescriptionSize] = {1};
    u8 second[TerrainTileEntry::kDescriptionSize] = {2};
    graph.AddTerrainTile(vec3{1, 0, 0}, tile, first, 3);
    graph.AddTerrainTile(vec3{5, 0, 0}, tile, second, 3); // the same tile again: updates the first
    graph.AddTerrainTile(vec3{9, 0, 0}, tile, first, 4);  // another category: a tile of its own
    EXPECT_TRUE(graph.TileEntries().IsEmpty());
    // The result counts the changes applied, not the tiles: three adds leave two tiles, since a
    // tile is identified by its id and category together.
    EXPECT_EQ(graph.ApplySceneChanges(false), 3u);
    ASSERT_EQ(graph.TileEntries().Count(), 2u);
    const TerrainTileEntry* updated = graph.FindTileEntry(tile, 3);
    ASSERT_NE(updated, nullptr);
    // The repeated add changed the existing entry in place; the tile still stands first and holds
    // the second position and description.
    EXPECT_EQ(updated, graph.TileEntries()[0]);
    EXPECT_EQ(updated->position, (vec3{5, 0, 0}));
    EXPECT_EQ(updated->description[0], 2);
    ASSERT_NE(graph.FindTileEntry(tile, 4), nullptr);
    EXPECT_EQ(graph.FindTileEntry(tile, 4)->position, (vec3{9, 0, 0}));
    EXPECT_EQ(graph.FindTileEntry(other, 3), nullptr);

    // A clear and an add after it apply in their order.
    graph.ClearTerrainTiles();
    graph.AddTerrainTile(vec3{2, 0, 0}, other, first, 3);
    // Still the old two tiles: neither the clear nor the add has any effect before the apply.
    EXPECT_EQ(graph.TileEntries().Count(), 2u);
    graph.ApplySceneChanges(true);
    ASSERT_EQ(graph.TileEntries().Count(), 1u);
    EXPECT_EQ(graph.TileEntries()[0]->id[1], 3u);

    // One tile out: only the one of that id and category, and a tile not there changes nothing.
    graph.AddTerrainTile(vec3{4, 0, 0}, other, first, 4);
    graph.ApplySceneChanges(false);
    graph.RemoveTerrainTile(other, 3);
    // This tile went with the clear above, so the removal finds nothing and must not touch the one
    // that remains.
    graph.RemoveTerrainTile(tile, 3);
    graph.ApplySceneChanges(false);
    ASSERT_EQ(graph.TileEntries().Count(), 1u);
    EXPECT_NE(graph.FindTileEntry(other, 4), nullptr);

    // Left queued: the graph's destruction applies the change and frees every entry (a leak
    // would show in the sanitized run).
    graph.AddTerrainTile(vec3{3, 0, 0}, tile, second, 5);
    // The queue is reached through a global accessor, not through the graph, so a change left in
    // it would outlast this test if the graph's destructor didn't deal with it.
    EXPECT_EQ(SceneChangeQueue::Get().Pending(), 1u);
}
} // namespace
