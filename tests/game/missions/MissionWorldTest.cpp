#include "tests/game/missions/MissionFixture.h"

#include "app/QuillApp.h"
#include "nav/Navigation.h"
#include "reflection/DataStream.h"
#include "reflection/RTTIType.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "render/PostProcess.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "world/Domain.h"
#include "world/DomainManager.h"
#include "world/Level.h"

#include "world/TileManager.h"

#include <algorithm>
#include <string>

namespace
{
class NoTiles final : public ITileSource
{
public:
    void CreateTile(TileRecord&, const Name&, u32) override {}
    void ActivateTile(TileRecord&) override {}
    void DeactivateTile(TileRecord&) override {}
    void ReleaseTile(TileRecord&) override {}
};

TileManager* g_tiles = nullptr;
int g_loadingScreens = 0;
int g_fadeOutsOff = 0;
std::vector<u32> g_unloaded;
void (*g_showLoadingScreen)() = nullptr;
QuillApp* g_app = nullptr;

// The game's application, published while the object lives.
struct PublishedApp
{
    PublishedApp() { LWApp::Publish(&app); }
    ~PublishedApp() { LWApp::Publish(nullptr); }
    PublishedApp(const PublishedApp&) = delete;
    PublishedApp& operator=(const PublishedApp&) = delete;
    QuillApp app;
};
// The domains whose regions were collected, in order, and the region counts of the rebuilds.
std::vector<std::string> g_regionDomains;
std::vector<u32> g_rebuilds;

class MissionWorldTest : public MissionFixture
{
protected:
    void SetUp() override
    {
        MissionFixture::SetUp();
        m_root =
            new Mission(nullptr, Name::Intern("Root"), new Domain(Name::Intern("RootDomain")), RsRef<MissionData>());
    }
    void TearDown() override
    {
        delete m_root;
        MissionFixture::TearDown();
    }

    MissionData* MakeData(const char* path, const char* domainName, MissionType type)
    {
        MissionData* data = new MissionData();
        data->MissionName = Name::Intern(domainName);
        data->MissionType = type;
        (void)AddData(path, data);
        return data;
    }

    static RsRef<ObjectData> Objects(u32 row) { return RsRef<ObjectData>(RsHandle::FromRow(row)); }

    // The loaded set names, sorted, joined by ",".
    static std::string LoadedSets(const Mission& mission)
    {
        std::vector<std::string> names;
        for (const auto& entry : mission.GetLoadedSets())
            names.push_back(entry.key.Text());
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const std::string& name : names)
            joined += (joined.empty() ? "" : ",") + name;
        return joined;
    }

    Mission* m_root = nullptr;
};

struct ResolveCase
{
    const char* name;
    std::vector<const char*> paths; // the resources that exist
    const char* expected;           // the path found, "" for none
};

TEST_F(MissionWorldTest, DataIsFoundUnderCampaignFirstThenAfterTheSlashThenMissions)
{
    const ResolveCase cases[] = {
        {"Main/Main",
         {"Missions/Main/Main", "Missions/Campaign/Main", "Missions/Campaign/Main/Main"},
         "Missions/Campaign/Main/Main"},
        {"Main/Main", {"Missions/Main/Main", "Missions/Campaign/Main"}, "Missions/Campaign/Main"},
        {"Main/Main", {"Missions/Main/Main"}, "Missions/Main/Main"},
        {"Side", {"Missions/Side", "Missions/Campaign/Side"}, "Missions/Campaign/Side"},
        {"Side", {"Missions/Campaign/Other"}, ""},
    };
    for (const ResolveCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " -> " + c.expected);
        m_resources.clear();
        for (const char* path : c.paths)
            m_resources.push_back({path, "MissionData", nullptr});
        const RsRef<MissionData> found = Mission::ResolveMissionData(Name::Intern(c.name));
        if (c.expected[0] == 0)
            EXPECT_FALSE(found.IsValid());
        else
        {
            ASSERT_TRUE(found.IsValid());
            EXPECT_EQ(m_resources[found.GetRow()].name, c.expected);
        }
    }
    m_resources.clear();
}

TEST_F(MissionWorldTest, ChildWithDataGetsItsDomainAndSpawnsItsObjects)
{
    MissionData* data = MakeData("Missions/Campaign/Camp", "CampDomain", kMT_Roving);
    data->MissionObjects = Objects(40);
    Mission* camp = m_root->StartChild(Name::Intern("Camp"), nullptr, nullptr, nullptr);
    ASSERT_NE(camp, nullptr);
    ASSERT_NE(camp->GetDomain(), nullptr);
    EXPECT_EQ(camp->GetDomain()->GetName(), Name::Intern("CampDomain"));
    EXPECT_EQ(camp->GetDomain()->GetParent(), m_root->GetDomain());
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("CampDomain")), camp->GetDomain());
    ASSERT_EQ(m_spawns.size(), 0u); // no tile manager: the world side does nothing

    // A mission without data has no domain; its own child links under the nearest domain above.
    Mission* plain = m_root->StartChild(Name::Intern("Plain"), nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetDomain(), nullptr);
    MakeData("Missions/Inner", "InnerDomain", kMT_Roving);
    Mission* inner = plain->StartChild(Name::Intern("Inner"), nullptr, nullptr, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetDomain()->GetParent(), m_root->GetDomain());

    Domain* campDomain = camp->GetDomain();
    m_root->RemoveChild(camp);
    EXPECT_TRUE(campDomain->IsPendingDeletion()); // handed to the domain manager's next flush
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("CampDomain")), nullptr);
}

TEST_F(MissionWorldTest, SecondFixedChildIsRefused)
{
    MakeData("Missions/Fort", "Fort", kMT_Fixed);
    MakeData("Missions/Keep", "Keep", kMT_Fixed);
    MakeData("Missions/Road", "Road", kMT_Roving);
    Mission* fort = m_root->StartChild(Name::Intern("Fort"), nullptr, nullptr, nullptr);
    ASSERT_NE(fort, nullptr);
    EXPECT_EQ(fort->GetMissionType(), kMT_Fixed);
    const u32 domainsBefore = m_root->GetActiveChildren().Count();
    EXPECT_EQ(m_root->StartChild(Name::Intern("Keep"), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("Keep")), nullptr); // nothing was made
    EXPECT_EQ(m_root->GetActiveChildren().Count(), domainsBefore);
    EXPECT_NE(m_root->StartChild(Name::Intern("Road"), nullptr, nullptr, nullptr), nullptr);
    // Under another parent a fixed mission is accepted.
    EXPECT_NE(fort->StartChild(Name::Intern("Keep"), nullptr, nullptr, nullptr), nullptr);
}

// A set in both phases keeps its domain; the empty phase unloads all; an unknown phase and the
// phase already loaded change nothing; a set whose data cannot be had is not loaded.
TEST_F(MissionWorldTest, PhasesSwitchObjectSets)
{
    MissionData* data = MakeData("Missions/Siege", "Siege", kMT_Roving);
    (void)data->ObjectSets.Set(Name::Intern("Walls"), Objects(50));
    (void)data->ObjectSets.Set(Name::Intern("Army"), Objects(51));
    (void)data->ObjectSets.Set(Name::Intern("Ruins"), Objects(52));
    (void)data->ObjectSets.Set(Name::Intern("Lost"), Objects(53));
    (void)data->ObjectOffsets.Set(Name::Intern("Army"), vec3(10.0f, 0.0f, 0.0f));
    Array<Name> before(MemoryTag::Gameplay);
    before.Add(Name::Intern("Walls"));
    before.Add(Name::Intern("Army"));
    before.Add(Name::Intern("Lost"));
    Array<Name> after(MemoryTag::Gameplay);
    after.Add(Name::Intern("Walls"));
    after.Add(Name::Intern("Ruins"));
    (void)data->PhaseAliases.Set(Name::Intern("Before"), before);
    (void)data->PhaseAliases.Set(Name::Intern("After"), after);
    m_missingObjectData.push_back(Objects(53).GetWord());

    Mission* siege = m_root->StartChild(Name::Intern("Siege"), nullptr, nullptr, nullptr);
    ASSERT_NE(siege, nullptr);
    siege->SetPhase(Name::Intern("Before"), vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(LoadedSets(*siege), "Army,Walls");
    ASSERT_EQ(m_spawns.size(), 2u);
    for (const Spawn& spawn : m_spawns)
    {
        SCOPED_TRACE(spawn.domain);
        EXPECT_EQ(spawn.offset.x, spawn.domain == "Army" ? 10.0f : 0.0f);
        EXPECT_EQ(spawn.offset.y, 1.0f);
    }
    Domain* walls = *siege->GetLoadedSets().Find(Name::Intern("Walls"));
    EXPECT_EQ(walls->GetParent(), nullptr); // set domains are not linked under the mission's

    m_spawns.clear();
    siege->SetPhase(Name::Intern("Before"), vec3(0.0f, 0.0f, 0.0f));
    siege->SetPhase(Name::Intern("NoSuchPhase"), vec3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(m_spawns.empty());
    EXPECT_EQ(LoadedSets(*siege), "Army,Walls");

    // A child without data works on the nearest mission with data.
    Mission* assault = siege->StartChild(Name::Intern("Assault"), nullptr, nullptr, nullptr);
    ASSERT_NE(assault, nullptr);
    assault->SetPhase(Name::Intern("After"), vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(LoadedSets(*siege), "Ruins,Walls");
    EXPECT_EQ(*siege->GetLoadedSets().Find(Name::Intern("Walls")), walls);
    ASSERT_EQ(m_spawns.size(), 1u);
    EXPECT_EQ(m_spawns[0].domain, "Ruins");

    // A saved game keeps the loaded sets; after loading they are registered and spawned again
    // at their own offsets.
    TextOutputDataStream out;
    out.Reset();
    DataStream::WriteObject(out, *siege);
    const String text = out.Finish();
    TextInputDataStream in(text.CStr(), s32(text.Length()));
    RTTIObject* slot = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, slot, Mission::StaticType())) << text.CStr();
    Mission* back = static_cast<Mission*>(slot);
    m_spawns.clear();
    siege->SetPhase(Name(), vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(LoadedSets(*siege), "");
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("Ruins")), nullptr);
    back->RebuildAfterLoad();
    EXPECT_EQ(LoadedSets(*back), "Ruins,Walls");
    EXPECT_NE(DomainManager::FindDomain(Name::Intern("Ruins")), nullptr);
    EXPECT_EQ(m_spawns.size(), 2u);
    delete back;
    siege = m_root->FindByName(Name::Intern("Siege"));
    // The root has no data: nothing happens there.
    m_root->SetPhase(Name::Intern("Before"), vec3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(LoadedSets(*m_root), "");
}
struct FocusCase
{
    const char* mission;
    const char* focusName; // the data's MissionFocusName, "" for none
    MissionType type;
    bool focusedAtOrigin;
};

// Without a live entity of the focus name only "Skirmish_MissionOrigin" focuses the origin; without a
// focus name only the mission "SkirmishMission" does; a roving mission never moves the window.
TEST_F(MissionWorldTest, FixedMissionFocusesTheStreamingWindow)
{
    const FocusCase cases[] = {
        {"SkirmishMission", "", kMT_Fixed, true},
        {"Other", "", kMT_Fixed, false},
        {"Other", "Skirmish_MissionOrigin", kMT_Fixed, true},
        {"Other", "NobodyHere", kMT_Fixed, false},
        {"SkirmishMission", "", kMT_Roving, false},
    };
    NoTiles source;
    for (const FocusCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.mission) + "/" + c.focusName);
        TileManager tiles(&source, vec3(10.0f, 1.0f, 10.0f), vec3(0.0f, 0.0f, 0.0f), 1, 0, 1);
        tiles.SetStartFocus(vec3(100.0f, 0.0f, 100.0f));
        tiles.SetFocus(vec3(100.0f, 0.0f, 100.0f), false);
        ASSERT_EQ(tiles.GetCentreColumn(), 10);
        g_tiles = &tiles;
        m_worldHooks.tiles = []() { return g_tiles; };
        m_resources.clear();
        MissionData* data = MakeData((std::string("Missions/") + c.mission).c_str(), c.mission, c.type);
        data->MissionFocusName = Name::Intern(c.focusName);
        {
            Mission mission(nullptr, Name::Intern(c.mission), nullptr,
                            Mission::ResolveMissionData(Name::Intern(c.mission)));
            tiles.SetFocus(vec3(100.0f, 0.0f, 100.0f), false);
            EXPECT_EQ(tiles.GetCentreColumn(), c.focusedAtOrigin ? 0 : 10);
            EXPECT_EQ(tiles.GetMode(), c.focusedAtOrigin ? 0u : 1u);
            // The fixed mission's end lets the window follow the focus again.
            mission.TearDownWorld();
            EXPECT_EQ(tiles.GetMode(), 1u);
            tiles.SetFocus(vec3(100.0f, 0.0f, 100.0f), false);
            EXPECT_EQ(tiles.GetCentreColumn(), 10);
        }
        delete data;
        m_resources.clear();
        m_worldHooks.tiles = nullptr;
        g_tiles = nullptr;
    }
}

TEST_F(MissionWorldTest, MissionObjectsSpawnIntoTheDomainBehindTheLoadingScreen)
{
    NoTiles source;
    TileManager tiles(&source, vec3(10.0f, 1.0f, 10.0f), vec3(0.0f, 0.0f, 0.0f), 1, 0, 1);
    g_tiles = &tiles;
    g_loadingScreens = 0;
    m_worldHooks.tiles = []() { return g_tiles; };
    // The level's request reaches the game's application; the count follows its loading screen.
    MissionWorld::SetHooks(nullptr);
    g_showLoadingScreen = MissionWorld::GetHooks().showLoadingScreen;
    MissionWorld::SetHooks(&m_worldHooks);
    ASSERT_NE(g_showLoadingScreen, nullptr);
    PublishedApp published;
    g_app = &published.app;
    m_worldHooks.showLoadingScreen = []()
    {
        g_app->SetLoadingScreenVisible(false);
        g_showLoadingScreen();
        if (g_app->GetLoadingScreen().IsActive())
            ++g_loadingScreens;
    };
    m_worldHooks.fadeOutOff = []() { ++g_fadeOutsOff; };
    m_worldHooks.unloadObjectData = [](u32 objectData) { g_unloaded.push_back(objectData); };
    g_fadeOutsOff = 0;
    g_unloaded.clear();
    DefineClass("Quiet", "NoLoadingScreen = true");
    MakeData("Missions/Loud", "LoudDomain", kMT_Roving)->MissionObjects = Objects(60);
    MakeData("Missions/Quiet", "QuietDomain", kMT_Roving)->MissionObjects = Objects(61);
    ASSERT_NE(m_root->StartChild(Name::Intern("Loud"), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(g_loadingScreens, 1);
    ASSERT_NE(m_root->StartChild(Name::Intern("Quiet"), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(g_loadingScreens, 1);
    // Objects whose data cannot be had show no loading screen and spawn nothing.
    MakeData("Missions/Empty", "EmptyDomain", kMT_Roving)->MissionObjects = Objects(62);
    m_missingObjectData.push_back(Objects(62).GetWord());
    ASSERT_NE(m_root->StartChild(Name::Intern("Empty"), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(g_loadingScreens, 1);
    ASSERT_EQ(m_spawns.size(), 2u);
    EXPECT_EQ(m_spawns[0].objectData, Objects(60).GetWord());
    EXPECT_EQ(m_spawns[0].domain, "LoudDomain");
    EXPECT_EQ(m_spawns[1].domain, "QuietDomain");

    // The end: the fade-out switched off, the domain handed over, the objects unloaded if unused.
    m_root->RemoveChild(m_root->FindByName(Name::Intern("Loud")));
    EXPECT_EQ(g_fadeOutsOff, 1);
    ASSERT_EQ(g_unloaded.size(), 1u);
    EXPECT_EQ(g_unloaded[0], Objects(60).GetWord());
    EXPECT_EQ(DomainManager::FindDomain(Name::Intern("LoudDomain")), nullptr);
    m_worldHooks = {nullptr, m_worldHooks.spawn, nullptr, nullptr, nullptr};
    m_worldHooks.tiles = nullptr;
    m_worldHooks.showLoadingScreen = nullptr;
    g_tiles = nullptr;
    g_app = nullptr;
}

// Each entity of a domain stands for one region, a unit square at x = entity count so far.
TEST_F(MissionWorldTest, NavigationIsRebuiltRoundTheDomainsObjectsAndTheirEndHoldsTheFade)
{
    MissionWorld::SetHooks(nullptr);
    m_worldHooks.fadeOutOff = MissionWorld::GetHooks().fadeOutOff; // the level's own
    MissionWorld::SetHooks(&m_worldHooks);
    SimWorld* world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
    world->Initialize();
    g_regionDomains.clear();
    g_rebuilds.clear();
    m_worldHooks.collectRegions = [](Domain& domain, Array<GroundRect>& out)
    {
        g_regionDomains.push_back(domain.GetName().Text());
        for (u32 i = 0; i < domain.GetEntityCount(); ++i)
        {
            GroundRect region;
            region.minX = float(out.Count());
            region.maxX = region.minX + 1.0f;
            region.maxZ = 1.0f;
            out.Add(region);
        }
    };
    m_worldHooks.rebuildRegions = [](const GroundRect*, u32 count) { g_rebuilds.push_back(count); };
    MakeData("Missions/Walls", "WallsDomain", kMT_Roving);
    MakeData("Missions/Inner", "InnerDomain", kMT_Roving);
    MakeData("Missions/Bare", "BareDomain", kMT_Roving);
    Mission* walls = m_root->StartChild(Name::Intern("Walls"), nullptr, nullptr, nullptr);
    Mission* bare = m_root->StartChild(Name::Intern("Bare"), nullptr, nullptr, nullptr);
    Mission* plain = m_root->StartChild(Name::Intern("Plain"), nullptr, nullptr, nullptr);
    ASSERT_TRUE(walls != nullptr && bare != nullptr && plain != nullptr);
    ASSERT_NE(walls->GetDomain(), nullptr);
    (void)Entity::Create(Name::Intern("Wall"), world, walls->GetDomain());
    (void)Entity::Create(Name::Intern("Wall"), world, walls->GetDomain());

    // The start hands the regions of a domain with entities to navigation; an empty domain and
    // no domain hand nothing.
    m_root->Tick(0.1f);
    EXPECT_EQ(g_regionDomains, std::vector<std::string>({"WallsDomain"}));
    EXPECT_EQ(g_rebuilds, std::vector<u32>({2u}));
    EXPECT_EQ(walls->GetNavigationRegions().Count(), 2u);
    EXPECT_TRUE(bare->GetNavigationRegions().IsEmpty());

    Mission* inner = walls->StartChild(Name::Intern("Inner"), nullptr, nullptr, nullptr);
    ASSERT_TRUE(inner != nullptr && inner->GetDomain() != nullptr);
    (void)Entity::Create(Name::Intern("Wall"), world, inner->GetDomain());
    // Refreshing before the child started passes it over: it holds no regions yet.
    g_regionDomains.clear();
    m_root->RefreshNavigationRegions();
    EXPECT_EQ(g_regionDomains, std::vector<std::string>({"WallsDomain"}));
    m_root->Tick(0.1f);
    EXPECT_EQ(inner->GetNavigationRegions().Count(), 1u);

    // A refresh collects again over the tree, parent before child, only where regions are held.
    g_regionDomains.clear();
    g_rebuilds.clear();
    m_root->RefreshNavigationRegions();
    EXPECT_EQ(g_regionDomains, std::vector<std::string>({"WallsDomain", "InnerDomain"}));
    EXPECT_EQ(g_rebuilds, std::vector<u32>({2u, 1u}));

    // The end queues the regions for the end-of-tick rebuild.
    ASSERT_TRUE(Navigation::GetPendingRegions().IsEmpty());
    walls->RemoveChild(inner);
    ASSERT_EQ(Navigation::GetPendingRegions().Count(), 1u);
    EXPECT_EQ(Navigation::GetPendingRegions()[0].maxX, 1.0f);
    Navigation::UpdatePendingRegions();

    // With path finding disabled a refresh empties the lists and collects nothing.
    Level::SetPathFindingDisabled(true);
    g_regionDomains.clear();
    m_root->RefreshNavigationRegions();
    Level::SetPathFindingDisabled(false);
    EXPECT_TRUE(g_regionDomains.empty());
    EXPECT_TRUE(walls->GetNavigationRegions().IsEmpty());
    // The domain's end switches the fade-out off and holds the fade for 0.3 s at least.
    PostProcess post(0);
    PostProcess::Publish(&post);
    post.SetFadeout(true);
    m_root->RemoveChild(walls);
    PostProcess::Publish(nullptr);
    EXPECT_TRUE(Navigation::GetPendingRegions().IsEmpty());
    EXPECT_FALSE(post.IsFadeoutOn());
    EXPECT_GE(post.FadeHold(), 0.3f);

    m_worldHooks.collectRegions = nullptr;
    m_worldHooks.rebuildRegions = nullptr;
    m_worldHooks.fadeOutOff = nullptr;
    delete m_root;
    m_root = nullptr;
    DomainManager::FlushDeletedDomains();
    delete world;
    Component::FlushPendingDestroys();
}
} // namespace
