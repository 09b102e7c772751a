/*
 * Parses short prototype texts, instantiates the results into a Machine and checks the fields, the
 * created parts and the logged errors. Small reflected types stand in for game objects: Part and
 * Wheel are what "Add" creates, Gear is a nested record, and MachinePrototype hands created parts
 * over to the Machine. The fixture installs the default prototype class, a Require hook and a log
 * sink before each test, then undoes the registrations and checks that no Part is left alive.
 * Since a body is read when its prototype is instantiated, many tests expect parsing to succeed
 * and the error to come later.
 */
#include "core/Log.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/PrototypeParser.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <random>
#include <string>
#include <vector>

namespace
{
// A record held by value inside Machine and Wheel. Override paths pass through the field that
// holds it, as in "Main:Teeth" or "Wheel:Drive:Ratio".
struct Gear : Object
{
    QUILL_RECORD(Gear)
public:
    s32 Teeth = 0;
    float Ratio = 1.0f;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Teeth", false, QUILL_MEMBER_POSITION(Gear, Teeth)));
        list.Add(new ReferenceAttribute<float>("Ratio", false, QUILL_MEMBER_POSITION(Gear, Ratio)));
    }
};
QUILL_RECORD_DEFINE(Gear, &Gear::DeclareAttributes)

// Objects that "Add" creates.
class Part : public RTTIObject
{
    QUILL_RTTI(Part)
public:
    s32 Power = 0;
    // Counts live parts, wheels included, because a Wheel runs Part's constructor and destructor
    // too. TearDown expects it to be back at zero.
    static inline int s_live = 0;
    Part() { ++s_live; }
    ~Part() override { --s_live; }
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Power", false, QUILL_MEMBER_POSITION(Part, Power)));
    }
};
QUILL_RTTI_DEFINE(Part, RTTIObject, MemoryTag::Object, RTTICreate<Part>, &Part::DeclareAttributes, nullptr)

class Wheel final : public Part
{
    QUILL_RTTI(Wheel)
public:
    Gear Drive;
    static void DeclareAttributes(AttributeArray& list)
    {
        // Registers Drive alone; Power comes from Part, named as the base in the define below,
        // which is why the texts can set both on a Wheel.
        list.Add(new ReferenceAttribute<Gear>("Drive", false, QUILL_MEMBER_POSITION(Wheel, Drive)));
    }
};
QUILL_RTTI_DEFINE(Wheel, Part, MemoryTag::Object, RTTICreate<Wheel>, &Wheel::DeclareAttributes, nullptr)

// The object prototypes fill; it keeps the parts the chain created.
class Machine final : public RTTIObject
{
    QUILL_RTTI(Machine)
public:
    // Owns what FinishApply put into parts. Spare points at one of the same objects, so deleting
    // it as well would free that part twice.
    ~Machine() override
    {
        for (RTTIObject* part : parts)
            delete part;
    }
    s32 Size = 0;
    String Label;
    Gear Main;
    Part* Spare = nullptr; // borrowed: one of parts
    RTTIPrototype* Recipe = nullptr;
    std::vector<RTTIObject*> parts;
    std::vector<const char*> overridden;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<s32>("Size", false, QUILL_MEMBER_POSITION(Machine, Size)));
        list.Add(new ReferenceAttribute<String>("Label", false, QUILL_MEMBER_POSITION(Machine, Label)));
        list.Add(new ReferenceAttribute<Gear>("Main", false, QUILL_MEMBER_POSITION(Machine, Main)));
        list.Add(new ReferenceAttribute<Part*>("Spare", false, QUILL_MEMBER_POSITION(Machine, Spare)));
        // The unchecked cast relies on Size being the first attribute added. Another type of
        // attribute placed before it would make this cast wrong.
        auto* size = static_cast<ReferenceAttribute<s32>*>(list[0]);
        // The default differs from the member's initial 0 on purpose of the check: "Machine:Size =
        // ;" must give 3, which neither a zeroed nor an untouched field would show.
        size->SetDefault(3);
    }
};
QUILL_RTTI_DEFINE(Machine, RTTIObject, MemoryTag::Object, RTTICreate<Machine>, &Machine::DeclareAttributes, nullptr)

// Holds a prototype reference, named or inline.
class Holder final : public RTTIObject
{
    QUILL_RTTI(Holder)
public:
    // Gives back the one reference the field holds, whether it was read as a name or as an inline
    // prototype.
    ~Holder() override
    {
        if (Recipe != nullptr)
            Recipe->Release();
    }
    RTTIPrototype* Recipe = nullptr;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<RTTIPrototype*>("Recipe", false, QUILL_MEMBER_POSITION(Holder, Recipe)));
    }
};
QUILL_RTTI_DEFINE(Holder, RTTIObject, MemoryTag::Object, RTTICreate<Holder>, &Holder::DeclareAttributes, nullptr)

// A prototype class whose finishing step hands the created parts to the machine, as entity
// prototypes attach their components.
class MachinePrototype final : public RTTIPrototype
{
    QUILL_RTTI(MachinePrototype)
public:
    // Moves ownership of the created parts to the machine. The cast result is used without a
    // check, so object must be a Machine whenever created holds a part. Null entries are skipped,
    // which lets tests index parts without testing for null.
    void FinishApply(RTTIObject* object, ObjectList& created) override
    {
        Machine* machine = DynamicCast<Machine>(object);
        for (RTTIObject* part : created)
            if (part != nullptr)
                machine->parts.push_back(part);
        // Empties the list after the hand-over; the objects themselves live on in parts until the
        // machine dies.
        created.Free();
    }
    // Logs the attribute names in the order the overrides reach them, so a test can check order as
    // well as values. Calls with null data leave no entry.
    void OnOverrideValue(Object* data, const Attribute* attribute) override
    {
        if (data != nullptr)
            s_overridden.push_back(attribute->GetName().Text());
    }
    // Shared by all prototypes of this class, because one instantiation can involve several, such
    // as Car and the Trim it applies. SetUp clears it between tests.
    static inline std::vector<std::string> s_overridden;
};
QUILL_RTTI_DEFINE(MachinePrototype, RTTIPrototype, MemoryTag::Object, RTTICreate<MachinePrototype>, nullptr, nullptr)

std::vector<std::string> s_required;

class PrototypeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Fetches each type up front. A null one fails SetUp, and the test body is then skipped
        // instead of failing later with a confusing parse error.
        for (const RTTIType* type : {Part::StaticType(), Wheel::StaticType(), Machine::StaticType(),
                                     Holder::StaticType(), MachinePrototype::StaticType()})
            ASSERT_NE(type, nullptr);
        // The texts name no prototype class, so this is the class their prototypes get; one of the
        // error cases expects its name in the message.
        RTTIPrototype::SetDefaultClass(MachinePrototype::StaticType());
        // The lambda captures nothing, so it records into a namespace-level list. It opens no file
        // and reports failure for the single name "Missing.proto".
        RTTIPrototype::SetRequireFunction(
            [](const char* file)
            {
                s_required.push_back(file);
                return std::string(file) != "Missing.proto";
            });
        s_required.clear();
        MachinePrototype::s_overridden.clear();
        // The sink keeps a raw pointer to this fixture, so TearDown must remove it with the same
        // pair before the fixture is destroyed.
        Log::Get().AddSink(&Sink, this);
    }
    // Runs after the test body's locals are gone, so machines declared there have already deleted
    // their parts by the time the live count is checked.
    void TearDown() override
    {
        Log::Get().RemoveSink(this, &Sink);
        // Gives back the references that Parse collected; the registry is cleared separately
        // below.
        for (RTTIPrototype* p : m_defined)
            p->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        // The default class is global state, so it is reset rather than left for whatever test
        // runs next.
        RTTIPrototype::SetDefaultClass(nullptr);
        EXPECT_EQ(Part::s_live, 0);
    }
    // Static because the log takes a plain function plus a context pointer, which is cast back to
    // the fixture here. Lines below or above error level are dropped, so m_errors can be compared
    // by count.
    static void Sink(void* context, u32, s32 level, const char* line)
    {
        if (level == kLogError)
            static_cast<PrototypeTest*>(context)->m_errors.push_back(line);
    }
    // Adds to m_defined on every call, so a test may parse several texts and TearDown still
    // releases everything. The length passed leaves out the terminating zero.
    bool Parse(const char* text, bool allowRedefine = false)
    {
        return RTTIPrototype::ParseText(u32(std::strlen(text)), m_defined, text, allowRedefine, "test.proto");
    }
    // Joins the messages one per line, for use as the explanation of a failed assertion.
    std::string Errors() const
    {
        std::string all;
        for (const std::string& e : m_errors)
            all += e + "\n";
        return all;
    }

    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
    std::vector<std::string> m_errors;
};

// Three files' worth of definitions: bases three deep, Override first, Add, Apply with an
// Override, removal of an added object by class name, a nested record path.
const char* const kSet = R"(
Require "Parts.proto";
Prototype Frame {
    Override { Concrete = 0; };
    Add Part { Power = 1; };
};
Prototype Body : Frame {
    Add Wheel { Power = 2; Drive = Gear { Teeth = 10; }; };
    Machine:Size = 1; # never reached: a body item must be Add or Apply
};
)";

// Car and Sled both derive from Body, which derives from Frame, while Trim is reached through
// Apply. Frame and Body set Concrete to 0, so they serve as bases but cannot be instantiated
// themselves.
const char* const kGood = R"(
Prototype Frame {
    Override { Concrete = 0; };
    Add Part { Power = 1; };
};
# a base of a base
Prototype Body : Frame {
    Override { Concrete = 0; };
    Add Wheel { Power = 2; Drive = Gear { Teeth = 10; }; };
};
Prototype Trim {
    Add Part { Power = 7; };
};
Prototype Car : Body {
    Override {
        Machine:Size = 4;
        Machine:Label = "four wheels";
        Main:Teeth = 12;
        Wheel:Drive:Ratio = 2.5;
    };
    Apply Trim { Override { Part:Power = 8; }; };
};
Prototype Sled : Body {
    Override { Machine:Wheel = ; };
};
)";

TEST_F(PrototypeTest, ChainsApplyBasesFirstAndOverridesReachPartsAndRecords)
{
    ASSERT_TRUE(Parse(kGood)) << Errors();
    // Frame, Body, Trim, Car and Sled.
    ASSERT_EQ(m_defined.Count(), 5u);

    RTTIPrototype* car = RTTIPrototype::FindByName("Car");
    ASSERT_NE(car, nullptr);
    // The prototype's own type derives from its base's.
    EXPECT_TRUE(RTTIType::IsKindOf(car->GetOwnType(), RTTIPrototype::FindByName("Frame")->GetOwnType()));

    Machine machine;
    ASSERT_TRUE(car->InstantiateUnplaced(&machine)) << Errors();
    EXPECT_EQ(machine.Size, 4);
    EXPECT_STREQ(machine.Label.CStr(), "four wheels");
    EXPECT_EQ(machine.Main.Teeth, 12);
    // Fatal on a mismatch, because the lines below index into parts. The order shows that bases
    // run first and the Apply last.
    ASSERT_EQ(machine.parts.size(), 3u); // Part (Frame), Wheel (Body), Part (Trim)
    Wheel* wheel = DynamicCast<Wheel>(machine.parts[1]);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->Drive.Teeth, 10);
    // The Add left Ratio at its initial 1.0, so 2.5 can only come from the path
    // "Wheel:Drive:Ratio", which goes from a class to a field to a field of the record.
    EXPECT_EQ(wheel->Drive.Ratio, 2.5f);
    // "Part:Power" reaches the first created object of that kind.
    EXPECT_EQ(static_cast<Part*>(machine.parts[0])->Power, 8);
    // The override written inside "Apply Trim" searched everything created so far: Frame's part
    // went from 1 to 8, and Trim's own part kept its 7.
    EXPECT_EQ(static_cast<Part*>(machine.parts[2])->Power, 7);
    // Values given inside an Add block leave no entry, so "Teeth" appears once, for Main and not
    // for Drive. The Concrete settings leave none either.
    EXPECT_EQ(MachinePrototype::s_overridden, (std::vector<std::string>{"Size", "Label", "Teeth", "Ratio", "Power"}));
    // Abstract bases do not make the leaf abstract: their Override blocks only ran for the chain.
    EXPECT_TRUE(car->IsConcrete());

    // A path that ends at a class removes the created object of that class.
    Machine sled;
    ASSERT_TRUE(RTTIPrototype::FindByName("Sled")->InstantiateUnplaced(&sled)) << Errors();
    ASSERT_EQ(sled.parts.size(), 1u);
    // Frame's plain Part is the one that stays. That the Wheel was deleted and not just dropped
    // shows in TearDown's live count.
    EXPECT_EQ(DynamicCast<Wheel>(sled.parts[0]), nullptr);
    EXPECT_TRUE(m_errors.empty()) << Errors();
}

// Body sets Concrete to 0 itself, so instantiating it must fail and clean up after itself.
TEST_F(PrototypeTest, AbstractLeafFailsAndDestroysWhatItCreated)
{
    ASSERT_TRUE(Parse(kGood));
    Machine machine;
    EXPECT_FALSE(RTTIPrototype::FindByName("Body")->InstantiateUnplaced(&machine));
    EXPECT_TRUE(machine.parts.empty());
    // Checked while the machine is still alive, so a zero here proves that the failed call
    // destroyed the parts, not the machine's destructor.
    EXPECT_EQ(Part::s_live, 0);
    EXPECT_FALSE(RTTIPrototype::FindByName("Body")->IsConcrete());
    // The same machine is used again to show that the refusal left it fit for a later, successful
    // call.
    EXPECT_TRUE(RTTIPrototype::FindByName("Car")->InstantiateUnplaced(&machine));
}

TEST_F(PrototypeTest, ConcreteResetsToItsDefaultOnAnEmptyValue)
{
    ASSERT_TRUE(Parse("Prototype A { Override { Concrete = 0; }; };\n"
                      "Prototype B : A { Override { Concrete = ; Machine:Size = ; }; };"))
        << Errors();
    Machine machine;
    // Starts from a value that is neither the initial 0 nor the default 3, so the result below
    // proves the empty value wrote the default.
    machine.Size = 9;
    EXPECT_TRUE(RTTIPrototype::FindByName("B")->InstantiateUnplaced(&machine)) << Errors();
    EXPECT_EQ(machine.Size, 3);
}

// Blanks decide how the colon is read: "Joined:Base" is a single name with no parent, while "Apart
// : Base" is a name followed by its parent.
TEST_F(PrototypeTest, NameAndParentJoinedByAColonFormOneName)
{
    ASSERT_TRUE(Parse("Prototype Base {};\nPrototype Joined:Base {};\nPrototype Apart : Base {};"));
    RTTIPrototype* joined = RTTIPrototype::FindByName("Joined:Base");
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->GetBase(), nullptr);
    EXPECT_EQ(RTTIPrototype::FindByName("Apart")->GetBase(), RTTIPrototype::FindByName("Base"));
}

TEST_F(PrototypeTest, RedefinitionFollowsTheFlag)
{
    ASSERT_TRUE(Parse("Prototype A { Override { Machine:Size = 1; }; };"));
    // Kept to compare addresses: both the refused and the allowed redefinition must leave this
    // same object registered.
    RTTIPrototype* first = RTTIPrototype::FindByName("A");

    // Refused: reported, the registered one kept, the rest of the file still read.
    EXPECT_FALSE(Parse("Prototype A { Override { Machine:Size = 2; }; };\nPrototype Next {};"));
    EXPECT_EQ(RTTIPrototype::FindByName("A"), first);
    EXPECT_NE(RTTIPrototype::FindByName("Next"), nullptr);
    // Exactly one error, so reading on to Next after the refusal added no follow-up message.
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_NE(m_errors[0].find("Prototype 'A' is already defined"), std::string::npos);

    // Allowed: the same object takes the new definition.
    EXPECT_TRUE(Parse("Prototype A { Override { Machine:Size = 5; }; };", true));
    // Pointers taken before a redefinition stay valid and see the new body, as the Size of 5 below
    // confirms.
    EXPECT_EQ(RTTIPrototype::FindByName("A"), first);
    Machine machine;
    ASSERT_TRUE(first->InstantiateUnplaced(&machine));
    EXPECT_EQ(machine.Size, 5);
}

TEST_F(PrototypeTest, CyclesEndWithAnError)
{
    // A prototype applied inside its own application is refused instead of recursing until the
    // stack runs out (or, applied twice per level, for exponential time).
    ASSERT_TRUE(Parse("Prototype Loop { Apply Loop; Apply Loop; };\nPrototype Outer { Apply Loop; };"));
    for (const char* name : {"Loop", "Outer"})
    {
        SCOPED_TRACE(name);
        // Both names report into the same list, so it is emptied to count each one alone.
        m_errors.clear();
        Machine machine;
        (void)RTTIPrototype::FindByName(name)->InstantiateUnplaced(&machine); // an Apply's result is not used
        // Loop's body holds two Apply statements and each is refused once. Starting from Outer
        // gives two as well, since its own Apply of Loop is allowed and the two inside are not.
        ASSERT_EQ(m_errors.size(), 2u);
        EXPECT_NE(m_errors[0].find("Prototype 'Loop' is applied inside its own application"), std::string::npos);
    }

    // A redefinition whose parent derives from it would make the chain endless: refused.
    m_errors.clear();
    // The last definition would make the chain A, B, A and so on. Redefinition is allowed here, so
    // the refusal comes from the ancestry check and A keeps its null base.
    EXPECT_FALSE(Parse("Prototype A {};\nPrototype B : A {};\nPrototype A : B {};", true));
    EXPECT_EQ(RTTIPrototype::FindByName("A")->GetBase(), nullptr);
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_NE(m_errors[0].find("Prototype 'A' cannot derive from itself"), std::string::npos);
}

// Quoted and bare file names reach the hook in the same form, without quotes, and in the order of
// the text.
TEST_F(PrototypeTest, RequireAsksTheLoader)
{
    EXPECT_TRUE(Parse("Require \"Data/Parts.proto\";\nRequire Other.proto;\nPrototype A {};"));
    EXPECT_EQ(s_required, (std::vector<std::string>{"Data/Parts.proto", "Other.proto"}));
}

// One row of the error table: a text, the prototype to instantiate if parsing it should succeed,
// and a piece of the first error expected.
struct ErrorCase
{
    const char* text;
    const char* instantiate; // null: the error comes from parsing the file
    const char* expected;
};

// Rows that name "A" hold mistakes inside a body, or where the body should start. Those texts
// parse without complaint and fail once A is instantiated.
const ErrorCase kErrorCases[] = {
    {"Prototype", nullptr,
     "Error while at top-level: Expected prototype name\n\tline 1 of test.proto, near 'Prototype'"},
    {"Prototype A : {};", nullptr, "Expected parent prototype name"},
    {"Prototype A : Nobody {};", nullptr, "Unknown prototype 'Nobody'"},
    {"Prototype A { Add Part { Power = 1; };", nullptr, "Couldn't parse body of prototype 'A'"},
    {"Prototype A {};\nBogus;", nullptr, "Expected 'Prototype' or 'Require'\n\tline 2 of test.proto"},
    {"Require ;", nullptr, "Expected 'file;'"},
    {"Require Missing.proto;", nullptr, "Require of 'Missing.proto' failed"},
    {"Prototype A ;", "A", "Error while parsing prototype A: Expected '{' after Prototype"},
    {"Prototype A { Add Part { Power = 1; }; Override { Size = 1; }; };", "A", "Expected 'Add' or 'Apply'"},
    {"Prototype A { Apply {}; };", "A", "Expected Prototype name"},
    {"Prototype A { Apply Nobody; };", "A", "Unknown prototype 'Nobody'"},
    {"Prototype B {};\nPrototype A { Apply B { Size = 1; }; };", "A", "Expected 'Override' after Apply"},
    {"Prototype B {};\nPrototype A { Apply B { Override { Machine:Size = 1; }; Add; }; };", "A",
     "Expected '}' after Apply"},
    {"Prototype B {};\nPrototype A { Apply B Add Part; };", "A", "Expected '{' or ';' after Apply"},
    {"Prototype A { Override Size = 1; };", "A", "Expected '{' after Override"},
    {"Prototype A { Override { : = 1; }; };", "A", "Expected override property name"},
    {"Prototype A { Override { Size = 1; }; };", "A",
     "Error while parsing prototype A: Cannot find property 'Size' on Prototype 'MachinePrototype'"},
    {"Prototype A { Override { Machine:Wings = 1; }; };", "A", "Unable to apply override 'Machine:Wings'"},
    {"Prototype A { Override { Part:Power = 1; }; };", "A", "Unable to apply override 'Part:Power'"},
};

// Runs each row through the stage it names and checks the first message logged, since one mistake
// may lead to further messages.
TEST_F(PrototypeTest, EveryParserMessageNamesItsPlace)
{
    for (const ErrorCase& c : kErrorCases)
    {
        SCOPED_TRACE(c.text);
        m_errors.clear();
        const bool parsed = Parse(c.text);
        if (c.instantiate != nullptr)
        {
            // Guards the lookup below, which would return no prototype to call if the definition
            // had failed.
            ASSERT_TRUE(parsed) << Errors();
            Machine machine;
            EXPECT_FALSE(RTTIPrototype::FindByName(c.instantiate)->InstantiateUnplaced(&machine));
        }
        else
        {
            EXPECT_FALSE(parsed);
        }
        ASSERT_FALSE(m_errors.empty());
        EXPECT_NE(m_errors[0].find(c.expected), std::string::npos) << Errors();
        // The rows reuse the names A and B while redefinition is refused, so the registry must be
        // emptied before the next one. The references in m_defined are kept until TearDown.
        RTTIPrototype::UnregisterAll();
    }
}

// Each step of an override path recurses once; a path of 200,000 steps would exhaust the stack.
TEST_F(PrototypeTest, AnOverridePathLongerThanTheNestingLimitIsRefused)
{
    // Builds 200000 * 5 = 1,000,000 characters of path, far past the 64 steps named in the
    // expected message.
    std::string path;
    for (u32 i = 0; i < 200000; ++i)
        path += "Part:";
    const std::string text =
        "Prototype B { Add Part { Power = 1; }; };\nPrototype A : B { Override { " + path + "Power = 2; }; };";
    // Parsing succeeds because the path sits in a body that is not walked until A is instantiated.
    ASSERT_TRUE(Parse(text.c_str())) << Errors();
    Machine machine;
    EXPECT_FALSE(RTTIPrototype::FindByName("A")->InstantiateUnplaced(&machine));
    ASSERT_FALSE(m_errors.empty());
    EXPECT_NE(m_errors[0].find("Override path of more than 64 steps"), std::string::npos) << Errors();
}

TEST_F(PrototypeTest, InlineAnonymousPrototypesRoundTrip)
{
    ASSERT_TRUE(Parse("Prototype Base { Override { Machine:Size = 2; }; };"));
    const char* text = "Holder{Recipe=Prototype : Base {\n  Override { Machine:Label = \"x y\"; }; // inline\n};}";
    TextInputDataStream in(text, 0);
    RTTIObject* read = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, read));
    EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage();
    Holder* holder = DynamicCast<Holder>(read);
    ASSERT_NE(holder->Recipe, nullptr);
    // Without a name there is no type of its own, but the base is still resolved to the registered
    // prototype.
    EXPECT_EQ(holder->Recipe->GetOwnType(), nullptr);
    EXPECT_EQ(holder->Recipe->GetBase(), RTTIPrototype::FindByName("Base"));

    TextOutputDataStream out;
    DataStream::WriteObject(out, *holder);
    const std::string written = out.Finish().CStr();
    // The body is written back in compacted form: the indent before Override and the comment are
    // gone, while the line breaks and the quoted text remain.
    EXPECT_EQ(written, "Holder{Recipe=Prototype : Base {\nOverride { Machine:Label = \"x y\"; }; \n};}");

    TextInputDataStream again(written.c_str(), 0);
    RTTIObject* reread = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(again, reread));
    Holder* copy = DynamicCast<Holder>(reread);
    Machine machine;
    ASSERT_TRUE(copy->Recipe->InstantiateUnplaced(&machine)) << Errors();
    // Size comes from Base and Label from the inline body, so together they show that both the
    // parent link and the text survived the round trip.
    EXPECT_EQ(machine.Size, 2);
    EXPECT_STREQ(machine.Label.CStr(), "x y");
    // holder and copy point at these same two objects; deleting them also releases the prototypes
    // they hold.
    delete read;
    delete reread;

    // Named references, and the compiled form that refuses inline prototypes.
    const char* named = "Holder{Recipe=Base;}";
    TextInputDataStream namedIn(named, 0);
    Holder byName;
    Attribute::ReadTyped(namedIn, &byName, Holder::GetAttributes());
    // Reading a name yields the registered prototype itself, not a copy of it.
    EXPECT_EQ(byName.Recipe, RTTIPrototype::FindByName("Base"));
    CompiledAttributes compiled;
    TextInputDataStream compileIn(text, 0);
    // The text that was read into a live Holder above is refused when compiled, and the reason is
    // left on the stream.
    EXPECT_FALSE(compiled.Compile(compileIn, &typeid(Holder), Holder::StaticType()));
    EXPECT_STREQ(compileIn.GetLastMessage(), "anonymous inline prototype is not allowed here");
}

TEST_F(PrototypeTest, ReadingAPrototypeListAgainReleasesTheOldReferences)
{
    ASSERT_TRUE(Parse("Prototype Base { Override { Machine:Size = 2; }; };"));
    RTTIPrototype* base = RTTIPrototype::FindByName("Base");
    ASSERT_NE(base, nullptr);
    // Taken as a baseline, so the checks below do not depend on how many references the registry
    // and m_defined hold.
    const u32 held = base->GetRefCount();

    Array<RTTIPrototype*> list(MemoryTag::Prototype);
    for (const char* text : {"[Base,Base]", "[Base,Base]", "[Base]"})
    {
        SCOPED_TRACE(text);
        TextInputDataStream in(text, 0);
        AttributeValue<Array<RTTIPrototype*>>::Read(in, list);
        EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage();
        // The second "[Base,Base]" must give held + 2 and not held + 4, and the shorter list held
        // + 1, so old references are released on each read.
        EXPECT_EQ(base->GetRefCount(), held + list.Count());
    }
    AttributeValue<Array<RTTIPrototype*>>::Clear(list);
    EXPECT_EQ(base->GetRefCount(), held);
}

TEST_F(PrototypeTest, StoredBodiesAreCompactedAndCompressedOnlyWhenItPays)
{
    struct Case
    {
        const char* body;
        const char* stored;
    };
    // Runs of blanks shrink to one and a closing ';' is added. A block comment becomes a space, or
    // a line break if it spans lines. Braces and semicolons in comments do not count, and quoted
    // text is kept as it is.
    const Case cases[] = {
        {"{}", "{};"},
        {"{ Add   Part\t{ Power = 1; };\n\n  };", "{ Add Part { Power = 1; };\n\n};"},
        {"{ # comment ; }\n Add; // more\n}", "{ \nAdd; \n};"},
        {"{ /* one */ Add; /* two\nlines */ }", "{   Add; \n };"},
        {"{ Override { Label = \"a  #b // c\"; }; }", "{ Override { Label = \"a  #b // c\"; }; };"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        RTTIPrototype prototype;
        prototype.SetBodyText(c.body, u32(std::strlen(c.body)), true);
        String text;
        prototype.GetBodyText(text);
        EXPECT_STREQ(text.CStr(), c.stored);
        // Compression was permitted, but these bodies are too short for it to save anything
        // worthwhile.
        EXPECT_FALSE(prototype.IsBodyCompressed());
    }

    // Long and repetitive: compressed, and it reads back.
    std::string repetitive = "{";
    // Gives 1 + 40 * 25 + 3 = 1004 characters, already in compacted form, so the text read back
    // can be compared with the input directly.
    for (int i = 0; i < 40; ++i)
        repetitive += " Add Part { Power = 1; };";
    repetitive += " };";
    RTTIPrototype packed;
    packed.SetBodyText(repetitive.c_str(), u32(repetitive.size()), true);
    EXPECT_TRUE(packed.IsBodyCompressed());
    // States the rule as an inequality: the stored form must be at least 8 bytes shorter than the
    // text.
    EXPECT_LE(packed.GetStoredLength() + 8, packed.GetTextLength());
    String text;
    packed.GetBodyText(text);
    EXPECT_EQ(std::string(text.CStr()), repetitive);

    // Without permission, or when it does not save 8 bytes, the text is stored.
    RTTIPrototype plain;
    plain.SetBodyText(repetitive.c_str(), u32(repetitive.size()), false);
    EXPECT_FALSE(plain.IsBodyCompressed());
    // A fixed seed yields the same noise on every run, so the outcome cannot vary.
    std::mt19937 random(7);
    std::string noise = "{";
    for (int i = 0; i < 80; ++i)
        noise += char('!' + random() % 90);
    RTTIPrototype incompressible;
    incompressible.SetBodyText(noise.c_str(), u32(noise.size()), true);
    EXPECT_FALSE(incompressible.IsBodyCompressed());
}

TEST_F(PrototypeTest, AFreedNamedPrototypeTakesItsTypeAlong)
{
    ASSERT_TRUE(Parse("Prototype Fleeting {};"));
    EXPECT_NE(RTTIType::FindByName(Name::Intern("Fleeting")), nullptr);
    // Does TearDown's releasing early, because the type goes away once neither the list nor the
    // registry holds the prototype. Freeing the list also keeps TearDown from releasing it twice.
    for (RTTIPrototype* p : m_defined)
        p->Release();
    m_defined.Free();
    RTTIPrototype::UnregisterAll();
    EXPECT_EQ(RTTIType::FindByName(Name::Intern("Fleeting")), nullptr);
}

TEST_F(PrototypeTest, ScriptListsPrototypeNames)
{
    ASSERT_TRUE(Parse("Prototype One {};\nPrototype Two {};"));
    lua_State* state = luaL_newstate();
    lua_pushcfunction(state, &RTTIPrototype::LuaGetPrototypeNames);
    lua_pushinteger(state, 1);
    // LUA_MULTRET keeps exactly as many results as the function returned. Asking for a fixed count
    // would pad with nil and hide an empty return.
    EXPECT_EQ(lua_pcall(state, 1, LUA_MULTRET, 0), 0);
    EXPECT_EQ(lua_gettop(state), 0); // any argument: nothing
    lua_pushcfunction(state, &RTTIPrototype::LuaGetPrototypeNames);
    ASSERT_EQ(lua_pcall(state, 0, 1, 0), 0);
    ASSERT_TRUE(lua_istable(state, -1));
    EXPECT_EQ(lua_objlen(state, -1), 2u);
    lua_close(state);
}
} // namespace
