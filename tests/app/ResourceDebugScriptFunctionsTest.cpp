/*
 * Drives the resource functions of the Debug script library from a Lua state, against a pack
 * holding one resource of a type made for the test. SetUp registers that type, writes the pack
 * into a temporary folder, starts the resource system on it and opens the state. Call then finds a
 * function by its catalogue name, runs it and returns its first result as text, which the tests
 * compare with rows and instances read from the managers. The type descriptor is shared by the
 * tests, so a flag changed in one has to be put back.
 */
#include "app/ResourceScriptFunctions.h"

#include "app/script/ScriptFunctionTable.h"
#include "core/Enum.h"
#include "core/String.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RsRef.h"
#include "reflection/TypedAttribute.h"
#include "resources/Clumps.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "resources/Rs_NameIndex.h"
#include "tests/resources/PackFixture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace
{
// SetUp registers the names WICK_Short and WICK_Long with 0 and 1, so the enumerators must keep
// this order for text and member values to agree.
enum class Wick : s32
{
    Short,
    Long,
};

class DebugLantern;

// The fixture pack's one text resource type: an enumeration, a handle of its own type and a
// hinted number.
class DebugLantern : public RTTIObject
{
    QUILL_RTTI(DebugLantern)
public:
    Wick Length = Wick::Short;
    RsRef<DebugLantern> Spare;
    float Glow = 0.0f;

    static void DeclareAttributes(AttributeArray& list)
    {
        list.Add(new ReferenceAttribute<Wick>("Length", false, QUILL_MEMBER_POSITION(DebugLantern, Length)));
        list.Add(
            new ReferenceAttribute<RsRef<DebugLantern>>("Spare", false, QUILL_MEMBER_POSITION(DebugLantern, Spare)));
        Attribute* glow = new ReferenceAttribute<float>("Glow", false, QUILL_MEMBER_POSITION(DebugLantern, Glow));
        glow->AppendMetadata("Slider");
        list.Add(glow);
    }
};
QUILL_RTTI_DEFINE(DebugLantern, RTTIObject, MemoryTag::Object, RTTICreate<DebugLantern>,
                  &DebugLantern::DeclareAttributes, nullptr)

RsObjectManager<DebugLantern> s_lanternManager(MemoryTag::GameRsrc);
// One descriptor serves the whole program run: SetUp registers it anew for each test and tests
// toggle its flags in place. DLntn is the extension of the pack's entry, from which LoadResource
// finds the type when no type name is given.
RsTypeDescriptor s_lanternType = {"DebugLantern",   "DLntn", "debug lantern", u32(sizeof(DebugLantern)), 0x2, 0, 1, 0,
                                  &s_lanternManager};

std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

LuaCFunction Find(const char* name)
{
    const ScriptFunctionTable& table = GetScriptTable(ScriptLibrary::Debug);
    for (u32 i = 0; i < table.GetCatalogueCount(); ++i)
        if (std::strcmp(table.GetCatalogueName(i), name) == 0)
            return table.GetCatalogueFunction(i);
    return nullptr;
}

class ResourceDebugScriptFunctionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        App_RegisterResourceScriptFunctions();
        Enum::AddValue(typeid(Wick), "WICK_Short", 0);
        Enum::AddValue(typeid(Wick), "WICK_Long", 1);
        ASSERT_NE(DebugLantern::StaticType(), nullptr);
        // Taken before the test's type goes in, so TearDown can tell ForgetFrom where this test's
        // registrations begin.
        m_typeCount = Rs_DescriptorRegistry::GetCount();
        Rs_DescriptorRegistry::Register(&s_lanternType, &DebugLantern::GetAttributes, &RsWriteObject<DebugLantern>,
                                        &RsReadObject<DebugLantern>);
        RsHandleWord::BindHandleTypes<DebugLantern>(&s_lanternType);
        // The pack's one entry, typed by the test's type (the pack tools know only the program's).
        const std::string text = "DebugLantern { Length = WICK_Long; Glow = 0.5; }";
        PackWriter writer;
        // The length of size() + 1 takes in the terminating zero of c_str(): 48 characters of text
        // go in as 49 bytes.
        PackWriter::Entry entry =
            MakeEntry("Lamps/Red.DLntn", "DebugLantern", std::string(text.c_str(), text.size() + 1));
        entry.header[1] = u32(entry.data.size());
        writer.Add(entry);
        PutPack(m_root, "Win/Packs/Base.~p", writer);
        File::SetRoot(File::kDataRoot, m_root.Path().c_str());
        Rs_RegisterBuiltinTypes();
        Rs_GetSettings() = Rs_Settings{};
        Rs_GetSettings().usePackfiles = true;
        Rs_Init();
        // Started once Rs_Init has run; tests queue loads and then wait for them with
        // WaitForAllPending.
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
        Rs_InstanceMgr::Get()->StartThread();
        m_state = luaL_newstate();
    }
    void TearDown() override
    {
        lua_close(m_state);
        // Shut down while the test's type is still registered; the registry is cut back last.
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
        Rs_DescriptorRegistry::ForgetFrom(m_typeCount);
    }

    // The function's one result as text; "(none)" when it answers nothing.
    std::string Call(const char* name, std::initializer_list<const char*> arguments)
    {
        LuaCFunction function = Find(name);
        // A fatal assertion needs a function returning void, so the failure is recorded here and
        // the return below avoids calling null.
        EXPECT_NE(function, nullptr) << name;
        if (function == nullptr)
            return "(missing)";
        // Emptying the stack first leaves exactly this call's results on it afterwards, since
        // lua_pcall removes the function and its arguments.
        lua_settop(m_state, 0);
        lua_pushcfunction(m_state, function);
        for (const char* argument : arguments)
            lua_pushstring(m_state, argument);
        EXPECT_EQ(lua_pcall(m_state, int(arguments.size()), LUA_MULTRET, 0), 0);
        return lua_gettop(m_state) == 0 ? "(none)" : lua_tostring(m_state, 1);
    }

    TempFolder m_root;
    u32 m_typeCount = 0;
    lua_State* m_state = nullptr;
};

TEST_F(ResourceDebugScriptFunctionsTest, LoadResourceFindsTheTypeByNameOrExtensionAndRequestsTheRow)
{
    // An extension no type claims gives 0. So does an unknown type name, even beside a good
    // extension: a given type name is not ignored in favour of the extension.
    EXPECT_EQ(Call("LoadResource", {"Lamps/Red.Unknown"}), "0");
    EXPECT_EQ(Call("LoadResource", {"Lamps/Red.DLntn", "NoSuchType"}), "0");
    // A known type with an empty name gives -1, which sets it apart from the 0 of an unknown type.
    EXPECT_EQ(Call("LoadResource", {"", "debuglantern"}), "-1");
    EXPECT_EQ(Call("LoadResource", {}), "(none)");

    const u32 handle = RsHandleWord::FromName("Lamps/Red.DLntn", &s_lanternType);
    ASSERT_TRUE(RsHandleWord::IsValid(handle));
    const std::string row = std::to_string(RsHandleWord::ToRow(handle));
    EXPECT_EQ(Call("LoadResource", {"Lamps/Red.DLntn"}), row);
    // The type name is matched without regard to case.
    EXPECT_EQ(Call("LoadResource", {"Lamps/Red.DLntn", "DEBUGLANTERN"}), row);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    (void)rows->WaitForAllPending(false, nullptr, nullptr);
    EXPECT_TRUE(rows->GetRow(u32(std::atoi(row.c_str())))->HasRealInstance());
}

TEST_F(ResourceDebugScriptFunctionsTest, AttributesAreListedWithTheirTypesAndToolMetadata)
{
    const std::string row = Call("LoadResource", {"Lamps/Red.DLntn"});
    // Lines of name 0x01 value type 0x01 metadata, joined by 0x03.
    std::map<std::string, std::string> lines;
    const std::string listed = Call("ListAttributes", {row.c_str()});
    // The bound includes size() so that text after the last separator is read too. For a, 0x03, b
    // the size is 3: the passes take 0 to 1 and 2 to 3, then start is 4 and the loop ends. A
    // trailing separator would add an empty name and fail the comparison.
    for (size_t start = 0; start <= listed.size();)
    {
        const size_t end = std::min(listed.find('\x03', start), listed.size());
        const std::string line = listed.substr(start, end - start);
        const size_t field = line.find('\x01');
        // Splits at the first 0x01 alone; the second stays in the value, between type and
        // metadata, as the expected map has it.
        lines[line.substr(0, field)] = field == std::string::npos ? "" : line.substr(field + 1);
        start = end + 1;
    }
    // Either order of the enumerators is accepted, but the listing must use the same one, since
    // length is built into the expected map.
    const std::string enumValues[] = {"enumValues=WICK_Short,WICK_Long\x02", "enumValues=WICK_Long,WICK_Short\x02"};
    const std::string length = Call("GetAttributeMetadata", {row.c_str(), "Length"});
    EXPECT_TRUE(length == enumValues[0] || length == enumValues[1]) << length;
    // A type offers its own name as a source extension too.
    const std::string spare = "extensions=DebugLantern,DLntn\x02";
    const std::string glow = "uihint=Slider\x02";
    // An enumeration goes by its enumerator of value 0, a handle by its resource type.
    const std::map<std::string, std::string> expected = {{"Length", "enum WICK_Short\x01" + length},
                                                         {"Spare", "RsRef<DebugLantern>\x01" + spare},
                                                         {"Glow", "float\x01" + glow}};
    EXPECT_EQ(lines, expected) << listed;

    EXPECT_EQ(Call("GetAttributeMetadata", {row.c_str(), "Spare"}), spare);
    EXPECT_EQ(Call("GetAttributeMetadata", {row.c_str(), "Glow"}), glow);
    // An unknown attribute still gives one result, an empty text, unlike the (none) of a call
    // without results.
    EXPECT_EQ(Call("GetAttributeMetadata", {row.c_str(), "Missing"}), "");

    // Rows are bounded decimal text: -1, words, trailing junk and rows past the table list nothing.
    for (const char* bad : {"-1", "lamp", "1x", "99999999", "4294967297"})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Call("ListAttributes", {bad}), "");
        EXPECT_EQ(Call("GetAttributeMetadata", {bad, "Length"}), "");
    }
}
// Nothing is written over a pack (its other resources would be lost), for row 0, for a row
// outside the table or for a row not loaded.
TEST_F(ResourceDebugScriptFunctionsTest, SaveResourceWritesNoPackAndNoUnloadedRow)
{
    const std::string pack = m_root.Path() + "/Win/Packs/Base.~p";
    const std::string before = ReadFileText(pack);
    const std::string row =
        std::to_string(RsHandleWord::ToRow(RsHandleWord::FromName("Lamps/Red.DLntn", &s_lanternType)));
    EXPECT_EQ(Call("SaveResource", {row.c_str()}), "0"); // not loaded yet
    EXPECT_EQ(Call("LoadResource", {"Lamps/Red.DLntn"}), row);
    (void)Rs_InstanceMgr::Get()->WaitForAllPending(false, nullptr, nullptr);
    // The first row is loaded by now, so its refusal rests on the pack it comes from and not on
    // its load state.
    for (const char* saved : {row.c_str(), "0", "-1", "99999999", "row"})
    {
        SCOPED_TRACE(saved);
        EXPECT_EQ(Call("SaveResource", {saved}), "0");
    }
    EXPECT_EQ(Call("SaveResource", {}), "(none)");
    EXPECT_EQ(ReadFileText(pack), before);
}
// A loaded resource of a loose file is written back over that file as the pretty text of its
// instance, attributes at their defaults included.
TEST_F(ResourceDebugScriptFunctionsTest, SaveResourceRewritesALooseFileFromItsInstance)
{
    const std::string path = m_root.Path() + "/Lamps/Blue.DebugLantern";
    std::filesystem::create_directories(m_root.Path() + "/Lamps");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // it is read back.
    std::ofstream(path, std::ios::binary) << "old text";
    // Set for this one lookup and cleared before the next assertion, so a failing test cannot
    // leave it on the shared descriptor.
    s_lanternType.flags |= RsTypeFlag::kKeepExtension;
    u32 handle = RsHandle::kNone;
    {
        ScopedLock lock(Rs_NameIndex::GetLock());
        RsManager::LookupRef(&s_lanternType, handle, "Lamps/Blue.DebugLantern");
    }
    s_lanternType.flags &= ~RsTypeFlag::kKeepExtension;
    ASSERT_TRUE(RsHandleWord::IsValid(handle));
    const u32 row = RsHandleWord::ToRow(handle);
    const std::string rowText = std::to_string(row);
    EXPECT_EQ(Call("SaveResource", {rowText.c_str()}), "0"); // nothing loaded yet
    EXPECT_EQ(ReadFileText(path), "old text");

    // The instance a load would have stored.
    auto* lantern = static_cast<DebugLantern*>(s_lanternManager.Create(&s_lanternType));
    ASSERT_NE(lantern, nullptr);
    lantern->Length = Wick::Long;
    // 0.75 has an exact binary form, so it can be looked for as text without rounding. Spare stays
    // unset, which a check below relies on.
    lantern->Glow = 0.75f;
    // Stands in for a finished load: from here the row has a real instance, and the test does not
    // delete the lantern itself.
    Rs_InstanceMgr::Get()->SetInstance(row, lantern);
    ASSERT_TRUE(Rs_InstanceMgr::Get()->GetRow(row)->HasRealInstance());

    EXPECT_EQ(Call("SaveResource", {rowText.c_str()}), "1");
    const std::string written = ReadFileText(path);
    EXPECT_EQ(written.find("old text"), std::string::npos) << written;
    EXPECT_NE(written.find("WICK_Long"), std::string::npos) << written;
    EXPECT_NE(written.find("0.75"), std::string::npos) << written;
    EXPECT_NE(written.find("Spare"), std::string::npos) << written; // at its default, written all the same
    EXPECT_NE(written.find('\n'), std::string::npos) << written;    // laid out over lines
    EXPECT_EQ(written.find('\0'), std::string::npos);               // no terminating zero
}
TEST_F(ResourceDebugScriptFunctionsTest, PreloadMatchesTypeNamesAndUnloadCountsUnreferencedRows)
{
    const u32 row = RsHandleWord::ToRow(RsHandleWord::FromName("Lamps/Red.DLntn", &s_lanternType));
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // The pattern is matched against the type's name, not the row's.
    EXPECT_EQ(Call("PreloadAsset", {"Red"}), "0");
    EXPECT_EQ(Call("PreloadAsset", {"DebugLant"}), "1");
    // Preloads are background loads, which only the flag waits for.
    EXPECT_EQ(Call("WaitForAllPending", {"true"}), "(none)");
    EXPECT_TRUE(rows->GetRow(row)->HasRealInstance());

    // Counted, but kept: the type is not unloadable.
    EXPECT_EQ(Call("UnloadAssets", {"DebugLantern"}), "1");
    EXPECT_TRUE(rows->GetRow(row)->HasRealInstance());
    s_lanternType.flags |= RsTypeFlag::kUnloadable;
    // The count is again 1, but with the flag set the instance is really dropped.
    EXPECT_EQ(Call("UnloadAssets", {"DebugLantern"}), "1");
    s_lanternType.flags &= ~RsTypeFlag::kUnloadable;
    EXPECT_FALSE(rows->GetRow(row)->HasRealInstance());

    // C++ leaves open which call runs first; the second finds the row already requested or loaded
    // and must still count it. No wait follows, so the row has to be loaded when both have
    // returned.
    EXPECT_EQ(Call("PreloadAllAssets", {"2"}), Call("PreloadAsset", {"", "2", "true"}));
    EXPECT_TRUE(rows->GetRow(row)->HasRealInstance());
}
TEST_F(ResourceDebugScriptFunctionsTest, AnUnknownClumpAnswersNothingAndOnlyUserdataIsAClumpReference)
{
    EXPECT_EQ(Call("LoadClump", {"NoSuchClump"}), "(none)");
    EXPECT_EQ(Call("LoadClump", {}), "(none)");
    // Texts are no references, and neither is a pointer that LoadClump never answered: nothing
    // is touched.
    alignas(ClumpRef) unsigned char decoy[sizeof(ClumpRef)] = {};
    for (const char* name : {"PreloadClump", "AddClumpReference", "RemoveClumpReference", "DeleteClump"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(Call(name, {"0x1234"}), "(none)");
        lua_settop(m_state, 0);
        lua_pushcfunction(m_state, Find(name));
        lua_pushlightuserdata(m_state, decoy);
        ASSERT_EQ(lua_pcall(m_state, 1, LUA_MULTRET, 0), 0);
        EXPECT_EQ(lua_gettop(m_state), 0);
    }
    for (unsigned char byte : decoy)
        EXPECT_EQ(byte, 0);
}
TEST_F(ResourceDebugScriptFunctionsTest, TextureFunctionsAnswerNothingWithoutATexture)
{
    for (const char* name : {"", "NoSuchTexture"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(Call("IsTextureLoaded", {name}), "(none)");
        EXPECT_EQ(Call("LoadTexture", {name}), "(none)");
        EXPECT_EQ(Call("UnloadTexture", {name}), "(none)");
    }
}
} // namespace
