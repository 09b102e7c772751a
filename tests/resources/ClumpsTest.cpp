#include "resources/Clumps.h"

#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_Mount.h"
#include "tests/resources/PackFixture.h"
#include "tools/ClumpListWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr u32 kShared = 300; // resources both lists name
constexpr u32 kOwn = 5;      // resources only the second list names

std::string SharedName(u32 i)
{
    return "Data/Shared/R" + std::to_string(i) + ".bin";
}

std::string OwnName(u32 i)
{
    return "Data/Own/Y" + std::to_string(i) + ".bin";
}

RsTypeDescriptor* ClumpsBlobType()
{
    return &Rs_BuiltinType(RsBuiltinType::Blob);
}

// The first list: every shared resource in order, one clump of all of them and a clump that
// belongs to a level resource.
ClumpListWriter FirstList()
{
    ClumpListWriter list;
    std::vector<u32> all;
    for (u32 i = 0; i < kShared; ++i)
        all.push_back(list.AddResource(SharedName(i), "Blob"));
    list.AddClump("Levels/First", all);
    list.AddClump("Data/Town.Level", {0, 1, 2});
    list.AddClump("Data/Nowhere.Level", {3}); // no such level: dropped
    return list;
}

// The second list names the shared resources backwards, between resources of its own, so its
// local indexes are scattered; merged they are the global indexes 0..299 again.
ClumpListWriter SecondList()
{
    ClumpListWriter list;
    list.AddResource("Data/Own/Gap.bin", "Blob"); // in no clump: parts the own resources from the shared
    std::vector<u32> mine;
    for (u32 i = 0; i < kOwn; ++i)
        mine.push_back(list.AddResource(OwnName(i), "Blob"));
    for (u32 i = kShared; i-- > 0;)
        mine.push_back(list.AddResource(SharedName(i), "Blob"));
    list.AddClump("Levels/Second", mine);
    list.AddClumpRuns("Levels/Empty", {5u << 8 | 0}); // a run of no resources contributes nothing
    return list;
}

class ClumpsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        PackWriter writer;
        for (u32 i = 0; i < kShared; ++i)
            writer.Add(MakeEntry(SharedName(i), "Blob", "shared " + std::to_string(i), i % 2 ? 1 : 4));
        for (u32 i = 0; i < kOwn; ++i)
            writer.Add(MakeEntry(OwnName(i), "Blob", "own " + std::to_string(i), 2));
        writer.Add(MakeEntry("Data/Town.Level", "LevelData", "level", 1));
        writer.Add(MakeEntry("Data/X/Thing.Level", "LevelData", "thing level", 1));
        writer.Add(MakeEntry("Data/X/Thing.Tile", "TileData", "thing tile", 1));
        AddList(writer, "Data/Main.Clumps", FirstList());
        AddList(writer, "Data/Second.Clumps", SecondList());
        ClumpListWriter damaged;
        damaged.AddResource(SharedName(0), "Blob");
        damaged.AddResource(SharedName(1), "Blob");
        damaged.AddRawResource(99, 0);                                                      // no such name
        damaged.AddRawResource(0, 7);                                                       // no such type
        damaged.AddClumpRuns("Levels/Damaged", {0u << 8 | 2, 3u << 8 | 2, 1000u << 8 | 1}); // two runs past the table
        damaged.AddClump("Levels/Fine", {1});
        AddList(writer, "Data/Damaged.Clumps", damaged);
        // A resource of an unregistered type before the lists that share a name between types.
        ClumpListWriter mystery;
        mystery.AddResource(SharedName(0), "Blob");
        mystery.AddResource("Data/X/Odd.thing", "NoSuchType");
        mystery.AddClump("Levels/Mystery", {0, 1});
        AddList(writer, "Data/Mystery.Clumps", mystery);
        ClumpListWriter things;
        things.AddResource("Data/X/Thing.Level", "LevelData");
        things.AddResource("Data/X/Thing.Tile", "TileData");
        things.AddResource(SharedName(0), "Blob");
        things.AddClump("Levels/Things", {0, 1, 2});
        AddList(writer, "Data/Things.Clumps", things);
        std::vector<u8> cut = FirstList().Build();
        cut.resize(cut.size() - 3);
        writer.Add(MakeEntry("Data/Cut.Clumps", "Blob", std::string(cut.begin(), cut.end()), 1));
        PutPack(m_root, "Win/Packs/Base.~p", writer);
        File::SetRoot(File::kDataRoot, m_root.Path().c_str());
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_Init();
        m_rows = Rs_InstanceMgr::Get();
        m_rows->GetIoMgr()->Start();
        m_rows->StartThread();
    }

    void TearDown() override
    {
        Clumps::Clear();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    static void AddList(PackWriter& writer, const std::string& name, const ClumpListWriter& list)
    {
        const std::vector<u8> bytes = list.Build();
        writer.Add(MakeEntry(name, "Blob", std::string(bytes.begin(), bytes.end()), 2));
    }

    static std::vector<u32> Handles(const ClumpRef& ref)
    {
        Array<u32> handles;
        ref.CollectHandles(handles);
        return std::vector<u32>(handles.begin(), handles.end());
    }

    static u32 Handle(const std::string& name) { return RsHandleWord::FromName(name.c_str(), ClumpsBlobType()); }

    TempFolder m_root;
    Rs_InstanceMgr* m_rows = nullptr;
};

TEST_F(ClumpsTest, ListsSharingResourcesMergeAndRepackTheSameInBothModes)
{
    std::vector<u32> seen[2];
    for (u32 immediate = 0; immediate < 2; ++immediate)
    {
        SCOPED_TRACE(immediate ? "primeClumps on" : "primeClumps off");
        Clumps::Clear();
        Rs_GetSettings().primeClumps = immediate != 0;
        ASSERT_EQ(Clumps::LoadList(Handle("Data/Main.Clumps")), 0);
        ASSERT_EQ(Clumps::LoadList(Handle("Data/Second.Clumps")), 0);

        // Each distinct resource once; the second list's 300 shared resources are consecutive
        // global indexes and pack as 255 + 45, its own follow them.
        EXPECT_EQ(Clumps::GetResourceCount(), kShared + 1 + kOwn);
        ScopedLock lock(Clumps::GetLock());
        const Clump* second = Clumps::FindByName("LEVELS\\second");
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(std::vector<u32>(second->runs.begin(), second->runs.end()),
                  (std::vector<u32>{0u << 8 | 255, 255u << 8 | 45, (kShared + 1) << 8 | kOwn}));
        EXPECT_EQ(second->count, kShared + kOwn);
        EXPECT_EQ(second->GetResource(second->count), RsHandleWord::kNull);
        EXPECT_EQ(Clumps::FindByName("Levels/Empty")->count, 0u);
        EXPECT_EQ(Clumps::FindByName("Data/Nowhere.Level"), nullptr);
        const Clump* town =
            Clumps::FindByHandle(RsHandleWord::FromName("Data/Town.Level", &Rs_BuiltinType(RsBuiltinType::LevelData)));
        ASSERT_NE(town, nullptr);
        EXPECT_EQ(town->count, 3u);
        EXPECT_TRUE(town->Contains(Handle(SharedName(2))));
        EXPECT_FALSE(town->Contains(Handle(SharedName(3))));

        for (u32 i = 0; i < second->count; ++i)
            seen[immediate].push_back(second->GetResource(i));
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[1][0], Handle(SharedName(0)));
    EXPECT_EQ(seen[1][kShared], Handle(OwnName(0)));
}

// Two types may name one resource alike; a record of an unknown type keeps nothing of its list,
// whose bytes are gone once the list is read (the second list's merge read them before).
TEST_F(ClumpsTest, MergingKeepsResourcesOfOneNameAndTwoTypesApartAndForgetsUnknownTypes)
{
    const u32 level = RsHandleWord::FromName("Data/X/Thing.Level", &Rs_BuiltinType(RsBuiltinType::LevelData));
    const u32 tile = RsHandleWord::FromName("Data/X/Thing.Tile", &Rs_BuiltinType(RsBuiltinType::TileData));
    ASSERT_TRUE(RsHandleWord::IsValid(level));
    ASSERT_TRUE(RsHandleWord::IsValid(tile));
    for (u32 immediate = 0; immediate < 2; ++immediate)
    {
        SCOPED_TRACE(immediate ? "primeClumps on" : "primeClumps off");
        Clumps::Clear();
        Rs_GetSettings().primeClumps = immediate != 0;
        ASSERT_EQ(Clumps::LoadList(Handle("Data/Mystery.Clumps")), 0);
        ASSERT_EQ(Clumps::LoadList(Handle("Data/Things.Clumps")), 0);
        EXPECT_EQ(Clumps::GetResourceCount(), 4u); // shared 0, the unknown one, the level, the tile
        ScopedLock lock(Clumps::GetLock());
        const Clump* things = Clumps::FindByName("Levels/Things");
        ASSERT_NE(things, nullptr);
        ASSERT_EQ(things->count, 3u);
        EXPECT_EQ(things->GetResource(0), Handle(SharedName(0)));
        EXPECT_EQ(things->GetResource(1), level);
        EXPECT_EQ(things->GetResource(2), tile);
        const Clump* mystery = Clumps::FindByName("Levels/Mystery");
        ASSERT_NE(mystery, nullptr);
        EXPECT_EQ(mystery->GetResource(1), RsHandleWord::kNull);
    }
}

TEST_F(ClumpsTest, RecordsAndRunsOutsideTheTablesAreSkippedAndAShortListIsRefused)
{
    EXPECT_EQ(Clumps::LoadList(Handle("Data/Cut.Clumps")), -1);
    EXPECT_EQ(Clumps::GetResourceCount(), 0u);
    {
        ScopedLock lock(Clumps::GetLock());
        EXPECT_EQ(Clumps::FindByName("Levels/First"), nullptr);
    }

    EXPECT_EQ(Clumps::LoadList(Handle("Data/Damaged.Clumps")), 4);
    ScopedLock lock(Clumps::GetLock());
    const Clump* damaged = Clumps::FindByName("Levels/Damaged");
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(damaged->count, 2u);
    EXPECT_EQ(damaged->GetResource(0), Handle(SharedName(0)));
    EXPECT_EQ(damaged->GetResource(1), Handle(SharedName(1)));
    EXPECT_EQ(Clumps::FindByName("Levels/Fine")->GetResource(0), Handle(SharedName(1)));
}

TEST_F(ClumpsTest, ReferencesHoldTheResourcesUntilTheLastOneGoes)
{
    ASSERT_EQ(Rs_LoadClumpList("Data/Main.Clumps"), 0);
    EXPECT_EQ(Rs_LoadClumpList("data\\MAIN.clumps"), 0); // a list loads once
    EXPECT_EQ(Clumps::GetResourceCount(), kShared);
    EXPECT_TRUE(Rs_GetSettings().primeClumps); // switched on by the packs
    EXPECT_EQ(ClumpRef::CreateByName("Levels/Unknown"), nullptr);

    ClumpRef* ref = ClumpRef::CreateByName("Levels/First");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->AddRef(1), 0u);
    EXPECT_EQ(ref->AddRef(1), 0u);
    ref->LoadNow();
    EXPECT_TRUE(ref->IsLoaded());
    EXPECT_EQ(m_rows->GetPendingLoads(), 0u);

    // Extras: one the clump holds already, one of its own, and no handle at all.
    EXPECT_TRUE(ref->AddResource(Handle(SharedName(5))));
    EXPECT_FALSE(ref->AddResource(Handle(OwnName(0))));
    EXPECT_FALSE(ref->AddResource(RsHandleWord::kNull));
    EXPECT_EQ(ref->GetCount(), kShared + 1);
    EXPECT_FALSE(ref->IsLoaded()); // the extra is referenced, not loaded
    ref->Load(3);
    m_rows->WaitForAllPending(true, nullptr, nullptr);
    EXPECT_TRUE(ref->IsLoaded());

    EXPECT_EQ(ref->AddRef(-1), 0u);
    EXPECT_TRUE(ref->IsLoaded());
    EXPECT_EQ(ref->AddRef(-1), kShared + 1);
    for (u32 handle : Handles(*ref))
        EXPECT_FALSE(RsHandleWord::IsLoaded(handle));
    ref->Destroy();
}

// A reference let go after the resource system shut down (the shut-down clears the effects that
// hold one last) only changes its count: the rows went with the system.
TEST_F(ClumpsTest, AReferenceLetGoAfterTheShutDownTouchesNoRows)
{
    ASSERT_EQ(Rs_LoadClumpList("Data/Main.Clumps"), 0);
    ClumpRef* ref = ClumpRef::CreateByName("Levels/First");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->AddRef(1), 0u);
    Rs_Shutdown();
    ASSERT_EQ(Rs_InstanceMgr::Get(), nullptr);
    EXPECT_EQ(ref->AddRef(-1), 0u);
    ref->Destroy();
}

TEST_F(ClumpsTest, ACutsceneClumpTakesTheTypedNamesOfItsTextInOrder)
{
    ClumpRef* ref = ClumpRef::LoadCutsceneClump(
        "[\"Data/Own/Y3.bin:Blob\", \"*Data/Own/Y2.bin:Blob\", \"Data/Own/Y1.bin:NoSuchType\", "
        "\"Data/Own/Y1.bin\", \"Data/Own/Missing.bin:Blob\", \"Data/Own/Y0.bin:Blob\"]");
    ASSERT_NE(ref, nullptr);
    EXPECT_STREQ(ref->GetName(), "cutscene");
    const std::vector<u32> expected = {Handle(OwnName(3)), RsHandleWord::kNull, Handle(OwnName(0))};
    EXPECT_EQ(Handles(*ref), expected);
    EXPECT_EQ(ref->GetCount(), 3u);
    ref->AddRef(1);
    ref->LoadNow();
    EXPECT_TRUE(ref->IsLoaded());
    EXPECT_TRUE(ref->Contains(Handle(OwnName(0))));
    EXPECT_FALSE(ref->Contains(Handle(OwnName(1))));
    ref->Destroy();
    EXPECT_FALSE(RsHandleWord::IsLoaded(Handle(OwnName(3))));
}

// The demo data's clump list, written by mkclumps from its text at build time.
TEST(ClumpsDemoDataTest, TheDemoLevelClumpNamesItsResources)
{
    File::SetRoot(File::kDataRoot, QUILL_DATA_DIR);
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_GetSettings().usePackfiles = true;
    Rs_Init();
    Rs_InstanceMgr::Get()->GetIoMgr()->Start();
    Rs_InstanceMgr::Get()->StartThread();
    EXPECT_EQ(Rs_LoadClumpList("Data/Main.Clumps"), 0);
    ClumpRef* demo = ClumpRef::CreateByName("Levels/Demo");
    ASSERT_NE(demo, nullptr);
    Array<u32> handles;
    demo->CollectHandles(handles);
    const std::vector<u32> expected = {
        RsHandleWord::FromName("Levels/Demo.Lvls", &Rs_BuiltinType(RsBuiltinType::LevelList)),
        RsHandleWord::FromName("Data/Readme.txt", &Rs_BuiltinType(RsBuiltinType::Blob)),
        RsHandleWord::FromName("Strings/Main.STbl", &Rs_BuiltinType(RsBuiltinType::StringTable)),
    };
    EXPECT_EQ(std::vector<u32>(handles.begin(), handles.end()), expected);
    for (u32 handle : expected)
        EXPECT_TRUE(RsHandleWord::IsValid(handle));
    demo->Destroy();
    Clumps::Clear();
    Rs_Shutdown();
    File::SetRoot(File::kDataRoot, "");
}
} // namespace
