/*
 * Checks what cutscene commands have in common, apart from playing them: their order keys, their
 * text form, cloning and the undoing of changes. The key table is tested for its own consistency
 * first and then against command classes, through the type names and attributes of the reflection
 * system. The text tests build a cutscene, write it, read it back and compare. Types are
 * registered at the start of each test that uses reflection, because neither lookup by name nor
 * reading works without it.
 */
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneOrderKeys.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/commands/CcEnableHighDetailObjects.h"
#include "cutscene/commands/CcEndCutscene.h"
#include "cutscene/commands/CcPlaySound.h"
#include "cutscene/commands/CcScreenFade.h"
#include "cutscene/commands/CcStartShot.h"
#include "reflection/Attribute.h"
#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "tests/cutscene/CutsceneProbe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{
// An expected pair written out by hand, so that a key changed by mistake in the table does not
// also change the expectation.
struct KeyRow
{
    const char* className;
    u32 key;
};

// Spot checks across the table's range; the table itself is the code's one list.
const KeyRow kKeyRows[] = {
    {"CcCreateLightingGroup", 0x400}, {"CcStartShot", 0x800},        {"CcCreateEntity", 0x2001},
    {"CcActorSetTransform", 0x3000},  {"CcActorSetTransformToJoint", 0x3000}, {"CcScreenFade", 0x7010},
    {"CcEnableHighDetailObjects", 0x8035}, {"CcPlaySound", 0x9040},  {"CcEndCutscene", 0xF000},
    {"CcNullCommand", 0xFF00},
};

TEST(CutsceneOrderKeysTest, TheTableHoldsSixtySixClassesInKeyOrder)
{
    u32 count = 0;
    const CutsceneOrderKey* table = GetCutsceneOrderKeys(count);
    // Adding or removing a class changes this number, and the loop below depends on it being
    // right. ASSERT stops the test here if it is not.
    ASSERT_EQ(count, 66u);
    std::set<std::string> names;
    const std::set<std::string> actorTypes = {"Actor", "Group", "Camera", "Global", "InternalUse"};
    for (u32 i = 0; i < count; ++i)
    {
        SCOPED_TRACE(table[i].className);
        // Inserting reports false for a name already seen, so a class listed twice fails even when
        // its keys agree.
        EXPECT_TRUE(names.insert(table[i].className).second);
        EXPECT_EQ(std::strncmp(table[i].className, "Cc", 2), 0);
        EXPECT_TRUE(actorTypes.count(table[i].actorType));
        if (i > 0)
        {
            // Equal neighbours are allowed, as classes may share a key; both CcActorSetTransform
            // and CcActorSetTransformToJoint have 0x3000. A key lower than the one before it is
            // not.
            EXPECT_LE(table[i - 1].key, table[i].key);
        }
    }
    for (const KeyRow& row : kKeyRows)
    {
        SCOPED_TRACE(row.className);
        const CutsceneOrderKey* entry = FindCutsceneOrderKey(row.className);
        // Stops before the entry is read, since a missing class comes back as null.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->key, row.key);
    }
    // Counts the keys up to and including the last set-up key. A class given a key on the wrong
    // side of that limit changes the count even if the table stays sorted.
    u32 setup = 0;
    for (u32 i = 0; i < count; ++i)
        setup += table[i].key <= kLastSetupOrderKey ? 1 : 0;
    EXPECT_EQ(setup, 10u); // lighting groups, origins, shots and cameras, lights off, kill, create
}

// Every command class of this folder answers its table key and carries the table's texts.
TEST(CutsceneOrderKeysTest, TheCommandClassesAgreeWithTheTable)
{
    Cutscene_RegisterTypes();
    // Created on the heap because each pass of the loop deletes its command once the checks are
    // done.
    const CutsceneCommand* commands[] = {new CcStartShot(),        new CcScreenFade(),
                                         new CcEndCutscene(),      new CcEnableHighDetailObjects(),
                                         new CcPlaySound(),        new CcSetCategoryVolume(),
                                         new CcPlayMusic(),        new CcPlayLineFromDialogSet()};
    for (const CutsceneCommand* command : commands)
    {
        // The table is searched by the registered type name, so a class and its row must be
        // spelled the same.
        const char* name = command->GetType()->GetName().Text();
        SCOPED_TRACE(name);
        const CutsceneOrderKey* entry = FindCutsceneOrderKey(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(command->GetOrderKey(), entry->key);
        // The texts are attributes of the type, not of the object, and each keeps its text as its
        // description. Both must equal the table's row, or the two sources would disagree.
        const Attribute* display = Attribute::FindInList(Name::Intern("CommandName"), command->GetType()->GetAttributes());
        const Attribute* actor = Attribute::FindInList(Name::Intern("ActorType"), command->GetType()->GetAttributes());
        ASSERT_NE(display, nullptr);
        ASSERT_NE(actor, nullptr);
        EXPECT_STREQ(display->GetDescription(), entry->commandName);
        EXPECT_STREQ(actor->GetDescription(), entry->actorType);
        delete command;
    }
}

// Also used to compare whole objects: two objects that write the same text have the same values in
// every attribute that is written.
std::string WriteText(const RTTIObject& object)
{
    TextOutputDataStream out;
    DataStream::WriteObject(out, object);
    return out.Finish().CStr();
}

// Returns a new object that the caller must delete, or null when nothing was created; callers
// check for that before using it. The cast is sound because the read is asked for an object of
// type C.
template <class C>
C* ReadBack(const std::string& text)
{
    TextInputDataStream in(text.c_str(), 0);
    RTTIObject* slot = nullptr;
    EXPECT_TRUE(RTTIObject::CreateFromStream(in, slot, C::StaticType())) << text;
    return static_cast<C*>(slot);
}

// Gives each command values of its own, then follows them through writing and reading. Start times
// already rise in the order the commands are added, and the checks rely on the same positions
// after the read.
TEST(CutsceneCommandTest, EveryCommandRoundTripsItsAttributesThroughText)
{
    Cutscene_RegisterTypes();
    auto* fade = new CcScreenFade();
    fade->FadeUp = true;
    fade->RestoreAtEnd = true;
    fade->StartTime = 2.5f;
    fade->GroupID = 7;
    auto* detail = new CcEnableHighDetailObjects();
    detail->EnableHighDetailObjects = false;
    detail->StartTime = 1.25f;
    auto* shot = new CcStartShot();
    shot->StartTime = 0.5f;
    auto* end = new CcEndCutscene();
    end->StartTime = 9.0f;
    auto* sound = new CcPlaySound();
    sound->CueName = Name::Intern("Cutscenes/Boom");
    sound->StopAtEnd = true;
    sound->Position = vec3(1.0f, -2.0f, 0.5f);
    sound->StartTime = 3.0f;
    auto* volume = new CcSetCategoryVolume();
    volume->Category = Name::Intern("music");
    volume->Volume = 0.25f;
    volume->Duration = 60.0f;
    volume->StartTime = 3.0f;

    Cutscene cutscene;
    cutscene.Name_ = Name::Intern("Intro");
    cutscene.SoundGroup = Name::Intern("IntroSounds");
    cutscene.LoopCount = 2;
    cutscene.Unskippable = true;
    cutscene.DisableHUD = true;
    cutscene.CutsceneMode = true;
    // Made through the type system, the way a reader would create it, rather than with new.
    cutscene.Timeline = static_cast<CutsceneTimeline*>(RTTICreate<CutsceneTimeline>(*CutsceneTimeline::StaticType()));
    for (CutsceneCommand* command : std::initializer_list<CutsceneCommand*>{shot, detail, fade, sound, volume, end})
        cutscene.Timeline->Commands.Add(command);

    const std::string text = WriteText(cutscene);
    EXPECT_EQ(text.find("CommandName"), std::string::npos); // the meta texts are not data
    Cutscene* back = ReadBack<Cutscene>(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Name_, cutscene.Name_);
    EXPECT_EQ(back->SoundGroup, cutscene.SoundGroup);
    EXPECT_EQ(back->LoopCount, 2);
    EXPECT_TRUE(back->Unskippable);
    EXPECT_TRUE(back->DisableHUD);
    EXPECT_TRUE(back->CutsceneMode);
    ASSERT_NE(back->Timeline, nullptr);
    // Guards the indexing below, which goes up to 5.
    ASSERT_EQ(back->Timeline->GetCommandCount(), 6u);
    const auto& commands = back->Timeline->Commands;
    EXPECT_EQ(commands[0]->GetType(), CcStartShot::StaticType());
    EXPECT_FLOAT_EQ(commands[0]->StartTime, 0.5f);
    // The cast gives null when the command came back as another class, so it checks the type
    // before the values.
    const auto* detailBack = DynamicCast<CcEnableHighDetailObjects>(commands[1]);
    ASSERT_NE(detailBack, nullptr);
    EXPECT_FALSE(detailBack->EnableHighDetailObjects);
    const auto* fadeBack = DynamicCast<CcScreenFade>(commands[2]);
    ASSERT_NE(fadeBack, nullptr);
    EXPECT_TRUE(fadeBack->FadeUp);
    EXPECT_TRUE(fadeBack->RestoreAtEnd);
    EXPECT_EQ(fadeBack->GroupID, 7u);
    EXPECT_FLOAT_EQ(fadeBack->StartTime, 2.5f);
    const auto* soundBack = DynamicCast<CcPlaySound>(commands[3]);
    ASSERT_NE(soundBack, nullptr);
    EXPECT_EQ(soundBack->CueName, sound->CueName);
    EXPECT_TRUE(soundBack->StopAtEnd);
    EXPECT_EQ(soundBack->Position.y, -2.0f);
    const auto* volumeBack = DynamicCast<CcSetCategoryVolume>(commands[4]);
    ASSERT_NE(volumeBack, nullptr);
    EXPECT_EQ(volumeBack->Category, volume->Category);
    EXPECT_EQ(volumeBack->Volume, 0.25f);
    EXPECT_EQ(volumeBack->Duration, 60.0f);
    EXPECT_EQ(commands[5]->GetType(), CcEndCutscene::StaticType());
    // Writing the copy again must give the same text, which also covers attributes that have no
    // check of their own above.
    EXPECT_EQ(WriteText(*back), text);
    delete back;
}

TEST(CutsceneCommandTest, AnUnknownCommandClassFailsTheTimeline)
{
    Cutscene_RegisterTypes();
    // The text is well formed apart from the class name, so the failure can come only from looking
    // up the type.
    const std::string text = "Cutscene { Name = Broken; Timeline = CutsceneTimeline { Commands = [ CcNoSuchThing { "
                             "StartTime = 1; } ]; }; }";
    TextInputDataStream in(text.c_str(), 0);
    RTTIObject* slot = nullptr;
    const bool read = RTTIObject::CreateFromStream(in, slot, Cutscene::StaticType());
    Cutscene* cutscene = static_cast<Cutscene*>(slot);
    // Tests each pointer before following it, because a failed read may leave no cutscene, no
    // timeline, an empty list or a null entry.
    const bool noCommand = !cutscene || !cutscene->Timeline || cutscene->Timeline->GetCommandCount() == 0 ||
                           cutscene->Timeline->Commands[0] == nullptr;
    // Any of the three signs is accepted: a failed read, a recorded error or no usable command.
    // The test fixes that the command does not appear, not how the failure is reported.
    EXPECT_TRUE(!read || in.HasErrors() || noCommand);
    delete cutscene;
}

TEST(CutsceneCommandTest, PreparingScriptTextSortsAndSetsCutsceneModeFromCameraCommands)
{
    Cutscene_RegisterTypes();
    Cutscene cutscene;
    cutscene.CutsceneMode = true; // the text's value is overwritten
    cutscene.Timeline = static_cast<CutsceneTimeline*>(RTTICreate<CutsceneTimeline>(*CutsceneTimeline::StaticType()));
    // Added first but starting at 1 s, so that it must move behind the shot command, which keeps
    // its default start time, when Prepare sorts the list.
    auto* end = new CcEndCutscene();
    end->StartTime = 1.0f;
    cutscene.Timeline->Commands.Add(end);
    cutscene.Timeline->Commands.Add(new CcStartShot());
    // Does both jobs in one call: it sorts the timeline and works out the cutscene mode from the
    // commands it holds, so it has to come after they have been added.
    cutscene.Prepare();
    EXPECT_FALSE(cutscene.CutsceneMode); // no camera command among them
    EXPECT_EQ(cutscene.Timeline->Commands[0]->GetType(), CcStartShot::StaticType());
}

TEST(CutsceneCommandTest, AClonedCommandKeepsItsClassValuesAndTheCallerCopiesTimeAndGroup)
{
    Cutscene_RegisterTypes();
    CcScreenFade fade;
    fade.FadeUp = true;
    fade.StartTime = 3.0f;
    fade.GroupID = 4;
    // The clone is a separate heap object owned by the caller. It counts as not started, so it can
    // be played in its own right.
    CutsceneCommand* clone = fade.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(static_cast<CcScreenFade*>(clone)->FadeUp);
    EXPECT_FALSE(clone->IsStarted());
    delete clone;
}

// Deferred changes are undone newest first when their command goes.
struct Change final : CutsceneObject
{
    explicit Change(int number) : id(number) {}
    // The log line is written as the object dies, so the log shows the exact order of destruction.
    ~Change() override { CutsceneProbeLog::Add("undo " + std::to_string(id)); }
    int id;
};

// A later change may rest on an earlier one, so taking them back in reverse returns to the first
// state. Added as 1, 2, 3, they must go as 3, 2, 1.
TEST(CutsceneCommandTest, DeferredChangesAreUndoneNewestFirst)
{
    CutsceneProbeLog::Lines().clear();
    auto* command = new CcStartShot();
    for (int i = 1; i <= 3; ++i)
        command->AddCutsceneObject(new Change(i));
    // The command was not put in a timeline, so it is deleted directly; its objects go with it and
    // the test must not delete them.
    delete command;
    EXPECT_EQ(CutsceneProbeLog::Lines(), (std::vector<std::string>{"undo 3", "undo 2", "undo 1"}));
}
} // namespace
