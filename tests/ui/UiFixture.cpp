/*
 * Supplies UI tests with resources kept as text in memory, adding movies, flash settings, textures
 * and raw files to the localization types. Add records an entry under a name and gives it a row,
 * the hooks find it by name and type, and the first acquisition creates the object. Most types are
 * parsed from their text, textures come from a function the test provides, and "Blob" entries are
 * opened as files. The containers are static because the hooks are plain functions, so TearDown
 * has to empty them for the next test, once the manager has released what it held.
 */
#include "tests/ui/UiFixture.h"

#include "reflection/TextInputDataStream.h"
#include "resources/MemFile.h"
#include "resources/RsObjectManager.h"
#include "ui/flash/DUIMovie.h"
#include "ui/flash/FlashConfig.h"
#include "ui/localization/LineCueTable.h"
#include "ui/localization/SystemLineCodes.h"

#include <typeinfo>

namespace
{
// Covers the types that are looked up through typed references. SystemLineCodes and FlashConfig
// are parsed below but have no branch here, so a typed reference to them resolves to nothing.
const char* TypeNameOfHandle(const std::type_info& type)
{
    if (type == typeid(RsRef<StringTable>))
        return "StringTable";
    if (type == typeid(RsRef<CharacterNames>))
        return "CharacterNames";
    if (type == typeid(RsRef<Story>))
        return "Story";
    if (type == typeid(RsRef<Texture>))
        return "Texture";
    if (type == typeid(RsRef<DUIMovie>))
        return "DUIMovie";
    return "";
}

// Searches the rows in the order of adding. Since the type must match too, a test can make a
// resource vanish by giving its entry another type.
u32 LookupEntry(const char* name, const char* typeName)
{
    for (size_t row = 0; row < UiFixture::s_rows.size(); ++row)
    {
        const std::string& key = UiFixture::s_rows[row];
        if (key == name && UiFixture::s_entries[key].type == typeName)
            return RsHandle::FromRow(u32(row)).GetWord();
    }
    return RsHandle::kNone;
}

RTTIObject* ReadEntry(const UiFixture::Entry& entry)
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
    else if (entry.type == "DUIMovie")
        ok = RsReadObject<DUIMovie>(&object, in);
    else if (entry.type == "FlashConfig")
        ok = RsReadObject<FlashConfig>(&object, in);
    // Reports the type, the reader's last message and the full text, so that a mistake in
    // generated text shows in the test's output.
    EXPECT_TRUE(ok && !in.HasErrors()) << entry.type << ": " << in.GetLastMessage() << "\n" << entry.text;
    return ok ? static_cast<RTTIObject*>(object) : nullptr;
}

void* AcquireEntry(u32 handle, const char* typeName)
{
    const u32 row = handle >> 4;
    // Handles with a row past the end of the list get null here, before the row is used as an
    // index.
    if (row >= UiFixture::s_rows.size())
        return nullptr;
    UiFixture::Entry& entry = UiFixture::s_entries[UiFixture::s_rows[row]];
    if (entry.type != typeName)
        return nullptr;
    // Textures are not parsed. The source is asked once it is set and its answer is kept in the
    // entry; while there is no texture, null is returned and nothing is counted, so the caller has
    // nothing to release.
    if (entry.type == "Texture")
    {
        if (entry.texture == nullptr && UiFixture::s_textureSource != nullptr)
            entry.texture = UiFixture::s_textureSource(UiFixture::s_rows[row]);
        if (entry.texture != nullptr)
            ++entry.acquisitions;
        return entry.texture;
    }
    if (entry.instance == nullptr)
    {
        entry.instance = ReadEntry(entry);
        if (entry.instance == nullptr)
            return nullptr;
        // Raised only when text was parsed, so tests can tell a reload from a further holder of
        // the same object.
        ++entry.loads;
    }
    ++entry.acquisitions;
    return entry.instance;
}

void ReleaseEntry(u32 handle, const char*)
{
    UiFixture::Entry& entry = UiFixture::s_entries[UiFixture::s_rows[handle >> 4]];
    // A release without a matching acquisition fails the test and leaves the count at zero.
    ASSERT_GT(entry.acquisitions, 0);
    // A texture stays in its entry after the last release and is handed out again by the next
    // acquisition. The other types are deleted and parsed anew.
    if (--entry.acquisitions == 0 && entry.type != "Texture")
    {
        delete entry.instance;
        entry.instance = nullptr;
    }
}

File* OpenEntryFile(const char* name)
{
    // Uses find, so that asking for an unknown file does not create an entry that has no row.
    auto it = UiFixture::s_entries.find(name);
    if (it == UiFixture::s_entries.end() || it->second.type != "Blob")
        return nullptr;
    // The size is passed along with the data, so the content may contain zero bytes, as a binary
    // movie does.
    return MemFile::CreateView(it->second.text.data(), u32(it->second.text.size()), name);
}

// Keeps a balance of its own, apart from the acquisitions, so LiveInstances does not see it. The
// priority is that of the latest increase: +1 at priority 3 and then -1 at priority 0 leave held
// at 0 and heldPriority at 3.
void ChangeEntryReference(u32 handle, const char*, s32 delta, u32 priority)
{
    UiFixture::Entry& entry = UiFixture::s_entries[UiFixture::s_rows[handle >> 4]];
    entry.held += delta;
    if (delta > 0)
        entry.heldPriority = priority;
}

// The order must follow the members of the Hooks structure: lookup, acquire, release, open file,
// change reference.
const UiResources::Hooks kFixtureHooks = {&LookupEntry, &AcquireEntry, &ReleaseEntry, &OpenEntryFile,
                                          &ChangeEntryReference};

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}
} // namespace

void UiFixture::SetUp()
{
    LocalizationResources::RegisterTypes();
    SystemLineCodes::Register();
    DUIMovie::Register();
    FlashConfig::Register();
    // Installed before the manager is created, so that the manager finds the hooks in place from
    // its first use of a resource.
    UiResources::SetHooks(&kFixtureHooks);
    RsHandle::Hooks handleHooks;
    handleHooks.getName = [](u32 word) -> const char*
    {
        const u32 row = word >> 4;
        // Depends on the row alone, so a handle keeps its name even after its entry has changed
        // type.
        return row < s_rows.size() ? s_rows[row].c_str() : nullptr;
    };
    handleHooks.lookup = [](const char* name, const std::type_info& type) -> u32
    { return LookupEntry(name, TypeNameOfHandle(type)); };
    RsHandle::SetHooks(handleHooks);
    LineCueTable::Reset();
    ASSERT_TRUE(LineCodeManager::Create());
}

void UiFixture::TearDown()
{
    // The remembered system table and the manager go before the count is checked, since either may
    // still hold resources.
    SystemLineCodes::Forget();
    LineCodeManager::Destroy();
    EXPECT_EQ(LiveInstances(), 0) << "a resource is still held";
    for (auto& item : s_entries)
        delete item.second.instance;
    // Rows and entries are cleared together, because a row is looked up in both. Handles from this
    // test must not be used afterwards.
    s_entries.clear();
    s_rows.clear();
    s_textureSource = nullptr;
    UiResources::SetHooks(nullptr);
    RsHandle::SetHooks(RsHandle::Hooks());
}

void UiFixture::Add(const std::string& type, const std::string& name, const std::string& text)
{
    // Only a new name gets a row. Adding a name again replaces type and text in place and leaves
    // the rows of other entries unchanged, which keeps existing handles right.
    if (s_entries.find(name) == s_entries.end())
        s_rows.push_back(name);
    Entry& entry = s_entries[name];
    entry.type = type;
    entry.text = text;
}

// Makes a pair of entries: for "Menu", the content goes to the blob "UI/Flash/Menu/Menu.gfx", and
// the movie "UI/Flash/Menu/Menu" names that file. The movie's text is read when it is acquired,
// and the blob when the file is opened.
void UiFixture::AddMovie(const std::string& name, const std::string& movie)
{
    const std::string path = "UI/Flash/" + name + "/" + name;
    Add("Blob", path + ".gfx", movie);
    Add("DUIMovie", path, "DUIMovie { FlashFile = \"" + path + ".gfx\"; Textures = [ ]; }");
}

RsHandle UiFixture::Handle(const std::string& name) const
{
    auto it = s_entries.find(name);
    // Takes the type from the entry as it is now. A handle asked for after a change of type still
    // gets the row, though acquiring it under the old type fails.
    return RsHandle(it == s_entries.end() ? RsHandle::kNone : LookupEntry(name.c_str(), it->second.type.c_str()));
}

const UiFixture::Entry& UiFixture::Find(const std::string& name) const
{
    return s_entries.at(name);
}

int UiFixture::LiveInstances() const
{
    int live = 0;
    // Includes textures, so a test must release these as well, even though their objects are not
    // deleted.
    for (const auto& item : s_entries)
        live += item.second.acquisitions;
    return live;
}

// Writes entries in the order given and keeps duplicates and empty names, which leaves sorting and
// merging to the code that loads the table.
std::string UiFixture::StringTableText(const std::vector<Line>& lines)
{
    std::string text = "StringTable\n{\n    LineCodeData =\n    {\n";
    for (const Line& line : lines)
        text += "        " + Quoted(line.name) + " = LineCodeData { Text = " + Quoted(line.text) +
                "; Character = " + Quoted(line.character) + "; };\n";
    return text + "    };\n}\n";
}

std::string UiFixture::StoryText(const std::vector<LanguageTables>& languages, const std::string& characterMap)
{
    std::string text = "Story\n{\n    StoryName = \"Generated\";\n    Languages =\n    {\n";
    for (const LanguageTables& language : languages)
    {
        // The language is written without quotes, as a name such as kLANG_enUS, whereas the tables
        // are quoted resource names.
        text += "        " + language.language + " = LanguageData { StringTables = [";
        for (size_t i = 0; i < language.tables.size(); ++i)
            text += (i ? ", " : " ") + Quoted(language.tables[i]);
        text += " ]; AudioProjects = [";
        for (size_t i = 0; i < language.audioProjects.size(); ++i)
            text += (i ? ", " : " ") + Quoted(language.audioProjects[i]);
        text += " ]; };\n";
    }
    text += "    };\n";
    // An empty map name means a story without a character map, so the field is not written at all.
    if (!characterMap.empty())
        text += "    CharacterNameMap = " + Quoted(characterMap) + ";\n";
    return text + "}\n";
}

// The pair {"Mira", "LC_MIRA"} becomes "Mira" = "LC_MIRA"; with the speaker as the key and the
// line code as the value.
std::string UiFixture::CharacterNamesText(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string text = "CharacterNames\n{\n    CharNames =\n    {\n";
    for (const auto& pair : pairs)
        text += "        " + Quoted(pair.first) + " = " + Quoted(pair.second) + ";\n";
    return text + "    };\n}\n";
}
