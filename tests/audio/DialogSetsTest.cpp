/*
 * Checks the binary and text forms of dialogue sets and reaction sets by writing small tables
 * through the resource managers, looking at the bytes and loading them again. WriteWith turns an
 * object into bytes for a target platform and LoadWith turns bytes back into an object, so a test
 * can alter the bytes in between. FullSet supplies the content that several tests share, and the
 * stored fuzz seeds depend on it too. WriteWith also registers the resource types, which LoadWith
 * leaves to the write before it. The target platform is a global setting that WriteWith puts back
 * to 0 before any load.
 */
#include "anim/blend/AnimationPriority.h"
#include "audio/DialogSets.h"
#include "reflection/DataStream.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/EndianFile.h"
#include "resources/MemFile.h"
#include "resources/Rs_Mount.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<u8>;

Name N(const char* text) { return Name::Intern(text); }

// The platform number selects the byte order: the tests below expect little-endian bytes for 0 and
// 6, big-endian bytes for 1, 2 and 3. The object arrives as an untyped pointer, so the caller must
// pair the manager with its own type, such as DialogReactionSetsRsMgr with DialogReactionSets.
template <class Manager>
Bytes WriteWith(const void* object, u32 platform)
{
    DialogSets::RegisterResourceTypes();
    Rs_GetSettings().targetPlatform = platform;
    std::unique_ptr<MemFile> file(MemFile::CreateGrowable("dialog"));
    Manager manager;
    RsEntryHeader header{};
    manager.Write(nullptr, nullptr, nullptr, object, header, nullptr, file.get());
    // The setting outlives this call; left at 1, it would still be in force for the loads and for
    // other tests in the process.
    Rs_GetSettings().targetPlatform = 0;
    return Bytes(file->GetData(), file->GetData() + file->GetSize());
}

// The manager's load over the bytes; the caller owns the object.
template <class Manager, class T>
std::unique_ptr<T, void (*)(T*)> LoadWith(const Bytes& bytes)
{
    std::unique_ptr<MemFile> file(MemFile::CreateView(bytes.data(), u32(bytes.size()), "dialog"));
    // Static so that the deleter below can name it without a capture: only a lambda that captures
    // nothing converts to the plain function pointer the unique_ptr holds.
    static Manager manager;
    RsEntryHeader header{};
    T* object = static_cast<T*>(manager.Load(nullptr, nullptr, header, nullptr, file.get(), nullptr));
    // A failed load gives an empty pointer, for which unique_ptr does not run the deleter, so
    // tests can compare the result with nullptr.
    return std::unique_ptr<T, void (*)(T*)>(object, [](T* o) { manager.Destroy(nullptr, o); });
}

// Reads four bytes as one word without a bounds check, so the caller must know that at + 4 lies
// within the data. The bytes 0, 0, 0, 9 give 9 when read as big-endian, through shifts of 24, 16,
// 8 and 0.
u32 WordAt(const Bytes& bytes, size_t at, bool bigEndian)
{
    u32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= u32(bytes[at + size_t(i)]) << (bigEndian ? 24 - 8 * i : 8 * i);
    return value;
}

// Fills one line with values that mostly differ from a new line's, so that a field lost on the way
// shows up, and leaves a second line with nothing but a sound cue, so that the defaults are
// carried too. A change here changes the bytes expected of the fuzz seeds.
DialogSet FullSet()
{
    DialogSet set;
    set.PostLinePauseRange = {0.5f, 1.5f};
    set.PreLinePauseRange = {0.25f, 0.75f};
    set.PostSetPauseRange = {2.0f, 3.0f};
    set.LinePriority = u16(kSLP_ScriptHigh);
    set.Flags = DialogSet::kReadSequentially | DialogSet::kFinishLine;
    DialogLine& line = set.Lines[set.Lines.AddDefault()];
    line.Line = LineCode::FromName("DLG_HELLO");
    line.OwnerProtoName = N("Villager");
    line.PlacementHint = kSLPH_RIGHT;
    line.ShowLineWhen.Add(N("MetVillager"));
    line.HideLineWhenAny.Add(N("VillagerGone"));
    line.AddQuestAccomplishments.Add(N("SaidHello"));
    line.RemoveQuestAccomplishments.Add(N("Silent"));
    line.DeliverToCamera = true;
    line.Weight = 3;
    line.MaxPlays = 2;
    line.BodyAnimPriorityByte = 5;
    line.FaceAnimPriorityByte = 9;
    line.PreLinePause = 0.125f;
    line.LeaveBodyAnim = false;
    // The reference to the first line is not used after this point, so it does not matter whether
    // adding a second one moves the elements.
    DialogLine& cueOnly = set.Lines[set.Lines.AddDefault()];
    cueOnly.SoundCueName = SoundCue(N("Amb/Grunt"));
    return set;
}

TEST(DialogSetsTest, EmptyTableIsACountAndTheClosingCode)
{
    DialogSets empty;
    const Bytes bytes = WriteWith<DialogSetsRsMgr>(&empty, 0);
    // Eight bytes in all: a four-byte count of 0 and a four-byte closing code, which appears
    // reversed in little-endian files and as "DlgS" in big-endian ones.
    ASSERT_EQ(bytes, (Bytes{0, 0, 0, 0, 'S', 'g', 'l', 'D'}));
    auto loaded = LoadWith<DialogSetsRsMgr, DialogSets>(bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Sets.Count(), 0u);
}

TEST(DialogSetsTest, RoundTripKeepsEveryFieldButThePostSetPause)
{
    DialogSets sets;
    sets.Sets.Set(N("Greeting"), FullSet());
    const Bytes bytes = WriteWith<DialogSetsRsMgr>(&sets, 0);
    auto loaded = LoadWith<DialogSetsRsMgr, DialogSets>(bytes);
    ASSERT_NE(loaded, nullptr);
    const DialogSet* set = loaded->Find(N("Greeting"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->PostLinePauseRange, (Range<float>{0.5f, 1.5f}));
    EXPECT_EQ(set->PreLinePauseRange, (Range<float>{0.25f, 0.75f}));
    // FullSet gives this pause 2 to 3 seconds, so the zeros show that the value does not come back
    // through the binary form.
    EXPECT_EQ(set->PostSetPauseRange, (Range<float>{0.0f, 0.0f}));
    EXPECT_EQ(set->GetLinePriority(), kSLP_ScriptHigh);
    EXPECT_EQ(set->Flags, DialogSet::kReadSequentially | DialogSet::kFinishLine);
    ASSERT_EQ(set->Lines.Count(), 2u);
    const DialogLine& line = set->Lines[0];
    EXPECT_EQ(line.Line, LineCode::FromName("DLG_HELLO"));
    EXPECT_EQ(line.OwnerProtoName, N("Villager"));
    // FullSet never sets the joint; this is the default of a new line, and FieldsAsStoredInTheFile
    // searches the bytes for the same name.
    EXPECT_EQ(line.BodyAnimJoint, N("Spine1"));
    EXPECT_EQ(line.PlacementHint, kSLPH_RIGHT);
    EXPECT_EQ(line.ShowLineWhen.Count(), 1u);
    EXPECT_EQ(line.ShowLineWhenAny.Count(), 0u);
    EXPECT_EQ(line.HideLineWhenAny[0], N("VillagerGone"));
    EXPECT_EQ(line.AddQuestAccomplishments[0], N("SaidHello"));
    EXPECT_EQ(line.RemoveQuestAccomplishments[0], N("Silent"));
    EXPECT_TRUE(line.DeliverToCamera);
    EXPECT_EQ(line.Weight, 3);
    EXPECT_EQ(line.MaxPlays, 2);
    EXPECT_EQ(line.BodyAnimPriorityByte, 5);
    EXPECT_EQ(line.FaceAnimPriorityByte, 9);
    EXPECT_EQ(line.PreLinePause, 0.125f);
    EXPECT_FALSE(line.LeaveBodyAnim);
    EXPECT_FALSE(line.BodyAnim.IsValid());
    const DialogLine& cueOnly = set->Lines[1];
    EXPECT_FALSE(cueOnly.Line.IsValid());
    EXPECT_EQ(cueOnly.SoundCueName.GetName(), N("Amb/Grunt"));
    EXPECT_EQ(cueOnly.MaxPlays, -1);
    EXPECT_TRUE(cueOnly.LeaveBodyAnim);
}

TEST(DialogSetsTest, FieldsAsStoredInTheFile)
{
    DialogSets sets;
    DialogSet set;
    set.Lines.AddDefault(); // no line code
    sets.Sets.Set(N("S"), set);
    Bytes bytes = WriteWith<DialogSetsRsMgr>(&sets, 0);
    // Count, name "S", line count, then the line code as the empty text: length 1 and a zero.
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(WordAt(bytes, 0, false), 1u);
    EXPECT_EQ(WordAt(bytes, 4, false), 2u);
    // The line count sits at 10 because the set count takes 4 bytes, the name's length another 4,
    // and "S" with its zero 2.
    EXPECT_EQ(WordAt(bytes, 10, false), 1u);
    EXPECT_EQ(WordAt(bytes, 14, false), 1u);
    EXPECT_EQ(bytes[18], 0);
    // Any non-zero camera byte reads as true: it follows the joint name.
    const std::string text(bytes.begin(), bytes.end());
    // The explicit length of 7 keeps the terminating zero in the search text, so joint + 7 is the
    // first byte after the whole name.
    const size_t joint = text.find(std::string("Spine1\0", 7));
    ASSERT_NE(joint, std::string::npos);
    EXPECT_EQ(bytes[joint + 7], 0);
    bytes[joint + 7] = 2;
    auto loaded = LoadWith<DialogSetsRsMgr, DialogSets>(bytes);
    ASSERT_NE(loaded, nullptr);
    const DialogLine& line = loaded->Find(N("S"))->Lines[0];
    EXPECT_FALSE(line.Line.IsValid());
    EXPECT_TRUE(line.DeliverToCamera);
}

// Compares sizes as well as words: swapping changes the order of bytes within a field, never the
// layout, so both files must be equally long.
TEST(DialogSetsTest, BigEndianTargetsSwapEveryField)
{
    DialogSets sets;
    sets.Sets.Set(N("Greeting"), FullSet());
    const Bytes little = WriteWith<DialogSetsRsMgr>(&sets, 0);
    for (u32 platform : {1u, 2u, 3u})
    {
        SCOPED_TRACE(platform);
        const Bytes big = WriteWith<DialogSetsRsMgr>(&sets, platform);
        ASSERT_EQ(big.size(), little.size());
        EXPECT_EQ(WordAt(big, 0, true), 1u);
        EXPECT_EQ(WordAt(big, 4, true), 9u); // "Greeting" and its zero
        EXPECT_EQ(std::string(big.end() - 4, big.end()), "DlgS");
        EXPECT_NE(big, little);
    }
    EXPECT_EQ(WriteWith<DialogSetsRsMgr>(&sets, 6), little);
}

TEST(DialogSetsTest, LongNamesAreCutAndARepeatedSetNameKeepsTheLastRecord)
{
    const std::string longName(300, 'x');
    DialogSet first;
    DialogLine& line = first.Lines[first.Lines.AddDefault()];
    line.ShowLineWhen.Add(Name::Intern(longName.c_str()));
    DialogSets one;
    one.Sets.Set(Name::Intern(longName.c_str()), first);
    auto loaded = LoadWith<DialogSetsRsMgr, DialogSets>(WriteWith<DialogSetsRsMgr>(&one, 0));
    ASSERT_NE(loaded, nullptr);
    const Name cut = Name::Intern(longName.substr(0, 255).c_str());
    const DialogSet* set = loaded->Find(cut);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->Lines[0].ShowLineWhen[0], cut);

    // Two entries of one name: the writer's table cannot hold that, so splice two files.
    DialogSet a, b;
    a.LinePriority = 1;
    b.LinePriority = 6;
    DialogSets onlyA, onlyB;
    onlyA.Sets.Set(N("Twice"), a);
    onlyB.Sets.Set(N("Twice"), b);
    const Bytes fileA = WriteWith<DialogSetsRsMgr>(&onlyA, 0);
    const Bytes fileB = WriteWith<DialogSetsRsMgr>(&onlyB, 0);
    // A little-endian count of 2, then the first file without its count and closing code, then the
    // second without its count. The result has one count, two records and one closing code.
    Bytes both = {2, 0, 0, 0};
    both.insert(both.end(), fileA.begin() + 4, fileA.end() - 4);
    both.insert(both.end(), fileB.begin() + 4, fileB.end());
    auto twice = LoadWith<DialogSetsRsMgr, DialogSets>(both);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->Sets.Count(), 1u);
    // Priority 6 comes from the second record; the first had 1.
    EXPECT_EQ(twice->Find(N("Twice"))->GetLinePriority(), kSLP_Death);
}

TEST(DialogSetsTest, DamagedCountsFailTheLoad)
{
    DialogSets sets;
    sets.Sets.Set(N("Greeting"), FullSet());
    const Bytes good = WriteWith<DialogSetsRsMgr>(&sets, 0);
    struct Case
    {
        size_t at;
        const char* what;
    };
    // The line count is at 17: 4 bytes of set count, 4 of name length and 9 for "Greeting" with
    // its zero.
    const Case cases[] = {{0, "set count"}, {17, "line count"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        // Byte 3 of a little-endian word is its highest, so a set count of 1 becomes 0x7f000001,
        // far more records than the data could hold.
        bad[c.at + 3] = 0x7f;
        // The extra parentheses keep the macro from splitting its arguments at the comma between
        // the template arguments.
        EXPECT_EQ((LoadWith<DialogSetsRsMgr, DialogSets>(bad)), nullptr);
    }
    // A short stream is used as far as it goes.
    Bytes cut(good.begin(), good.end() - 4);
    // Only the closing code is missing here, so its absence alone does not fail a load.
    EXPECT_NE((LoadWith<DialogSetsRsMgr, DialogSets>(cut)), nullptr);
}

TEST(DialogSetsTest, ReactionSetsKeepTypesAndPreloadLines)
{
    DialogReactionSets reactions;
    reactions.Sets.Set(N("Ouch"), FullSet());
    reactions.DialogSetTypesByName.Set(N("DT_Hurt"), N("Ouch"));
    reactions.PreloadToLRUCache.Add(LineCode::FromName("DLG_OUCH"));
    // An invalid line code must keep its place in the list, which is why two entries are expected
    // back and the second is still invalid.
    reactions.PreloadToLRUCache.Add(LineCode(-1));
    const Bytes bytes = WriteWith<DialogReactionSetsRsMgr>(&reactions, 0);
    EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "SRgD");
    auto loaded = LoadWith<DialogReactionSetsRsMgr, DialogReactionSets>(bytes);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->Sets.Find(N("Ouch")), nullptr);
    EXPECT_EQ(*loaded->DialogSetTypesByName.Find(N("DT_Hurt")), N("Ouch"));
    ASSERT_EQ(loaded->PreloadToLRUCache.Count(), 2u);
    EXPECT_EQ(loaded->PreloadToLRUCache[0], LineCode::FromName("DLG_OUCH"));
    EXPECT_FALSE(loaded->PreloadToLRUCache[1].IsValid());

    // A preload name not seen before becomes a new line code.
    const u32 before = LineCode::GetCount();
    Bytes renamed = bytes;
    const std::string text(renamed.begin(), renamed.end());
    const size_t at = text.rfind("DLG_OUCH");
    ASSERT_NE(at, std::string::npos);
    // Replacing one letter keeps the text's length, so the stored length before it stays right.
    // "DLG_OUCH" becomes "DLG_ZUCH".
    renamed[at + 4] = 'Z';
    auto again = LoadWith<DialogReactionSetsRsMgr, DialogReactionSets>(renamed);
    ASSERT_NE(again, nullptr);
    // Exactly one more, since the other line names in the file were registered when the original
    // was built and loaded.
    EXPECT_EQ(LineCode::GetCount(), before + 1);
    EXPECT_STREQ(LineCode::GetName(again->PreloadToLRUCache[0]), "DLG_ZUCH");
}

// The fuzz target's seeds are the writer's output for a full set and a full reaction table, in
// both byte orders.
TEST(DialogSetsTest, TheFuzzSeedsAreWhatTheWriterWrites)
{
    // The seeds are compared byte for byte, so a change to the writer, to FullSet or to the tables
    // built here requires new seed files.
    DialogSets sets;
    sets.Sets.Set(N("Greeting"), FullSet());
    DialogReactionSets reactions;
    reactions.Sets.Set(N("Ouch"), FullSet());
    reactions.DialogSetTypesByName.Set(N("DT_Hurt"), N("Ouch"));
    reactions.PreloadToLRUCache.Add(LineCode::FromName("DLG_OUCH"));
    struct Seed
    {
        const char* file;
        Bytes bytes;
    };
    const Seed seeds[] = {
        {"sets_little.bin", WriteWith<DialogSetsRsMgr>(&sets, 0)},
        {"sets_big.bin", WriteWith<DialogSetsRsMgr>(&sets, 1)},
        {"reactions_little.bin", WriteWith<DialogReactionSetsRsMgr>(&reactions, 0)},
        {"reactions_big.bin", WriteWith<DialogReactionSetsRsMgr>(&reactions, 1)},
    };
    for (const Seed& seed : seeds)
    {
        SCOPED_TRACE(seed.file);
        const std::string path = std::string(QUILL_SOURCE_DIR) + "/tests/audio/corpus/dialog_sets/" + seed.file;
        std::ifstream in(path, std::ios::binary);
        // The inner parentheses around the first iterator stop the line from being parsed as a
        // function declaration. A file that cannot be opened yields no bytes and so fails the
        // comparison.
        const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(stored, seed.bytes);
    }
}

// Reads a text table in which "Chat" occurs twice and "Plain" is empty, then writes it out again.
// The switches bReadSequentially and bPreserveIndex in the text end up as bits of the one Flags
// field.
TEST(DialogSetsTest, TextFormDefaultsFlagsAndHiddenViews)
{
    RegisterAnimationPriorityNames(); // the animation layer's, registered before the audio layer's types
    DialogSets::RegisterResourceTypes();
    const std::string text = R"(DialogSets { DialogSets = {
        "Chat" = DialogSet { bReadSequentially = 1; bPreserveIndex = 0; LinePriority = kSLP_Death;
            Lines = [ DialogLine { Line = "DLG_CHAT"; Weight = 4; }, DialogLine { SoundCueName = "Amb/Grunt"; } ]; };
        "Chat" = DialogSet { bReadSequentially = 1; Lines = [ DialogLine { Line = "DLG_CHAT"; BodyAnimPriority = kAP_Gesture; } ]; };
        "Plain" = DialogSet { };
    }; })";
    TextInputDataStream in(text.c_str(), int(text.size()));
    RTTIObject* read = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, read, DialogSets::StaticType())) << text;
    std::unique_ptr<DialogSets> sets(DynamicCast<DialogSets>(read));
    ASSERT_NE(sets, nullptr);
    const DialogSet* plain = sets->Find(N("Plain"));
    ASSERT_NE(plain, nullptr);
    // An empty set still has this bit, so it is on by default and the text has to switch it off
    // with bPreserveIndex = 0.
    EXPECT_EQ(plain->Flags, DialogSet::kPreserveIndex);
    EXPECT_EQ(plain->GetLinePriority(), kSLP_ScriptDefault);
    const DialogSet* chat = sets->Find(N("Chat"));
    ASSERT_NE(chat, nullptr);
    // The later entry replaced the first.
    EXPECT_EQ(chat->Flags, DialogSet::kReadSequentially | DialogSet::kPreserveIndex);
    // The first "Chat" had two lines and the second has one; a merge would leave more. Its
    // bPreserveIndex = 0 is gone as well, since the second entry started from the defaults.
    ASSERT_EQ(chat->Lines.Count(), 1u);
    EXPECT_EQ(chat->Lines[0].BodyAnimPriorityByte, s8(kAP_Gesture));
    EXPECT_EQ(chat->Lines[0].FaceAnimPriorityByte, s8(kAP_FaceAnim));

    TextOutputDataStream out;
    DataStream::WriteObject(out, *sets);
    const std::string written = out.Finish().CStr();
    EXPECT_EQ(written.find("PlacementHint"), std::string::npos) << written;
    // The names are searched with the character before them because the output does contain
    // "_BodyAnimPriority", in which a bare search for "BodyAnimPriority" would succeed.
    for (const char* view : {";BodyAnimPriority=", "{BodyAnimPriority=", ";FaceAnimPriority=", "{FaceAnimPriority="})
        EXPECT_EQ(written.find(view), std::string::npos) << written;
    EXPECT_EQ(written.find("bDisableSpeechReco"), std::string::npos) << written;
    EXPECT_NE(written.find("_BodyAnimPriority"), std::string::npos) << written;
    EXPECT_LT(written.find("Chat="), written.find("Plain=")) << written;
}
} // namespace
