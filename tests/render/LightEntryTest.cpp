/*
 * Follows a light through a frame: a component is copied into an entry, the entry fades with
 * distance and gets a sort key, snapshots pick the entries that reach them, and the choice ends in
 * shader variables or in deferred draws. Most tests fill entries by hand and enter this path at
 * one stage, so a failure points at that stage. Components must be updated before an entry is made
 * from them, and the resource system must run before a texture gets a row. Variables are read back
 * from the scene graph's draw context, and draws from the device's record.
 */
#include "render/LightEntry.h"
#include "core/Memory.h"
#include "core/TaskDispatcher.h"
#include "core/Thread.h"
#include "core/ThreadPool.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "render/LightDrawing.h"
#include "render/RenderSnapshot.h"
#include "render/RenderResourceCache.h"
#include "render/Renderer.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/records/DeviceRsManager.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/records/ShaderCache.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"
#include "tests/render/RendererFixture.h"

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
// A snapshot that only carries the base fields the light assignment reads and writes.
class BoxSnapshot final : public RenderSnapshot
{
public:
    // Light assignment needs no more than flags and bounds, so the drawing and gathering overrides
    // do nothing and Clone gives null. Such a snapshot must not be put in a frame that is going to
    // be drawn or blended.
    BoxSnapshot(u32 snapshotFlags, const vec3& lo, const vec3& hi)
    {
        flags = snapshotFlags;
        boundsMin = lo;
        boundsMax = hi;
    }
    RenderSnapshot* Clone(SceneFrame&) const override { return nullptr; }
    void Gather(SceneFrame&, const SceneView&, TaskDispatcher*, VirtualArena*) override {}
    void Draw(SceneDrawContext&, SceneFrame&) override {}
    void DrawDepth(SceneDrawContext&, SceneFrame&) override {}
};

// The sort key is given by the caller and not worked out from the position, so a test can make a
// light count as near or far wherever it stands.
PointLightEntry PointAt(const vec3& position, float radius, s64 key, bool staticOnly = false)
{
    PointLightEntry entry;
    entry.position = position;
    entry.outerRadius = radius;
    entry.sortKey = key;
    entry.staticOnly = staticOnly ? 1 : 0;
    entry.intensity = 1.0f;
    entry.colour = vec3{1.0f, 1.0f, 1.0f};
    return entry;
}

// The request for lights together with what makes a snapshot eligible for them: without the
// request bit nothing new is assigned, and an opaque snapshot without the blended bit just loses
// its request.
constexpr u32 kForward = RenderSnapshot::kAssignLights | RenderSnapshot::kBlended | RenderSnapshot::kLitDynamic;

class LightEntryTest : public RendererFixture
{
protected:
    // Passes name their shaders by order of declaration and techniques name their pass the same
    // way, so technique n leads to pixel shader n. Reordering one of the lists without the others
    // would give draws the wrong label.
    static constexpr const char* kLightPack =
        "vshader V\n"
        "pshader RenderDeferredLightStencil\npshader RenderDeferredLightStencilStaticOnly\n"
        "pshader RenderDeferredPointLight\npshader RenderDeferredPointLightNoStencil\n"
        "pshader RenderDeferredProjectedLight\n"
        "pass P0 0 0\npass P0 0 1\npass P0 0 2\npass P0 0 3\npass P0 0 4\n"
        "technique RenderDeferredLightStencil 0\ntechnique RenderDeferredLightStencilStaticOnly 1\n"
        "technique RenderDeferredPointLight 2\ntechnique RenderDeferredPointLightNoStencil 3\n"
        "technique RenderDeferredProjectedLight 4\n";

    void LoadLightPack()
    {
        FxPackWriter::Pack pack;
        std::string error;
        // A failed ASSERT leaves just this helper, not the test that called it; the test would go
        // on without the pack.
        ASSERT_TRUE(FxPackWriter::Parse(kLightPack, pack, error)) << error;
        std::vector<u8> bytes;
        FxPackWriter::Build(pack, bytes);
        ASSERT_TRUE(m_manager->GetDevice()->GetEffectLibrary()->LoadPack(bytes.data(), bytes.size(), "light.fxo",
                                                                         m_manager->GetD3DDevice()));
    }

    // The labels and blend operations of the draws that `draw` makes inside a scene.
    template <class DrawFn>
    std::vector<std::pair<std::string, u32>> Record(DrawFn draw)
    {
        SceneDrawContext& context = m_graph->GetContext();
        context.BeginFrame();
        D3D9::IDirect3DDevice9* device = GraphicsManager::Get()->GetD3DDevice();
        EXPECT_NE(device, nullptr);
        (void)device->BeginScene();
        // The device's record may already hold draws, so the count is noted first and the entries
        // from there on are returned.
        const size_t first = Gfx::Core::Get().Current().draws.size();
        draw(context);
        (void)device->EndScene();
        std::vector<std::pair<std::string, u32>> out;
        const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
        for (size_t i = first; i < draws.size(); ++i)
            out.emplace_back(draws[i].pixelLabel, draws[i].renderStates[D3D9::D3DRS_BLENDOP]);
        return out;
    }

    // A frame held by value for tests that need view, options or light lists without queueing
    // anything in the scene graph.
    SceneFrame m_frame;
};

struct LightFadeCase
{
    float centreDistance;
    bool kept;
    float fade;
};

// Update works on the entry in place: it writes distance, fade and sort key, scales both
// intensities and returns whether the entry stays. At 2620 the fade is 0.8, so the intensities 2
// and 4 become 1.6 and 3.2.
TEST_F(LightEntryTest, PointEntryFadesWithDistanceOverItsScaleAndLeavesWhenFadedOut)
{
    // Outer radius 10, fade scale 20: the distance fade ends at q = 150 x 20 = 3000.
    const LightFadeCase cases[] = {{3020.0f, false, 0.0f}, {2620.0f, true, 0.8f}, {100.0f, true, 1.0f}};
    SceneView view;
    view.projectionScale = 1.0f;
    for (const LightFadeCase& c : cases)
    {
        SCOPED_TRACE(c.centreDistance);
        // A new entry is needed for each case because Update multiplies the intensities it finds;
        // running it twice on one entry would fade the light twice.
        PointLightEntry entry = PointAt(vec3{c.centreDistance, 0.0f, 0.0f}, 10.0f, -1);
        entry.fadeScale = 20.0f;
        entry.intensity = 2.0f;
        entry.innerIntensity = 4.0f;
        EXPECT_EQ(PointLightEntry::Update(entry, m_frame, view), c.kept);
        EXPECT_NEAR(entry.fade, c.fade, 1e-4f);
        EXPECT_FLOAT_EQ(entry.distance, c.centreDistance - 10.0f);
        // Distance is measured to the sphere's surface, and the key holds it in steps of 1/16384:
        // (2620 - 10) x 16384 = 42762240. Comparing whole numbers then orders the lights by
        // nearness.
        EXPECT_EQ(entry.sortKey, s64(double(c.centreDistance - 10.0f) * 16384.0));
        EXPECT_NEAR(entry.intensity, 2.0f * c.fade, 1e-4f);
        EXPECT_NEAR(entry.innerIntensity, 4.0f * c.fade, 1e-4f);
    }
}

// Entries that fade out leave and the others keep the order they entered in.
TEST_F(LightEntryTest, FadedEntriesLeaveWithoutReorderingTheRest)
{
    SceneView& view = m_frame.renderView;
    view.projectionScale = 1.0f;
    view.eye = vec3{0.0f, 0.0f, 0.0f};
    // The entry that fades out comes first on purpose. Filling its gap with the last entry would
    // give 30, 10, 20, while closing the gap keeps 10, 20, 30.
    for (float x : {5000.0f, 10.0f, 20.0f, 30.0f})
    {
        m_frame.pointLights.Add(PointAt(vec3{x, 0.0f, 0.0f}, 1.0f, -1));
        ProjectedLightEntry projected;
        projected.bounds = Box3(vec3{x - 1.0f, -1.0f, -1.0f}, vec3{x + 1.0f, 1.0f, 1.0f});
        m_frame.projectedLights.Add(projected);
    }
    m_frame.UpdateLightEntries();
    ASSERT_EQ(m_frame.pointLights.Count(), 3u);
    ASSERT_EQ(m_frame.projectedLights.Count(), 3u);
    for (u32 i = 0; i < 3; ++i)
    {
        EXPECT_EQ(m_frame.pointLights[i].position.x, 10.0f * float(i + 1));
        // The boxes reach 1 to either side of x, so the remaining ones start at 9, 19 and 29.
        EXPECT_EQ(m_frame.projectedLights[i].bounds.min.x, 10.0f * float(i + 1) - 1.0f);
    }
}

TEST_F(LightEntryTest, ProjectedEntryFadesBetween200And220)
{
    SceneView view;
    ProjectedLightEntry entry;
    entry.bounds = Box3(vec3{-1.0f, -1.0f, -1.0f}, vec3{1.0f, 1.0f, 1.0f});
    view.eye = vec3{0.0f, 0.0f, 0.5f}; // inside the box
    EXPECT_TRUE(ProjectedLightEntry::Update(view, entry));
    EXPECT_EQ(entry.distance, 0.0f);
    EXPECT_FLOAT_EQ(entry.fade, 1.0f);
    // Distance runs to the nearest face of the box and not to its centre: 211 - 1 = 210, halfway
    // between 200 and 220, hence 0.5. At 221 it is exactly 220 and the entry leaves.
    view.eye = vec3{211.0f, 0.0f, 0.0f};
    EXPECT_TRUE(ProjectedLightEntry::Update(view, entry));
    EXPECT_FLOAT_EQ(entry.fade, 0.5f);
    view.eye = vec3{221.0f, 0.0f, 0.0f};
    EXPECT_FALSE(ProjectedLightEntry::Update(view, entry));
}

TEST_F(LightEntryTest, PointEntryTakesTheOuterColourForItsCoreWhenItHasNone)
{
    CoPointLight light;
    light.Color = vec3{1.0f, 0.5f, 0.25f};
    light.colourMultiplier = vec3{2.0f, 2.0f, 2.0f};
    light.Brightness = -2.0f;
    light.InnerColor = vec3{0.0f, 1.0f, 0.0f};
    light.InnerBrightness = -3.0f;
    // Init copies the intensity that Update worked out, so the light has to be updated first.
    light.Update(0.0f);
    PointLightEntry entry;
    PointLightEntry::Init(entry, light);
    // Until the entry's own Update has seen a view, the distance is the largest float and the key
    // is -1.
    EXPECT_EQ(entry.distance, FLT_MAX);
    EXPECT_EQ(entry.sortKey, -1);
    // The multiplier is applied to the colour as the entry is made: 0.5 x 2 = 1.
    EXPECT_FLOAT_EQ(entry.colour.y, 1.0f);
    EXPECT_FLOAT_EQ(entry.intensity, 2.0f);
    EXPECT_FLOAT_EQ(entry.innerIntensity, 2.0f); // no core: the main intensity
    EXPECT_FLOAT_EQ(entry.innerColour.x, 2.0f);

    light.InnerRadius = 0.5f;
    PointLightEntry cored;
    PointLightEntry::Init(cored, light);
    EXPECT_FLOAT_EQ(cored.innerIntensity, 3.0f); // the core's own, absolute
    // The multiplier does not reach the core's own colour: green stays 1 and does not become 2.
    EXPECT_FLOAT_EQ(cored.innerColour.y, 1.0f);
}

TEST_F(LightEntryTest, ASnapshotKeepsTheFourNearestReachingLightsAndAnEqualKeyGoesFirst)
{
    // Keys decide, not places: the light at the centre of the box has key 50 and is pushed out by
    // 10, 20, 20 and 40. Of the two with key 20, the one added later is put in front.
    Array<PointLightEntry> points(MemoryTag::SceneGraph);
    points.Add(PointAt(vec3{0.0f, 0.0f, 0.0f}, 5.0f, 50));
    points.Add(PointAt(vec3{1.0f, 0.0f, 0.0f}, 5.0f, 10));
    points.Add(PointAt(vec3{2.0f, 0.0f, 0.0f}, 5.0f, 40));
    points.Add(PointAt(vec3{3.0f, 0.0f, 0.0f}, 5.0f, 20));
    points.Add(PointAt(vec3{4.0f, 0.0f, 0.0f}, 5.0f, 20));      // ties the fourth
    points.Add(PointAt(vec3{100.0f, 0.0f, 0.0f}, 5.0f, 1));     // does not reach the box
    points.Add(PointAt(vec3{0.0f, 1.0f, 0.0f}, 5.0f, 2, true)); // static only
    PointLightGrid grid;
    BoxSnapshot snapshot(kForward, vec3{-1.0f, -1.0f, -1.0f}, vec3{1.0f, 1.0f, 1.0f});
    EXPECT_TRUE(RenderSnapshot::AssignLocalLights(snapshot, points, 0, nullptr, grid));
    const PointLightEntry* expected[4] = {&points[1], &points[4], &points[3], &points[2]};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(snapshot.pointLights[i], expected[i]) << i;
    // The request bit is swapped for the assigned bit, so a later call can tell that the slots are
    // already filled.
    EXPECT_EQ(snapshot.flags & RenderSnapshot::kAssignLights, 0u);
    EXPECT_NE(snapshot.flags & RenderSnapshot::kLightsAssigned, 0u);

    // A static snapshot takes the static-only light as well, nearest of all.
    BoxSnapshot still(kForward | RenderSnapshot::kLitStatic, vec3{-1.0f, -1.0f, -1.0f}, vec3{1.0f, 1.0f, 1.0f});
    // The static-only light has key 2 and takes the first slot, which moves the others back by
    // one.
    EXPECT_TRUE(RenderSnapshot::AssignLocalLights(still, points, 0, nullptr, grid));
    EXPECT_EQ(still.pointLights[0], &points[6]);

    // Lights outside the grid's square around the camera are no candidates.
    grid.MoveTo(vec3{2000.0f, 0.0f, 0.0f});
    BoxSnapshot far(kForward, vec3{-1.0f, -1.0f, -1.0f}, vec3{1.0f, 1.0f, 1.0f});
    EXPECT_FALSE(RenderSnapshot::AssignLocalLights(far, points, 0, nullptr, grid));
    EXPECT_EQ(far.pointLights[0], nullptr);
}

// 200 lit snapshots in a frame with lights: tasks of 64, 64 and 72 on the workers give what the
// inline assignment gives; without lights the requests are only cleared.
TEST_F(LightEntryTest, LocalLightTasksTakeSixtyFourSnapshotsEachAndMatchTheInlineAssignment)
{
    SceneFrame* frames[2];
    std::vector<std::unique_ptr<BoxSnapshot>> snapshots;
    for (SceneFrame*& frame : frames)
    {
        // DestroyFrame releases the frame at the end, so it is placed in aligned memory from the
        // same allocator instead of coming from a plain new.
        frame = new (Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph)) SceneFrame();
        for (u32 i = 0; i < 5; ++i)
            frame->pointLights.Add(PointAt(vec3{float(i * 10), 0.0f, 0.0f}, 6.0f, s64(i)));
        for (u32 i = 0; i < 200; ++i)
        {
            // Boxes repeat every 50 units to cover several outcomes: the one at 5 is reached by
            // the lights at 0 and 10, while those from 47 on lie past the last light, which ends
            // at 40 + 6 = 46.
            const float x = float(i % 50);
            snapshots.push_back(
                std::make_unique<BoxSnapshot>(kForward, vec3{x, -1.0f, -1.0f}, vec3{x + 1.0f, 1.0f, 1.0f}));
            // The frame holds plain pointers. The unique_ptrs own the snapshots and have to
            // outlive both frames.
            frame->owning[SceneFrame::kDynamicMeshes].Add(snapshots.back().get());
        }
    }
    ThreadPool pool(2u, u32(Thread::kPriorityNormal), "LightTasks");
    TaskDispatcher group(1, 1, 4, &pool, nullptr);
    // 200 holds three full groups of 64 with 8 left over; those join the last task instead of
    // forming a fourth.
    EXPECT_EQ(frames[0]->AssignLocalLights(&group), 3u);
    EXPECT_EQ(frames[1]->AssignLocalLights(), 3u);
    // The tasks ran as the dispatcher's group, which the flush waited for: none is left counted
    // in another group (whose waiters it would hold up, while the flush found nothing to wait for).
    EXPECT_EQ(pool.GetOutstanding(0), 0u);
    EXPECT_EQ(pool.GetOutstanding(1), 0u);
    for (u32 i = 0; i < 200; ++i)
    {
        SCOPED_TRACE(i);
        const auto* threaded = frames[0]->owning[SceneFrame::kDynamicMeshes][i];
        const auto* direct = frames[1]->owning[SceneFrame::kDynamicMeshes][i];
        EXPECT_EQ(threaded->flags, direct->flags);
        for (u32 k = 0; k < 4; ++k)
        {
            // The same entries by index: each frame holds its own copies.
            const auto index = [](const SceneFrame* f, const PointLightEntry* e)
            { return e ? s64(e - f->pointLights.Data()) : -1; };
            // Pointers from two frames can never be equal, so the place in each frame's own array
            // is compared, with -1 for an unused slot.
            EXPECT_EQ(index(frames[0], threaded->pointLights[k]), index(frames[1], direct->pointLights[k]));
        }
    }

    // Guards the comparison above, which would also hold if neither way had assigned anything.
    EXPECT_NE(frames[0]->owning[SceneFrame::kDynamicMeshes][0]->flags & RenderSnapshot::kLightsAssigned, 0u);

    // No lights: nothing is made and the requests go.
    for (RenderSnapshot* snapshot : frames[1]->owning[SceneFrame::kDynamicMeshes])
        snapshot->flags |= RenderSnapshot::kAssignLights;
    // The first assignment cleared the requests, so they were set again above; otherwise the check
    // that they go would prove nothing.
    frames[1]->pointLights.Resize(0);
    EXPECT_EQ(frames[1]->AssignLocalLights(&group), 0u);
    EXPECT_EQ(frames[1]->owning[SceneFrame::kDynamicMeshes][7]->flags & RenderSnapshot::kAssignLights, 0u);
    for (SceneFrame* frame : frames)
    {
        frame->owning[SceneFrame::kDynamicMeshes].Resize(0); // the snapshots are the test's
        SceneGraph::DestroyFrame(frame);
    }
}

TEST_F(LightEntryTest, OpaqueSnapshotsOnlyLoseTheirRequestAndProjectedLightsNeedTheBlendedFlags)
{
    Array<PointLightEntry> points(MemoryTag::SceneGraph);
    points.Add(PointAt(vec3{0.0f, 0.0f, 0.0f}, 5.0f, 1));
    ProjectedLightEntry projected[2];
    projected[0].frustum = Frustum::FromMatrix(mat4::Identity()); // the clip cube: -1..1, depth 0..1
    for (Plane& plane : projected[0].frustum.planes)
        plane.d -= 1000.0f; // pushed far out: it contains everything
    // Both projected lights contain the box, so the result shows which one wins when several fit.
    projected[1] = projected[0];
    PointLightGrid grid;

    BoxSnapshot opaque(RenderSnapshot::kAssignLights | RenderSnapshot::kLitDynamic, vec3{-1.0f, -1.0f, -1.0f},
                       vec3{1.0f, 1.0f, 1.0f});
    EXPECT_FALSE(RenderSnapshot::AssignLocalLights(opaque, points, 2, projected, grid));
    EXPECT_EQ(opaque.flags & RenderSnapshot::kAssignLights, 0u);
    EXPECT_EQ(opaque.pointLights[0], nullptr);

    // Neither the blended nor the dynamic flag is set here; the hair flag alone is enough to be
    // given point lights.
    BoxSnapshot hair(RenderSnapshot::kAssignLights | RenderSnapshot::kUnblendedHair, vec3{-1.0f, -1.0f, -1.0f},
                     vec3{1.0f, 1.0f, 1.0f});
    EXPECT_TRUE(RenderSnapshot::AssignLocalLights(hair, points, 2, projected, grid));
    EXPECT_EQ(hair.projectedLight, nullptr); // hair takes point lights only

    BoxSnapshot blended(kForward, vec3{-1.0f, -1.0f, -1.0f}, vec3{1.0f, 1.0f, 1.0f});
    EXPECT_TRUE(RenderSnapshot::AssignLocalLights(blended, points, 2, projected, grid));
    EXPECT_EQ(blended.projectedLight, &projected[0]); // the first that contains it
    // Asked again without the request flag: the earlier answer stands.
    EXPECT_TRUE(RenderSnapshot::AssignLocalLights(blended, points, 0, nullptr, grid));
}

TEST_F(LightEntryTest, PointLightVariablesFillSlotsInOrderAndCloseTheList)
{
    SceneDrawContext& context = m_graph->GetContext();
    // The offset is added to world positions before they reach the shader: 10 - 10 = 0 on x, with
    // y left at 2.
    context.camWorldOffset = vec3{-10.0f, 0.0f, 0.0f};
    PointLightEntry a = PointAt(vec3{10.0f, 2.0f, 0.0f}, 4.0f, 1);
    a.innerRadius = 0.0f;
    a.shadowing = 0.5f;
    PointLightEntry b = PointAt(vec3{0.0f, 0.0f, 0.0f}, 3.0f, 2);
    b.innerRadius = 1.0f;
    // The list ends at the first null pointer, so the terminator is required.
    const PointLightEntry* list[3] = {&a, &b, nullptr};
    EXPECT_EQ(SetPointLightVars(context, list), 2u);
    const vec4 pos = context.GetVector(SceneDrawContext::Row("g_vPointLightPosA"));
    EXPECT_FLOAT_EQ(pos.x, 0.0f);
    EXPECT_FLOAT_EQ(pos.y, 2.0f);
    const vec4 inv = context.GetVector(SceneDrawContext::Row("g_vPointLightInvInnerRadius"));
    // One vector serves several lights, with x for the first and y for the second. An inner radius
    // of 0 gives a large finite inverse instead of a division by zero, and the unused z stays 0.
    EXPECT_FLOAT_EQ(inv.x, 100000.0f);
    EXPECT_FLOAT_EQ(inv.y, 1.0f);
    EXPECT_FLOAT_EQ(inv.z, 0.0f);
    const vec4 delta = context.GetVector(SceneDrawContext::Row("g_vPointLightInvRadiusDelta"));
    // The inverse of outer minus inner radius: 1 / (4 - 0) = 0.25 and 1 / (3 - 1) = 0.5.
    EXPECT_FLOAT_EQ(delta.x, 0.25f);
    EXPECT_FLOAT_EQ(delta.y, 0.5f);
    EXPECT_FLOAT_EQ(context.GetVector(SceneDrawContext::Row("g_vPointLightShadowing")).x, 0.5f);
    EXPECT_NE(context.GetVector(SceneDrawContext::Row("g_bPointLightA")).x, 0.0f);
    EXPECT_NE(context.GetVector(SceneDrawContext::Row("g_bPointLightB")).x, 0.0f);
    EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_bPointLightC")).x, 0.0f);

    // With no lights the first switch still has to be written; otherwise the lights of the
    // previous call would stay on.
    const PointLightEntry* none[1] = {nullptr};
    EXPECT_EQ(SetPointLightVars(context, none), 0u);
    EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_bPointLightA")).x, 0.0f);
    EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_vPointLightOuterColorA")).x, 0.0f);
}

TEST_F(LightEntryTest, ProjectedLightVariablesNeedALoadedTextureAndGiveTheAttenuation)
{
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_Init();
    SceneDrawContext& context = m_graph->GetContext();
    const u32 handle = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Texture), context.WhiteTexture());
    ASSERT_NE(handle & 1u, 0u);

    ProjectedLightEntry entry;
    entry.texture = handle;
    entry.fieldOfView = 0.0f;
    entry.nearDistance = 990.0f;
    entry.farDistance = 1000.0f;
    entry.fadeInDistance = 0.00005f;
    entry.intensity = -2.0f;
    entry.colour = vec3{1.0f, 1.0f, 1.0f};
    entry.fade = 0.5f;
    entry.beams = 0.25f;
    const ProjectedLightEntry* list[2] = {&entry, nullptr};
    EXPECT_EQ(SetProjectedLightVars(context, list), 1u);
    const vec4 attenuation = context.GetVector(SceneDrawContext::Row("g_vProjectedLightAttenuation"));
    EXPECT_FLOAT_EQ(attenuation.x, 990.0f);
    // This is 1 / (far - near) = 1 / (1000 - 990). The fade-in distance is inverted as well but
    // held at 0.0001 or more, so 0.00005 gives 10000 and not 20000.
    EXPECT_NEAR(attenuation.y, 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(attenuation.z, 10000.0f);
    EXPECT_FLOAT_EQ(attenuation.w, 0.0f); // a parallel projection has no far half-size
    // The sign of the intensity is dropped and the fade applied: 2 x 0.5 = 1.
    EXPECT_FLOAT_EQ(context.GetVector(SceneDrawContext::Row("g_vProjectedLightColor")).x, 1.0f);
    EXPECT_EQ(context.GetTexture(SceneDrawContext::Row("g_txProjectedLight")), context.WhiteTexture());
    EXPECT_FLOAT_EQ(context.GetVector(SceneDrawContext::Row("g_fLightBeams")).x, 0.25f);

    // Near at the far end is pulled 0.1 in; a cone has a far half-size.
    entry.nearDistance = 1000.0f;
    entry.fieldOfView = 90.0f;
    entry.diameter = 2.0f;
    EXPECT_EQ(SetProjectedLightVars(context, list), 1u);
    const vec4 cone = context.GetVector(SceneDrawContext::Row("g_vProjectedLightAttenuation"));
    EXPECT_NEAR(cone.x, 999.9f, 1e-3f);
    // The far half-size is half the diameter plus the spread over the distance: 1 + 1000 x tan 45
    // = 1001.
    EXPECT_NEAR(cone.w, 1001.0f, 1e-2f);

    const ProjectedLightEntry* none[1] = {nullptr};
    EXPECT_EQ(SetProjectedLightVars(context, none), 0u);
    EXPECT_EQ(context.GetVector(SceneDrawContext::Row("g_bProjectedLight")).x, 0.0f);
    // The black texture replaces the earlier one, so the slot does not go on holding a texture
    // whose row is detached next.
    EXPECT_EQ(context.GetTexture(SceneDrawContext::Row("g_txProjectedLight")), context.BlackTexture());

    RuntimeRows::Detach(handle);
    // An entry whose texture was never set counts as no light at all.
    ProjectedLightEntry unloaded;
    const ProjectedLightEntry* missing[2] = {&unloaded, nullptr};
    EXPECT_EQ(SetProjectedLightVars(context, missing), 0u);
    Rs_Shutdown();
}

TEST_F(LightEntryTest, DeferredPointLightsDrawTheirVolumeAddingOrSubtracting)
{
    LoadLightPack();
    CoPointLight light;
    light.Brightness = -2.0f;
    light.AllowSubtractiveBlend = true;
    // The intensity becomes -2 here because subtracting is allowed at this moment.
    light.Update(0.0f);
    PointLightEntry subtractive;
    PointLightEntry::Init(subtractive, light);
    // The light is not updated again: the entry made after clearing the flag already holds 2
    // instead of -2.
    light.AllowSubtractiveBlend = false;
    PointLightEntry additive;
    PointLightEntry::Init(additive, light);
    EXPECT_FLOAT_EQ(additive.intensity, 2.0f);
    PointLightEntry dim = additive;
    // Too weak to be seen, so it must not cost even the stencil draw.
    dim.intensity = dim.innerIntensity = 0.0005f;

    // The frame's options are changed between the calls, so their order matters: from the fourth
    // call on stencil lighting is off, and for the last one deferred lights are off too.
    const auto draws = Record(
        [&](SceneDrawContext& context)
        {
            DrawDeferredPointLight(subtractive, context, m_frame, false);
            DrawDeferredPointLight(additive, context, m_frame, true);
            DrawDeferredPointLight(dim, context, m_frame, false);
            m_frame.stencilLighting = false;
            DrawDeferredPointLight(additive, context, m_frame, false);
            m_frame.deferredLights = false;
            DrawDeferredPointLight(additive, context, m_frame, false);
        });
    // The number is the Direct3D blend operation, 1 for add and 3 for reverse subtract. The
    // stencil draw that comes first adds even for a subtractive light. Calls one and two give a
    // pair each, the dim light nothing, the call without stencil a single draw, and the last call
    // nothing.
    const std::vector<std::pair<std::string, u32>> expected = {
        {"RenderDeferredLightStencil", 1},           {"RenderDeferredPointLight", 3},
        {"RenderDeferredLightStencilStaticOnly", 1}, {"RenderDeferredPointLight", 1},
        {"RenderDeferredPointLightNoStencil", 1},
    };
    EXPECT_EQ(draws, expected);
}

TEST_F(LightEntryTest, DeferredProjectedLightsUseTheirShaderWhenTheyHaveOne)
{
    LoadLightPack();
    ShaderCache::RegisterBuiltIns();
    ProjectedLightEntry entry;
    entry.intensity = 1.0f;
    ProjectedLightEntry shaded = entry;
    // A shader of another light kind is borrowed so that its label stands out in the record. It
    // replaces the lighting draw, while the stencil draw before it stays.
    shaded.shader = ShaderCache::Get("RenderDeferredPointLightNoStencil");
    ProjectedLightEntry dark = entry;
    dark.intensity = 0.0f;
    const auto draws = Record(
        [&](SceneDrawContext& context)
        {
            DrawDeferredProjectedLight(entry, context, m_frame, false);
            DrawDeferredProjectedLight(shaded, context, m_frame, false);
            DrawDeferredProjectedLight(dark, context, m_frame, false);
        });
    // Two draws for each of the first two lights; the one with zero intensity adds none.
    const std::vector<std::pair<std::string, u32>> expected = {
        {"RenderDeferredLightStencil", 1},
        {"RenderDeferredProjectedLight", 1},
        {"RenderDeferredLightStencil", 1},
        {"RenderDeferredPointLightNoStencil", 1},
    };
    EXPECT_EQ(draws, expected);
}
TEST_F(LightEntryTest, ASnapshotSetsItsLightVariablesOnlyWhenItsLightSetChanges)
{
    SceneDrawContext& context = m_graph->GetContext();
    const s32 pointA = SceneDrawContext::Row("g_bPointLightA");
    PointLightEntry a = PointAt(vec3{0.0f, 0.0f, 0.0f}, 5.0f, 1);
    PointLightEntry b = PointAt(vec3{1.0f, 0.0f, 0.0f}, 5.0f, 2);
    BoxSnapshot lit(RenderSnapshot::kLightsAssigned, vec3{0.0f, 0.0f, 0.0f}, vec3{0.0f, 0.0f, 0.0f});
    lit.pointLights[0] = &a;
    // The copy is another object with the same light pointers, so skipping it shows that the light
    // sets are compared and not the snapshots.
    BoxSnapshot same = lit;
    BoxSnapshot other = lit;
    other.pointLights[1] = &b;
    BoxSnapshot unlit(0, vec3{0.0f, 0.0f, 0.0f}, vec3{0.0f, 0.0f, 0.0f});

    EXPECT_TRUE(Renderer::SetLocalLightVars(m_frame, lit, context));
    EXPECT_NE(context.GetVector(pointA).x, 0.0f);
    context.SetBool(pointA, false); // a rewrite would set it again
    // False means that no variables were written; the switch cleared by hand stays off, which
    // proves it.
    EXPECT_FALSE(Renderer::SetLocalLightVars(m_frame, same, context));
    EXPECT_EQ(context.GetVector(pointA).x, 0.0f);
    EXPECT_TRUE(Renderer::SetLocalLightVars(m_frame, other, context));
    EXPECT_NE(context.GetVector(SceneDrawContext::Row("g_bPointLightB")).x, 0.0f);
    // Without the assigned flag the result is false as well, but here the variables do change:
    // lights left on by the previous snapshot would otherwise shine on this one.
    EXPECT_FALSE(Renderer::SetLocalLightVars(m_frame, unlit, context)); // switches them off
    EXPECT_EQ(context.GetVector(pointA).x, 0.0f);
    EXPECT_TRUE(Renderer::SetLocalLightVars(m_frame, lit, context)); // and forgot the last set
}

TEST_F(LightEntryTest, ProjectedLightsEnterOnceForOneTextureAndPlaceAndTravelWithBlendedFrames)
{
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_Init();
    SceneDrawContext& context = m_graph->GetContext();
    const u32 texture = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Texture), context.WhiteTexture());
    const u32 absent = RuntimeRows::Register(&Rs_BuiltinType(RsBuiltinType::Texture), context.BlackTexture());
    RuntimeRows::Detach(absent); // a known row without its texture
    {
        // The inner scope destroys the lights while the rows and the resource system still exist.
        CoProjectedLight lights[4];
        for (CoProjectedLight& light : lights)
        {
            light.Position = vec3{0.0f, 0.0f, -10.0f};
            light.SetTexture(RsRef<Texture>(RsHandle(texture)));
        }
        // Lights 0 and 1 now share texture and place, light 2 differs by place, and light 3 by a
        // texture that is not there.
        lights[2].Position = vec3{1.0f, 0.0f, -10.0f};
        lights[3].SetTexture(RsRef<Texture>(RsHandle(absent)));
        for (CoProjectedLight& light : lights)
            light.Update(0.0f);

        RenderCamera camera;
        ASSERT_TRUE(m_graph->BeginFrame());
        SceneFrame* frame = m_graph->GetFrameUnderConstruction();
        m_graph->Update(*frame, &camera);
        // These lights have no entity and are not in the scene graph's list, so they are handed to
        // the frame directly, after its view is set and before FinishBuild fades the entries.
        for (CoProjectedLight& light : lights)
            frame->AddProjectedLight(light);
        // Lights 0 and 2 enter. Light 1 repeats light 0, and light 3 is left out because its
        // texture is absent.
        EXPECT_EQ(frame->projectedLights.Count(), 2u); // the copy at the same place added nothing
        frame->FinishBuild();
        EXPECT_EQ(frame->projectedLights.Count(), 2u); // 10 away: no fade
        m_graph->SubmitFrame();
        ASSERT_EQ(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f), frame);

        ASSERT_TRUE(m_graph->BeginFrame());
        SceneFrame* blended = m_graph->GetFrameUnderConstruction();
        // Both sources are the same frame, so the factor cannot change a value; what is checked is
        // that the entries are carried over in order.
        SceneFrame::Interpolate(*blended, *frame, *frame, 0.5f);
        EXPECT_EQ(blended->projectedLights.Count(), 2u);
        EXPECT_EQ(blended->projectedLights[1].position.x, 1.0f);
        // The source was taken off the queue by ChooseFrame, so the test frees it. The blended
        // frame is still under construction and has to be submitted and chosen before it can be
        // freed the same way.
        SceneGraph::DestroyFrame(frame);
        m_graph->SubmitFrame();
        SceneGraph::DestroyFrame(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f));
    }
    // The absent texture was counted in a placeholder of its row; the render thread's deferred
    // processing gives back the reference that kept it.
    RenderResourceCache::ProcessDeferred();
    // The row gives up the context's texture before the resource system that holds the row shuts
    // down.
    RuntimeRows::Detach(texture);
    Rs_Shutdown();
}
} // namespace
