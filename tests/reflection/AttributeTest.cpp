/*
 * Checks how objects turn into text and back through their attribute lists, and how the same text
 * compiles into words and bytes that can be applied to objects later. The classes here declare
 * their members by name and type. Everything covers the value kinds, Child and GrandChild cover
 * inheritance and ownership, and Chain covers depth. Most tests read a text, or write one from a
 * filled object, and compare the result with a second route or with literal text. Enumeration
 * names, resource hooks, entity hooks and attribute lists are shared by the whole process, so the
 * fixture installs what the tests need and tests that change shared state put it back.
 */
#include "reflection/CompiledAttributes.h"
#include "core/EntityHandleTable.h"
#include "reflection/DataStream.h"
#include "reflection/EntityLookup.h"
#include "reflection/WorldType.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

namespace
{
// The values have gaps, so a name has to be looked up by value and not by position. Unnamed has no
// registered name.
enum class Mood : s32
{
    Calm = 0,
    Angry = 1,
    Sleepy = 7,
    Unnamed = 9,
};

// The values serve as indices into Everything::Keyed.
enum class BodySlot : s32
{
    Head = 0,
    Body = 1,
    Feet = 2,
    Beyond = 3, // names no slot of a three-slot array
};

struct Mesh; // a resource type: only its handles are used here

// Mood::Unnamed is left out, which the test of values without names relies on. kSLOT_Beyond is
// registered, so it fails for being out of range and not for being unknown.
void RegisterEnums()
{
    Enum::AddValue(typeid(Mood), "kMOOD_Calm", 0);
    Enum::AddValue(typeid(Mood), "kMOOD_Angry", 1);
    Enum::AddValue(typeid(Mood), "kMOOD_Sleepy", 7);
    Enum::AddValue(typeid(BodySlot), "kSLOT_Head", 0);
    Enum::AddValue(typeid(BodySlot), "kSLOT_Body", 1);
    Enum::AddValue(typeid(BodySlot), "kSLOT_Feet", 2);
    Enum::AddValue(typeid(BodySlot), "kSLOT_Beyond", 3);
}

// Resource names for handles: row i is kResourceNames[i].
const char* const kResourceNames[] = {"", "meshes/rock", "meshes/tree"};

void InstallResourceHooks()
{
    RsHandle::Hooks hooks;
    // The row sits above the low four bits of a handle word. Rows past the table give null instead
    // of reading beyond it.
    hooks.getName = [](u32 word) -> const char*
    {
        const u32 row = word >> 4;
        return row < 3 ? kResourceNames[row] : nullptr;
    };
    // The search starts at row 1, so an empty name never matches row 0. Names that are not found
    // give kNone, and the resource type is ignored.
    hooks.lookup = [](const char* name, const std::type_info&) -> u32
    {
        for (u32 row = 1; row < 3; ++row)
            if (std::strcmp(name, kResourceNames[row]) == 0)
                return RsHandle::FromRow(row).GetWord();
        return RsHandle::kNone;
    };
    RsHandle::SetHooks(hooks);
}

// A record is held by value inside other objects. It has an attribute list but goes through the
// record macros, not the RTTI ones that supply a creation function.
struct Rec : Object
{
    QUILL_RECORD(Rec)
public:
    s32 X = 0;
    Name Tag;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("X", false, QUILL_MEMBER_POSITION(Rec, X)));
        list.Add(new ReferenceAttribute<Name>("Tag", false, QUILL_MEMBER_POSITION(Rec, Tag)));
    }
};
QUILL_RECORD_DEFINE(Rec, &Rec::DeclareAttributes)

class Child : public RTTIObject
{
    QUILL_RTTI(Child)
public:
    Child() { ++s_live; }
    ~Child() override { --s_live; }
    // Counts the children alive, GrandChild objects included, since they run the same constructor
    // and destructor. Tests compare it with a value taken at their start to see whether replaced
    // objects were freed.
    static inline s32 s_live = 0;
    s32 Value = 0;
    String Label;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Value", false, QUILL_MEMBER_POSITION(Child, Value)));
        list.Add(new ReferenceAttribute<String>("Label", false, QUILL_MEMBER_POSITION(Child, Label)));
    }
};
QUILL_RTTI_DEFINE(Child, RTTIObject, MemoryTag::Object, RTTICreate<Child>, &Child::DeclareAttributes, nullptr)

class GrandChild final : public Child
{
    QUILL_RTTI(GrandChild)
public:
    float Extra = 0.0f;
    static void DeclareAttributes(AttributeArray& list)
    {
        // Only the class's own member is declared. Value and Label reach the list through the
        // parent named in the definition below.
        list.Add(new ReferenceAttribute<float>("Extra", false, QUILL_MEMBER_POSITION(GrandChild, Extra)));
    }
};
QUILL_RTTI_DEFINE(GrandChild, Child, MemoryTag::Object, RTTICreate<GrandChild>, &GrandChild::DeclareAttributes, nullptr)

class Stranger final : public RTTIObject
{
    QUILL_RTTI(Stranger)
public:
    // Shares no attribute name with Child, so data compiled for a Child finds nothing to set here.
    double Far = 0.0;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<double>("Far", false, QUILL_MEMBER_POSITION(Stranger, Far)));
    }
};
QUILL_RTTI_DEFINE(Stranger, RTTIObject, MemoryTag::Object, RTTICreate<Stranger>, &Stranger::DeclareAttributes, nullptr)

// One attribute of every kind.
class Everything final : public RTTIObject
{
    QUILL_RTTI(Everything)
public:
    // The object made for Pointer while reading belongs to this one. Deleting the object read
    // therefore frees the child as well.
    ~Everything() override { delete Pointer; }

    s8 I8 = 0;
    u8 U8 = 0;
    s16 I16 = 0;
    u16 U16 = 0;
    s32 I32 = 0;
    u32 U32 = 0;
    s64 I64 = 0;
    u64 U64 = 0;
    bool Flag = false;
    float F = 0.0f;
    double D = 0.0;
    Mood MoodValue = Mood::Calm;
    vec2 V2;
    vec3 V3;
    vec4 V4;
    quat Q;
    Euler E;
    Color C;
    Range<float> RangeF;
    Range<s32> RangeI;
    Name N;
    String S;
    WString W;
    LineCode Line;
    TimeOfDay Time;
    RsRef<Mesh> MeshRef;
    Array<s32> Ints;
    Array<Name> Names;
    Array<String> Strings;
    Array<Rec> Recs;
    float Fixed[3] = {};
    u32 Keyed[3] = {};
    HashTable<Name, s32> Table;
    Rec Record;
    Child* Pointer = nullptr;
    Box3 Box;
    OrientedBox3 OBox;
    Sphere Ball;
    Capsule Pill;
    Pair<s32> Tile;
    SoundCue Cue;
    EntityRef Target;
    SortedArray<Name, float> Sorted;
    // Not declared by position: text reaches it only through GetHidden and SetHidden, under the
    // name Hidden.
    s32 hidden = 0;

    s32 GetHidden() const { return hidden; }
    void SetHidden(const s32& value) { hidden = value; }

    static void DeclareAttributes(AttributeArray& list)
    {
// The member's own name becomes the key in the text, so renaming a member here changes the written
// form and the literals the tests search for.
#define MEMBER(Type, Field)                                                                                            \
    list.Add(new ReferenceAttribute<Type>(#Field, false, QUILL_MEMBER_POSITION(Everything, Field)))
        MEMBER(s8, I8);
        MEMBER(u8, U8);
        MEMBER(s16, I16);
        MEMBER(u16, U16);
        MEMBER(s32, I32);
        MEMBER(u32, U32);
        MEMBER(s64, I64);
        MEMBER(u64, U64);
        MEMBER(bool, Flag);
        MEMBER(float, F);
        MEMBER(double, D);
        MEMBER(Mood, MoodValue);
        MEMBER(vec2, V2);
        MEMBER(vec3, V3);
        MEMBER(vec4, V4);
        MEMBER(quat, Q);
        MEMBER(Euler, E);
        MEMBER(Color, C);
        MEMBER(Range<float>, RangeF);
        MEMBER(Range<s32>, RangeI);
        MEMBER(Name, N);
        MEMBER(String, S);
        MEMBER(WString, W);
        MEMBER(LineCode, Line);
        MEMBER(TimeOfDay, Time);
        MEMBER(RsRef<Mesh>, MeshRef);
        MEMBER(Array<s32>, Ints);
        MEMBER(Array<Name>, Names);
        MEMBER(Array<String>, Strings);
        MEMBER(Array<Rec>, Recs);
        MEMBER(Rec, Record);
        MEMBER(Child*, Pointer);
        MEMBER(Box3, Box);
        MEMBER(OrientedBox3, OBox);
        MEMBER(Sphere, Ball);
        MEMBER(Capsule, Pill);
        MEMBER(Pair<s32>, Tile);
        MEMBER(SoundCue, Cue);
        MEMBER(EntityRef, Target);
        using Sorted_t = SortedArray<Name, float>;
        // The comma in this type would split it into two macro arguments, so it gets an alias and
        // is added without MEMBER. The hash table below needs the same.
        list.Add(new ReferenceAttribute<Sorted_t>("Sorted", false, QUILL_MEMBER_POSITION(Everything, Sorted)));
        using Table_t = HashTable<Name, s32>;
        list.Add(new ReferenceAttribute<Table_t>("Table", false, QUILL_MEMBER_POSITION(Everything, Table)));
#undef MEMBER
        // A plain C array carries its length in the attribute. Without an enumeration the text
        // form is a list; with one, as for Keyed, each slot is named by an enumeration value.
        list.Add(new ArrayAttribute<float>("Fixed", false, QUILL_MEMBER_POSITION(Everything, Fixed), 3));
        list.Add(
            new ArrayAttribute<u32>("Keyed", false, QUILL_MEMBER_POSITION(Everything, Keyed), 3, &typeid(BodySlot)));
        list.Add(
            new AccessorAttribute<s32, Everything>("Hidden", false, &Everything::GetHidden, &Everything::SetHidden));
    }
};
QUILL_RTTI_DEFINE(Everything, RTTIObject, MemoryTag::Object, RTTICreate<Everything>, &Everything::DeclareAttributes,
                  nullptr)

void Fill(Everything& e)
{
    // The unsigned values 200, 60000, 4000000000 and 18000000000000000000 lie above the signed
    // maximum of their widths, and -56 has the same eight bits as 200. Handling them with the
    // wrong sign would change them.
    e.I8 = -56;
    e.U8 = 200;
    e.I16 = -30000;
    e.U16 = 60000;
    e.I32 = -2000000000;
    e.U32 = 4000000000u;
    e.I64 = -9000000000000LL;
    e.U64 = 18000000000000000000ULL;
    e.Flag = true;
    e.F = 3.25f;
    // 0.1 has no exact binary form, so the writer must give enough digits for the round trip to
    // return the same double.
    e.D = 0.1;
    e.MoodValue = Mood::Sleepy;
    e.V2 = {1.5f, -2.0f};
    e.V3 = {1.0f, 2.0f, 3.0f};
    e.V4 = {0.25f, 0.5f, 0.75f, 1.0f};
    e.Q = {0.0f, 0.5f, 0.0f, 0.75f};
    e.E = {10.0f, 20.0f, 30.0f};
    e.C = {1.0f, 0.5f, 0.25f, 0.125f};
    e.RangeF = {-1.0f, 1.0f};
    e.RangeI = {-3, 9};
    e.N = Name::Intern("some name");
    // Holds the characters that end or delimit a value in the text form, so the string only
    // survives if it is quoted and escaped.
    e.S.Assign("a text; with \"quotes\"\tand a tab");
    // The bytes are UTF-8 for two accented letters. A failed assertion leaves only this function,
    // and the calling test goes on with a half-filled object.
    ASSERT_TRUE(e.W.AssignUtf8("wide \xc3\xa9t\xc3\xa9"));
    e.Line = LineCode::FromName("line_hello");
    e.Time = {8, 30, 15.5f};
    e.MeshRef = RsRef<Mesh>(RsHandle::FromRow(2));
    e.Ints.Add(1);
    e.Ints.Add(-2);
    e.Ints.Add(3);
    e.Names.Add(Name::Intern("alpha"));
    // The empty name in the middle must keep its place; dropping it would shift gamma from index 2
    // to 1.
    e.Names.Add(Name());
    e.Names.Add(Name::Intern("gamma"));
    e.Strings[e.Strings.AddDefault()].Assign("x y");
    // A second element that stays empty, so that the list ends in an empty value.
    e.Strings.AddDefault();
    Rec* r = &e.Recs[e.Recs.AddDefault()];
    r->X = 4;
    r->Tag = Name::Intern("first");
    // The pointer is fetched again because adding an element may move the earlier ones. This
    // record keeps an empty Tag.
    r = &e.Recs[e.Recs.AddDefault()];
    r->X = 5;
    e.Fixed[0] = 1.0f;
    e.Fixed[1] = 2.0f;
    e.Fixed[2] = 3.0f;
    e.Keyed[0] = 10;
    e.Keyed[1] = 11;
    e.Keyed[2] = 12;
    // Added out of order and in mixed case, so the order in the text can only come from sorting.
    e.Table.Set(Name::Intern("Beta"), 2);
    e.Table.Set(Name::Intern("alpha"), 1);
    e.Table.Set(Name::Intern("Gamma"), 3);
    e.Record.X = 77;
    e.Record.Tag = Name::Intern("inner");
    // Stored through a Child pointer. The text has to name the real class, or Extra would be lost
    // on reading.
    GrandChild* child = new GrandChild();
    child->Value = 42;
    child->Label.Assign("kid");
    child->Extra = 0.5f;
    e.Pointer = child;
    e.Box = Box3({-1.0f, -2.0f, -3.0f}, {4.0f, 5.0f, 6.5f});
    // Row 3 holds the translation with a last component of 1, which shows up as 7,8,9,1 at the end
    // of the frame in the text.
    e.OBox.frame.SetRow(3, {7.0f, 8.0f, 9.0f}, 1.0f);
    e.OBox.halfExtents = {0.5f, 1.5f, 2.5f};
    e.Ball = Sphere({1.0f, 1.0f, 1.0f}, 0.25f);
    e.Pill = Capsule{{0.0f, 1.0f, 0.0f}, {0.0f, 3.0f, 0.0f}, 0.75f};
    e.Tile = {-12, 40};
    e.Cue = SoundCue(Name::Intern("sfx_door"));
    e.Sorted.Set(Name::Intern("zeta"), 1.5f);
    e.Sorted.Set(Name::Intern("Eta"), -2.0f);
    e.hidden = 99;
}

std::string Write(const RTTIObject& object, bool pretty)
{
    // The result is copied into the returned string before the stream and its text go away.
    TextOutputDataStream out;
    out.SetPretty(pretty);
    DataStream::WriteObject(out, object);
    return out.Finish().CStr();
}

// The example object: the list is sorted by Name hash, so D comes before C.
class Foo final : public RTTIObject
{
    QUILL_RTTI(Foo)
public:
    s32 A = 1;
    String B;
    vec3 C{1.0f, 2.0f, 3.0f};
    Array<s32> D;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("A", false, QUILL_MEMBER_POSITION(Foo, A)));
        list.Add(new ReferenceAttribute<String>("B", false, QUILL_MEMBER_POSITION(Foo, B)));
        list.Add(new ReferenceAttribute<vec3>("C", false, QUILL_MEMBER_POSITION(Foo, C)));
        list.Add(new ReferenceAttribute<Array<s32>>("D", false, QUILL_MEMBER_POSITION(Foo, D)));
    }
};
QUILL_RTTI_DEFINE(Foo, RTTIObject, MemoryTag::Object, RTTICreate<Foo>, &Foo::DeclareAttributes, nullptr)

// Owns the next link: a chain read from text as deep as the text nests.
class Chain final : public RTTIObject
{
    QUILL_RTTI(Chain)
public:
    // Deleting the first link frees the rest by recursion, one call per link, so the reader's
    // depth limit also keeps this short.
    ~Chain() override { delete Next; }
    Chain* Next = nullptr;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<Chain*>("Next", false, QUILL_MEMBER_POSITION(Chain, Next)));
    }
};
QUILL_RTTI_DEFINE(Chain, RTTIObject, MemoryTag::Object, RTTICreate<Chain>, &Chain::DeclareAttributes, nullptr)

class AttributeTest : public testing::Test
{
protected:
    // Chain and Message are missing from the list below because the tests that need them call
    // StaticType themselves.
    void SetUp() override
    {
        // Types register on their first StaticType call; each test may run alone.
        for (const RTTIType* type : {Child::StaticType(), GrandChild::StaticType(), Stranger::StaticType(),
                                     Everything::StaticType(), Foo::StaticType()})
            ASSERT_NE(type, nullptr);
        RegisterEnums();
        InstallResourceHooks();
    }
};

TEST_F(AttributeTest, EveryKindRoundTripsCompactAndPretty)
{
    Everything original;
    Fill(original);
    for (const bool pretty : {false, true})
    {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        const std::string text = Write(original, pretty);
        TextInputDataStream in(text.c_str(), 0);
        RTTIObject* read = nullptr;
        ASSERT_TRUE(RTTIObject::CreateFromStream(in, read));
        EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage() << "\n" << text;
        // Nothing may be left over: a value that reads too little would show here even if its own
        // field looked right.
        EXPECT_TRUE(in.AtEnd());
        Everything* copy = DynamicCast<Everything>(read);
        ASSERT_NE(copy, nullptr);
        // Writing the copy must give back the text it was read from. An error made alike by reader
        // and writer would pass this, hence the direct comparisons after it.
        EXPECT_EQ(Write(*copy, pretty), text);

        // Spot checks that do not go through the writer.
        EXPECT_EQ(copy->U64, original.U64);
        EXPECT_EQ(copy->D, original.D);
        EXPECT_EQ(copy->MoodValue, Mood::Sleepy);
        EXPECT_STREQ(copy->S.CStr(), original.S.CStr());
        EXPECT_TRUE(copy->W == original.W);
        EXPECT_EQ(copy->N, original.N);
        EXPECT_EQ(copy->Line, original.Line);
        EXPECT_EQ(copy->Time, original.Time);
        EXPECT_EQ(copy->MeshRef.GetRow(), 2u);
        ASSERT_EQ(copy->Names.Count(), 3u);
        EXPECT_TRUE(copy->Names[1].IsEmpty());
        EXPECT_EQ(copy->Keyed[2], 12u);
        EXPECT_EQ(copy->hidden, 99);
        ASSERT_EQ(copy->Table.Count(), 3u);
        EXPECT_EQ(*copy->Table.Find(Name::Intern("Gamma")), 3);
        GrandChild* child = DynamicCast<GrandChild>(copy->Pointer);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->Value, 42);
        EXPECT_EQ(child->Extra, 0.5f);
        EXPECT_EQ(copy->Box, original.Box);
        EXPECT_TRUE(AttributeValue<OrientedBox3>::Equal(copy->OBox, original.OBox));
        EXPECT_EQ(copy->Ball, original.Ball);
        EXPECT_EQ(copy->Pill, original.Pill);
        EXPECT_EQ(copy->Tile, original.Tile);
        EXPECT_EQ(copy->Cue, original.Cue);
        // The target was never set, and -1 is the index of a reference to no entity.
        EXPECT_EQ(copy->Target.Index(), -1);
        ASSERT_EQ(copy->Sorted.Count(), 2u);
        EXPECT_EQ(*copy->Sorted.Find(Name::Intern("Eta")), -2.0f);
        delete read;
    }
}

TEST_F(AttributeTest, ARepeatedKeyOfAnObjectTableReadsIntoTheObjectItHolds)
{
    // The table's owner frees the objects it holds: one that a repeated key dropped was lost.
    HashTable<Name, Child*> table;
    // Calls the value reader directly, without an attribute or owning object, so the table keeps
    // its content from one text to the next.
    const auto read = [&table](const char* text)
    {
        TextInputDataStream in(text, 0);
        AttributeValue<HashTable<Name, Child*>>::Read(in, table);
    };
    read("{a=Child{Value=1;};}");
    ASSERT_EQ(table.Count(), 1u);
    Child* const first = *table.Find(Name::Intern("a"));
    read("{a=Child{Value=2;};a=Child{Value=3;};}");
    ASSERT_EQ(table.Count(), 1u);
    // The address stays the same through all three reads of the key: the object in the table is
    // updated from 1 to 2 to 3, and no new one takes its place.
    EXPECT_EQ(*table.Find(Name::Intern("a")), first);
    EXPECT_EQ(first->Value, 3);
    for (const auto& entry : table)
        delete entry.value;
}

TEST_F(AttributeTest, AnObjectListOrEntryReadAgainFreesTheObjectsItHeld)
{
    // The owner frees what its list or table holds: objects that a second read dropped were lost.
    const s32 live = Child::s_live;
    Array<Child*> list;
    for (const char* text : {"[Child{Value=1;},Child{Value=2;}]", "[Child{Value=3;}]"})
    {
        TextInputDataStream in(text, 0);
        AttributeValue<Array<Child*>>::Read(in, list);
    }
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0]->Value, 3);
    // The first text made two children and the second leaves one, so the list shrank and freed
    // what it no longer holds.
    EXPECT_EQ(Child::s_live, live + 1);
    delete list[0];

    HashTable<Name, Child*> table;
    for (const char* text : {"{a=Child{Value=1;};b=Child{Value=2;};}", "{a=;}"})
    {
        TextInputDataStream in(text, 0);
        AttributeValue<HashTable<Name, Child*>>::Read(in, table);
    }
    ASSERT_NE(table.Find(Name::Intern("a")), nullptr);
    EXPECT_EQ(*table.Find(Name::Intern("a")), nullptr);
    // The one child still alive is the one under b. An empty value frees the object under a and
    // stores null, while a key that the second text does not mention keeps its entry: reading a
    // table merges and does not clear.
    EXPECT_EQ(Child::s_live, live + 1);
    // Deleting the null entry under a is harmless, and the one under b brings the count back to
    // where it started.
    for (const auto& entry : table)
        delete entry.value;
    EXPECT_EQ(Child::s_live, live);
}

TEST_F(AttributeTest, TablesAreWrittenInKeyOrderIgnoringCase)
{
    Everything e;
    Fill(e);
    const std::string text = Write(e, false);
    // Sorted by plain character codes, Beta would come before alpha, since capitals precede small
    // letters.
    EXPECT_NE(text.find("Table={alpha=1;Beta=2;Gamma=3;};"), std::string::npos) << text;
    // Hours and minutes are written without leading zeros and seconds with six decimals.
    EXPECT_NE(text.find("Time=8:30:15.500000;"), std::string::npos) << text;
    EXPECT_NE(text.find("MeshRef=@meshes/tree;"), std::string::npos) << text;
    EXPECT_NE(text.find("MoodValue=kMOOD_Sleepy;"), std::string::npos) << text;
    EXPECT_NE(text.find("Pointer=GrandChild{"), std::string::npos) << text;
    EXPECT_NE(text.find("Recs=[Rec{"), std::string::npos) << text;
    EXPECT_NE(text.find("Box=<<-1,-2,-3>,<4,5,6.5>>;"), std::string::npos) << text;
    EXPECT_NE(text.find("Ball=<<1,1,1>,0.25>;"), std::string::npos) << text;
    EXPECT_NE(text.find("Pill=<<0,1,0>,<0,3,0>,0.75>;"), std::string::npos) << text;
    // The frame is written as sixteen numbers, row after row, followed by the half extents.
    EXPECT_NE(text.find("OBox=<<1,0,0,0,0,1,0,0,0,0,1,0,7,8,9,1>,<0.5,1.5,2.5>>;"), std::string::npos) << text;
    EXPECT_NE(text.find("Tile=<-12,40>;"), std::string::npos) << text;
    EXPECT_NE(text.find("Cue=sfx_door;"), std::string::npos) << text;
    EXPECT_NE(text.find("Target=;"), std::string::npos) << text;
    EXPECT_NE(text.find("Sorted={Eta=-2;zeta=1.5;};"), std::string::npos) << text;
}

TEST_F(AttributeTest, CopyAttributesCopiesValuesButNotOwnedObjects)
{
    Everything original;
    Fill(original);
    Everything copy;
    ASSERT_TRUE(RTTIObject::CopyAttributes(original, copy));
    EXPECT_EQ(copy.Pointer, nullptr); // the child keeps one owner
    original.Pointer->Value = 0;
    delete original.Pointer;
    // With the child gone from the original too, both objects write an empty Pointer and the texts
    // can match. Clearing the pointer also stops the destructor from deleting the child a second
    // time.
    original.Pointer = nullptr;
    EXPECT_EQ(Write(copy, false), Write(original, false));
    // Another class copies nothing.
    Foo foo;
    // The classes are unrelated, and the call reports it by returning false without touching the
    // target.
    EXPECT_FALSE(RTTIObject::CopyAttributes(original, foo));
    EXPECT_EQ(foo.A, 1);
}

TEST_F(AttributeTest, CreateInstanceOfNeedsTheBase)
{
    struct Case
    {
        const char* name;
        const RTTIType* base;
        const RTTIType* created; // null: nothing made
    };
    // The named class has to be the base itself or derive from it. Asking for Child with
    // GrandChild as the base gives null, since a parent is not one of its own descendants.
    const Case cases[] = {
        {"GrandChild", Child::StaticType(), GrandChild::StaticType()},
        {"Child", Child::StaticType(), Child::StaticType()},
        {"Stranger", Child::StaticType(), nullptr},
        {"Child", GrandChild::StaticType(), nullptr},
        {"NoSuchClass", RTTIObject::StaticType(), nullptr},
        {"Message", RTTIObject::StaticType(), nullptr}, // abstract
    };
    // Registers the class first. Otherwise its case would fail as an unknown name, like
    // NoSuchClass, and would not show that an abstract class is refused.
    Message::StaticType();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RTTIObject* object = RTTIType::CreateInstanceOf(Name::Intern(c.name), c.base);
        EXPECT_EQ(object != nullptr ? object->GetType() : nullptr, c.created);
        delete object;
    }
}

TEST_F(AttributeTest, WorldTypeNamesConvert)
{
    RegisterWorldTypeEnum();
    EXPECT_EQ(Enum::GetValue(typeid(WorldType), "WORLD_Cindermill"), 3);
    EXPECT_STREQ(Enum::GetName(typeid(WorldType), 1), "WORLD_FX");
}

TEST_F(AttributeTest, ResourceHandleArraysWriteReferences)
{
    // The array holds raw handle words, not handle objects. The empty one in the middle must still
    // be written, as a bare @, so that the others keep their positions.
    const u32 handles[] = {RsHandle::FromRow(1).GetWord(), RsHandle().GetWord(), RsHandle::FromRow(2).GetWord()};
    TextOutputDataStream out;
    DataStream::WriteResourceRefArray(out, 3, handles);
    EXPECT_STREQ(out.Finish().CStr(), "[@meshes/rock,@,@meshes/tree]");
}

TEST_F(AttributeTest, ExampleObjectInListOrder)
{
    Foo foo;
    foo.B.Assign("x y");
    foo.D.Add(1);
    foo.D.Add(2);
    EXPECT_EQ(Write(foo, false), "Foo{A=1;B=\"x y\";D=[1,2];C=<1,2,3>;}");
    // The pretty form puts each attribute on its own line behind a tab, and the closing brace is
    // indented as well. Short values such as lists and vectors stay on one line.
    EXPECT_EQ(Write(foo, true), "Foo{\n\tA=1;\n\tB=\"x y\";\n\tD=[1,2];\n\tC=<1,2,3>;\n\t}");
}

// The object read from text and the object built from the compiled text write the same text.
TEST_F(AttributeTest, CompiledFormEqualsTextForm)
{
    Everything original;
    Fill(original);
    const std::string text = Write(original, false);

    TextInputDataStream textIn(text.c_str(), 0);
    RTTIObject* fromText = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(textIn, fromText));

    // Reading uses up a stream, so the second route gets a fresh one over the same text.
    TextInputDataStream compileIn(text.c_str(), 0);
    CompiledAttributes compiled;
    ASSERT_TRUE(compiled.Compile(compileIn, &typeid(Everything), Everything::StaticType()))
        << compileIn.GetLastMessage();
    Everything fromCompiled;
    ASSERT_TRUE(compiled.Apply(&fromCompiled, Everything::StaticType()));
    // Two independent routes from one text are compared, so a value kind whose compiled form loses
    // something shows up as a difference here.
    EXPECT_EQ(Write(fromCompiled, false), Write(*fromText, false));
    delete fromText;

    // Applied twice, containers are replaced rather than appended to.
    ASSERT_TRUE(compiled.Apply(&fromCompiled, Everything::StaticType()));
    EXPECT_EQ(Write(fromCompiled, false), text);
}

struct CompileCase
{
    const char* name;
    const char* text;
    bool ok;
    const char* message;
};

// The class expected is Child in each case. A derived class passes, while a known sibling and an
// unknown name fail with the same wording. An empty message means that the stream recorded no
// error.
const CompileCase kCompileCases[] = {
    {"empty value compiles nothing", ";", true, ""},
    {"derived class of the expected one", "GrandChild{Value=1;Extra=2;}", true, ""},
    {"sibling class", "Stranger{Far=1;}", false, "'Stranger' does not match expected RTTI type 'Child'"},
    {"unknown type", "Nobody{}", false, "'Nobody' does not match expected RTTI type 'Child'"},
    {"unknown attribute", "Child{Value=1;Nope=2;}", false, "unknown attribute 'Nope' for type 'Child'"},
    {"truncated", "Child{Value=1;", false, "Unexpected end of file"},
};

TEST_F(AttributeTest, CompileChecksTypesAndNames)
{
    for (const CompileCase& c : kCompileCases)
    {
        SCOPED_TRACE(c.name);
        TextInputDataStream in(c.text, 0);
        CompiledAttributes compiled;
        EXPECT_EQ(compiled.Compile(in, &typeid(Child), Child::StaticType()), c.ok);
        EXPECT_STREQ(in.GetLastMessage(), c.message);
    }
}

struct ValueCase
{
    const char* name;
    const char* text; // the value of the attribute named in `attribute`
    const char* attribute;
    bool ok;
    const char* message;
};

// Each text is a bare value, without the attribute's name in front. Slot names are resolved to
// numbers and checked against the length 3: kSLOT_Beyond gives 3 and fails, and an unregistered
// name counts as -1 and fails too. Five values for the three slots of Fixed are accepted.
const ValueCase kValueCases[] = {
    {"array without bracket", "5;", "Ints", false, "expected token '[', got something else"},
    {"array without closing bracket", "[1,2", "Ints", false, "Unexpected end of file"},
    {"keyed slot beyond the array", "{kSLOT_Beyond=1;}", "Keyed", false,
     "invalid enum value (kSLOT_Beyond = 3, limit 3)"},
    {"keyed name not in the enumeration", "{kSLOT_Tail=1;}", "Keyed", false,
     "invalid enum value (kSLOT_Tail = -1, limit 3)"},
    {"keyed slots", "{kSLOT_Feet=5;kSLOT_Head=6;}", "Keyed", true, ""},
    {"fixed list", "[1,2,3,4,5]", "Fixed", true, ""},
    {"fixed list without bracket", "1;", "Fixed", false, "expected token '[', got something else"},
    {"nested record", "Rec{X=3;}", "Record", true, ""},
    {"nested record of another class", "Child{}", "Record", false, "'Child' does not match expected object type 'Rec'"},
};

// Reading and compiling recurse once per nested object: 20,000 levels would exhaust the stack.
TEST_F(AttributeTest, NestingStopsAtAFixedDepthWithOneCountedErrorNamingTheFile)
{
    constexpr u32 kLevels = 20000;
    // Two levels would give Chain{Next=Chain{Next=Chain{};};}, so the braces balance and depth is
    // the only thing wrong with the text.
    std::string text;
    for (u32 i = 0; i < kLevels; ++i)
        text += "Chain{Next=";
    text += "Chain{}";
    for (u32 i = 0; i < kLevels; ++i)
        text += ";}";
    const std::string expected = "objects nested more than 64 deep in deep.txt";

    TextInputDataStream in(text.data(), int(text.size()));
    // The name set here is what appears at the end of the error message.
    in.SetSourceName("deep.txt");
    RTTIObject* read = nullptr;
    // Reading still succeeds and returns the upper links. The error is only recorded on the
    // stream, so callers have to ask the stream about it.
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, read, Chain::StaticType()));
    u32 depth = 0;
    for (const Chain* link = static_cast<Chain*>(read); link != nullptr; link = link->Next)
        ++depth;
    EXPECT_EQ(depth, InputDataStream::kMaxNesting);
    // The limit is reported once, and the thousands of levels below it add no further errors.
    EXPECT_EQ(in.GetErrorCount(), 1u);
    EXPECT_EQ(in.GetLastMessage(), expected);
    EXPECT_TRUE(in.AtEnd()); // the rest was skipped, not read
    delete read;

    TextInputDataStream compiledIn(text.data(), int(text.size()));
    compiledIn.SetSourceName("deep.txt");
    CompiledAttributes compiled;
    // Compiling is stricter than reading: the same text makes the whole call fail.
    EXPECT_FALSE(compiled.Compile(compiledIn, &typeid(Chain), Chain::StaticType()));
    EXPECT_EQ(compiledIn.GetLastMessage(), expected);
}

TEST_F(AttributeTest, CompileValueErrors)
{
    const AttributeArray& list = Everything::GetAttributes();
    for (const ValueCase& c : kValueCases)
    {
        SCOPED_TRACE(c.name);
        Attribute* attribute = Attribute::FindInList(Name::Intern(c.attribute), list);
        ASSERT_NE(attribute, nullptr);
        TextInputDataStream in(c.text, 0);
        CompiledWords words;
        CompiledBytes bytes;
        // An error can be recorded on the stream without a false result, so both are checked.
        const bool ok = attribute->CompileValue(words, bytes, in) && !in.HasErrors();
        EXPECT_EQ(ok, c.ok);
        EXPECT_STREQ(in.GetLastMessage(), c.message);
        // The words are references to holders that compiling created. Those made before an error
        // need releasing too, so the loop runs for failed cases as well.
        for (uptr word : words)
            reinterpret_cast<Any::_Holder*>(word)->Release();
    }
}

TEST_F(AttributeTest, FixedArraysReadListsAndKeys)
{
    Everything e;
    const char* text = "Everything{Fixed=[1,2,3,4,5];Keyed={kSLOT_Feet=5;kSLOT_Beyond=8;kSLOT_Tail=9;kSLOT_Head=6;};}";
    TextInputDataStream in(text, 0);
    // The pointer already names an object, so the text is read into e instead of a new instance,
    // and there is nothing to delete.
    RTTIObject* slot = &e;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, slot));
    // Reading straight from text passes over kSLOT_Beyond and the unknown kSLOT_Tail without an
    // error.
    EXPECT_FALSE(in.HasErrors());
    // Surplus list values land in the last slot; keys that name no slot store nothing.
    EXPECT_EQ(e.Fixed[0], 1.0f);
    EXPECT_EQ(e.Fixed[1], 2.0f);
    // Slot 2 is written with 3, then 4, then 5.
    EXPECT_EQ(e.Fixed[2], 5.0f);
    EXPECT_EQ(e.Keyed[0], 6u);
    EXPECT_EQ(e.Keyed[1], 0u);
    EXPECT_EQ(e.Keyed[2], 5u);

    // The compiled form gives the same slots.
    TextInputDataStream compileIn(text, 0);
    CompiledAttributes compiled;
    // The compiler refuses the slot name that the reader skipped, so a text that reads cleanly may
    // still fail to compile. The next text leaves such keys out.
    ASSERT_FALSE(compiled.Compile(compileIn, &typeid(Everything), Everything::StaticType())); // kSLOT_Beyond
    TextInputDataStream listIn("Everything{Fixed=[1,2,3,4,5];Keyed={kSLOT_Feet=5;kSLOT_Head=6;};}", 0);
    CompiledAttributes listCompiled;
    ASSERT_TRUE(listCompiled.Compile(listIn, &typeid(Everything), Everything::StaticType()));
    Everything applied;
    // Passing null instead of a type is accepted, and the values still land in their slots.
    ASSERT_TRUE(listCompiled.Apply(&applied, nullptr));
    EXPECT_EQ(applied.Fixed[2], 5.0f);
    EXPECT_EQ(applied.Keyed[0], 6u);
    EXPECT_EQ(applied.Keyed[2], 5u);
}

TEST_F(AttributeTest, CompiledValueLayout)
{
    const AttributeArray& list = Everything::GetAttributes();
    CompiledWords words;
    CompiledBytes bytes;
    TextInputDataStream text("abc", 0);
    ASSERT_TRUE(Attribute::FindInList(Name::Intern("S"), list)->CompileValue(words, bytes, text));
    // A string compiles to a four-byte length, low byte first, and its characters without a
    // terminator. It needs no word.
    const u8 expected[] = {3, 0, 0, 0, 'a', 'b', 'c'};
    ASSERT_EQ(bytes.Count(), 7u);
    EXPECT_EQ(std::memcmp(bytes.Data(), expected, 7), 0);
    EXPECT_EQ(words.Count(), 0u);

    TextInputDataStream names("[one,two]", 0);
    // Appends to the same two buffers. S was compiled first, so a cursor that starts at zero finds
    // the string.
    ASSERT_TRUE(Attribute::FindInList(Name::Intern("Names"), list)->CompileValue(words, bytes, names));
    EXPECT_EQ(words.Count(), 2u); // one holder per Name

    Everything e;
    CompiledCursor cursor;
    Attribute::FindInList(Name::Intern("S"), list)->ApplyCompiled(cursor, &e, words.Data(), bytes.Data());
    // Applying moves the cursor past exactly what the value used, four bytes of length and three
    // of text. The next value would be read from there, so an attribute that moves it wrongly
    // upsets those after it.
    EXPECT_EQ(cursor.bytes, 7u);
    EXPECT_EQ(cursor.words, 0u);
    EXPECT_STREQ(e.S.CStr(), "abc");
    for (uptr word : words)
        reinterpret_cast<Any::_Holder*>(word)->Release();
}

TEST_F(AttributeTest, ApplyToAnotherClassMatchesByName)
{
    TextInputDataStream in("Child{Value=5;Label=hi;}", 0);
    CompiledAttributes compiled;
    ASSERT_TRUE(compiled.Compile(in, &typeid(Child), Child::StaticType()));
    GrandChild grand;
    // The record was compiled for Child, but GrandChild has inherited Value and Label and can take
    // both by name.
    ASSERT_TRUE(compiled.Apply(&grand, GrandChild::StaticType()));
    EXPECT_EQ(grand.Value, 5);
    EXPECT_STREQ(grand.Label.CStr(), "hi");
    Stranger stranger;
    EXPECT_FALSE(compiled.Apply(&stranger, Stranger::StaticType()));
    // A refused Apply must leave the object as it was.
    EXPECT_EQ(stranger.Far, 0.0);
}

TEST_F(AttributeTest, ReadAllEdgeCases)
{
    struct Case
    {
        const char* text;
        s32 value;
        const char* label;
    };
    const Case cases[] = {
        {";", 7, "keep"},                       // an empty value leaves the object alone
        {"{}", 7, "keep"},                      //
        {"{Nope=[1,{2}];Value=3;}", 3, "keep"}, // an unknown key skips exactly its value
        {"{Label=x;Value=4;Label=y;}", 4, "y"}, // keys in any order, repeated
        {"{\"Value\"=5;}", 5, "keep"},          // a quoted key
        {"{Val=1;Valuex=2;Value=6;}", 6, "keep"}, // a key matches a whole name only
        {"{=1;Value=8;}", 8, "keep"},             // an empty key names nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Child child;
        // Neither 7 nor "keep" is what a new Child holds, so a reader that reset the members would
        // not pass unnoticed.
        child.Value = 7;
        child.Label.Assign("keep");
        TextInputDataStream in(c.text, 0);
        Attribute::ReadAll(&child, Child::GetAttributes(), in);
        EXPECT_FALSE(in.HasErrors());
        EXPECT_EQ(child.Value, c.value);
        EXPECT_STREQ(child.Label.CStr(), c.label);
    }
}

// Growable arrays end with their capacity equal to their count, whatever they held before and
// however long the list, for plain elements and for elements that own storage.
TEST_F(AttributeTest, ArraysReadToTheirExactSize)
{
    // The arrays start with 40 elements, so these counts cover emptying, shrinking and growing.
    for (const u32 count : {0u, 1u, 6u, 500u})
    {
        SCOPED_TRACE(count);
        // Each number is followed by a comma, the last one included: a count of 1 gives [0,]. The
        // trailing comma must not add an element.
        std::string text = "[";
        for (u32 i = 0; i < count; ++i)
            text += std::to_string(i * 3) + ",";
        text += "]";

        auto read = [&](auto& array)
        {
            array.Resize(40);
            TextInputDataStream stream(text.c_str(), int(text.size()));
            // The parameter is a reference, and the reference must be stripped to name the
            // matching AttributeValue.
            AttributeValue<std::decay_t<decltype(array)>>::Read(stream, array);
            EXPECT_FALSE(stream.HasErrors());
            EXPECT_EQ(array.Count(), count);
            EXPECT_EQ(array.Capacity(), count);
        };
        Array<s32> ints;
        read(ints);
        for (u32 i = 0; i < ints.Count(); ++i)
            EXPECT_EQ(ints[i], s32(i * 3));
        Array<String> texts;
        read(texts);
        // Last needs at least one element. For 500 entries it is expected to be 499 * 3 = 1497.
        if (texts.Count() == count && count > 0)
        {
            EXPECT_STREQ(texts.Last().CStr(), std::to_string((count - 1) * 3).c_str());
        }
    }
}

TEST_F(AttributeTest, OmittedDefaultsAndValueHolders)
{
    const AttributeArray& list = Everything::GetAttributes();
    // The casts are not checked: the template argument has to repeat the type with which
    // Everything declares the attribute.
    auto* f = static_cast<TypedAttribute<float>*>(Attribute::FindInList(Name::Intern("F"), list));
    auto* c = static_cast<TypedAttribute<Color>*>(Attribute::FindInList(Name::Intern("C"), list));
    Everything e;
    // Declarations mark these after the list is built; restore the flags at the end.
    const u32 fFlags = f->GetFlags();
    const u32 cFlags = c->GetFlags();
    f->AddFlags(kAttrOmitDefault);
    c->AddFlags(kAttrOmitDefault);
    f->SetDefault(0.0f);
    c->SetDefault(Color());
    // The member starts at 0, which equals the default just set.
    EXPECT_TRUE(f->IsDefault(&e));
    EXPECT_FALSE(c->IsDefault(&e)); // colours are never at their default
    std::string text = Write(e, false);
    // The leading semicolon matters: searching for F= alone would also find the end of RangeF=.
    EXPECT_EQ(text.find(";F="), std::string::npos);
    EXPECT_NE(text.find(";C=<0,0,0,0>;"), std::string::npos);
    TextOutputDataStream all;
    // This switch overrides the flag, so the value appears although it is at its default.
    all.SetWriteDefaults(true);
    DataStream::WriteObject(all, e);
    EXPECT_NE(std::string(all.Finish().CStr()).find(";F=0;"), std::string::npos);

    // Values pass in and out as Any; the type must match exactly.
    EXPECT_FALSE(f->SetFromAny(&e, Any::NewHolder(s32(5))));
    EXPECT_EQ(e.F, 0.0f);
    EXPECT_TRUE(f->SetFromAny(&e, Any::NewHolder(2.5f)));
    EXPECT_EQ(e.F, 2.5f);
    Any out;
    f->GetValueAsAny(out, &e);
    ASSERT_NE(out.Get<float>(), nullptr);
    EXPECT_EQ(*out.Get<float>(), 2.5f);
    EXPECT_EQ(out.Get<s32>(), nullptr);

    // A default read from text replaces the old one.
    TextInputDataStream in("4.5", 0);
    f->ReadDefault(in);
    EXPECT_EQ(*f->GetDefault().Get<float>(), 4.5f);
    // The attributes are shared with the other tests. With the flag left on, texts written there
    // could lack F.
    f->SetFlags(fFlags);
    c->SetFlags(cFlags);
}

TEST_F(AttributeTest, EnumsAndHandlesWithoutNamesWriteEmptyValues)
{
    Everything e;
    // No name is registered for this value, so there is nothing to write between = and the
    // semicolon. The number is not used as a fallback.
    e.MoodValue = Mood::Unnamed;
    const std::string text = Write(e, false);
    EXPECT_NE(text.find("MoodValue=;"), std::string::npos) << text;
    EXPECT_NE(text.find("MeshRef=@;"), std::string::npos) << text;
    EXPECT_NE(text.find("Pointer=;"), std::string::npos) << text;
    TextInputDataStream in(text.c_str(), 0);
    RTTIObject* read = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, read));
    // The text names Everything as its class, so the plain cast is enough after a successful read.
    Everything* copy = static_cast<Everything*>(read);
    EXPECT_FALSE(copy->MeshRef.IsValid());
    EXPECT_EQ(copy->Pointer, nullptr);
    delete read;
}

TEST_F(AttributeTest, TimeOfDayReadsDecimalPieces)
{
    struct Case
    {
        const char* text;
        TimeOfDay expected;
    };
    // Surplus carries upwards and hours wrap at 24: 6:75 is 6 hours and 75 minutes, which is 7:15.
    // In 23:59:90.5 the 90.5 seconds give one minute and leave 30.5, the 60 minutes give an hour,
    // and hour 24 becomes 0. Missing pieces count as zero.
    const Case cases[] = {
        {"25:0:0", {1, 0, 0.0f}},      {"6:75", {7, 15, 0.0f}},    {"12", {12, 0, 0.0f}},
        {"07:30:00", {7, 30, 0.0f}},   {"08:00:00", {8, 0, 0.0f}}, // a leading zero is not octal
        {"23:59:90.5", {0, 0, 30.5f}}, {";", {0, 0, 0.0f}},
        {"1:2:1e30", {1, 2, 0.0f}},    {"1:2:1e39", {1, 2, 0.0f}}, // no clock time: beyond the carry, infinite
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        TextInputDataStream in(c.text, 0);
        // Starts at a time that none of the cases expect, so pieces absent from the text have to
        // be overwritten with zero.
        TimeOfDay t{5, 5, 5.0f};
        AttributeValue<TimeOfDay>::Read(in, t);
        EXPECT_EQ(t, c.expected);
    }
}

TEST_F(AttributeTest, ListsAreSortedByNameHash)
{
    const AttributeArray& list = Everything::GetAttributes();
    for (u32 i = 1; i < list.Count(); ++i)
    {
        const Name& a = list[i - 1]->GetName();
        const Name& b = list[i]->GetName();
        // Names with equal hashes fall back to their text, so the order is strict and two
        // attributes of one list cannot share a name.
        EXPECT_TRUE(a.GetHash() < b.GetHash() || (a.GetHash() == b.GetHash() && std::strcmp(a.Text(), b.Text()) < 0))
            << a.Text() << " " << b.Text();
    }
    for (const Attribute* attribute : list)
        EXPECT_EQ(Attribute::FindInList(attribute->GetName(), list), attribute);
    EXPECT_EQ(Attribute::FindInList(Name::Intern("NotThere"), list), nullptr);
    EXPECT_EQ(Attribute::FindInList(Name::Intern("A"), AttributeArray::EmptyStatic()), nullptr);
    EXPECT_EQ(AttributeListRegistry::Find(&typeid(Everything)), &list);
    // The pointer type leads to the same list as the class itself.
    EXPECT_EQ(AttributeListRegistry::Find(&typeid(Everything*)), &list);
    // A record's list is entered when it is first built, whichever test builds it first.
    const AttributeArray& recordList = Rec::GetAttributes();
    EXPECT_EQ(AttributeListRegistry::Find(&typeid(Rec)), &recordList);
    // A derived class's list holds its parent's attributes too.
    EXPECT_NE(Attribute::FindInList(Name::Intern("Value"), GrandChild::GetAttributes()), nullptr);
}
// Stands for an entity behind the entity hooks: reflection sees entities only through them.
class Critter final : public RTTIObject
{
    QUILL_RTTI(Critter)
public:
    s32 Legs = 4;
    // The index in the handle table. It is not declared as an attribute, so it does not appear in
    // the written text.
    s32 handle = -1;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Legs", false, QUILL_MEMBER_POSITION(Critter, Legs)));
    }
};
QUILL_RTTI_DEFINE(Critter, RTTIObject, MemoryTag::Object, RTTICreate<Critter>, &Critter::DeclareAttributes, nullptr)

Critter* s_hero = nullptr;

TEST_F(AttributeTest, EntityReferencesResolveNamesAndCountUses)
{
    EntityHandleTable* table = EntityHandleTable::Create(8);
    ASSERT_NE(table, nullptr);
    Critter hero;
    hero.Legs = 6;
    s_hero = &hero;
    // The address merely stands for an entity: the hooks below cast it back to a Critter before
    // they use it.
    Entity* heroEntity = reinterpret_cast<Entity*>(&hero);
    hero.handle = table->Allocate(heroEntity, Name::Intern("hero")); // the entity's own use
    EntityHandleTable::SetIndexOfEntity([](const Entity* e)
                                        { return reinterpret_cast<const Critter*>(e)->handle; });
    EntityLookup::Hooks hooks;
    // The hooks capture nothing, so the critter is reached through s_hero. An unknown name also
    // returns true, with a null entity, which is how @nobody ends up as an empty reference.
    hooks.findByName = [](const Name& name, Entity*& out)
    {
        out = name == Name::Intern("hero") ? reinterpret_cast<Entity*>(s_hero) : nullptr;
        return true;
    };
    hooks.asObject = [](Entity* e) { return static_cast<RTTIObject*>(reinterpret_cast<Critter*>(e)); };
    // An object of another class gives null here, so it cannot pass for an entity.
    hooks.fromObject = [](RTTIObject* o) { return reinterpret_cast<Entity*>(DynamicCast<Critter>(o)); };
    EntityLookup::SetHooks(hooks);

    {
        // The block ends the reference in e before the handle table is destroyed below.
        Everything e;
        const char* text = "Everything{Target=@hero;}";
        TextInputDataStream in(text, 0);
        Attribute::ReadTyped(in, &e, Everything::GetAttributes());
        EXPECT_FALSE(in.HasErrors());
        EXPECT_EQ(e.Target.Index(), hero.handle);
        // One use is the entity's own and the other is held by e.Target.
        EXPECT_EQ(table->At(hero.handle).useCount.load(), 2u);
        // The reference came in as a name but goes out as the object itself, with its class and
        // attributes.
        EXPECT_NE(Write(e, false).find("Target=Critter{Legs=6;};"), std::string::npos) << Write(e, false);

        // Compiled, the record holds a use of its own until it is freed.
        {
            TextInputDataStream compileIn(text, 0);
            CompiledAttributes compiled;
            ASSERT_TRUE(compiled.Compile(compileIn, &typeid(Everything), Everything::StaticType()));
            Everything applied;
            ASSERT_TRUE(compiled.Apply(&applied, Everything::StaticType()));
            EXPECT_EQ(applied.Target.Index(), hero.handle);
            // The four uses are the entity's own, e.Target, the one in the compiled record and
            // applied.Target. The last two end with the inner block.
            EXPECT_EQ(table->At(hero.handle).useCount.load(), 4u);
        }
        EXPECT_EQ(table->At(hero.handle).useCount.load(), 2u);

        for (const char* clearing : {"Everything{Target=@nobody;}", "Everything{Target=;}"})
        {
            SCOPED_TRACE(clearing);
            ASSERT_EQ(e.Target.Index(), hero.handle);
            TextInputDataStream clear(clearing, 0);
            Attribute::ReadTyped(clear, &e, Everything::GetAttributes());
            EXPECT_EQ(e.Target.Index(), -1);
            EXPECT_EQ(table->At(hero.handle).useCount.load(), 1u); // only the entity's own use is left
            // Points the reference at the hero again, so that the second clearing text also starts
            // from a reference that is set.
            EntityRef::FromObject(heroEntity, e.Target);
        }
    }
    // The hooks lead to a local object that ends with this test, so they are removed before
    // another test can call them.
    EntityLookup::SetHooks({});
    EntityHandleTable::SetIndexOfEntity(nullptr);
    EntityHandleTable::Destroy();
}
} // namespace
