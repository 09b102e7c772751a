/*
 * Runs short Lua chunks against reflected objects and compares what the scripts report with what
 * the C++ members hold. Attributes declared on two small classes are read through
 * rtti.GetAttribute and written through rtti.SetAttribute, both by attribute name. The fixture
 * publishes one object as the script global "s", and the rows of a test share it and run in order,
 * so a row may depend on the value an earlier row left. Prototype attributes also carry reference
 * counts, which are checked after each assignment.
 */
#include "app/script/LuaConvert.h"

#include "core/Enum.h"
#include "core/Shapes.h"
#include "core/String.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TextOutputDataStream.h"
#include "tests/app/script/ScriptFixture.h"

#include <lua.hpp>

#include <algorithm>
#include <string>

namespace
{
// The jump to 5 keeps a value apart from its position in the list: Bitter is third but must read
// as 5. The same numbers are registered under script names in SetUp, so a change here needs one
// there.
enum class Flavour : s32
{
    Sweet,
    Sour,
    Bitter = 5
};

// Holds one member for each kind of value the conversions are tried on. The initial values matter,
// because some rows read a member before anything has set it.
class Sample final : public RTTIObject
{
    QUILL_RTTI(Sample)
public:
    bool Flag = false;
    s32 Count = 0;
    u32 Mask = 0;
    float Speed = 0.0f;
    vec2 Size;
    vec3 Position;
    Euler Angles;
    Color Tint;
    Box3 Bounds;
    String Label;
    Name Tag;
    Flavour Taste = Flavour::Sweet;
    Array<s32> Counts;
    Array<float> Weights;
    Array<vec3> Points;
    Array<Box3> Boxes;
    Array<Name> Tags;
    // -2 is LUA_NOREF in lauxlib, so a new object names no registry entry and a script reads nil
    // from it.
    s32 Callback = -2;
    // Counted prototype references: each slot holds one.
    RTTIPrototype* Recipe = nullptr;
    Array<RTTIPrototype*> Recipes;

    // Gives back the reference held by each filled slot. The single slot may be null, but the
    // array loop has no null check, so its elements must all be real prototypes.
    ~Sample() override
    {
        if (Recipe != nullptr)
            Recipe->Release();
        for (RTTIPrototype* recipe : Recipes)
            recipe->Release();
    }

    // Binds the names that scripts pass to the positions of the members. The string is what a
    // lookup matches, so renaming a member alone does not change what scripts see.
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<bool>("Flag", false, QUILL_MEMBER_POSITION(Sample, Flag)));
        list.Add(new ReferenceAttribute<s32>("Count", false, QUILL_MEMBER_POSITION(Sample, Count)));
        list.Add(new ReferenceAttribute<u32>("Mask", false, QUILL_MEMBER_POSITION(Sample, Mask)));
        list.Add(new ReferenceAttribute<float>("Speed", false, QUILL_MEMBER_POSITION(Sample, Speed)));
        list.Add(new ReferenceAttribute<vec2>("Size", false, QUILL_MEMBER_POSITION(Sample, Size)));
        list.Add(new ReferenceAttribute<vec3>("Position", false, QUILL_MEMBER_POSITION(Sample, Position)));
        list.Add(new ReferenceAttribute<Euler>("Angles", false, QUILL_MEMBER_POSITION(Sample, Angles)));
        list.Add(new ReferenceAttribute<Color>("Tint", false, QUILL_MEMBER_POSITION(Sample, Tint)));
        list.Add(new ReferenceAttribute<Box3>("Bounds", false, QUILL_MEMBER_POSITION(Sample, Bounds)));
        list.Add(new ReferenceAttribute<String>("Label", false, QUILL_MEMBER_POSITION(Sample, Label)));
        list.Add(new ReferenceAttribute<Name>("Tag", false, QUILL_MEMBER_POSITION(Sample, Tag)));
        list.Add(new ReferenceAttribute<Flavour>("Taste", false, QUILL_MEMBER_POSITION(Sample, Taste)));
        list.Add(new ReferenceAttribute<Array<s32>>("Counts", false, QUILL_MEMBER_POSITION(Sample, Counts)));
        list.Add(new ReferenceAttribute<Array<float>>("Weights", false, QUILL_MEMBER_POSITION(Sample, Weights)));
        list.Add(new ReferenceAttribute<Array<vec3>>("Points", false, QUILL_MEMBER_POSITION(Sample, Points)));
        list.Add(new ReferenceAttribute<Array<Box3>>("Boxes", false, QUILL_MEMBER_POSITION(Sample, Boxes)));
        list.Add(new ReferenceAttribute<Array<Name>>("Tags", false, QUILL_MEMBER_POSITION(Sample, Tags)));
        Attribute* callback = new ReferenceAttribute<s32>("Callback", false, QUILL_MEMBER_POSITION(Sample, Callback));
        // Callback has the same C++ type as Count, and this flag is what tells them apart. With it
        // the number is treated as a reference to a Lua value, so a script reads nil or the
        // function instead of an integer.
        callback->AddFlags(Lua::kAttrLuaRef);
        list.Add(callback);
        list.Add(new ReferenceAttribute<RTTIPrototype*>("Recipe", false, QUILL_MEMBER_POSITION(Sample, Recipe)));
        list.Add(
            new ReferenceAttribute<Array<RTTIPrototype*>>("Recipes", false, QUILL_MEMBER_POSITION(Sample, Recipes)));
    }
};
QUILL_RTTI_DEFINE(Sample, RTTIObject, MemoryTag::Object, RTTICreate<Sample>, &Sample::DeclareAttributes, nullptr)

// An attribute of the same name as one of Sample's, at another place in its object.
class Shifted final : public RTTIObject
{
    QUILL_RTTI(Shifted)
public:
    // Eight floats push Position 32 bytes further into the object, so it does not share its place
    // with the one in Sample. They start at zero so that a stray write shows.
    float Pad[8] = {};
    vec3 Position;
    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<vec3>("Position", false, QUILL_MEMBER_POSITION(Shifted, Position)));
    }
};
QUILL_RTTI_DEFINE(Shifted, RTTIObject, MemoryTag::Object, RTTICreate<Shifted>, &Shifted::DeclareAttributes, nullptr)

class LuaConvertTest : public ScriptFixture
{
protected:
    // The enum names are added before the base set-up, and the chunks then use FLAVOUR_Bitter as a
    // plain global. The object is published by address, so scripts change m_sample itself and the
    // tests can check the member directly.
    void SetUp() override
    {
        Enum::AddValue(typeid(Flavour), "FLAVOUR_Sweet", 0);
        Enum::AddValue(typeid(Flavour), "FLAVOUR_Sour", 1);
        Enum::AddValue(typeid(Flavour), "FLAVOUR_Bitter", 5);
        ScriptFixture::SetUp();
        SetGlobal("s", &m_sample);
        // flat puts the number of values first, which separates no result ("0") from a single nil
        // ("1,nil"). list joins the elements with spaces and, being built on ipairs, stops at the
        // first nil.
        m_lua.Run("function flat(...) return select('#', ...), ... end "
                  "function list(t) local out = {} for i, v in ipairs(t) do out[i] = tostring(v) end "
                  "return table.concat(out, ' ') end");
    }

    Sample m_sample;
};

TEST_F(LuaConvertTest, ValuesReadInTheirTableAndFlatForms)
{
    m_sample.Position = vec3(1.0f, 2.0f, 3.0f);
    // With all 32 bits set, this value does not fit a signed integer; scripts receive the same
    // bits as -1.
    m_sample.Mask = 4294967295u;
    // As a double, 0.1f is about 0.10000000149, which differs from the 0.1 that Lua parses.
    m_sample.Speed = 0.1f;
    m_sample.Tint = Color(0.5f, 0.25f, 1.0f, 0.0f);
    m_sample.Bounds = Box3(vec3(-1.0f, -2.0f, -3.0f), vec3(1.0f, 2.0f, 3.0f));
    m_sample.Boxes.Add(m_sample.Bounds);
    // A default box reads as six zeros, so two boxes make 2 * 6 = 12 flat values.
    m_sample.Boxes.Add(Box3());
    m_sample.Label.Assign("text");
    m_sample.Tag = Name::Intern("tag");
    m_sample.Taste = Flavour::Bitter;
    struct Case
    {
        const char* chunk;
        const char* results;
    };
    // A third argument of true asks for separate values in place of a table, and nil there counts
    // as not given. An empty array is still a table in the first form but no values at all in the
    // second. An unknown name returns nothing, whereas the unset Callback returns one nil.
    const Case cases[] = {
        {"return list(rtti.GetAttribute(s, 'Position'))", "1 2 3"},
        {"return flat(rtti.GetAttribute(s, 'Position', true))", "3,1,2,3"},
        {"return flat(rtti.GetAttribute(s, 'Position', nil))", "1,table"},
        {"return rtti.GetAttribute(s, 'Mask')", "-1"},
        {"return rtti.GetAttribute(s, 'Speed') == 0.1", "false"}, // single precision, as stored
        {"return list(rtti.GetAttribute(s, 'Tint'))", "0.5 0.25 1 0"},
        {"return list(rtti.GetAttribute(s, 'Bounds'))", "-1 -2 -3 1 2 3"},
        {"return flat(rtti.GetAttribute(s, 'Boxes', true))", "12,-1,-2,-3,1,2,3,0,0,0,0,0,0"},
        {"return #rtti.GetAttribute(s, 'Boxes'), #rtti.GetAttribute(s, 'Boxes')[1]", "2,6"},
        {"return type(rtti.GetAttribute(s, 'Weights')), next(rtti.GetAttribute(s, 'Weights'))", "table,nil"},
        {"return flat(rtti.GetAttribute(s, 'Weights', true))", "0"},
        {"return rtti.GetAttribute(s, 'Label'), rtti.GetAttribute(s, 'Tag')", "text,tag"},
        {"return rtti.GetAttribute(s, 'Taste') == FLAVOUR_Bitter", "true"},
        {"return rtti.GetEnumAsNumber(rtti.GetAttribute(s, 'Taste'))", "5"},
        {"return flat(rtti.GetAttribute(s, 'Missing'))", "0"},
        {"return rtti.GetAttribute(s, 'Flag'), rtti.GetAttribute(s, 'Callback')", "false,nil"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(m_lua.Run(c.chunk), c.results);
    }
}

// A result of true means the attribute was found and took the call, not that the value changed.
// Refused values show up only in the read-back, which then repeats what the previous row left.
TEST_F(LuaConvertTest, SettingAcceptsEachTypesFormsAndLeavesTheValueOnOthers)
{
    struct Case
    {
        const char* set;     // arguments after the object
        const char* results; // of SetAttribute, then of the read-back chunk
        const char* readBack;
    };
    // Position shows the pattern: {4, 5, 6} is stored, the next five rows are refused for too few
    // numbers, a wrong element or a table that is not last, and 7, 8, 9, 10 stores the first
    // three. Text and names differ, as a number empties them instead of leaving them alone. An
    // unknown enum name keeps the old 5, and an empty table empties an array.
    const Case cases[] = {
        {"'Flag', true", "true", "rtti.GetAttribute(s, 'Flag')"},
        {"'Flag', 1", "true", "rtti.GetAttribute(s, 'Flag')"}, // numbers are no booleans: unchanged
        {"'Count', -3.7", "true", "rtti.GetAttribute(s, 'Count')"},
        {"'Count', '12'", "true", "rtti.GetAttribute(s, 'Count')"},
        {"'Mask', 4294967295", "true", "rtti.GetAttribute(s, 'Mask')"},
        {"'Speed', 2.5", "true", "rtti.GetAttribute(s, 'Speed')"},
        {"'Position', 1, 2, 3", "true", "list(rtti.GetAttribute(s, 'Position'))"},
        {"'Position', {4, 5, 6}", "true", "list(rtti.GetAttribute(s, 'Position'))"},
        {"'Position', 7, 8", "true", "list(rtti.GetAttribute(s, 'Position'))"},
        {"'Position', {7, 8}", "true", "list(rtti.GetAttribute(s, 'Position'))"},
        {"'Position', {7, 'x', 9}", "true", "list(rtti.GetAttribute(s, 'Position'))"},
        {"'Position', '7', 8, 9", "true", "list(rtti.GetAttribute(s, 'Position'))"}, // numeric text is no number
        {"'Position', {7, 8, 9}, 1", "true", "list(rtti.GetAttribute(s, 'Position'))"}, // a table not last
        {"'Position', 7, 8, 9, 10", "true", "list(rtti.GetAttribute(s, 'Position'))"},
        {"'Size', {1, 2}", "true", "list(rtti.GetAttribute(s, 'Size'))"},
        {"'Tint', 0.5, 0.5, 0.5, 1", "true", "list(rtti.GetAttribute(s, 'Tint'))"},
        {"'Tint', 1, 1, 1", "true", "list(rtti.GetAttribute(s, 'Tint'))"},
        {"'Label', 'hi'", "true", "rtti.GetAttribute(s, 'Label')"},
        {"'Label', 5", "true", "rtti.GetAttribute(s, 'Label')"},
        {"'Tag', 'abc'", "true", "rtti.GetAttribute(s, 'Tag')"},
        {"'Tag', 5", "true", "rtti.GetAttribute(s, 'Tag')"},
        {"'Taste', 'FLAVOUR_Sour'", "true", "rtti.GetEnumAsNumber(rtti.GetAttribute(s, 'Taste'))"},
        {"'Taste', FLAVOUR_Bitter", "true", "rtti.GetEnumAsNumber(rtti.GetAttribute(s, 'Taste'))"},
        {"'Taste', 'FLAVOUR_None'", "true", "rtti.GetEnumAsNumber(rtti.GetAttribute(s, 'Taste'))"},
        {"'Counts', {1, 2, 3}", "true", "list(rtti.GetAttribute(s, 'Counts'))"},
        {"'Counts', 4, 5", "true", "list(rtti.GetAttribute(s, 'Counts'))"},
        {"'Counts', {1, 'x'}", "true", "list(rtti.GetAttribute(s, 'Counts'))"},
        {"'Counts', {}", "true", "list(rtti.GetAttribute(s, 'Counts'))"},
        {"'Points', {{1, 2, 3}, {4, 5, 6}}", "true", "flat(rtti.GetAttribute(s, 'Points', true))"},
        {"'Points', {1, 2, 3}", "true", "flat(rtti.GetAttribute(s, 'Points', true))"},
        {"'Tags', 'a', 'b'", "true", "rtti.GetAttribute(s, 'Tags') == boxText"},
        {"'Bounds', {1, 2, 3, 4, 5, 6}", "false", "list(rtti.GetAttribute(s, 'Bounds'))"},
        {"'Bounds', boxText", "true", "list(rtti.GetAttribute(s, 'Bounds'))"},
        {"'Missing', 1", "false", "nil"},
        {"'Callback', function() return 'called' end", "true", "rtti.GetAttribute(s, 'Callback')()"},
    };
    // Read-backs matched to the cases by index. The assertion below compares the two lengths and
    // cannot notice a swapped order, so insert a row at the same place in both.
    const char* expected[] = {
        "true",
        "true",
        "-3",
        "-3",
        "-1",
        "2.5",
        "1 2 3",
        "4 5 6",
        "4 5 6",
        "4 5 6",
        "4 5 6",
        "4 5 6",
        "4 5 6",
        "7 8 9",
        "1 2",
        "0.5 0.5 0.5 1",
        "0.5 0.5 0.5 1",
        "hi",
        "",
        "abc",
        "",
        "1",
        "5",
        "5",
        "1 2 3",
        "4 5",
        "4 5",
        "",
        "6,1,2,3,4,5,6",
        "6,1,2,3,4,5,6",
        "false", // no form of its own: the text form
        "0 0 0 0 0 0",
        "0 0 0 1 1 1",
        "nil",
        "called",
    };
    static_assert(std::size(cases) == std::size(expected));
    {
        // The text form of a box, as the attribute writes it.
        Sample other;
        // A separate object is used so that the sample's own box stays at zero. The row that
        // offers six plain numbers relies on this: it must be refused and read back zeros, and the
        // boxText row after it must then change them.
        other.Bounds = Box3(vec3(0.0f, 0.0f, 0.0f), vec3(1.0f, 1.0f, 1.0f));
        TextOutputDataStream stream;
        Sample::StaticType()->FindAttribute(Name::Intern("Bounds"))->WriteValue(&other, stream);
        // Lua copies the string, so the global outlives the stream and the object, which end with
        // this block.
        lua_pushstring(m_lua, stream.Finish().CStr());
        lua_setglobal(m_lua, "boxText");
    }
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.set);
        // Setting and reading are two separate runs, so the second one reports what the object
        // stored and not a value still held by the first chunk.
        EXPECT_EQ(m_lua.Run((std::string("return rtti.SetAttribute(s, ") + c.set + ")").c_str()), c.results);
        EXPECT_EQ(m_lua.Run((std::string("return ") + c.readBack).c_str()), expected[i]);
    }
    // The script saw -1 for this member, but the unsigned value in the object is complete.
    EXPECT_EQ(m_sample.Mask, 4294967295u);
    // Storing the function replaced the initial -2 with a reference number.
    EXPECT_NE(m_sample.Callback, -2);
}

// Attributes are found by name for each object's own class, however the calls alternate.
TEST_F(LuaConvertTest, OneNameOnTwoClassesNamesEachClassesOwnAttribute)
{
    Shifted shifted;
    SetGlobal("shifted", &shifted);
    // Each of the three rounds makes four calls, alternating between the objects, and yields "true
    // true true false": Shifted has a Position but no Speed. The last round has i = 3, which gives
    // the values checked below.
    EXPECT_EQ(m_lua.Run("local r = {} for i = 1, 3 do "
                        "r[#r + 1] = tostring(rtti.SetAttribute(s, 'Position', i, 0, 0)) "
                        "r[#r + 1] = tostring(rtti.SetAttribute(shifted, 'Position', 0, i, 0)) "
                        "r[#r + 1] = tostring(rtti.SetAttribute(s, 'Speed', i)) "
                        "r[#r + 1] = tostring(rtti.SetAttribute(shifted, 'Speed', i)) end "
                        "return table.concat(r, ' ')"),
              "true true true false true true true false true true true false");
    EXPECT_EQ(m_sample.Position, vec3(3.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_sample.Speed, 3.0f);
    EXPECT_EQ(shifted.Position, vec3(0.0f, 3.0f, 0.0f));
    // A write that used Sample's position for Position could land in this padding, so it must
    // still be zero.
    for (float pad : shifted.Pad)
        EXPECT_EQ(pad, 0.0f);
}

// Prototype slots take "Proto" tables only, keep one reference per slot and cross to scripts by
// their text form.
TEST_F(LuaConvertTest, PrototypeReferencesCountTheirPrototypes)
{
    // The cast down is valid because the object is created from RTTIPrototype's own type. The
    // caller keeps one reference to each prototype until the end of the test.
    RTTIPrototype* rock = static_cast<RTTIPrototype*>(RTTICreate<RTTIPrototype>(*RTTIPrototype::StaticType()));
    RTTIPrototype* tree = static_cast<RTTIPrototype*>(RTTICreate<RTTIPrototype>(*RTTIPrototype::StaticType()));
    RTTIPrototype::Register("Rock", rock);
    RTTIPrototype::Register("Tree", tree);
    struct Case
    {
        const char* set;
        const char* readBack;
        u32 rockRefs; // the caller's, the table's and the sample's
        u32 treeRefs;
    };
    // With the caller and the table holding one reference each, 2 means the sample holds none.
    // Rock twice and Tree once in the array give 2 + 2 = 4 and 2 + 1 = 3. An unknown prototype
    // name clears the single slot, but inside an array it refuses the whole assignment and the
    // counts stay put. Recipe is empty before the array rows start, so it adds nothing to their
    // counts.
    const Case cases[] = {
        {"'Recipe', {'Proto', 'Rock'}", "Rock", 3, 2},
        {"'Recipe', {'Proto', 'Tree'}", "Tree", 2, 3},
        {"'Recipe', 'Rock'", ";", 2, 2}, // not a table: no prototype, whose text is ";"
        {"'Recipe', {'Proto', 'Rock'}", "Rock", 3, 2},
        {"'Recipe', {'Proto', 'Nothing'}", ";", 2, 2},
        {"'Recipes', {{'Proto', 'Rock'}, {'Proto', 'Tree'}, {'Proto', 'Rock'}}", "[Rock,Tree,Rock]", 4, 3},
        {"'Recipes', {{'Proto', 'Tree'}, 5}", "[Rock,Tree,Rock]", 4, 3}, // one bad element: unchanged
        {"'Recipes', {{'Proto', 'Tree'}, {'Proto', 'Nothing'}}", "[Rock,Tree,Rock]", 4, 3},
        {"'Recipes', {'Proto', 'Tree'}, {'Proto', 'Tree'}", "[Tree,Tree]", 2, 4},
        {"'Recipes'", "[]", 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(m_lua.Run((std::string("return rtti.SetAttribute(s, ") + c.set + ")").c_str()), "true");
        // Takes the attribute name from between the first two quotes: for 'Recipe' the second
        // quote is at index 7, so six characters are copied from index 1.
        const std::string name = std::string(c.set).substr(1, std::string(c.set).find('\'', 1) - 1);
        std::string text = m_lua.Run(("return rtti.GetAttribute(s, '" + name + "')").c_str());
        // Drops the double quotes of the text form so that the expected strings can be written
        // without them.
        text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
        EXPECT_EQ(text, c.readBack);
        EXPECT_EQ(rock->GetRefCount(), c.rockRefs);
        EXPECT_EQ(tree->GetRefCount(), c.treeRefs);
    }
    // The registry is shared by the process, so the names have to go before another test runs. The
    // last row emptied the sample's array, which leaves the caller's references to be released
    // here.
    RTTIPrototype::UnregisterAll();
    rock->Release();
    tree->Release();
}
} // namespace
