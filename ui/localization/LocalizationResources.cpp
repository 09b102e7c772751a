#include "ui/localization/LocalizationResources.h"

#include "core/LineCode.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <atomic>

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
    Languages::Register();
    list.Add(new ReferenceAttribute<Name>("StoryName", false, QUILL_MEMBER_POSITION(Story, StoryName)));
    list.Add(new ArrayAttribute<LanguageData>("Languages", false, QUILL_MEMBER_POSITION(Story, Languages),
                                              kLanguageCount, &typeid(Languages::Language)));
    list.Add(new ReferenceAttribute<RsRef<CharacterNames>>("CharacterNameMap", false,
                                                           QUILL_MEMBER_POSITION(Story, CharacterNameMap)));
}
QUILL_RTTI_DEFINE(Story, RTTIObject, MemoryTag::Localization, RTTICreate<Story>, &Story::DeclareAttributes, nullptr)

namespace
{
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
    if (s_registered.exchange(true))
        return;
    Languages::Register();
    (void)StringTable::StaticType();
    (void)CharacterNames::StaticType();
    (void)Story::StaticType();
    Rs_DescriptorRegistry::Register(&s_stringTableType, &StringTable::GetAttributes, &RsWriteObject<StringTable>,
                                    &RsReadObject<StringTable>);
    Rs_DescriptorRegistry::Register(&s_characterNamesType, &CharacterNames::GetAttributes,
                                    &RsWriteObject<CharacterNames>, &RsReadObject<CharacterNames>);
    Rs_DescriptorRegistry::Register(&s_storyType, &Story::GetAttributes, &RsWriteObject<Story>, &RsReadObject<Story>);
}

} // namespace LocalizationResources
