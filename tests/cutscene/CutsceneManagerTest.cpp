#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneClump.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneTimeline.h"
#include "core/EntityHandleTable.h"
#include "cutscene/commands/CcScreenFade.h"
#include "reflection/WorldType.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "world/Domain.h"
#include "sim/SimWorld.h"
#include "tests/cutscene/CutsceneProbe.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
constexpr float kStep = 1.0f / 60.0f;

// Services that also write the cutscene-mode switches, for the order in which they change.
class ModeServices final : public CutsceneServices
{
public:
    RecordingServices base;
    bool timeOfDayPaused = false;

    void Add(const char* line) { CutsceneProbeLog::Add(line); }
    float GetFadeValue() override { return base.fade; }
    float GetFadeValueAfter(float) override { return base.fadeAfter; }
    void AddCutsceneCount(s32 delta) override { base.AddCutsceneCount(delta); }
    s32 GetCutsceneCount() override { return base.count; }
    void SetShadowRangeScale(float) override { Add("shadow range 1"); }
    bool GetTimeOfDayPaused() override { return timeOfDayPaused; }
    void SetTimeOfDayPaused(bool paused) override
    {
        timeOfDayPaused = paused;
        Add(paused ? "time of day paused" : "time of day runs");
    }
    void SetAmbientMusic(bool on) override { base.SetAmbientMusic(on); }
    void SetRandomEffectOverride(bool on) override { Add(on ? "weather effect override" : "?"); }
    void ClearWeatherEffectOverrides() override { Add("weather effect overrides cleared"); }
    void ResetCutsceneCamera(bool) override { Add("cutscene camera reset"); }
    void ClearCutsceneCameraFlag() override { Add("cutscene camera off"); }
    void SnapPlayerCameras() override { Add("player cameras snapped"); }
    void GetPlayerEntities(Array<Entity*>& out) override { out = base.players; }
    void SetHudCutsceneMode(Entity* player, bool active, bool skippable) override
    {
        base.SetHudCutsceneMode(player, active, skippable);
    }
    void DetachPlayer(Entity*) override { Add("detach player"); }
    void SilencePlayer(Entity*) override { Add("silence player"); }
    void SetLocalLetterbox(bool on) override { Add(on ? "letterbox on" : "letterbox off"); }
    void ClearLocalSubtitle() override { Add("subtitle cleared"); }
    bool IsSkipButtonDown() override { return base.skipDown; }
    u32 GetInputSequence() override { return base.sequence; }
    bool IsSessionRunning() override { return true; }
    bool IsSessionPaused() override { return false; }
};

class CutsceneManagerTest : public ::testing::Test
{
protected:
    ModeServices services;
    int playerSlot = 0; // stands for a player entity; never dereferenced by the cutscene code
    std::vector<Cutscene*> resources;

    void SetUp() override
    {
        Cutscene_RegisterTypes();
        (void)CcProbe::StaticType();
        CutsceneServices::Set(&services);
        CutsceneTimeline::SetPreloadSleep([](u32) {});
        CutsceneProbeLog::Lines().clear();
        CutsceneManager::SetSkipDelayEnabled(true);
        CutsceneManager::Create();
    }
    void TearDown() override
    {
        CutsceneManager::Destroy();
        for (Cutscene* resource : resources)
            delete resource;
        CutsceneServices::Set(nullptr);
        CutsceneTimeline::SetPreloadSleep(nullptr);
    }

    Cutscene& Resource(std::initializer_list<CutsceneCommand*> commands)
    {
        auto* resource = new Cutscene();
        resource->Timeline =
            static_cast<CutsceneTimeline*>(RTTICreate<CutsceneTimeline>(*CutsceneTimeline::StaticType()));
        for (CutsceneCommand* command : commands)
            resource->Timeline->Commands.Add(command);
        resource->Timeline->SortCommands();
        resource->CutsceneMode = true;
        resources.push_back(resource);
        return *resource;
    }
    CutsceneManager& Manager() { return *CutsceneManager::Get(); }
    CutsceneRef* Start(const Cutscene& resource)
    {
        CutsceneRef* ref = Manager().CreateCutsceneRefFor(resource);
        Manager().StartCutsceneRef(ref);
        return ref;
    }
    void Press()
    {
        services.base.skipDown = true;
        ++services.base.sequence;
        Manager().Update(kStep);
        services.base.skipDown = false;
    }
    static long Count(const std::string& line)
    {
        const auto& lines = CutsceneProbeLog::Lines();
        return std::count(lines.begin(), lines.end(), line);
    }
};

TEST_F(CutsceneManagerTest, CutsceneModeIsEnteredAndLeftInOrder)
{
    services.base.players.Add(reinterpret_cast<Entity*>(&playerSlot));
    Start(Resource({MakeProbe("a", 0.0f, 0x3000, 1)}));
    Manager().Update(kStep);
    Manager().Update(kStep);
    Manager().Update(kStep);
    const std::vector<std::string> expected = {
        "preload a", // made: the instance begins and preloads its first six seconds
        "time of day paused", "ambient music off", "weather effect override", "cutscene count 1", "shadow range 1",
        "hud cutscene mode on skippable", "detach player", "silence player", "cutscene camera reset", "preload a", "shot+ a", "start a",
        "update a 0.0167", "finish a", "shot- a", "delete a", "letterbox off", "cutscene camera off",
        "hud cutscene mode off skippable", "weather effect overrides cleared", "time of day runs",
        "ambient music on", "cutscene count 0", "shadow range 1", "player cameras snapped"};
    EXPECT_EQ(CutsceneProbeLog::Lines(), expected);
    EXPECT_EQ(Manager().GetEntryCount(), 0u);
}

TEST_F(CutsceneManagerTest, AfterTheSkipDelayASkipRunsEveryRemainingCommandInOneUpdate)
{
    Cutscene& resource = Resource({MakeProbe("a", 0.0f, 0x3000, -1), MakeProbe("b", 10.0f)});
    for (CutsceneCommand* command : resource.Timeline->Commands)
        static_cast<CcProbe*>(command)->LogPreload = false;
    CutsceneRef* ref = Start(resource);
    Manager().Update(kStep);
    EXPECT_EQ(Manager().GetSkipDelay(), CutsceneManager::kSkipDelayUpdates - 1);
    for (int i = 0; i < 78; ++i)
        Press(); // ignored during the delay
    EXPECT_TRUE(Manager().IsPlaying(ref));
    EXPECT_EQ(Count("finish b skipped"), 0);
    Manager().Update(kStep); // the delay ends
    CutsceneProbeLog::Lines().clear();
    Press(); // read at the end of this update
    Manager().Update(kStep); // the skip runs
    EXPECT_EQ(Count("subtitle cleared"), 1);
    EXPECT_EQ(Count("start b"), 1);
    EXPECT_EQ(Count("finish a skipped"), 1);
    EXPECT_EQ(Count("finish b skipped"), 1);
    EXPECT_EQ(Manager().GetEntryCount(), 0u); // stopped within the same update
}

TEST_F(CutsceneManagerTest, WithoutTheSkipDelayAPressInTheFirstUpdateSkips)
{
    CutsceneManager::SetSkipDelayEnabled(false); // "EnableCutsceneSkipDelay" off
    Cutscene& resource = Resource({MakeProbe("a", 0.0f, 0x3000, -1), MakeProbe("b", 10.0f)});
    for (CutsceneCommand* command : resource.Timeline->Commands)
        static_cast<CcProbe*>(command)->LogPreload = false;
    CutsceneRef* ref = Start(resource);
    Press(); // the first update: cutscene mode begins and the press is read
    EXPECT_EQ(Manager().GetSkipDelay(), 0);
    EXPECT_TRUE(Manager().IsPlaying(ref));
    Manager().Update(kStep);
    EXPECT_EQ(Count("finish b skipped"), 1);
    EXPECT_EQ(Manager().GetEntryCount(), 0u);
}

TEST_F(CutsceneManagerTest, AnUnskippableCutsceneIgnoresTheSkipButton)
{
    Cutscene& resource = Resource({MakeProbe("a", 0.0f, 0x3000, 5)});
    resource.Unskippable = true;
    CutsceneRef* ref = Start(resource);
    for (int i = 0; i < 3; ++i)
        Press();
    EXPECT_EQ(Manager().GetSkipDelay(), 0);
    EXPECT_TRUE(Manager().IsPlaying(ref));
    EXPECT_EQ(Count("finish a skipped"), 0);
    for (int i = 0; i < 8; ++i)
        Manager().Update(kStep);
    EXPECT_EQ(Count("finish a"), 1);
}

TEST_F(CutsceneManagerTest, ASkipOfATimelineThatNeverEndsIsBounded)
{
    Cutscene& resource = Resource({MakeProbe("a", 0.0f, 0x3000, -1)});
    resource.playForever = false;
    CutsceneRef* ref = Start(resource);
    ref->instance->Timeline->Commands[0]->StartTime = 0.0f;
    static_cast<CcProbe*>(ref->instance->Timeline->Commands[0])->LogPreload = false;
    Manager().Update(kStep);
    Manager().RequestSkip();
    Manager().Update(kStep);
    // Duration 0 plus a minute of 1/30 s steps, then the end is requested.
    EXPECT_EQ(Count("update a 0.0333"), 1800);
    EXPECT_EQ(Count("finish a skipped"), 1);
    EXPECT_EQ(Manager().GetEntryCount(), 0u);
}

TEST_F(CutsceneManagerTest, APlayingCopyTakesItsSwitchesFromTheResource)
{
    Cutscene& resource = Resource({MakeProbe("a", 0.0f)});
    resource.DisableHUD = true;
    resource.DisableAmbientMusic = false;
    resource.Unskippable = true;
    CutsceneRef* ref = Manager().CreateCutsceneRefFor(resource);
    EXPECT_TRUE(ref->instance->DisableHUD);
    EXPECT_FALSE(ref->instance->DisableAmbientMusic);
    services.base.players.Add(reinterpret_cast<Entity*>(&playerSlot));
    Manager().StartCutsceneRef(ref);
    Manager().Update(kStep);
    EXPECT_EQ(Count("hud cutscene mode on"), 1); // hidden although it cannot be skipped
    EXPECT_EQ(Count("ambient music off"), 0);
    ref->instance->DisableHUD = false; // the scripts' per-copy switch
    Manager().Update(kStep);
    EXPECT_EQ(Count("hud cutscene mode off"), 0);
}

// Which players' HUDs take cutscene mode, whose lines stop, and that a looping copy stays in the
// mode across its restarts, leaving the letterbox clear once.
TEST_F(CutsceneManagerTest, CutsceneModeTouchesTheHudOnlyWhenSkippableOrAskedAndHoldsAcrossLoops)
{
    struct Case
    {
        bool unskippable;
        bool disableHud;
        bool silence;
        s32 loops;
        const char* hudOn; // the HUD line expected on entering, or null for none
    };
    const Case cases[] = {
        {false, false, true, 0, "hud cutscene mode on skippable"},
        {true, false, true, 0, nullptr},
        {true, true, true, 0, "hud cutscene mode on"},
        {false, false, false, 0, "hud cutscene mode on skippable"},
        {false, false, true, 2, "hud cutscene mode on skippable"},
    };
    services.base.players.Add(reinterpret_cast<Entity*>(&playerSlot));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.unskippable ? "unskippable" : "skippable") + (c.disableHud ? ", no HUD" : "") +
                     (c.silence ? "" : ", players talk") + ", loops " + std::to_string(c.loops));
        CutsceneProbeLog::Lines().clear();
        Cutscene& resource = Resource({MakeProbe("a", 0.0f, 0x3000, 1)});
        resource.Unskippable = c.unskippable;
        resource.DisableHUD = c.disableHud;
        resource.LoopCount = c.loops;
        CutsceneRef* ref = Manager().CreateCutsceneRefFor(resource);
        ref->instance->silencePlayers = c.silence; // cutscenes.ShutPlayerUp(ref, false)
        Manager().StartCutsceneRef(ref);
        for (int i = 0; i < 12 && Manager().GetEntryCount() > 0; ++i)
            Manager().Update(kStep);
        EXPECT_EQ(Manager().GetEntryCount(), 0u);
        EXPECT_EQ(Count("start a"), c.loops + 1);
        EXPECT_EQ(Count("cutscene count 1"), 1);
        EXPECT_EQ(Count("cutscene count 0"), 1);
        EXPECT_EQ(Count("letterbox off"), 1);
        EXPECT_EQ(Count("silence player"), c.silence ? 1 : 0);
        const std::string on = c.hudOn ? c.hudOn : "";
        const std::string off = c.hudOn ? std::string("hud cutscene mode off") + (c.unskippable ? "" : " skippable") : "";
        EXPECT_EQ(Count("hud cutscene mode on skippable") + Count("hud cutscene mode on"), c.hudOn ? 1 : 0);
        EXPECT_EQ(Count("hud cutscene mode off skippable") + Count("hud cutscene mode off"), c.hudOn ? 1 : 0);
        if (c.hudOn)
        {
            EXPECT_EQ(Count(on), 1);
            EXPECT_EQ(Count(off), 1);
        }
    }
}

TEST_F(CutsceneManagerTest, StoppingADomainsCutscenesLeavesTheOthersPlaying)
{
    struct DomainListener final : CutsceneManager::CutsceneListener
    {
        int told = 0;
        void OnCutsceneFinished() override { ++told; }
    };
    int domainSlot = 0; // stands for a domain; never dereferenced by the cutscene code
    Domain* domain = reinterpret_cast<Domain*>(&domainSlot);
    Cutscene& resource = Resource({MakeProbe("a", 0.0f, 0x3000, -1)});
    Manager().SetDomainOverride(domain);
    CutsceneRef* inDomain = Start(resource);
    Manager().SetDomainOverride(nullptr);
    CutsceneRef* other = Start(resource);
    EXPECT_EQ(inDomain->instance->domain, domain);
    EXPECT_EQ(other->instance->domain, nullptr);
    DomainListener listener;
    listener.ref = inDomain;
    Manager().AddListener(&listener);
    Manager().Update(kStep);
    Manager().StopAllCutscenesInDomain(domain);
    EXPECT_EQ(listener.told, 1);
    EXPECT_EQ(listener.ref, nullptr);
    EXPECT_EQ(Manager().GetEntryCount(), 1u);
    EXPECT_TRUE(Manager().IsPlaying(other));
}

// A mission domain deleted while its cutscene plays takes the cutscene with it through the release
// hook; the other cutscene plays on and the next updates touch nothing of the domain.
TEST_F(CutsceneManagerTest, DeletingADomainReleasesItsCutscenesAndLeavesTheOthersPlaying)
{
    Domain::SetCutsceneRelease(&CutsceneManager::ReleaseCurrentDomainCutscenes);
    Cutscene& resource = Resource({MakeProbe("a", 0.0f, 0x3000, -1)});
    Domain* mission = new Domain();
    Manager().SetDomainOverride(mission);
    CutsceneRef* inMission = Start(resource);
    Manager().SetDomainOverride(nullptr);
    CutsceneRef* other = Start(resource);
    EXPECT_EQ(inMission->instance->domain, mission);
    Manager().Update(kStep);
    delete mission;
    EXPECT_EQ(Manager().GetEntryCount(), 1u);
    EXPECT_TRUE(Manager().IsPlaying(other));
    Manager().Update(kStep);
    EXPECT_TRUE(Manager().IsPlaying(other));
    Domain::SetCutsceneRelease(nullptr);
}

TEST_F(CutsceneManagerTest, UnderABlackScreenACutsceneWaitsForTheFadeUnlessItFadesInSoon)
{
    services.base.fade = 1.0f;
    services.base.fadeAfter = 1.0f;
    auto* fade = static_cast<CcScreenFade*>(RTTICreate<CcScreenFade>(*CcScreenFade::StaticType()));
    fade->StartTime = 0.5f;
    CutsceneRef* soon = Start(Resource({fade}));
    EXPECT_EQ(Manager().GetState(soon), CutsceneManager::kPlaying);
    CutsceneRef* waiting = Start(Resource({MakeProbe("a", 0.0f)}));
    EXPECT_EQ(Manager().GetState(waiting), CutsceneManager::kWaitingForFade);
    Manager().Update(kStep);
    EXPECT_EQ(Manager().GetState(waiting), CutsceneManager::kWaitingForFade);
    services.base.fadeAfter = 0.9f;
    Manager().Update(kStep);
    EXPECT_EQ(Manager().GetState(waiting), CutsceneManager::kPlaying);
}

TEST_F(CutsceneManagerTest, BoundActorsAreHiddenAtTheStartAndShownWithTheFirstUpdate)
{
    EntityHandleTable::Create();
    auto* world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
    world->Initialize();
    Entity* hero = Entity::Create(Name::Intern("Hero"), world, nullptr);
    Cutscene& resource = Resource({MakeProbe("a", 0.0f, 0x3000, 3)});
    resource.CutsceneMode = false;
    CutsceneRef* ref = Manager().CreateCutsceneRefFor(resource);
    ref->instance->BindActor(hero, Name::Intern("hero"));
    EXPECT_EQ(ref->instance->FindActor(Name::Intern("hero")), hero);
    CutsceneProbeLog::Lines().clear();
    Manager().StartCutsceneRef(ref);
    EXPECT_EQ(CutsceneProbeLog::Lines(), std::vector<std::string>{"hide"});
    Manager().Update(kStep);
    EXPECT_EQ(CutsceneProbeLog::Lines()[1], "unhide"); // before the first command starts
    EXPECT_EQ(Count("start a"), 1);
    EXPECT_EQ(Count("unhide"), 1);
    CutsceneManager::Destroy();
    delete world;
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}

TEST(CutsceneClumpTest, ShotClumpsAreRequestedAHundredFramesAhead)
{
    Cutscene_RegisterTypes();
    CutsceneTimeline::SetPreloadSleep([](u32) {});
    Cutscene cutscene;
    cutscene.Timeline = static_cast<CutsceneTimeline*>(RTTICreate<CutsceneTimeline>(*CutsceneTimeline::StaticType()));
    cutscene.Timeline->Commands.Add(MakeProbe("late", 20.0f));
    CutsceneClump table;
    for (u32 frame : {0u, 90u, 101u, 160u, 161u, 162u})
        table.Shots[table.Shots.AddDefault()].Frame = frame;
    CutsceneClump* stream = CutsceneClump::CopyShots(table);
    stream->CreateClumpRefs();
    stream->RequestShots(0, 100); // what beginning asks for
    cutscene.SetClumpStream(stream, true);
    EXPECT_EQ(stream->GetRequestedShots().Count(), 2u);
    {
        CutsceneHelpers::Scope scope(&cutscene);
        cutscene.UpdatePlayback(1.0f / 60.0f); // time 0 with 1/60 s: frames 100 to 100
        EXPECT_EQ(stream->GetRequestedShots().Count(), 2u);
        cutscene.UpdatePlayback(1.0f / 30.0f); // time 0 to 1/30: frames 100 to 101
        ASSERT_EQ(stream->GetRequestedShots().Count(), 3u);
        EXPECT_EQ(stream->GetRequestedShots()[2], 2u);
    }
    // A second playing copy at time 2.0 exactly (a first step of 1/60 s, then quarters).
    Cutscene later;
    later.Timeline = static_cast<CutsceneTimeline*>(RTTICreate<CutsceneTimeline>(*CutsceneTimeline::StaticType()));
    later.Timeline->Commands.Add(MakeProbe("late", 20.0f));
    CutsceneClump* second = CutsceneClump::CopyShots(table);
    later.SetClumpStream(second, true);
    {
        CutsceneHelpers::Scope scope(&later);
        later.UpdatePlayback(1.0f / 60.0f);
        for (int i = 0; i < 8; ++i)
            later.UpdatePlayback(0.25f);
        ASSERT_EQ(later.Timeline->GetTime(), 2.0f);
        const u32 before = second->GetRequestedShots().Count();
        later.UpdatePlayback(1.0f / 30.0f); // frames 160 to 161
        EXPECT_EQ(second->GetRequestedShots().Count() - before, 2u);
    }
    CutsceneTimeline::SetPreloadSleep(nullptr);
}
} // namespace
