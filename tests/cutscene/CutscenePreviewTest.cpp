// The "debug" preview functions on the demo data folder's resource table: cutscenes given as
// text, paused previews, the debug control and the camera and light values the editor reads and
// writes.

#include "app/DebugConsole.h"
#include "app/script/LuaArgs.h"
#include "core/EntityHandleTable.h"
#include "cutscene/CoDummyCutsceneControlEntity.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutscenePreview.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneScriptFunctions.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/commands/CcSetCutsceneOrigin.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "input/control/CoController.h"
#include "reflection/WorldType.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "render/CoRenderMesh.h"
#include "render/RenderResourceCache.h"
#include "render/SceneGraph.h"
#include "render/records/MeshMungeParams.h"
#include "resources/Clumps.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/cutscene/CutsceneProbe.h"
#include "tests/resources/DemoDataScope.h"
#include "tests/sim/SimScriptFixture.h"
#include "tools/ClumpListWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Stands in for the game around the cutscene system: tests set `player` and `input` by hand and
// read `holds` back. The other services keep their base behaviour.
class PreviewServices final : public CutsceneServices
{
public:
    Entity* player = nullptr;
    DebugControlInput input;
    s32 holds = 0;
    Entity* GetLocalPlayer() override { return player; }
    // Hands out the same values on each call, so a stick position set once keeps steering in later
    // updates until the test changes it.
    bool ReadDebugControlInput(DebugControlInput& out) override
    {
        out = input;
        return true;
    }
    // Sums the deltas, so a hold and its matching release bring the count back to 0.
    void AddLocalInputHold(s32 delta) override { holds += delta; }
    bool IsSessionRunning() override { return true; }
};

// Probes at 0.5, 2.0 and 2.5 s, Lua at 1.0 and 3.0 s.
const char* const kProbeText = R"text(Cutscene
{
    Name = PreviewProbes;
    Timeline = CutsceneTimeline
    {
        Commands =
        [
            CcProbe { StartTime = 0.5; Label = a; DoneAfter = -1; LogPreload = 0; },
            CcProbe { StartTime = 2.0; Label = b; DoneAfter = -1; LogPreload = 0; },
            CcProbe { StartTime = 2.5; Label = c; LogPreload = 0; },
            CcLuaCommand { StartTime = 1.0; LuaCommand = "fastForwarded = true"; },
            CcLuaCommand { StartTime = 3.0; LuaCommand = "played = true"; },
            CcNullCommand { StartTime = 4.0; }
        ];
    };
};)text";

// Builds a small running game around the cutscene manager: demo data, three worlds, a Lua state, a
// debug console and a player with a camera. Tests drive it mostly through Lua chunks, advance time
// by calling `manager->Update` themselves, and check the result in the probe log or on the
// manager's refs.
class CutscenePreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Cutscene_RegisterTypes();
        Cutscene_RegisterScriptFunctions();
        (void)CcProbe::StaticType();
        MeshRsMgr::RegisterResourceType(); // the mesh sets of the characters a cutscene holds
        Renderer::RegisterTypes();
        // Held in an optional so that the data folder opens here, after the types are registered,
        // and closes as the last step of TearDown, once everything that may use its resources is
        // gone.
        data.emplace();
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
        Rs_InstanceMgr::Get()->StartThread();
        CutsceneServices::Set(&services);
        // Replaces the sleep between preload attempts with one that returns at once, so waiting
        // costs no real time. TearDown takes it out again because the setting is static.
        CutsceneTimeline::SetPreloadSleep([](u32) {});
        // The log is one static list for the whole process. Lines left by an earlier test would
        // otherwise be counted by `Count`.
        CutsceneProbeLog::Lines().clear();
        EntityHandleTable::Create();
        simulation = std::make_unique<SimulationManager>();
        // The order matters to the tests, which address worlds by index: `Make` puts its entities
        // in world 0, and the debug control's dummy is expected in world 2.
        for (WorldType type : {WorldType::WORLD_Game, WorldType::WORLD_FX, WorldType::WORLD_Debug})
        {
            auto* world = new SimWorld(s32(type), nullptr);
            world->Initialize();
            simulation->AddWorld(world);
        }
        manager = CutsceneManager::Create();
        script.Open();
        // The console works on the script state, so it is made after the state opens, and TearDown
        // resets it before the state closes.
        console = std::make_unique<DebugConsole>(script.Get());
        DebugConsole::Publish(console.get());

        // The local player and its camera, 10 units behind the origin looking along -z.
        services.player = Make("Player");
        camera = Entity::Create(Name::Intern("Camera"), simulation->GetWorld(0), nullptr);
        lens = new CoCamera();
        camera->AddComponent(lens);
        lens->SetWorldPosition(vec3(0.0f, 0.0f, 10.0f));
        // Ties the camera to the local player. This is what makes it the render camera, which the
        // "camera" actor name, the input hold and the characters-in-view test all depend on.
        CameraManager::Get().AddPlayer(services.player, camera, nullptr, nullptr);
    }
    // Takes things down from their users to what they use: the camera and cutscene managers go
    // while their entities still exist, and the console is unpublished before it is deleted.
    void TearDown() override
    {
        CameraManager::Get().Shutdown();
        CutsceneManager::Destroy();
        DebugConsole::Publish(nullptr);
        console.reset();
        script.Close();
        simulation.reset();
        // Destroying the simulation can leave components queued for deletion. They are flushed
        // while the entity handle table and the resource data are still there.
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        CutsceneServices::Set(nullptr);
        CutsceneTimeline::SetPreloadSleep(nullptr);
        data.reset();
    }

    // Makes an entity in world 0. The transform goes on first because tests read and set positions
    // through it. `component` must come from `new` and may be left null.
    Entity* Make(const char* name, Component* component = nullptr)
    {
        Entity* entity = Entity::Create(Name::Intern(name), simulation->GetWorld(0), nullptr);
        entity->AddComponent(new CoTransform);
        if (component)
            entity->AddComponent(component);
        return entity;
    }
    // The chunk's result as text; "error: ..." when it raised one.
    std::string Run(const std::string& chunk) { return script.Run(chunk.c_str()); }
    // Passes the cutscene through a Lua global instead of pasting it into the chunk, so its quotes
    // and line breaks need no escaping.
    void SetText(const char* text)
    {
        lua_pushstring(script.Get(), text);
        lua_setglobal(script.Get(), "text");
    }
    // The ref a script holds in the global.
    CutsceneRef* GlobalRef(const char* name)
    {
        lua_getglobal(script.Get(), name);
        // Stays null when the global holds no wrapped object, and the cast gives null for an
        // object of another type, so callers test one pointer for both cases.
        RTTIObject* object = nullptr;
        (void)Lua::GetWrappedPointer(lua_gettop(script.Get()), script.Get(), object);
        // Empties the whole stack, not just the value pushed above, so a caller can't keep
        // anything on it across this call.
        lua_settop(script.Get(), 0);
        return dynamic_cast<CutsceneRef*>(object);
    }
    // Compares whole lines: "start a" does not match a line that merely begins with it.
    static long Count(const std::string& line)
    {
        const auto& lines = CutsceneProbeLog::Lines();
        return std::count(lines.begin(), lines.end(), line);
    }

    std::optional<DemoDataScope> data;
    PreviewServices services;
    std::unique_ptr<SimulationManager> simulation;
    CutsceneManager* manager = nullptr;
    SimScriptState script;
    std::unique_ptr<DebugConsole> console;
    // Plain pointers to the camera entity and its component, usable from the end of SetUp until
    // TearDown resets the simulation.
    Entity* camera = nullptr;
    CoCamera* lens = nullptr;
};

// Pausing at 2.0 s covers the probes at 0.5 and 2.0 s but not the one at 2.5 s, so the pause time
// itself is included. The Lua command at 1.0 s is passed on the way and must not run.
TEST_F(CutscenePreviewTest, APausedPreviewStartsEverythingUpToItsTimeWithoutRunningLua)
{
    SetText(kProbeText);
    EXPECT_EQ(Run("ref = debug.PreviewCutsceneAndPauseAtTime(text, 2.0); return tostring(ref ~= nil)"), "true");
    CutsceneRef* ref = manager->GetPreviewRef();
    ASSERT_NE(ref, nullptr);
    EXPECT_TRUE(manager->IsPending(ref)); // not started: it stays where it was put
    EXPECT_EQ(Count("start a"), 1);
    EXPECT_EQ(Count("start b"), 1);
    EXPECT_EQ(Count("start c"), 0);
    // Sixty steps of 1/30 s and one of 1/60 s, from the timeline's start a 1/60 s step early.
    EXPECT_NEAR(ref->instance->Timeline->GetTime(), 2.0f, 1e-4f);
    EXPECT_EQ(Run("return tostring(cutscenes.IsInPreviewMode())"), "true");
    EXPECT_EQ(Run("return tostring(fastForwarded)"), "nil");

    // Played on from there, the Lua command after the pause time runs.
    Run("cutscenes.PlayCutscene(ref)");
    // From 2.0 s to the command at 3.0 s takes 60 frames of 1/60 s. The limit of 70 leaves room
    // for rounding and stops the loop if the command never runs.
    for (int i = 0; i < 70 && Run("return tostring(played)") != "true"; ++i)
        manager->Update(1.0f / 60.0f);
    EXPECT_EQ(Run("return tostring(played)"), "true");
    // Playing on doesn't go back for the command at 1.0 s that the fast-forward passed over.
    EXPECT_EQ(Run("return tostring(fastForwarded)"), "nil");

}

TEST_F(CutscenePreviewTest, AHugeTimeIsBoundedAndNaNAdvancesNothing)
{
    SetText(kProbeText);
    // 0/0 is NaN in Lua. The preview is still created, but its time doesn't reach the first probe
    // at 0.5 s.
    Run("debug.PreviewCutsceneAndPauseAtTime(text, 0/0)");
    CutsceneRef* ref = manager->GetPreviewRef();
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(Count("start a"), 0);
    // To the preview's end (4 s) and a minute more, not for ever.
    CutscenePreview::AdvancePreview(1e30f);
    // The last command starts at 4 s, so the bound is 4 + 60 = 64 s. The tolerance is wider than
    // in the test above because rounding adds up over many more steps.
    EXPECT_NEAR(ref->instance->Timeline->GetTime(), 64.0f, 0.05f);
    const float before = ref->instance->Timeline->GetTime();
    CutscenePreview::AdvancePreview(std::nanf(""));
    // Compared exactly, since a NaN must not cause even one small step.
    EXPECT_EQ(ref->instance->Timeline->GetTime(), before);
}

TEST_F(CutscenePreviewTest, TextThatIsNoWholeCutsceneGivesNoPreview)
{
    // In order: no text, a type name without a body, a body that breaks off inside its command
    // list, and two complete objects whose type is not Cutscene.
    const char* const texts[] = {"", "Cutscene", "Cutscene { Name = Half; Timeline = CutsceneTimeline { Commands = [",
                                 "CutsceneTimeline { }", "Climate { }"};
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        SetText(text);
        // `tostring` raises an error when called without a value, so "nil" also shows that the
        // function returns an explicit nil and not an empty result list.
        EXPECT_EQ(Run("return tostring(debug.RunCutsceneString(text))"), "nil");
        EXPECT_EQ(manager->GetPreviewRef(), nullptr);
        EXPECT_EQ(Run("return tostring(debug.PreviewCutsceneAndPauseAtTime(text, 1))"), "nil");
    }
    // A rejected text must not leave a half-made entry behind in the manager.
    EXPECT_EQ(manager->GetEntryCount(), 0u);

    // The text reader's seed corpus: each cutscene text reads as none or as a whole one.
    const std::filesystem::path corpus = std::filesystem::path(QUILL_SOURCE_DATA_DIR) / "../tests/reflection/corpus/text_input";
    // Counts the files that gave a cutscene. Without it the loop would also pass if every file
    // were rejected or none were found.
    int read = 0;
    for (const auto& file : std::filesystem::directory_iterator(corpus))
    {
        // With a start position of 0, `rfind` can match at the beginning only, so this is a
        // "starts with" test on the file name.
        if (file.path().filename().string().rfind("cutscene", 0) != 0)
            continue;
        std::ifstream in(file.path());
        std::stringstream text;
        text << in.rdbuf();
        SCOPED_TRACE(file.path().string());
        const std::string body = text.str();
        // The size is passed along with the pointer, so a zero byte inside a corpus file doesn't
        // shorten what is handed over.
        CutsceneRef* ref = CutscenePreview::RunCutsceneString(body.c_str(), int(body.size()));
        if (ref == nullptr)
            continue;
        ++read;
        ASSERT_NE(ref->instance->Timeline, nullptr);
        EXPECT_GT(ref->instance->Timeline->GetCommandCount(), 0u);
        for (const CutsceneCommand* command : ref->instance->Timeline->Commands)
            EXPECT_NE(command, nullptr);
        // Ends this file's preview so that the next one starts with nothing playing.
        manager->StopAllCutscenes(true);
    }
    // The intro, every script and origin command, the camera ones, the actor ones, the button waits and
    // the spoken lines.
    EXPECT_EQ(read, 6);
}

TEST_F(CutscenePreviewTest, RepeatedPreviewsReuseOneResourceRow)
{
    SetText(kProbeText);
    Run("debug.RunCutsceneString(text)");
    // Taken after the first run, which may add the preview's row. The five runs that follow must
    // then leave the count unchanged.
    const u32 rows = Rs_InstanceMgr::Get()->GetRowCount();
    for (int i = 0; i < 5; ++i)
        Run("debug.RunCutsceneString(text)");
    EXPECT_EQ(Rs_InstanceMgr::Get()->GetRowCount(), rows);
    EXPECT_NE(manager->GetPreviewRef(), nullptr);
}

TEST_F(CutscenePreviewTest, ANewResourcePreviewStopsThePreviousAtOnce)
{
    EXPECT_EQ(Run("first = debug.StartCutscenePreview('Cutscenes/Intro'); return tostring(first ~= nil)"), "true");
    CutsceneRef* first = manager->GetPreviewRef();
    EXPECT_TRUE(manager->IsPlaying(first));
    // Both previews name the same resource, so getting a different ref shows that a new instance
    // is made and the first is not handed out again.
    Run("second = debug.StartCutscenePreview('Cutscenes/Intro')");
    // A stopped ref has state -1, unlike one that is waiting to be played, which has state 0. No
    // update is needed in between.
    EXPECT_EQ(manager->GetState(first), -1);
    EXPECT_NE(manager->GetPreviewRef(), first);
    EXPECT_TRUE(manager->IsPlaying(manager->GetPreviewRef()));
    Run("debug.SetPreviewCutscenePlayForever()");
    EXPECT_TRUE(manager->GetPreviewRef()->instance->playForever);
    manager->StopAllCutscenes(true);
    EXPECT_EQ(manager->GetPreviewRef(), nullptr);
    EXPECT_EQ(Run("return tostring(cutscenes.IsInPreviewMode())"), "false");
}

TEST_F(CutscenePreviewTest, TheDebugControlSteersADummyOrAnActorAndRemovesOnlyTheDummy)
{
    Entity* actor = Make("Hero");
    SetText(kProbeText);
    Run("debug.PreviewCutsceneAndPauseAtTime(text, 0)");
    // Control by name looks among the preview's bound actors, so the entity is bound under the
    // role "hero" first.
    manager->GetPreviewRef()->instance->BindActor(actor, Name::Intern("hero"));

    // No actor is named here, so the function reports false and a dummy is put under control at
    // (1, 0, 2).
    EXPECT_EQ(Run("local found, text = debug.ControlCutsceneDummyEntity(1, 0, 2, 0, 0, 0); return tostring(found)"),
              "false");
    Entity* dummy = manager->GetControlledEntity();
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->GetWorld(), simulation->GetWorld(2));
    EXPECT_EQ(dummy->GetPrototypeName(), Name::Intern("Cutscene_DebugControlEntity"));
    EXPECT_NE(dummy->GetComponent<CoDummyCutsceneControlEntity>(), nullptr);
    EXPECT_EQ(services.holds, 1); // the player's camera is the main camera

    // Full stick forward with both triggers half down for one step of 0.5 s: 10 x 20^a x 0.1^b x dt.
    services.input.leftStick = vec2(0.0f, 1.0f);
    services.input.faster = 0.5f;
    services.input.slower = 0.5f;
    manager->Update(0.5f);
    // With both triggers at 0.5 the speed is 10 x 4.472 x 0.316 = 14.14 units per second. Half a
    // second moves the dummy 7.07 units along -z, from z = 2 to about -5.07.
    const float expected = 10.0f * std::pow(20.0f, 0.5f) * std::pow(0.1f, 0.5f) * 0.5f;
    EXPECT_NEAR(dummy->GetTransform()->GetWorldPosition().z, 2.0f - expected, 1e-4f);
    // The sideways stick axis is 0, so x must stay where the dummy was placed.
    EXPECT_NEAR(dummy->GetTransform()->GetWorldPosition().x, 1.0f, 1e-5f);

    Run("debug.EndCutsceneEntityControl()");
    // Destruction is deferred, so the pointer can still be read here to see that it is pending.
    EXPECT_TRUE(dummy->IsDestroyPending());
    EXPECT_EQ(services.holds, 0);

    // The inner parentheses cut the call's results down to the first one, the found flag.
    EXPECT_EQ(Run("return tostring((debug.ControlCutsceneEntity('hero')))"), "true");
    EXPECT_EQ(manager->GetControlledEntity(), actor);
    Run("debug.EndCutsceneEntityControl()");
    EXPECT_FALSE(actor->IsDestroyPending());
    EXPECT_EQ(Run("return tostring((debug.ControlCutsceneEntity('nobody')))"), "false");
}

TEST_F(CutscenePreviewTest, CameraAndLightValuesAreReadAndWrittenInTheEditorsOrder)
{
    // Of the five numbers only the third is above zero. It is read back as 12, while those passed
    // as 0 read 2.5, 800, 0.75 and 0.4.
    EXPECT_EQ(Run("debug.SetCameraDOFParams(0, 0, 12, 0, 0); return debug.GetCameraDOFParams()"),
              "2.500000,800.000000,12.000000,0.750000,0.400000");
    // NaN, infinity and a negative distance in the first three places change nothing: the 12
    // written before is still there.
    EXPECT_EQ(Run("debug.SetCameraDOFParams(0/0, 1/0, -3, 0, 0); return debug.GetCameraDOFParams()"),
              "2.500000,800.000000,12.000000,0.750000,0.400000");

    auto* light = new CoPointLight();
    Make("Lamp", light);
    SetText(kProbeText);
    Run("debug.PreviewCutsceneAndPauseAtTime(text, 0)");
    CutsceneRef* preview = manager->GetPreviewRef();
    // The light functions take the name an actor is bound under in the preview, so the lamp has to
    // be bound before it can be set or read.
    preview->instance->BindActor(light->GetOwner(), Name::Intern("lamp"));
    // Fourteen numbers go in and thirteen come back: the final 99 does not appear in the read.
    Run("debug.SetPointLightProperties('lamp', 0.1, 0.2, 0.3, 4, 5, 6, 0.7, 0.8, 0.9, 10, 11, 12, 13, 99)");
    EXPECT_EQ(Run("return debug.GetPointLightProperties('lamp')"),
              "0.100000,0.200000,0.300000,4.000000,5.000000,6.000000,0.700000,0.800000,0.900000,10.000000,"
              "11.000000,12.000000,13.000000");
    // The first and thirteenth numbers are not finite. The two checks below show that both fields
    // keep their earlier values, 0.1 and 13.
    Run("debug.SetPointLightProperties('lamp', 0/0, 0.2, 0.3, 4, 5, 6, 0.7, 0.8, 0.9, 10, 11, 12, 1/0, 99)");
    EXPECT_FLOAT_EQ(light->Color.x, 0.1f);
    EXPECT_FLOAT_EQ(light->ShadowAttenuation, 13.0f);
    EXPECT_EQ(Run("return debug.GetPointLightProperties('nobody')"), "");

    // A projected light: both directions normalised, the twelfth number ignored, no texture.
    auto* beam = new CoProjectedLight();
    Make("Beam", beam);
    preview->instance->BindActor(beam->GetOwner(), Name::Intern("beam"));
    // The directions (0, 0, -2) and (0, 3, 0) come back with length 1, as (0, 0, -1) and (0, 1,
    // 0). The read ends in a comma because the texture name after it is empty.
    Run("debug.SetProjectedLightProperties('beam', 0, 0, -2, 0, 3, 0, 5, 0.25, 0.5, 0.75, 2, 99, '')");
    EXPECT_EQ(Run("return debug.GetProjectedLightProperties('beam')"),
              "0.000000,0.000000,-1.000000,0.000000,1.000000,0.000000,5.000000,0.250000,0.500000,0.750000,"
              "2.000000,");
    EXPECT_TRUE(beam->IsDirty());

    // The camera in the preview's space: its origin 4 units along x.
    EXPECT_EQ(Run("return debug.GetCutsceneActorPosition('camera')"), "0.000000, 0.000000, 10.000000");
    preview->instance->SetOriginPosition(vec3(4.0f, 0.0f, 0.0f));
    // The position is relative to the cutscene's origin: x = 0 - 4 = -4, while z keeps its 10.
    EXPECT_EQ(Run("return debug.GetCutsceneActorPosition('camera')"), "-4.000000, 0.000000, 10.000000");
    EXPECT_EQ(Run("return debug.GetCutsceneActorPosition('nobody')"), "");
}
} // namespace

namespace
{
// The demo's scripted cutscenes by path, with the same world, script state and data folder.
using DemoScriptedCutsceneTest = CutscenePreviewTest;

TEST_F(DemoScriptedCutsceneTest, ANilEntityLeavesTheRoleBoundToNone)
{
    Entity* hero = Make("Hero");
    Run("ref = cutscenes.LoadAndPauseCutscene('Cutscenes/Scripted')");
    // Pushing the object and then naming it as a global is how a test gives Lua an entity made in
    // C++.
    Lua::PushRTTIObject(script.Get(), hero);
    lua_setglobal(script.Get(), "hero");
    Run("cutscenes.AddNamedEntity(ref, 'Hero', hero)");
    CutsceneRef* ref = GlobalRef("ref");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->instance->FindActor(Name::Intern("Hero")), hero);
    // Passing nil for a role that is already bound clears it; the earlier hero must not remain.
    Run("cutscenes.AddNamedEntity(ref, 'Hero', nil)");
    EXPECT_EQ(ref->instance->FindActor(Name::Intern("Hero")), nullptr);
}

TEST_F(DemoScriptedCutsceneTest, AChainCommandStartsTheNextWithTheBindingsAndBothAreViewed)
{
    Entity* hero = Make("Hero");
    EXPECT_EQ(Run("ref = cutscenes.LoadAndPauseCutscene('Cutscenes/Scripted'); return tostring(ref ~= nil)"), "true");
    EXPECT_EQ(Run("return cutscenes.GetCutsceneDuration(ref)"), "2");
    Lua::PushRTTIObject(script.Get(), hero);
    lua_setglobal(script.Get(), "hero");
    Run("cutscenes.AddNamedEntity(ref, 'Hero', hero)");
    // Updates alone must not start a cutscene that was loaded paused.
    for (int i = 0; i < 10; ++i)
        manager->Update(1.0f / 60.0f);
    EXPECT_EQ(Run("return tostring(cutscenes.IsPlaying(ref))"), "false"); // state 0 until played
    EXPECT_EQ(Run("return tostring(cutscenes.CutsceneAssetsLoaded(ref))"), "true");
    EXPECT_EQ(Run("return tostring(cutscenes.HasCutsceneBeenViewed('Cutscenes/Scripted'))"), "false");

    CutsceneRef* scripted = GlobalRef("ref");
    ASSERT_NE(scripted, nullptr);

    Run("cutscenes.PlayCutscene(ref)");
    for (int i = 0; i < 100; ++i) // past the chain command at 1.5 s
        manager->Update(1.0f / 60.0f);
    // 100 frames are about 1.67 s: past the chain command at 1.5 s but before the cutscene's end
    // at 2 s. The next one therefore exists already but still waits.
    CutsceneRef* chained = scripted->chained;
    ASSERT_NE(chained, nullptr);
    EXPECT_TRUE(manager->IsPending(chained));
    EXPECT_EQ(chained->instance->FindActor(Name::Intern("Hero")), hero); // the bindings handed over
    // Brings the total to 140 frames, about 2.33 s, which is beyond the end of the first cutscene.
    for (int i = 0; i < 40; ++i)
        manager->Update(1.0f / 60.0f);
    EXPECT_EQ(Run("return tostring(cutscenes.HasCutsceneBeenViewed('Cutscenes/Scripted'))"), "true");
    EXPECT_TRUE(manager->IsPlaying(chained)); // started as the first ended
    EXPECT_EQ(Run("return tostring(cutscenes.IsCutscenePlaying())"), "false"); // no cutscene mode
    for (int i = 0; i < 60 * 4; ++i)
        manager->Update(1.0f / 60.0f);
    EXPECT_EQ(manager->GetEntryCount(), 0u);
    EXPECT_EQ(Run("return tostring(cutscenes.HasCutsceneBeenViewed('Cutscenes/Chained'))"), "true");
    // `select('#', ...)` counts results, so an unknown path must return nothing at all, neither
    // false nor nil. The load function below returns an explicit nil instead.
    EXPECT_EQ(Run("return select('#', cutscenes.HasCutsceneBeenViewed('Cutscenes/NoSuchScene'))"), "0");
    EXPECT_EQ(Run("return tostring(cutscenes.LoadAndPauseCutscene('Cutscenes/NoSuchScene'))"), "nil");
}
} // namespace

namespace
{
// Tells whether the resource's row exists and is flagged in use; a handle without a row gives
// false. The lock is held because the resource manager's own thread may be working on the rows.
bool RowWanted(u32 handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    ScopedLock lock(rows->GetLock());
    const Rs_Row* row = rows->GetRow(RsHandleWord::ToRow(handle));
    return row && row->Has(Rs_Row::kInUse);
}

// The intro gets an asset group of a text and a texture: a ref made with loadNow asks for both at
// level 1, one made without preloads it, which leaves the texture (a render type that unloads)
// to the renderer.
TEST_F(DemoScriptedCutsceneTest, ARefLoadsOrPreloadsItsAssetGroup)
{
    ClumpListWriter list;
    const u32 text = list.AddResource("Data/Readme.txt", "Blob");
    const u32 texture = list.AddResource("Textures/Lantern.Txtr", "Texture");
    // The group is listed under the cutscene's file name with its extension, while the handles
    // below are built from the name without extension plus the type.
    list.AddClump("Cutscenes/Intro.Ctsn", {text, texture});
    const std::vector<u8> bytes = list.Build();
    ASSERT_EQ(Clumps::LoadListData(bytes.data(), u32(bytes.size()), "test"), 0);
    const u32 intro = RsHandleWord::FromName("Cutscenes/Intro", Rs_DescriptorRegistry::FindByName("Cutscene"));
    const u32 textureHandle = RsHandleWord::FromName("Textures/Lantern", Rs_DescriptorRegistry::FindByName("Texture"));
    ASSERT_TRUE(RsHandleWord::IsValid(textureHandle));

    CutsceneRef* preloaded = manager->CreateCutsceneRef(intro, false);
    ASSERT_NE(preloaded, nullptr);
    ASSERT_NE(preloaded->clump, nullptr);
    EXPECT_EQ(preloaded->clump->GetReferences(), 1);
    // A preload leaves the texture's row unused. This has to be checked before the second ref,
    // which does ask for it.
    EXPECT_FALSE(RowWanted(textureHandle));
    manager->StopAllCutscenes(true);

    CutsceneRef* loaded = manager->CreateCutsceneRef(intro, true);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(RowWanted(textureHandle));
    // Loads finish on another thread and are taken in here by `ProcessCompletions`. The loop waits
    // at most 400 x 5 ms, about 2 s, and ends as soon as the group is loaded.
    for (int i = 0; i < 400 && !loaded->AreAssetsLoaded(); ++i)
    {
        (void)Rs_InstanceMgr::Get()->ProcessCompletions(false, -1, Rs_InstanceMgr::kNoRow);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(loaded->AreAssetsLoaded(), loaded->clump->AllLoaded());
    EXPECT_TRUE(loaded->AreAssetsLoaded());
    Lua::PushRTTIObject(script.Get(), loaded);
    lua_setglobal(script.Get(), "loaded");
    EXPECT_EQ(Run("return tostring(cutscenes.CutsceneAssetsLoaded(loaded))"), "true");
    manager->StopAllCutscenes(true);
    // The list is static state, so it is emptied to keep later tests from finding a group for the
    // intro.
    Clumps::Clear();
}
} // namespace

namespace
{
// A character as the manager sees one: a controller and a render mesh.
class ViewedCharacter final : public CoController
{
};

// Starting a cutscene-mode cutscene holds the meshes of the characters the player's camera sees,
// from their level of detail, until the ref goes; one behind the camera is left alone.
TEST_F(DemoScriptedCutsceneTest, ACutsceneHoldsTheMeshesOfTheCharactersInView)
{
    const u32 meshSet = RsHandleWord::FromName("Meshes/Lantern/Lantern", Rs_DescriptorRegistry::FindByName("MeshSet"));
    ASSERT_TRUE(RsHandleWord::IsValid(meshSet));
    // The camera was moved in SetUp and no frame is rendered here, so its matrices are brought up
    // to date by hand before anything is tested against its view.
    lens->UpdateMatrices();
    CoRenderMesh* seen = nullptr;
    for (float z : {0.0f, 40.0f}) // in front of the camera at z = 10, and behind it
    {
        auto* mesh = new CoRenderMesh();
        Entity* character = Make(z == 0.0f ? "Seen" : "Behind", mesh);
        character->AddComponent(new ViewedCharacter());
        character->GetTransform()->SetWorldPosition(vec3(0.0f, 0.0f, z));
        mesh->SetMesh(meshSet);
        mesh->SetLOD(1);
        mesh->sphere = Sphere{vec3(0.0f, 0.0f, z), 1.0f};
        // Keeps the mesh from the first pass, the one at z = 0 that the camera can see.
        seen = seen ? seen : mesh;
    }
    ASSERT_EQ(seen->GetRequestedLevel(), 1);
    // A baseline, since the mesh components may hold parts of their own. The cutscene must add
    // exactly one to it and give that one back.
    const s32 before = RenderResourceCache::MeshPartsCount(meshSet, 1);

    auto* resource = new Cutscene();
    resource->Timeline = new CutsceneTimeline();
    // A command at 5 s gives the timeline something still to come, so it isn't empty when the ref
    // starts.
    resource->Timeline->Commands.Add(MakeProbe("a", 5.0f));
    resource->CutsceneMode = true;
    CutsceneRef* ref = manager->CreateCutsceneRefFor(*resource);
    manager->StartCutsceneRef(ref);
    EXPECT_EQ(ref->residentMeshes.Count(), 1u);
    EXPECT_EQ(RenderResourceCache::MeshPartsCount(meshSet, 1), before + 1);
    EXPECT_EQ(RenderResourceCache::MeshPartsCount(meshSet, 0), 0); // from its level down only
    manager->StopAllCutscenes(true);
    EXPECT_EQ(RenderResourceCache::MeshPartsCount(meshSet, 1), before);
    // The test owns this cutscene, so it is deleted only after the refs made from it have been
    // stopped.
    delete resource;
}
} // namespace

namespace
{
// "camera" names the render camera whatever the cutscene binds: the origin goes where it is.
TEST_F(DemoScriptedCutsceneTest, TheOriginOfTheCameraActorIsTheRenderCamera)
{
    ASSERT_EQ(CameraManager::Get().GetRenderCamera(), camera);
    Cutscene instance;
    // Makes `instance` the current cutscene while the command runs, as no manager is playing it.
    CutsceneHelpers::Scope scope(&instance);
    CcSetCutsceneOriginToActor command;
    command.Actor = Name::Intern("camera");
    command.Start();
    // Row 3 holds the translation, and the camera was placed at z = 10 in SetUp. Nothing is bound
    // to "camera" in this instance.
    EXPECT_FLOAT_EQ(instance.GetOrigin().Row(3).z, 10.0f);
}
} // namespace

namespace
{
// Skipped to its end, the first cutscene still runs its chain command and hands its actors on.
TEST_F(DemoScriptedCutsceneTest, ASkippedCutsceneStillStartsItsChain)
{
    Entity* hero = Make("Hero");
    Lua::PushRTTIObject(script.Get(), hero);
    lua_setglobal(script.Get(), "hero");
    Run("ref = cutscenes.LoadAndPauseCutscene('Cutscenes/Scripted'); cutscenes.AddNamedEntity(ref, 'Hero', hero)");
    // This cutscene doesn't enter cutscene mode by itself, and skipping needs that mode, so it is
    // forced before play starts.
    Run("cutscenes.ForceCutsceneMode(ref); cutscenes.PlayCutscene(ref)");
    manager->Update(1.0f / 60.0f); // cutscene mode begins: skippable
    CutsceneRef* scripted = GlobalRef("ref");
    ASSERT_NE(scripted, nullptr);
    Run("cutscenes.SkipAllCutscenes()"); // runs the timeline through its chain command at once
    CutsceneRef* chained = scripted->chained;
    ASSERT_NE(chained, nullptr);
    EXPECT_EQ(chained->instance->FindActor(Name::Intern("Hero")), hero);
    // The skip only brings the timeline to its end. This update removes the first cutscene and
    // starts the chained one.
    manager->Update(1.0f / 60.0f);
    EXPECT_EQ(manager->GetState(scripted), -1);
    EXPECT_TRUE(manager->IsPlaying(chained));
}
} // namespace
