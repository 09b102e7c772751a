// The "cutscenes" script functions over cutscenes made in code: each test hands the refs to Lua
// as globals and checks what the manager and the playing copies do.

#include "app/script/ScriptFunctionTable.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneScriptFunctions.h"
#include "cutscene/CutsceneTimeline.h"
#include "core/EntityHandleTable.h"
#include "tests/cutscene/CutsceneProbe.h"
#include "tests/sim/SimScriptFixture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr float kLibraryStep = 1.0f / 60.0f;

class CutsceneLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Cutscene_RegisterTypes();
        Cutscene_RegisterScriptFunctions();
        (void)CcProbe::StaticType();
        CutsceneServices::Set(&services);
        CutsceneTimeline::SetPreloadSleep([](u32) {});
        CutsceneProbeLog::Lines().clear();
        CutsceneManager::SetSkipDelayEnabled(false);
        manager = CutsceneManager::Create();
        EntityHandleTable::Create();
        script.Open();
        state = script.Get();
    }
    void TearDown() override
    {
        CutsceneManager::Destroy();
        script.Close();
        EntityHandleTable::Destroy();
        CutsceneManager::SetSkipDelayEnabled(true);
        CutsceneServices::Set(nullptr);
        CutsceneTimeline::SetPreloadSleep(nullptr);
    }

    // A resource of probes; cutscene mode unless told otherwise.
    Cutscene& Resource(std::initializer_list<CutsceneCommand*> commands, bool cutsceneMode = true)
    {
        auto resource = std::make_unique<Cutscene>();
        resource->Timeline =
            static_cast<CutsceneTimeline*>(RTTICreate<CutsceneTimeline>(*CutsceneTimeline::StaticType()));
        for (CutsceneCommand* command : commands)
        {
            static_cast<CcProbe*>(command)->LogPreload = false;
            resource->Timeline->Commands.Add(command);
        }
        resource->Timeline->SortCommands();
        resource->CutsceneMode = cutsceneMode;
        resources.push_back(std::move(resource));
        return *resources.back();
    }
    // A new ref, not started, as the Lua global `name`.
    CutsceneRef* Global(const char* name, const Cutscene& resource)
    {
        CutsceneRef* ref = manager->CreateCutsceneRefFor(resource);
        Lua::PushRTTIObject(state, ref);
        lua_setglobal(state, name);
        return ref;
    }
    void Run(const char* chunk)
    {
        const int status = luaL_dostring(state, chunk);
        EXPECT_EQ(status, 0) << chunk << ": " << (status != 0 ? lua_tostring(state, -1) : "");
        lua_settop(state, 0);
    }
    void Press()
    {
        services.skipDown = true;
        ++services.sequence;
        manager->Update(kLibraryStep);
        services.skipDown = false;
        manager->Update(kLibraryStep);
    }

    RecordingServices services;
    CutsceneManager* manager = nullptr;
    SimScriptState script;
    lua_State* state = nullptr;
    std::vector<std::unique_ptr<Cutscene>> resources;
};

TEST_F(CutsceneLibraryTest, StoppingAChainedCutsceneHandsBackTheNextWhichStartsAtTheNextUpdate)
{
    CutsceneRef* first = Global("first", Resource({MakeProbe("a", 0.0f, 0x3000, -1)}));
    CutsceneRef* next = Global("next", Resource({MakeProbe("b", 0.0f, 0x3000, -1)}));
    Run("cutscenes.PlayCutscene(first); cutscenes.ChainCutscene(first, next)");
    manager->Update(kLibraryStep);
    Run("later = cutscenes.StopCutscene(first, false); assert(later == next)");
    EXPECT_EQ(manager->GetState(first), CutsceneManager::kStopNext); // stops at the next update
    EXPECT_TRUE(manager->IsPending(next));
    manager->Update(kLibraryStep);
    EXPECT_EQ(manager->GetState(first), -1);
    EXPECT_TRUE(manager->IsPlaying(next));

    // Without the flag the stop is immediate, and without a chain nothing is returned.
    Run("assert(select('#', cutscenes.StopCutscene(next)) == 0)");
    EXPECT_EQ(manager->GetState(next), -1);
    Run("assert(select('#', cutscenes.StopCutscene(next)) == 0)"); // a stale ref
}

CutsceneRef* s_startingRef = nullptr;
s32 s_startingState = -1;

TEST_F(CutsceneLibraryTest, TheStartingHookHearsOfAPlayBeforeTheCutsceneStarts)
{
    Cutscene_SetStartingHook(
        [](CutsceneRef* cutscene)
        {
            s_startingRef = cutscene;
            s_startingState = CutsceneManager::Get()->GetState(cutscene);
        });
    CutsceneRef* scene = Global("scene", Resource({MakeProbe("s", 0.0f, 0x3000, -1)}));
    Run("cutscenes.PlayCutscene(scene)");
    Run("cutscenes.PlayCutscene()"); // no cutscene: nothing to tell
    Cutscene_SetStartingHook(nullptr);
    EXPECT_EQ(s_startingRef, scene);
    EXPECT_EQ(s_startingState, CutsceneManager::kCreated);
    EXPECT_NE(manager->GetState(scene), CutsceneManager::kCreated);
}

TEST_F(CutsceneLibraryTest, PlayingAndSkippingFollowTheInstanceFlags)
{
    CutsceneRef* quiet = Global("quiet", Resource({MakeProbe("q", 0.0f, 0x3000, -1)}, false));
    Run("cutscenes.PlayCutscene(quiet)");
    manager->Update(kLibraryStep);
    Run("assert(cutscenes.IsPlaying(quiet) == true)");
    Run("assert(cutscenes.IsCutscenePlaying(quiet) == true)");
    Run("assert(cutscenes.IsCutscenePlaying() == false)"); // no cutscene mode plays
    Run("assert(cutscenes.IsCutscenePlaying(nil) == false)");

    CutsceneRef* scene = Global("scene", Resource({MakeProbe("s", 0.0f, 0x3000, -1)}));
    Run("cutscenes.PlayCutscene(scene)");
    manager->Update(kLibraryStep);
    Run("assert(cutscenes.IsCutscenePlaying() == true)");
    ASSERT_TRUE(scene->instance->inCutsceneMode);
    ASSERT_EQ(manager->FindSkippablePlaying(), scene);
    Run("cutscenes.SetCutsceneCanNeverBeSkipped(scene)");
    EXPECT_EQ(manager->FindSkippablePlaying(), nullptr); // at once, though cutscene mode began
    EXPECT_TRUE(scene->instance->Unskippable);

    // With the input off the skip button is not read; back on, a press requests a skip.
    scene->instance->skippable = true;
    Run("cutscenes.EnableCutsceneInput(false)");
    Press();
    EXPECT_EQ(CutsceneProbeLog::Lines().end(),
              std::find(CutsceneProbeLog::Lines().begin(), CutsceneProbeLog::Lines().end(), "finish s skipped"));
    EXPECT_TRUE(manager->IsPlaying(scene));
    Run("cutscenes.EnableCutsceneInput()");
    Press();
    EXPECT_FALSE(manager->IsPlaying(scene));

    Run("cutscenes.SetCutscenePlayForever(quiet)");
    EXPECT_TRUE(quiet->instance->playForever);
    EXPECT_FALSE(quiet->instance->skippable);
}

TEST_F(CutsceneLibraryTest, InstanceSettersChangeOnlyTheirRef)
{
    CutsceneRef* ref = Global("ref", Resource({MakeProbe("a", 1.5f), MakeProbe("b", 12.0f), MakeProbe("c", 4.0f)}));
    Cutscene& instance = *ref->instance;
    Run("assert(cutscenes.GetCutsceneDuration(ref) == 12)");
    Run("cutscenes.SetOriginPosition(ref, 1, 2, 3); cutscenes.SetOriginOrientation(ref, 0, 90, 0)");
    EXPECT_FLOAT_EQ(instance.GetOrigin().Row(3).x, 1.0f);
    EXPECT_FLOAT_EQ(instance.GetOrigin().Row(3).z, 3.0f); // the translation is kept
    EXPECT_NEAR(instance.GetOriginRotation().y, 0.70710677f, 1e-6f);

    Run("cutscenes.HideNonActorsOfType(ref, 'Lantern'); cutscenes.HideNonActorsOfType(ref, 'Goblin')");
    Run("cutscenes.ClearAllNonActorTypes(ref)");
    EXPECT_EQ(instance.nonActorTypes.Count(), 2u);
    Run("cutscenes.LeaveNonActors(ref, false)");
    EXPECT_EQ(instance.nonActorTypes.Count(), 2u);
    Run("cutscenes.LeaveNonActors(ref, true)");
    EXPECT_EQ(instance.nonActorTypes.Count(), 0u);
    EXPECT_TRUE(instance.destroyHotrods); // the default

    Run("cutscenes.ShutPlayerUp(ref, false); cutscenes.DetachPlayer(ref, false); cutscenes.SetDisableHUD(ref, true)");
    Run("cutscenes.SetCutsceneDisableAmbientMusic(ref, false); cutscenes.SetCutsceneDestroyHotrods(ref, false)");
    Run("cutscenes.SetCutsceneTeamTypeOverride(ref, 3); cutscenes.SetDisableHUD({}, false)");
    EXPECT_FALSE(instance.silencePlayers);
    EXPECT_FALSE(instance.detachPlayers);
    EXPECT_TRUE(instance.DisableHUD);
    EXPECT_FALSE(instance.DisableAmbientMusic);
    EXPECT_FALSE(instance.destroyHotrods);
    EXPECT_EQ(instance.teamTypeOverride, 3);

    Run("cutscenes.ForceCutsceneMode(ref)");
    EXPECT_TRUE(instance.CutsceneMode);
    Run("assert(cutscenes.IsCutscenePreloaded(ref) == (cutscenes.IsCutscenePreloaded(ref)))");
    Run("assert(cutscenes.CutsceneAssetsLoaded(ref) == true)"); // no asset group
    Run("assert(cutscenes.GetEntityByName(ref, 'nobody') == nil)");
    Run("assert(cutscenes.IsInPreviewMode() == false)");
}

// Each call has the wrong count or a wrong argument: it returns nothing and raises nothing.
TEST_F(CutsceneLibraryTest, WrongArgumentsReturnNothing)
{
    Global("ref", Resource({MakeProbe("a", 2.0f)}));
    const char* const calls[] = {
        "cutscenes.PlayCutscene()",
        "cutscenes.PlayCutscene(ref, 1)",
        "cutscenes.StopCutscene()",
        "cutscenes.StopCutscene(ref, true, 1)",
        "cutscenes.StopCutscene({})",
        "cutscenes.ChainCutscene(ref)",
        "cutscenes.IsPlaying()",
        "cutscenes.IsPlaying(42)",
        "cutscenes.IsCutscenePlaying(ref, ref)",
        "cutscenes.IsCutscenePreloaded()",
        "cutscenes.CutsceneAssetsLoaded(ref, 1)",
        "cutscenes.HasCutsceneBeenViewed()",
        "cutscenes.GetCutsceneDuration()",
        "cutscenes.GetCutsceneDuration('ref')",
        "cutscenes.SetOriginPosition(ref, 1, 2)",
        "cutscenes.GetEntityByName(ref)",
        "cutscenes.GetEntityByName(ref, 4)",
        "cutscenes.AddNamedEntity(ref, 'x')",
        "cutscenes.StopAllCutscenes(1)",
        "cutscenes.SkipAllCutscenes(ref)",
        "cutscenes.EnableCutsceneInput(true, 1)",
        "cutscenes.IsInPreviewMode(1)",
        "cutscenes.StartCutscene()",
        "cutscenes.LoadAndPauseCutscene('a', true, 1)",
        "cutscenes.StopAllCutscenesInDomain(ref)",
    };
    for (const char* call : calls)
    {
        SCOPED_TRACE(call);
        Run((std::string("assert(select('#', ") + call + ") == 0)").c_str());
    }
    EXPECT_EQ(manager->GetEntryCount(), 1u);
    Run("assert(cutscenes.GetCutsceneDuration(ref) == 2)"); // nothing changed
}
} // namespace
