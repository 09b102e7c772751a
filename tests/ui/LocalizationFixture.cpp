/*
 * Serves localization resources to tests from text held in memory. Add stores the type and text of
 * an entry in s_entries and its name in s_rows, whose index becomes the row inside a handle. The
 * hooks that SetUp installs turn names into handles, parse the text at the first acquisition and
 * delete the instance when the last one is released. TearDown lets the users of the resources go
 * first, then checks that nothing is held and clears both containers. The text builders write the
 * form that ReadEntry parses.
 */
#include "tests/ui/LocalizationFixture.h"

#include "reflection/TextInputDataStream.h"
#include "resources/RsObjectManager.h"
#include "ui/localization/LineCueTable.h"
#include "ui/localization/SystemLineCodes.h"

#include <typeinfo>

namespace
{
// Handles are looked up by the C++ type of their reference, while entries carry a type name. A
// type that is not listed gives an empty name, which does not match the entries of the types
// above.
const char* TypeNameOfHandle(const std::type_info& type)
{
    if (type == typeid(RsRef<StringTable>))
        return "StringTable";
    if (type == typeid(RsRef<CharacterNames>))
        return "CharacterNames";
    if (type == typeid(RsRef<Story>))
        return "Story";
    return "";
}

// Both name and type must match, and the name is compared exactly. An entry whose type a test has
// changed is no longer found under its old type.
u32 LookupEntry(const char* name, const char* typeName)
{
    for (size_t row = 0; row < LocalizationFixture::s_rows.size(); ++row)
    {
        const std::string& key = LocalizationFixture::s_rows[row];
        if (key == name && LocalizationFixture::s_entries[key].type == typeName)
            return RsHandle::FromRow(u32(row)).GetWord();
    }
    return RsHandle::kNone;
}

RTTIObject* ReadEntry(const LocalizationFixture::Entry& entry)
{
    TextInputDataStream in(entry.text.c_str(), 0);
    void* object = nullptr;
    bool ok = false;
    if (entry.type == "StringTable")
        ok = RsReadObject<StringTable>(&object, in);
    else if (entry.type == "CharacterNames")
        ok = RsReadObject<CharacterNames>(&object, in);
    else if (entry.type == "Story")
        ok = RsReadObject<Story>(&object, in);
    else if (entry.type == "SystemLineCodes")
        ok = RsReadObject<SystemLineCodes>(&object, in);
    // Text that does not parse, or a type without a branch above, fails the running test and
    // prints the text. The caller still gets null and has to cope with it.
    EXPECT_TRUE(ok && !in.HasErrors()) << entry.type << ": " << in.GetLastMessage() << "\n" << entry.text;
    return ok ? static_cast<RTTIObject*>(object) : nullptr;
}

void* AcquireEntry(u32 handle, const char* typeName)
{
    // The row sits above the low four bits of the handle word: a word of 0x20 means row 2. The
    // bits below are ignored here.
    const u32 row = handle >> 4;
    if (row >= LocalizationFixture::s_rows.size())
        return nullptr;
    LocalizationFixture::Entry& entry = LocalizationFixture::s_entries[LocalizationFixture::s_rows[row]];
    // Checked before the instance is looked at, so changing the type blocks new acquisitions even
    // while an older one still holds the object.
    if (entry.type != typeName)
        return nullptr;
    if (entry.instance == nullptr)
    {
        entry.instance = ReadEntry(entry);
        if (entry.instance == nullptr)
            return nullptr;
        // Counts parses, while acquisitions counts holders. Two acquisitions in a row give 1 load
        // and 2 acquisitions; after two releases the next acquisition parses again and makes it 2
        // loads.
        ++entry.loads;
    }
    ++entry.acquisitions;
    return entry.instance;
}

void ReleaseEntry(u32 handle, const char*)
{
    LocalizationFixture::Entry& entry = LocalizationFixture::s_entries[LocalizationFixture::s_rows[handle >> 4]];
    // On failure this returns before the decrement, so the count does not drop below zero.
    ASSERT_GT(entry.acquisitions, 0);
    if (--entry.acquisitions == 0)
    {
        delete entry.instance;
        entry.instance = nullptr;
    }
}

// Passed to SetHooks by address, so it needs static storage to outlive the tests that use it.
const LocalizationResources::Hooks kFixtureHooks = {&LookupEntry, &AcquireEntry, &ReleaseEntry};

// Adds the quotation marks only. The text goes in unescaped and must not contain any itself.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
} // namespace

void LocalizationFixture::SetUp()
{
    LocalizationResources::RegisterTypes();
    SystemLineCodes::Register();
    LocalizationResources::SetHooks(&kFixtureHooks);
    RsHandle::Hooks handleHooks;
    handleHooks.getName = [](u32 word) -> const char*
    {
        const u32 row = word >> 4;
        return row < s_rows.size() ? s_rows[row].c_str() : nullptr;
    };
    handleHooks.lookup = [](const char* name, const std::type_info& type) -> u32
    { return LookupEntry(name, TypeNameOfHandle(type)); };
    RsHandle::SetHooks(handleHooks);
    LineCueTable::Reset();
    // Comes last, when the types are registered and both sets of hooks are in place.
    ASSERT_TRUE(LineCodeManager::Create());
}

void LocalizationFixture::TearDown()
{
    SystemLineCodes::Forget();
    LineCodeManager::Destroy();
    // Checked only after the manager is gone, so that whatever it held has been released and what
    // remains is a real leak.
    EXPECT_EQ(LiveInstances(), 0) << "a resource is still held";
    // The check above does not stop the function, so instances that are still held are deleted
    // here. For the rest the pointer is null and the delete does nothing.
    for (auto& item : s_entries)
        delete item.second.instance;
    s_entries.clear();
    s_rows.clear();
    LocalizationResources::SetHooks(nullptr);
    RsHandle::SetHooks(RsHandle::Hooks());
}

void LocalizationFixture::Add(const std::string& type, const std::string& name, const std::string& text)
{
    // A second Add under the same name keeps the row, so handles made earlier still lead to the
    // entry. An instance already parsed stays as it is until its last release, and the new text is
    // read after that.
    if (s_entries.find(name) == s_entries.end())
        s_rows.push_back(name);
    Entry& entry = s_entries[name];
    entry.type = type;
    entry.text = text;
}

RsHandle LocalizationFixture::Handle(const std::string& name) const
{
    auto it = s_entries.find(name);
    // Looks up with the entry's own type, so any name that was added is found, and a name that was
    // not gives an empty handle.
    return RsHandle(it == s_entries.end() ? RsHandle::kNone : LookupEntry(name.c_str(), it->second.type.c_str()));
}

const LocalizationFixture::Entry& LocalizationFixture::Find(const std::string& name) const
{
    // Throws for an unknown name, where the index operator would quietly add an empty entry
    // without a row.
    return s_entries.at(name);
}

// Sums holders and not objects: one table acquired twice counts as 2.
int LocalizationFixture::LiveInstances() const
{
    int live = 0;
    for (const auto& item : s_entries)
        live += item.second.acquisitions;
    return live;
}

std::string LocalizationFixture::StringTableText(const std::vector<Line>& lines)
{
    std::string text = "StringTable\n{\n    LineCodeData =\n    {\n";
    for (const Line& line : lines)
        text += "        " + Quoted(line.name) + " = LineCodeData { Text = " + Quoted(line.text) +
                "; Character = " + Quoted(line.character) + "; };\n";
    return text + "    };\n}\n";
}

std::string LocalizationFixture::StoryText(const std::vector<LanguageTables>& languages,
                                           const std::string& characterMap)
{
    std::string text = "Story\n{\n    StoryName = \"Generated\";\n    Languages =\n    {\n";
    for (const LanguageTables& language : languages)
    {
        text += "        " + language.language + " = LanguageData { StringTables = [";
        // The first name follows a space and later ones a comma, so two tables read [ "A", "B" ]
        // and an empty list stays valid as [ ].
        for (size_t i = 0; i < language.tables.size(); ++i)
            text += (i ? ", " : " ") + Quoted(language.tables[i]);
        text += " ]; AudioProjects = [";
        for (size_t i = 0; i < language.audioProjects.size(); ++i)
            text += (i ? ", " : " ") + Quoted(language.audioProjects[i]);
        text += " ]; };\n";
    }
    text += "    };\n";
    // Left out when empty, so that the story has no map instead of a reference to an empty name.
    if (!characterMap.empty())
        text += "    CharacterNameMap = " + Quoted(characterMap) + ";\n";
    return text + "}\n";
}

std::string LocalizationFixture::CharacterNamesText(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string text = "CharacterNames\n{\n    CharNames =\n    {\n";
    for (const auto& pair : pairs)
        text += "        " + Quoted(pair.first) + " = " + Quoted(pair.second) + ";\n";
    return text + "    };\n}\n";
}
