/*
 * Gives string tables, character maps and stories their reflected attributes, and connects them to
 * the resource system. A string table has its own serializer here: reading text appends the
 * entries and orders them once at the end, while the compiled form sets each entry by its code.
 * RegisterTypes registers the types with their read and write functions and then binds the handle
 * types, which need the records made just before. The language enumeration is registered ahead of
 * the story attributes that refer to it.
 */
#include "ui/localization/LocalizationResources.h"

#include "core/LineCode.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "ui/UiResources.h"

#include <algorithm>
#include <atomic>
#include <utility>

// The lines of a string table: read in file order and put in order once at the end of the block
// (unsigned line codes, so an entry without a name goes last; of equal codes the later entry
// stays); written in array order.
template <>
struct AttributeValue<StringTable::Lines>
{
    using Table = StringTable::Lines;
    static constexpr u32 kFlags = 0;
    static constexpr bool kNeverDefault = true;
    static constexpr u32 kValueSize = 0;

    // Writes one nameless block of code, equals sign and record per line. Read expects the same
    // layout, so the two have to change together.
    static void Write(OutputDataStream& stream, const Table& value)
    {
        stream.BeginBlock(nullptr);
        for (const auto& item : value)
        {
            AttributeValue<LineCode>::Write(stream, item.first);
            stream.WriteDelimiter(kDelimEquals);
            AttributeValue<LineCodeData>::Write(stream, item.second);
        }
        stream.EndBlock();
    }
    static void Read(InputDataStream& stream, Table& value)
    {
        // Entries go into the underlying array and not through Set, so the table may be out of
        // order until PutInOrder has run; nothing may search it by code before that. Entries
        // already present stay, unless a read entry has the same code: the read one comes later
        // and wins.
        auto& items = value.Items();
        Name blockName;
        stream.BeginBlock(blockName);
        int mark = -1;
        while (stream.NextBlockEntry(mark))
        {
            // The reference is taken after the array has grown and is fetched anew for each entry,
            // since growth may move the storage.
            auto& item = items[items.AddDefault()];
            AttributeValue<LineCode>::Read(stream, item.first);
            stream.ExpectDelimiter(kDelimEquals, false);
            AttributeValue<LineCodeData>::Read(stream, item.second);
        }
        stream.EndBlock();
        PutInOrder(value);
    }
    // Not even a table and itself compare equal. This agrees with kNeverDefault and avoids a walk
    // over the entries.
    static bool Equal(const Table&, const Table&) { return false; }
    // Compile and Apply must name the same key and value types, since Apply decodes the words and
    // bytes produced here.
    static bool Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream)
    {
        return AttributeValueDetail::CompileKeyed<LineCode, LineCodeData>(words, bytes, stream);
    }
    // The compiled form places each entry by binary search, an equal code replacing the entry.
    static void Apply(CompiledCursor& cursor, Table& target, const uptr* words, const u8* bytes)
    {
        u32 count = 0;
        // The target is emptied first, so compiled data replaces the table, where the text form
        // adds to it.
        target.Items().Resize(0);
        AttributeValueDetail::ApplyKeyed<LineCode, LineCodeData>(
            cursor, words, bytes, count, [&](const LineCode& key, const LineCodeData& v) { target.Set(key, v); });
    }

    // Sorts by unsigned code and keeps the last entry of each code, in place. Codes read as 7, 3,
    // 7 sort to 3, 7, 7: index 0 stays, index 1 is skipped because its neighbour has the same
    // code, index 2 moves to position 1, and the array shrinks to two entries.
    static void PutInOrder(Table& value)
    {
        auto& items = value.Items();
        const LineCodeLess less;
        bool ordered = true;
        // The comparison is strict, so two equal neighbours count as out of order and still reach
        // the removal below. Tables of no or one entry skip the loop and return unchanged.
        for (u32 i = 1; i < items.Count() && ordered; ++i)
            ordered = less(items[i - 1].first, items[i].first);
        if (ordered)
            return;
        // The sort has to be stable: it leaves equal codes in reading order, and the loop below
        // relies on that to keep the later one.
        std::stable_sort(items.begin(), items.end(),
                         [&](const auto& a, const auto& b) { return less(a.first, b.first); });
        u32 kept = 0;
        for (u32 i = 0; i < items.Count(); ++i)
        {
            if (i + 1 < items.Count() && items[i].first == items[i + 1].first)
                continue; // a later entry of the same code follows
            // The write position never passes the read position, so a move only overwrites entries
            // already dealt with. The test avoids moving an entry onto itself.
            if (kept != i)
                items[kept] = std::move(items[i]);
            ++kept;
        }
        items.Resize(kept);
    }
};

void StringTable::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Lines>("LineCodeData", false, QUILL_MEMBER_POSITION(StringTable, lines)));
}
QUILL_RTTI_DEFINE(StringTable, RTTIObject, MemoryTag::Localization, RTTICreate<StringTable>,
                  &StringTable::DeclareAttributes, nullptr)

void CharacterNames::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<HashTable<String, LineCode>>("CharNames", false,
                                                                 QUILL_MEMBER_POSITION(CharacterNames, CharNames)));
}
QUILL_RTTI_DEFINE(CharacterNames, RTTIObject, MemoryTag::Localization, RTTICreate<CharacterNames>,
                  &CharacterNames::DeclareAttributes, nullptr)

void LanguageData::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Array<RsRef<StringTable>>>("StringTables", false,
                                                               QUILL_MEMBER_POSITION(LanguageData, StringTables)));
    list.Add(new ReferenceAttribute<Array<String>>("AudioProjects", false,
                                                   QUILL_MEMBER_POSITION(LanguageData, AudioProjects)));
    list.Add(new ReferenceAttribute<LineCode>("LocalizedLanguageCode", false,
                                              QUILL_MEMBER_POSITION(LanguageData, LocalizedLanguageCode)));
    list.Add(
        new ReferenceAttribute<u32>("VideoSoundIndex", false, QUILL_MEMBER_POSITION(LanguageData, VideoSoundIndex)));
}
QUILL_RECORD_DEFINE(LanguageData, &LanguageData::DeclareAttributes)

void Story::DeclareAttributes(AttributeArray& list)
{
    // Called here as well as in RegisterTypes, so the list does not depend on which of the two
    // runs first.
    Languages::Register();
    list.Add(new ReferenceAttribute<Name>("StoryName", false, QUILL_MEMBER_POSITION(Story, StoryName)));
    // The type id ties the array's indices to the language enumeration, so the position of an
    // element decides its language.
    list.Add(new ArrayAttribute<LanguageData>("Languages", false, QUILL_MEMBER_POSITION(Story, Languages),
                                              kLanguageCount, &typeid(Languages::Language)));
    list.Add(new ReferenceAttribute<RsRef<CharacterNames>>("CharacterNameMap", false,
                                                           QUILL_MEMBER_POSITION(Story, CharacterNameMap)));
}
QUILL_RTTI_DEFINE(Story, RTTIObject, MemoryTag::Localization, RTTICreate<Story>, &Story::DeclareAttributes, nullptr)

namespace
{
// The descriptors below keep pointers to these managers, which is why both have static storage.
RsObjectManager<StringTable> s_stringTableManager(MemoryTag::Localization);
RsObjectManager<CharacterNames> s_characterNamesManager(MemoryTag::Localization);
RsObjectManager<Story> s_storyManager(MemoryTag::Localization);
// String tables are unloaded once nothing holds them (flag 0x100).
RsTypeDescriptor s_stringTableType = {"StringTable",
                                      "STbl",
                                      "The String table that contains linecode data and text",
                                      u32(sizeof(StringTable)),
                                      0,
                                      0x100,
                                      0,
                                      0,
                                      &s_stringTableManager};
RsTypeDescriptor s_characterNamesType = {
    "CharacterNames",        "ChrNm", "Character to LineCode mappings.", u32(sizeof(CharacterNames)), 0, 0, 0, 0,
    &s_characterNamesManager};
RsTypeDescriptor s_storyType = {"Story", "Story",        "The language data for a story.", u32(sizeof(Story)), 0, 0, 0,
                                0,       &s_storyManager};

} // namespace

namespace LocalizationResources
{
void RegisterTypes()
{
    static std::atomic<bool> s_registered{false};
    // Later calls return at once, so a function such as ScriptAddStory can call this before each
    // lookup.
    if (s_registered.exchange(true))
        return;
    Languages::Register();
    (void)StringTable::StaticType();
    (void)CharacterNames::StaticType();
    (void)Story::StaticType();
    UiResources::RegisterType(s_stringTableType, &StringTable::GetAttributes, &RsWriteObject<StringTable>,
                              &RsReadObject<StringTable>);
    UiResources::RegisterType(s_characterNamesType, &CharacterNames::GetAttributes, &RsWriteObject<CharacterNames>,
                              &RsReadObject<CharacterNames>);
    UiResources::RegisterType(s_storyType, &Story::GetAttributes, &RsWriteObject<Story>, &RsReadObject<Story>);
    // A story names its string tables and character map as text: their handle types resolve through the records
    // just registered (the program's own, when it numbered them first).
    RsHandleWord::BindHandleTypes<StringTable>(Rs_DescriptorRegistry::FindByName(s_stringTableType.typeName));
    RsHandleWord::BindHandleTypes<CharacterNames>(Rs_DescriptorRegistry::FindByName(s_characterNamesType.typeName));
    RsHandleWord::BindHandleTypes<Story>(Rs_DescriptorRegistry::FindByName(s_storyType.typeName));
}

} // namespace LocalizationResources
