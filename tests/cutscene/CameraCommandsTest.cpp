// The camera path, transform and lens commands on a test world with a cutscene camera (a camera
// with a path controller), one player with a chase camera, and a fixture path that flies from the
// origin to (30, 0, 0) in one second at 45 degrees.

#include "core/EntityHandleTable.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneServices.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/commands/CcCameraCommands.h"
#include "cutscene/commands/CcCameraLens.h"
#include "cutscene/commands/CcDoCameraShake.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CameraPathSource.h"
#include "input/camera/CameraShake.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoCameraController.h"
#include "input/camera/CoScriptCameraController.h"
#include "reflection/WorldType.h"
#include "render/RenderSettings.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// A game camera controller that remembers the hint it was given.
class CoHintedController final : public CoCameraController
{
    QUILL_RTTI(CoHintedController)
public:
    void SetCameraHintFromSourceCamera(Entity* source, bool allowInput, float scale) override
    {
        hintSource = source;
        hintInput = allowInput;
        hintScale = scale;
    }
    Entity* hintSource = nullptr;
    bool hintInput = false;
    float hintScale = 0.0f;
};
QUILL_RTTI_DEFINE(CoHintedController, CoCameraController, MemoryTag::Object, RTTICreate<CoHintedController>, nullptr,
                  nullptr)

namespace
{
// Paths by row: each a straight flight from `from` to `to` over `seconds`.
class LinePaths final : public CameraPathSource
{
public:
    struct Line
    {
        vec3 from, to;
        float seconds;
    };
    Line lines[4] = {{vec3(0, 0, 0), vec3(30, 0, 0), 1.0f}, {vec3(0, 10, 0), vec3(0, 10, 60), 2.0f}};
    u32 prefetches = 0;
    // Row 2's load: on its way, done (the first line's path) or failed.
    enum class Load
    {
        kOnItsWay,
        kDone,
        kFailed
    } row2 = Load::kOnItsWay;

    const CameraPath* Resolve(RsRef<CameraPath> path, bool) override
    {
        if (path.IsValid() && path.GetRow() == 2)
            return row2 == Load::kDone ? reinterpret_cast<const CameraPath*>(&lines[0]) : nullptr;
        return path.IsValid() && path.GetRow() < 2 ? reinterpret_cast<const CameraPath*>(&lines[path.GetRow()])
                                                   : nullptr;
    }
    bool IsLoading(RsRef<CameraPath> path) override
    {
        return path.IsValid() && path.GetRow() == 2 && row2 == Load::kOnItsWay;
    }
    u32 GetFrameCount(const CameraPath& path) const override { return u32(Of(path).seconds * 30.0f) + 1; }
    float GetDuration(const CameraPath& path) const override { return Of(path).seconds; }
    CameraPathSample Sample(const CameraPath& path, float time) const override
    {
        const Line& line = Of(path);
        const float u = std::fmin(time / line.seconds, 1.0f);
        const vec3 p = line.from + (line.to - line.from) * u;
        return {vec4(p.x, p.y, p.z, 1.0f), quat(), {45.0f, 1.0f, 0.5f, 4096.0f}};
    }
    void Prefetch(RsRef<CameraPath>, u32) override { ++prefetches; }

private:
    static const Line& Of(const CameraPath& path) { return *reinterpret_cast<const Line*>(&path); }
};

class CameraServices final : public CutsceneServices
{
public:
    Entity* player = nullptr;
    s32 letterboxCalls = 0;
    bool letterbox = false;
    Entity* GetLocalPlayer() override { return player; }
    void SetLocalLetterbox(bool on) override
    {
        ++letterboxCalls;
        letterbox = on;
    }
};

RsRef<CameraPath> PathOfRow(u32 row) { return RsRef<CameraPath>(RsHandle::FromRow(row)); }

class CameraCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Cutscene_RegisterTypes();
        EntityHandleTable::Create();
        m_simulation = std::make_unique<SimulationManager>();
        m_world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        m_world->Initialize();
        m_simulation->AddWorld(m_world);
        m_cutscene.Timeline = new CutsceneTimeline();
        m_scope = std::make_unique<CutsceneHelpers::Scope>(&m_cutscene);
        CutsceneServices::Set(&m_services);
        CameraPathSource::Set(&m_paths);

        m_camera = Entity::Create(Name::Intern("cutscene camera"), m_world, nullptr);
        m_lens = new CoCamera;
        m_camera->AddComponent(m_lens);
        m_script = new CoScriptCameraController;
        m_camera->AddComponent(m_script);
        m_services.player = Make("player");
        m_chase = Entity::Create(Name::Intern("chase"), m_world, nullptr);
        m_chaseLens = new CoCamera;
        m_chase->AddComponent(m_chaseLens);
        m_hints = new CoHintedController;
        m_chase->AddComponent(m_hints);
        m_chase->GetTransform()->SetWorldTransform(vec3(0, 2, -6), quat());
        CameraManager& cameras = CameraManager::Get();
        cameras.AddPlayer(m_services.player, m_chase, nullptr, nullptr);
        cameras.SetCutsceneCamera(m_camera);
    }
    void TearDown() override
    {
        CameraManager::Get().Shutdown();
        CameraManager::Get().CutsceneCameraActive = false;
        CameraPathSource::Set(nullptr);
        CutsceneServices::Set(nullptr);
        m_scope.reset();
        m_cutscene.StopPlayback();
        m_simulation.reset();
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    Entity* Make(const char* name)
    {
        Entity* entity = Entity::Create(Name::Intern(name), m_world, nullptr);
        entity->AddComponent(new CoTransform);
        entity->SetName(Name::Intern(name));
        return entity;
    }
    template <class C>
    C* Add(float start = 0.0f)
    {
        C* command = new C();
        command->StartTime = start;
        m_cutscene.Timeline->Commands.Add(command);
        return command;
    }
    static void Start(CutsceneCommand* command)
    {
        command->Start();
        command->SetStarted(true);
    }
    void Delete(CutsceneCommand* command)
    {
        (void)m_cutscene.Timeline->Commands.Remove(command);
        delete command;
    }
    // One simulation step of the command and the camera.
    void Step(CutsceneCommand* command, float dt)
    {
        command->Update(dt);
        m_script->Tick(dt);
    }
    // Steps of 1/30 s until the command is done (two seconds at most); the time they took.
    float FlyOut(CutsceneCommand* command)
    {
        float time = 0.0f;
        for (int step = 0; step < 60 && !command->IsDone(); ++step, time += 1.0f / 30.0f)
            Step(command, 1.0f / 30.0f);
        return time;
    }
    vec3 CameraAt() { return m_camera->GetTransform()->GetWorldPosition(); }

    std::unique_ptr<SimulationManager> m_simulation;
    SimWorld* m_world = nullptr;
    Cutscene m_cutscene;
    CameraServices m_services;
    LinePaths m_paths;
    std::unique_ptr<CutsceneHelpers::Scope> m_scope;
    Entity* m_camera = nullptr;
    CoCamera* m_lens = nullptr;
    CoScriptCameraController* m_script = nullptr;
    Entity* m_chase = nullptr;
    CoCamera* m_chaseLens = nullptr;
    CoHintedController* m_hints = nullptr;
};

TEST_F(CameraCommandsTest, AFollowedPathTakesThePictureFliesAndIsDoneAtItsEnd)
{
    auto* follow = Add<CcCameraFollowPath>();
    follow->CameraPath_ = PathOfRow(0);
    // The reference is held from the preload window to the end of its shot.
    EXPECT_TRUE(follow->Preload(2.0f, false));
    EXPECT_TRUE(follow->HoldsPathReference());
    EXPECT_EQ(m_paths.prefetches, 1u);
    Start(follow);
    EXPECT_TRUE(CameraManager::Get().CutsceneCameraActive);
    EXPECT_EQ(m_services.letterboxCalls, 1);
    EXPECT_FALSE(follow->IsDone());
    EXPECT_NEAR(FlyOut(follow), 1.0f, 0.07f);
    EXPECT_TRUE(follow->IsDone());
    EXPECT_NEAR(CameraAt().x, 30.0f, 1e-3f);
    follow->OnShotEnd();
    EXPECT_FALSE(follow->HoldsPathReference());

    // A moved origin moves the flight: the next path plays 5 units up.
    auto* moved = Add<CcCameraFollowPath>();
    moved->CameraPath_ = PathOfRow(0);
    Start(moved);
    m_cutscene.SetOriginPosition(vec3(0, 5, 0));
    Step(moved, 1.0f / 30.0f);
    Step(moved, 1.0f / 30.0f);
    EXPECT_NEAR(CameraAt().y, 5.0f, 1e-3f);

    // Without a path, or one that does not load, nothing is taken and the command is done.
    CameraManager::Get().CutsceneCameraActive = false;
    for (u32 row : {u32(3), u32(~0u >> 4)})
    {
        auto* missing = Add<CcCameraFollowPath>();
        if (row != (~0u >> 4))
            missing->CameraPath_ = PathOfRow(row);
        Start(missing);
        EXPECT_TRUE(missing->IsDone());
        EXPECT_FALSE(CameraManager::Get().CutsceneCameraActive);
    }
}

// A path still loading when its command starts holds the command: the camera is not taken and
// the command is not done until the path is there, and then it flies the whole path.
TEST_F(CameraCommandsTest, AFollowPathStartedWhileItsPathLoadsFliesOnceItIsThere)
{
    auto* follow = Add<CcCameraFollowPath>();
    follow->CameraPath_ = PathOfRow(2);
    Start(follow);
    EXPECT_TRUE(follow->HoldsPathReference()) << "the path is kept wanted while the command waits";
    for (int step = 0; step < 10; ++step)
    {
        Step(follow, 1.0f / 30.0f);
        ASSERT_FALSE(follow->IsDone());
        EXPECT_FALSE(CameraManager::Get().CutsceneCameraActive);
    }
    m_paths.row2 = LinePaths::Load::kDone;
    Step(follow, 1.0f / 30.0f);
    EXPECT_TRUE(CameraManager::Get().CutsceneCameraActive);
    EXPECT_NEAR(FlyOut(follow), 1.0f, 0.07f);
    EXPECT_TRUE(follow->IsDone());
    EXPECT_NEAR(CameraAt().x, 30.0f, 1e-3f);

    // A load that fails meanwhile leaves the command done without taking the camera.
    CameraManager::Get().CutsceneCameraActive = false;
    m_paths.row2 = LinePaths::Load::kOnItsWay;
    auto* failed = Add<CcCameraFollowPath>();
    failed->CameraPath_ = PathOfRow(2);
    Start(failed);
    Step(failed, 1.0f / 30.0f);
    EXPECT_FALSE(failed->IsDone());
    m_paths.row2 = LinePaths::Load::kFailed;
    Step(failed, 1.0f / 30.0f);
    EXPECT_TRUE(failed->IsDone());
    EXPECT_FALSE(CameraManager::Get().CutsceneCameraActive);
}

TEST_F(CameraCommandsTest, ASkippedFollowPathPlaysOnlyToLeaveItsHint)
{
    struct Case
    {
        bool hint;
        bool takes;
    };
    for (const Case& c : {Case{false, false}, Case{true, true}})
    {
        SCOPED_TRACE(c.hint);
        CameraManager::Get().CutsceneCameraActive = false;
        m_hints->hintSource = nullptr;
        auto* follow = Add<CcCameraFollowPath>();
        follow->CameraPath_ = PathOfRow(0);
        follow->LeaveCameraAsHint = c.hint;
        follow->SetSkipped(true);
        Start(follow);
        EXPECT_EQ(CameraManager::Get().CutsceneCameraActive, c.takes);
        follow->Update(1.0f / 30.0f);
        EXPECT_TRUE(follow->IsDone());
        follow->Finish();
        EXPECT_EQ(m_hints->hintSource, c.hint ? m_camera : nullptr);
        if (c.hint)
        {
            EXPECT_NEAR(CameraAt().x, 30.0f, 1e-3f) << "jumps to the end of the path";
            EXPECT_TRUE(m_hints->hintInput);
            EXPECT_EQ(m_hints->hintScale, 1.0f);
        }
        Delete(follow);
    }
}

TEST_F(CameraCommandsTest, PathsBlendInFromTheViewTheyTakeAndOutToTheirLocator)
{
    // 15 frames blend in from the chase camera over half a second.
    auto* first = Add<CcCameraFollowPath>();
    first->CameraPath_ = PathOfRow(0);
    first->InterpolationTime = 15.0f;
    Start(first);
    Step(first, 1.0f / 30.0f);
    EXPECT_NEAR(CameraAt().y, 2.0f, 0.05f) << "starts at the chase camera";
    for (int step = 0; step < 16; ++step)
        Step(first, 1.0f / 30.0f);
    EXPECT_NEAR(CameraAt().y, 0.0f, 1e-3f) << "on the path after 0.5 s";

    // A second path takes the controller over, blending from the cutscene view; both finish together.
    const vec3 before = CameraAt();
    Entity* target = Make("target");
    target->GetTransform()->SetWorldTransform(vec3(-20, 4, 0), quat());
    auto* second = Add<CcCameraFollowPath>();
    second->CameraPath_ = PathOfRow(1);
    second->InterpolationTime = 30.0f;
    second->OutInterpolationTime = 30.0f;
    second->OutInterpolateLocator = Name::Intern("target");
    Start(second);
    Step(second, 1.0f / 30.0f);
    EXPECT_NEAR(CameraAt().x, before.x, 0.1f);
    for (int step = 0; step < 90 && !second->IsDone(); ++step)
    {
        EXPECT_EQ(first->IsDone(), second->IsDone());
        Step(second, 1.0f / 30.0f);
    }
    EXPECT_TRUE(first->IsDone());
    EXPECT_TRUE(second->IsDone());
    EXPECT_NEAR(CameraAt().x, -20.0f, 1e-2f) << "ends at the out locator";
    EXPECT_NEAR(CameraAt().y, 4.0f, 1e-2f);
}

TEST_F(CameraCommandsTest, ASetTransformCutsOrGlidesOnTheSmoothedWeight)
{
    struct Case
    {
        float length;
        int steps; // of 1/30 s
        float weight;
    };
    for (const Case& c : {Case{30, 15, 0.5f}, Case{30, 7, -1}, Case{0, 0, 1.0f}, Case{-10, 0, 1.0f}})
    {
        SCOPED_TRACE(c.length);
        m_camera->GetTransform()->SetWorldTransform(vec3(), quat());
        auto* move = Add<CcCameraSetTransform>();
        move->Position = vec3(10, 0, 0);
        move->Length = c.length;
        Start(move);
        for (int step = 0; step < c.steps; ++step)
            move->Update(1.0f / 30.0f);
        move->Update(0.0f);
        if (c.weight < 0) // 7.5 frames would be a quarter; stand on it exactly
        {
            move->Update(0.5f / 30.0f);
            EXPECT_NEAR(CameraAt().x, 1.5625f, 1e-3f);
        }
        else
            EXPECT_NEAR(CameraAt().x, 10.0f * c.weight, 1e-3f);
        EXPECT_EQ(move->IsDone(), c.weight == 1.0f) << "a negative length cuts";
        Delete(move);
    }
}

TEST_F(CameraCommandsTest, ACurvedGlideLeavesAlongTheStartPosesAxes)
{
    // The start faces down -Z; the target turned 90 degrees about Y.
    m_camera->GetTransform()->SetWorldTransform(vec3(), quat());
    auto* move = Add<CcCameraSetTransform>();
    move->Position = vec3(10, 0, -10);
    move->Orientation = vec3(0, 90, 0);
    move->Length = 30;
    move->CurveInterpolation = true;
    Start(move);
    for (int step = 0; step < 3; ++step)
        move->Update(1.0f / 30.0f);
    const vec3 early = CameraAt();
    // Early on the move runs along the start's side axis (x), barely along its view (z).
    EXPECT_GT(std::fabs(early.x), 8.0f * std::fabs(early.z));
    for (int step = 0; step < 30; ++step)
        move->Update(1.0f / 30.0f);
    EXPECT_NEAR(CameraAt().x, 10.0f, 1e-3f);
    EXPECT_NEAR(CameraAt().z, -10.0f, 1e-3f);
}

TEST_F(CameraCommandsTest, ALocatorPlacesTheMoveAndAMissingOneTakesNothing)
{
    auto* lost = Add<CcCameraSetTransform>();
    lost->Locator = Name::Intern("nowhere");
    lost->Position = vec3(3, 3, 3);
    Start(lost);
    EXPECT_FALSE(CameraManager::Get().CutsceneCameraActive);
    EXPECT_EQ(m_services.letterboxCalls, 0);
    EXPECT_EQ(CameraAt(), vec3());

    Entity* mark = Make("mark");
    mark->GetTransform()->SetWorldTransform(vec3(7, 1, 2), quat());
    auto* found = Add<CcCameraSetTransform>();
    found->Locator = Name::Intern("mark");
    found->FieldOfView = 60.0f;
    Start(found);
    EXPECT_TRUE(CameraManager::Get().CutsceneCameraActive);
    EXPECT_NEAR(CameraAt().x, 7.0f, 1e-4f);
    EXPECT_EQ(m_lens->GetFieldOfView(), 60.0f);
    EXPECT_TRUE(found->IsDone());

    // The hint goes to the local player's game camera.
    found->LeaveCameraAsHint = true;
    found->Finish();
    EXPECT_EQ(m_hints->hintSource, m_camera);
}

TEST_F(CameraCommandsTest, ALetterboxedNarrowScreenKeepsTheSixteenByNineFraming)
{
    // Cutscene mode resets the cutscene camera for letterboxed framing: on a 4:3 screen it widens
    // its 45 degrees to keep the 16:9 width, and the bars take the height it gains.
    CameraManager::Get().ResetCutsceneCamera(true);
    m_lens->SetViewportSize(1024, 768);
    EXPECT_NEAR(m_lens->GetEffectiveFieldOfView(), 57.82f, 0.02f);
    EXPECT_TRUE(CutsceneCamera::WantsLetterbox(m_lens));
    m_cutscene.AllowLetterbox = false;
    EXPECT_FALSE(CutsceneCamera::WantsLetterbox(m_lens));
    m_cutscene.AllowLetterbox = true;
    CameraManager::Get().ResetCutsceneCamera(false);
    m_lens->SetViewportSize(1024, 768);
    EXPECT_EQ(m_lens->GetEffectiveFieldOfView(), 45.0f);
    EXPECT_FALSE(CutsceneCamera::WantsLetterbox(m_lens));

    // The player's view, which keeps its vertical field of view, is narrowed for the blend so that
    // the widening cutscene camera starts from it.
    m_chaseLens->SetViewportSize(1024, 768);
    const float blend = CutsceneCamera::BlendFieldOfView(*m_chaseLens, true);
    EXPECT_NEAR(blend, 34.51f, 0.02f);
    CameraManager::Get().ResetCutsceneCamera(true);
    m_lens->SetViewportSize(1024, 768);
    m_lens->SetFieldOfView(blend);
    EXPECT_NEAR(m_lens->GetEffectiveFieldOfView(), m_chaseLens->GetEffectiveFieldOfView(), 0.01f);
    EXPECT_EQ(CutsceneCamera::BlendFieldOfView(*m_chaseLens, false), 45.0f);
    m_chaseLens->SetKeepVerticalFieldOfView(false);
    EXPECT_EQ(CutsceneCamera::BlendFieldOfView(*m_chaseLens, true), 45.0f);
}

TEST_F(CameraCommandsTest, ANearPlaneRoundsDownHoldsTheFarPlaneAndComesBack)
{
    struct Case
    {
        float nearPlane, expected;
    };
    CameraManager::Get().CutsceneCameraActive = true;
    for (const Case& c : {Case{0.3f, 0.25f}, Case{2.0f, 2.0f}, Case{0.0f, 0.75f}, Case{-1.0f, 0.75f},
                          Case{NAN, 0.75f}})
    {
        SCOPED_TRACE(c.nearPlane);
        m_lens->SetNearPlane(0.75f); // kept as 0.5
        m_lens->SetFarPlane(900.0f);
        const float savedNear = m_lens->GetNearPlane();
        auto* lens = Add<CcCameraSetNearPlane>();
        lens->NearPlane = c.nearPlane;
        Start(lens);
        EXPECT_EQ(m_lens->GetNearPlane(), c.expected == 0.75f ? savedNear : c.expected);
        EXPECT_EQ(m_lens->GetFarPlane(), 4096.0f);
        Delete(lens);
        EXPECT_EQ(m_lens->GetNearPlane(), savedNear);
        EXPECT_EQ(m_lens->GetFarPlane(), 900.0f);
    }
}

TEST_F(CameraCommandsTest, DepthOfFieldBlendsOverItsDurationWithinTheLensLimits)
{
    struct Case
    {
        s32 duration;
        float doneAfter; // seconds
    };
    for (const Case& c : {Case{15, 0.5f}, Case{0, 0.0f}, Case{-4, 0.0f}})
    {
        SCOPED_TRACE(c.duration);
        m_chaseLens->DOFFocusPlane = 8.5f;
        auto* dof = Add<CcCameraDOF>();
        dof->Duration = c.duration;
        dof->DOFFocusPlane = 4.5f;
        dof->SetSkipped(true); // no climate around
        Start(dof);
        if (c.doneAfter > 0.0f)
        {
            EXPECT_FALSE(dof->IsDone());
            dof->Update(c.doneAfter * 0.5f);
            EXPECT_NEAR(m_lens->DOFFocusPlane, 6.5f, 1e-4f);
            dof->Update(c.doneAfter * 0.5f);
        }
        EXPECT_TRUE(dof->IsDone());
        EXPECT_NEAR(m_lens->DOFFocusPlane, 4.5f, 1e-4f);
        Delete(dof);
    }

    // The lens limits: focus at least 0.5, blur at most 8, planes not inside the near clip.
    auto* limits = Add<CcCameraDOF>();
    limits->Duration = 0;
    limits->DOFFocusPlane = 0.2f;
    limits->DOFBlurScale = 12.0f;
    limits->DOFNearPlane = 0.0f;
    limits->SetSkipped(true);
    Start(limits);
    EXPECT_GE(m_lens->DOFFocusPlane, 0.5f);
    EXPECT_EQ(m_lens->DOFBlurScale, 8.0f);
    EXPECT_EQ(m_lens->DOFNearPlane, m_lens->GetNearPlane());
}

TEST_F(CameraCommandsTest, TheClimatesDepthOfFieldFadesAsTheCamerasComesIn)
{
    struct Case
    {
        bool fadeIn, discard;
        float blurAtHalf;
    };
    for (const Case& c : {Case{true, true, 0.75f}, Case{false, true, 0.75f}, Case{true, false, 0.5f}})
    {
        auto* dof = Add<CcCameraDOF>();
        dof->FadeIn = c.fadeIn;
        dof->DiscardClimateDOF = c.discard;
        dof->SetSkipped(true);
        Start(dof);
        dof->Update(0.5f);
        PostSettings post;
        post.DOFBlurMultiplier = 0.5f;
        post.DOFFocusRangeOffset = 2.0f;
        WeatherLighting lighting;
        FogSettings fog;
        PerfSettings perf;
        dof->ApplyToClimate(0.0f, lighting, fog, post, perf);
        EXPECT_NEAR(post.DOFBlurMultiplier, c.blurAtHalf, 1e-5f);
        EXPECT_NEAR(post.DOFFocusRangeOffset, c.discard ? 1.0f : 2.0f, 1e-5f);
        Delete(dof);
    }
}

TEST_F(CameraCommandsTest, ACutsceneShakeReachesTheCutsceneCameraWhateverTheToggleSays)
{
    CameraManager::Get().CutsceneCameraActive = true;
    auto* allow = Add<CcToggleCameraShake>();
    allow->AllowShakes = true;
    Start(allow);
    EXPECT_TRUE(m_script->AreShakesEnabled());
    Start(Add<CcToggleCameraShake>());
    EXPECT_FALSE(m_script->AreShakesEnabled());

    // The defaults last 3 frames, and the flag is back off afterwards.
    Start(Add<CcDoCameraShake>());
    EXPECT_EQ(m_script->GetShakeCount(), 1u);
    EXPECT_FALSE(m_script->AreShakesEnabled());
    m_script->UpdateCameraShakes(0.09f);
    EXPECT_EQ(m_script->GetShakeCount(), 1u);
    m_script->UpdateCameraShakes(0.02f);
    EXPECT_EQ(m_script->GetShakeCount(), 0u);

    // The game's own shakes stay out while the toggle says so.
    CameraShakeData outside;
    outside.Strength = 1.0f;
    outside.Duration = 1.0f;
    m_script->StartCameraShake(outside);
    EXPECT_EQ(m_script->GetShakeCount(), 0u);
}
} // namespace
