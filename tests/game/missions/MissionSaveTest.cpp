#include "tests/game/missions/MissionFixture.h"

#include "reflection/DataStream.h"
#include "reflection/RTTIType.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "world/Domain.h"

#include <cstring>
#include <string>

namespace
{
std::string Write(const Mission& mission)
{
    TextOutputDataStream out;
    out.Reset();
    DataStream::WriteObject(out, mission);
    const String text = out.Finish();
    return text.CStr();
}

Mission* Read(const std::string& text)
{
    TextInputDataStream in(text.c_str(), s32(text.size()));
    RTTIObject* slot = nullptr;
    if (!RTTIObject::CreateFromStream(in, slot, Mission::StaticType()))
        return nullptr;
    return static_cast<Mission*>(slot);
}

using MissionSaveTest = MissionFixture;

// What a saved game keeps of a tree, and how it starts again: completed children are dropped
// without a script call, the others start with restored set and whether they were active.
TEST_F(MissionSaveTest, TreeRestartsFromItsSavedStatuses)
{
    for (const char* name : {"Root", "Done", "Running", "Fresh", "Level"})
        DefineClass(name, std::strcmp(name, "Level") == 0 ? "IsLevelMission = true" : "");
    Mission root(nullptr, Name::Intern("Root"), new Domain(Name::Intern("Root")), RsRef<MissionData>());
    Mission* done = root.StartChild(Name::Intern("Done"), nullptr, nullptr, nullptr);
    Mission* running = root.StartChild(Name::Intern("Running"), "RUN_TITLE", "RUN_TEXT", nullptr);
    ASSERT_NE(root.StartChild(Name::Intern("Level"), nullptr, nullptr, nullptr), nullptr);
    root.Tick(0.1f);
    ASSERT_NE(running->StartChild(Name::Intern("Fresh"), nullptr, nullptr, nullptr), nullptr);
    running->AddObjective(AddObjective("Quests/Find", "FIND", false));
    done->Complete();
    done->End(false); // completed, still waiting to be reaped when the game is saved
    (void)TakeCalls();

    const std::string text = Write(root);
    EXPECT_NE(text.find("MissionStatus=kMS_Active"), std::string::npos) << text;
    EXPECT_NE(text.find("Type=kMT_Roving"), std::string::npos) << text;
    EXPECT_NE(text.find("Quests/Find"), std::string::npos) << text;
    // The first format's keys are read only.
    EXPECT_EQ(text.find(";Children="), std::string::npos) << text;
    EXPECT_EQ(text.find(";Name="), std::string::npos) << text;

    Mission* back = Read(text);
    ASSERT_NE(back, nullptr) << text;
    back->SetDomain(new Domain(Name::Intern("Root")));
    Mission* backRunning = back->FindByName(Name::Intern("Running"));
    ASSERT_NE(backRunning, nullptr);
    EXPECT_EQ(backRunning->GetParent(), back);
    EXPECT_EQ(backRunning->GetTitleLineCode(), Name::Intern("RUN_TITLE"));
    EXPECT_EQ(backRunning->GetDescriptionLineCode(), Name::Intern("RUN_TEXT"));
    EXPECT_TRUE(backRunning->HasObjective(Name::Intern("FIND")));
    ASSERT_NE(back->FindByName(Name::Intern("Done")), nullptr);
    EXPECT_EQ(TakeCalls(), ""); // reading makes script instances and calls nothing

    back->RebuildAfterLoad();
    back->RestartAfterLoad();
    EXPECT_EQ(back->FindByName(Name::Intern("Done")), nullptr);
    // The level mission restarts before the others; the fresh one was never active.
    EXPECT_EQ(TakeCalls(), "Root:MissionStart(t,t) Level:MissionStart(t,t) Root:SubMissionStarted(Level,t,t) "
                           "Running:MissionStart(t,t) Root:SubMissionStarted(Running,t,t) "
                           "Fresh:MissionStart(t,f) Running:SubMissionStarted(Fresh,t,f)");
    delete back;
}

TEST_F(MissionSaveTest, ObjectivesKeepTheFirstOfAnAliasAndListCheckedFirst)
{
    Mission mission(nullptr, Name::Intern("Quest"), nullptr, RsRef<MissionData>());
    mission.AddObjective(AddObjective("Quests/A", "A", false));
    mission.AddObjective(AddObjective("Quests/B", "B", true));
    mission.AddObjective(AddObjective("Quests/C", "C", false));
    mission.AddObjective(AddObjective("Quests/B2", "B", false)); // same alias: the first stays
    mission.AddObjective(RsRef<QuestObjective>());               // none: nothing
    EXPECT_EQ(m_rules.autosaves, 3);
    EXPECT_EQ(mission.GetObjectives().Count(), 3u);
    EXPECT_TRUE(mission.HasObjective(Name::Intern("B")));
    EXPECT_FALSE(mission.HasObjective(Name::Intern("D")));

    Array<QuestObjective*> listed(MemoryTag::Gameplay);
    mission.CollectObjectives(listed);
    ASSERT_EQ(listed.Count(), 3u);
    EXPECT_EQ(listed[0]->ObjectiveAlias, Name::Intern("B"));
    EXPECT_TRUE(listed[0]->bChecked);
    EXPECT_FALSE(listed[1]->bChecked);
    EXPECT_FALSE(listed[2]->bChecked);
}

TEST_F(MissionSaveTest, QuestObjectiveTextFormAndNullValue)
{
    QuestObjective objective;
    objective.ObjectiveAlias = Name::Intern("KILL");
    objective.bChecked = true;
    TextOutputDataStream out;
    out.Reset();
    QuestObjective::Write(out, &objective);
    QuestObjective::Write(out, nullptr);
    const String written = out.Finish();
    const std::string text = written.CStr();
    EXPECT_EQ(text.rfind("QuestObjective{", 0), 0u) << text;
    EXPECT_NE(text.find("ObjectiveAlias=KILL"), std::string::npos) << text;

    TextInputDataStream in(text.c_str(), s32(text.size()));
    QuestObjective* first = nullptr;
    QuestObjective::Read(in, first);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ObjectiveAlias, Name::Intern("KILL"));
    EXPECT_TRUE(first->bChecked);
    EXPECT_EQ(first->DescriptionLineCode, LineCode());
    QuestObjective* second = nullptr;
    QuestObjective::Read(in, second); // the null value leaves an empty target empty
    EXPECT_EQ(second, nullptr);
    EXPECT_FALSE(in.HasErrors());
    delete first;
}
// A saved name becomes the path of a mission's data and script class: children whose names would
// leave those folders are dropped with a log line and the rest of the tree loads; such a name
// resolves no data even when something is filed under it.
TEST_F(MissionSaveTest, NamesThatLeaveTheirFolderAreNotRestored)
{
    DefineClass("Root");
    DefineClass("Kept");
    AddData("Missions/Campaign/../Escape", new MissionData());
    EXPECT_FALSE(Mission::ResolveMissionData(Name::Intern("../Escape")).IsValid());
    Mission root(nullptr, Name::Intern("Root"), new Domain(Name::Intern("Root")), RsRef<MissionData>());
    for (const char* name : {"Kept", "../Escape", "/Absolute", "C:/Windows", "Side/../../Up", "\\Share"})
        ASSERT_NE(root.StartChild(Name::Intern(name), nullptr, nullptr, nullptr), nullptr) << name;
    const std::string text = Write(root);

    Mission* back = Read(text);
    ASSERT_NE(back, nullptr) << text;
    EXPECT_EQ(back->GetActiveChildren().Count(), 1u) << text;
    EXPECT_NE(back->FindByName(Name::Intern("Kept")), nullptr);
    EXPECT_FALSE(back->IsRefused());
    delete back;

    std::string refusedRoot = text;
    refusedRoot.replace(refusedRoot.find("MissionName=Root"), 16, "MissionName=\"../Root\"");
    Mission* refused = Read(refusedRoot);
    ASSERT_NE(refused, nullptr) << refusedRoot;
    EXPECT_TRUE(refused->IsRefused());
    EXPECT_FALSE(refused->HasScript());
    delete refused;
}
} // namespace
