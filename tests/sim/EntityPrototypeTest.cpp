/*
 * Builds entities from the same prototype text along two routes, one reading the text and one
 * using a compiled record, and checks that the results agree. The fixture registers the component
 * classes, gives the prototypes a world and gathers error lines from the log. A test passes
 * prototype text to Parse, then has Make pick a route and create the entity, and compares the
 * outcome through Describe or by reading the components. The later tests drive the compiler
 * directly and pin its error messages, the cases that fall back to text and the cases where no
 * entity is made.
 */
#include "core/Log.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TextOutputDataStream.h"
#include "sim/CompiledPrototype.h"
#include "sim/Prototype.h"
#include "tests/sim/SimTestFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// CoGauge exposes this record twice, as the plain member Setting and through the accessor Config,
// so nested override paths are tried both ways.
struct GaugeSetting : Object
{
    QUILL_RECORD(GaugeSetting)
public:
    float Gain = 1.0f;
    s32 Steps = 0;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<float>("Gain", false, QUILL_MEMBER_POSITION(GaugeSetting, Gain)));
        list.Add(new ReferenceAttribute<s32>("Steps", false, QUILL_MEMBER_POSITION(GaugeSetting, Steps)));
    }
};
QUILL_RECORD_DEFINE(GaugeSetting, &GaugeSetting::DeclareAttributes)

// A component with values of several kinds, a nested record and an accessor of a record whose
// changes must be written back through its setter.
class CoGauge : public Component
{
    QUILL_RTTI(CoGauge)
public:
    // Starts at 0 while the declared default is 11, so a test can tell a value reset by a
    // prototype from one never written.
    s32 Level = 0;
    vec3 Tint;
    String Label;
    GaugeSetting Setting;
    // This counter and the next are not declared as attributes, so prototype text cannot set them
    // and Describe does not compare them.
    s32 ReadyCalls = 0;
    s32 ComponentsWhenReady = 0;

    // Returns a copy, so an override such as CoGauge:Config:Steps = 9 changes only that copy until
    // SetConfig stores it.
    GaugeSetting GetConfig() const { return m_config; }
    void SetConfig(const GaugeSetting& value)
    {
        m_config = value;
        ++m_configWrites;
    }
    const GaugeSetting& Config() const { return m_config; }
    s32 ConfigWrites() const { return m_configWrites; }

    void OnEntityReady() override
    {
        ++ReadyCalls;
        // Taken at the moment of the call, so a component attached after this one became ready
        // would be missing from the number.
        ComponentsWhenReady = s32(GetOwner()->GetComponentCount());
    }

    static void DeclareAttributes(AttributeArray& list)
    {
        auto* level = new ReferenceAttribute<s32>("Level", false, QUILL_MEMBER_POSITION(CoGauge, Level));
        // Must differ from the 1 and 5 the prototypes assign, or the GaugeReset check could not
        // show that an empty value restores the default.
        level->SetDefault(11);
        list.Add(level);
        list.Add(new ReferenceAttribute<vec3>("Tint", false, QUILL_MEMBER_POSITION(CoGauge, Tint)));
        list.Add(new ReferenceAttribute<String>("Label", false, QUILL_MEMBER_POSITION(CoGauge, Label)));
        list.Add(new ReferenceAttribute<GaugeSetting>("Setting", false, QUILL_MEMBER_POSITION(CoGauge, Setting)));
        list.Add(new AccessorAttribute<GaugeSetting, CoGauge>("Config", false, &CoGauge::GetConfig,
                                                              &CoGauge::SetConfig));
    }

private:
    GaugeSetting m_config;
    s32 m_configWrites = 0;
};
QUILL_RTTI_DEFINE(CoGauge, Component, MemoryTag::Entity, RTTICreate<CoGauge>, &CoGauge::DeclareAttributes, nullptr)

class CoBigGauge final : public CoGauge
{
    QUILL_RTTI(CoBigGauge)
};
QUILL_RTTI_DEFINE(CoBigGauge, CoGauge, MemoryTag::Entity, RTTICreate<CoBigGauge>, nullptr, nullptr)

// A transform of its own family member, so the placement of the first created transform shows.
class CoMover final : public CoTransform
{
    QUILL_RTTI(CoMover)
public:
    float Speed = 0.0f;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<float>("Speed", false, QUILL_MEMBER_POSITION(CoMover, Speed)));
    }
};
QUILL_RTTI_DEFINE(CoMover, CoTransform, MemoryTag::Entity, RTTICreate<CoMover>, &CoMover::DeclareAttributes, nullptr)

SimWorld* s_debugWorld = nullptr;

// Level traces the chain: GaugeBase sets 1, Gauge overrides it with 5, and GaugeReset's empty
// value brings back the default 11. Paths appear with and without the leading Entity: and both
// forms must work. An empty value on an attribute resets it, while on a whole component, as in
// Bare, it removes the component. Extra's switches are there to be ignored when Gauge applies it.
const char* const kPrototypes = R"(
Prototype GaugeBase : BaseEntity {
    Override { World = WORLD_Debug; };
    Add CoMover { Speed = 2; };
    Add CoGauge { Level = 1; Label = "base"; Setting = GaugeSetting { Gain = 2; Steps = 3; }; };
};
Prototype Extra : BaseEntity {
    Add CoSecondProbe;
};
Prototype Gauge : GaugeBase {
    Override {
        CoGauge:Level = 5;
        Entity:CoGauge:Tint = <1,2,3>;
        CoGauge:Setting:Gain = 7.5;
        CoGauge:Config:Steps = 9;
        CoMover:Speed = ;
    };
    Apply Extra { Override { RegisterForDebug = 1; World = WORLD_FX; }; };
};
Prototype GaugeReset : Gauge { Override { CoGauge:Level = ; }; };
Prototype Bare : GaugeBase { Override { Entity:CoGauge = ; }; };
Prototype NoCompile : GaugeBase { Override { Compile = 0; }; };
)";

class EntityPrototypeTest : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        // The three types are touched before any test parses text that names them.
        CoGauge::StaticType();
        CoBigGauge::StaticType();
        CoMover::StaticType();
        RegisterEntityPrototypes();
        Prototype::RegisterBaseEntity();
        // The lookup lambda captures nothing, so it reaches the fixture's world through this
        // file-level pointer, which has to be set before an entity is made. Any index other than
        // WORLD_Debug yields null, which the Elsewhere test relies on.
        s_debugWorld = m_world;
        Prototype::SetWorldLookup([](s32 index) { return index == s32(WorldType::WORLD_Debug) ? s_debugWorld : nullptr; });
        Log::Get().AddSink(&Sink, this);
    }
    void TearDown() override
    {
        // The sink holds a pointer to this fixture, so it goes first. Compiled records are freed
        // before the prototypes they were built from, and the world lookup is cleared before the
        // base fixture takes the world down. The switch is put back to off because it outlives the
        // test.
        Log::Get().RemoveSink(this, &Sink);
        Prototype::FreeCompiledPrototypes();
        Prototype::SetCompiledPrototypesEnabled(false);
        for (RTTIPrototype* p : m_defined)
            p->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        Prototype::SetWorldLookup(nullptr);
        SimFixture::TearDown();
    }
    static void Sink(void* context, u32, s32 level, const char* line)
    {
        // Keeps errors only, so a test that expects no errors or exactly one is not disturbed by
        // lines of other levels.
        if (level == kLogError)
            static_cast<EntityPrototypeTest*>(context)->m_errors.push_back(line);
    }
    bool Parse(const char* text)
    {
        return RTTIPrototype::ParseText(u32(std::strlen(text)), m_defined, text, false, "entities.proto");
    }
    // CreateEntity refuses a null domain, so the tests need a pointer that is not null. There is
    // no Domain object behind this one, so nothing may read through it.
    Domain* AnyDomain() { return reinterpret_cast<Domain*>(&m_domainToken); }
    Entity* Make(const char* name, bool compiled, bool place = false, float scale = 1.0f)
    {
        // The switch is global and stays as set after the call. A GetCompiled that follows
        // therefore depends on which route the last Make chose.
        Prototype::SetCompiledPrototypesEnabled(compiled);
        // The world argument is null, so the prototype's own World setting decides, by way of the
        // lookup installed in SetUp.
        return Prototype::CreateEntity(nullptr, RTTIPrototype::FindByName(name), AnyDomain(), place,
                                       vec3(1.0f, 2.0f, 3.0f), quat(0.0f, 0.0f, 0.0f, 1.0f), scale);
    }
    // Every component of the entity written as text, in component order.
    static std::string Describe(const Entity* entity)
    {
        TextOutputDataStream out;
        for (Component* component : entity->GetComponents())
            DataStream::WriteObject(out, *component);
        // The type name leads, so entities of different types compare unequal even when their
        // components match. Component order counts too: both routes must attach in the same order.
        return std::string(entity->GetType()->GetNameText()) + ":" + out.Finish().CStr();
    }

    // Each Parse call of a test passes this same array, and TearDown releases every entry once.
    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
    std::vector<std::string> m_errors;
    int m_domainToken = 0;
};

TEST_F(EntityPrototypeTest, CompiledEqualsText)
{
    ASSERT_TRUE(Parse(kPrototypes)) << m_errors.size();
    for (const char* name : {"Gauge", "GaugeBase", "GaugeReset", "Bare"})
    {
        SCOPED_TRACE(name);
        Entity* text = Make(name, false);
        Entity* compiled = Make(name, true);
        ASSERT_NE(text, nullptr);
        ASSERT_NE(compiled, nullptr);
        // Without this check a failed compile would go unseen: Make would fall back to text and
        // the comparison below would match text with text. It has to follow the compiled Make,
        // since GetCompiled answers null while the switch is off.
        ASSERT_NE(Prototype::GetCompiled(RTTIPrototype::FindByName(name)), nullptr);
        EXPECT_EQ(Describe(compiled), Describe(text));
        EXPECT_EQ(compiled->GetType(), RTTIPrototype::FindByName(name)->GetOwnType());
        EXPECT_EQ(compiled->GetPrototypeName(), Name::Intern(name));
        EXPECT_EQ(text->GetPrototypeName(), Name::Intern(name));
        EXPECT_EQ(compiled->GetWorld(), m_world);
    }
    // Spot checks that do not rely on the writer.
    for (const bool compiledPath : {false, true})
    {
        SCOPED_TRACE(compiledPath ? "compiled" : "text");
        Entity* entity = Make("Gauge", compiledPath);
        CoGauge* gauge = entity->GetComponent<CoGauge>();
        ASSERT_NE(gauge, nullptr);
        EXPECT_EQ(gauge->Level, 5);
        EXPECT_TRUE(gauge->Tint == vec3(1.0f, 2.0f, 3.0f));
        // GaugeBase gives the record Gain 2 and Steps 3. Overriding Gain alone must leave Steps at
        // 3 and not replace the whole record.
        EXPECT_EQ(gauge->Setting.Gain, 7.5f);
        EXPECT_EQ(gauge->Setting.Steps, 3);
        EXPECT_EQ(gauge->Config().Steps, 9); // written back through the setter
        EXPECT_EQ(gauge->ReadyCalls, 1);
        // The three are CoMover and CoGauge from GaugeBase and CoSecondProbe from the applied
        // Extra.
        EXPECT_EQ(gauge->ComponentsWhenReady, 3); // every component attached before any is ready
        EXPECT_NE(entity->GetComponent<CoSecondProbe>(), nullptr);
        EXPECT_EQ(Make("GaugeReset", compiledPath)->GetComponent<CoGauge>()->Level, 11);
        EXPECT_EQ(Make("Bare", compiledPath)->GetComponent<CoGauge>(), nullptr);
    }
}

// An Add that ends in a bare semicolon or has an empty body must not swallow the Add after it.
// Each such form is therefore followed by another component, and the last one carries a value to
// prove that its body was read.
TEST_F(EntityPrototypeTest, ComponentsAfterABodilessOrEmptyAddAreKept)
{
    ASSERT_TRUE(Parse("Prototype Kit : BaseEntity {\n    Override { World = WORLD_Debug; };\n    Add CoSecondProbe;\n"
                      "    Add CoGauge {};\n    Add CoMover { Speed = 4; };\n};\n"
                      "Prototype Kit2 : BaseEntity { Override { World = WORLD_Debug; }; Add CoTransform {}; "
                      "Add CoGauge { Level = 3; }; };"));
    for (const bool compiledPath : {false, true})
    {
        SCOPED_TRACE(compiledPath ? "compiled" : "text");
        Entity* kit2 = Make("Kit2", compiledPath);
        // Has to stop the test on null, because the failure message of the next check passes the
        // entity to Describe, which dereferences it.
        ASSERT_NE(kit2, nullptr);
        ASSERT_NE(kit2->GetComponent<CoGauge>(), nullptr) << Describe(kit2);
        EXPECT_EQ(kit2->GetComponent<CoGauge>()->Level, 3);
        Entity* entity = Make("Kit", compiledPath);
        ASSERT_NE(entity, nullptr);
        EXPECT_NE(entity->GetComponent<CoSecondProbe>(), nullptr) << Describe(entity);
        EXPECT_NE(entity->GetComponent<CoGauge>(), nullptr) << Describe(entity);
        ASSERT_NE(entity->GetComponent<CoMover>(), nullptr) << Describe(entity);
        EXPECT_EQ(entity->GetComponent<CoMover>()->Speed, 4.0f);
    }
}

// Gauge has no plain CoTransform, only the derived CoMover, so GetTransform must find the subclass
// and the position must land there.
TEST_F(EntityPrototypeTest, PlacementGoesToTheFirstTransform)
{
    ASSERT_TRUE(Parse(kPrototypes));
    for (const bool compiledPath : {false, true})
    {
        SCOPED_TRACE(compiledPath ? "compiled" : "text");
        Entity* entity = Make("Gauge", compiledPath, true, 2.0f);
        ASSERT_NE(entity->GetTransform(), nullptr);
        EXPECT_TRUE(entity->GetTransform()->GetWorldPosition() == vec3(1.0f, 2.0f, 3.0f));
    }
}

TEST_F(EntityPrototypeTest, CompileOptOutAndFailuresFallBackToText)
{
    ASSERT_TRUE(Parse(kPrototypes));
    Prototype::SetCompiledPrototypesEnabled(true);
    // The leaf's own Compile = 0 opts out, quietly; the same key in a base is ignored.
    EXPECT_EQ(Prototype::GetCompiled(RTTIPrototype::FindByName("NoCompile")), nullptr);
    EXPECT_TRUE(m_errors.empty());
    ASSERT_TRUE(Parse("Prototype AfterOptOut : NoCompile {};"));
    // Its base NoCompile sets Compile = 0, yet this one compiles, since only a prototype's own
    // setting counts.
    EXPECT_NE(Prototype::GetCompiled(RTTIPrototype::FindByName("AfterOptOut")), nullptr);
    // A failed compile is cached: the text path makes the entity.
    ASSERT_TRUE(Parse("Prototype Twice : GaugeBase { Add CoBigGauge; };"));
    // GaugeBase already has a CoGauge, so the added CoBigGauge fails the compile with one error,
    // and the entity still comes from the text.
    Entity* entity = Make("Twice", true);
    EXPECT_EQ(m_errors.size(), 1u);
    EXPECT_NE(m_errors[0].find("cannot add 'CoBigGauge', component already exists"), std::string::npos);
    ASSERT_NE(entity, nullptr);
    (void)Make("Twice", true);
    EXPECT_EQ(m_errors.size(), 1u); // not compiled again
    // Without compiled prototypes nothing compiles.
    Prototype::SetCompiledPrototypesEnabled(false);
    EXPECT_EQ(Prototype::GetCompiled(RTTIPrototype::FindByName("Gauge")), nullptr);
}

// The body goes between the braces of a prototype without a base, and the message is a piece of
// the first error expected from compiling it.
struct CompileCase
{
    const char* body;
    const char* message;
};

// A row's position, counted from 0, becomes its prototype's name. The last row is number 15 and
// applies Case15, that is itself, so adding or removing a row above it means changing that name as
// well.
const CompileCase kCompileCases[] = {
    {"Add CoGauge; Override { CoGauge:Level = 1; };", "Override block for base-class attributes must come first"},
    {"Apply Nobody;", "cannot apply 'Nobody', prototype does not exist"},
    {"Apply GaugeBase { Add; };", "expected 'Override'"},
    {"Remove CoGauge;", "prototype compiler got 'Remove', wanted Add/Apply/Override"},
    {"Add CoGauge { Setting = Other { Gain = 1; }; };", "failed to compile component, aborting"},
    {"Add;", "unknown component type"},
    {"Add Entity {};", "failed to compile component, aborting"},
    {"Add CoGauge; Add CoBigGauge;", "cannot add 'CoBigGauge', component already exists"},
    {"Override { Nowhere:Level = 1; };", "unknown component class 'Nowhere'"},
    {"Override { CoGauge:Depth = 1; };", "bad override path 'CoGauge:Depth': attribute 'Depth' not found"},
    {"Override { CoGauge:CurrentState = ; };", "bad override path 'CoGauge:CurrentState': attribute 'CurrentState' is read-only"},
    {"Override { Entity: = 1; };", "override path 'Entity:' has no component"},
    {"Override { CoGauge = 1; };", "override of component 'CoGauge' had non-empty value"},
    {"Override { CoGauge = ; };", "cannot remove component 'CoGauge', not added by this prototype"},
    {"Override { CoGauge:Setting = 5; };", "failed to compile override value, aborting"},
    {"Apply Case15;", "cannot apply 'Case15' inside its own chain"},
};

TEST_F(EntityPrototypeTest, EveryCompilerMessage)
{
    ASSERT_TRUE(Parse(kPrototypes));
    int i = 0;
    for (const CompileCase& c : kCompileCases)
    {
        SCOPED_TRACE(c.body);
        // Drops the errors of the row before, so that the first entry belongs to this one.
        m_errors.clear();
        const std::string name = "Case" + std::to_string(i++);
        const std::string text = "Prototype " + name + " { " + c.body + " };";
        ASSERT_TRUE(Parse(text.c_str()));
        // Calls the compiler on a fresh record instead of going through Make, where the fallback
        // to text would hide the failure.
        CompiledPrototype record;
        EXPECT_FALSE(record.Compile(RTTIPrototype::FindByName(name.c_str())));
        ASSERT_FALSE(m_errors.empty());
        EXPECT_NE(m_errors[0].find(c.message), std::string::npos) << m_errors[0];
    }
}

TEST_F(EntityPrototypeTest, WorldsAndAppliedSwitches)
{
    ASSERT_TRUE(Parse(kPrototypes));
    CompiledPrototype record;
    ASSERT_TRUE(record.Compile(RTTIPrototype::FindByName("Gauge")));
    // "World" and "RegisterForDebug" of an applied prototype are ignored.
    EXPECT_EQ(record.GetWorld(), s32(WorldType::WORLD_Debug));
    // Extra sets RegisterForDebug to 1 and World to WORLD_FX. Neither reaches Gauge, though
    // Extra's component does and makes the count below 3.
    EXPECT_FALSE(record.GetRegisterForDebug());
    EXPECT_EQ(record.GetComponentCount(), 3u);

    // A world outside the created ones refuses the entity with a log line.
    ASSERT_TRUE(Parse("Prototype Elsewhere : BaseEntity { Override { World = WORLD_Cindermill; }; Add CoGauge; };"));
    for (const bool compiledPath : {false, true})
    {
        m_errors.clear();
        EXPECT_EQ(Make("Elsewhere", compiledPath), nullptr);
        // Exactly one line on either route: the compiled route must not be refused and then try
        // again through the text, which would log twice.
        ASSERT_EQ(m_errors.size(), 1u);
        EXPECT_NE(m_errors[0].find("world 3 does not exist"), std::string::npos);
    }
    // No domain, no entity, on both paths.
    for (const bool compiledPath : {false, true})
    {
        Prototype::SetCompiledPrototypesEnabled(compiledPath);
        // Passes a real world and a prototype that is known to work, so the missing domain is the
        // only reason left for null.
        EXPECT_EQ(Prototype::CreateEntity(m_world, RTTIPrototype::FindByName("Gauge"), nullptr, false, vec3(),
                                          quat(0.0f, 0.0f, 0.0f, 1.0f), 1.0f),
                  nullptr);
    }
}
} // namespace
