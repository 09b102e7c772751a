#include "ui/localization/LocalizationResources.h"

#include "core/LineCode.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsManager.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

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
    list.Add(new ReferenceAttribute<u32>("VideoSoundIndex", false, QUILL_MEMBER_POSITION(LanguageData, VideoSoundIndex)));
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
RsTypeDescriptor s_characterNamesType = {"CharacterNames",
                                         "ChrNm",
                                         "Character to LineCode mappings.",
                                         u32(sizeof(CharacterNames)),
                                         0,
                                         0,
                                         0,
                                         0,
                                         &s_characterNamesManager};
RsTypeDescriptor s_storyType = {
    "Story", "Story", "The language data for a story.", u32(sizeof(Story)), 0, 0, 0, 0, &s_storyManager};

std::atomic<const LocalizationResources::Hooks*> s_hooks{nullptr};

u32 SystemLookup(const char* name, const char* typeName)
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(typeName);
    u32 handle = RsHandle::kNone;
    if (type == nullptr || name == nullptr || name[0] == 0)
        return handle;
    const char* names[1] = {name};
    const RsTypeDescriptor* types[1] = {type};
    RsManager::LookupRefs(names, types, &handle, 1);
    return handle;
}

void* SystemAcquire(u32 handle, const char* typeName)
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(typeName);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if ((handle & 1u) == 0 || type == nullptr || rows == nullptr)
        return nullptr;
    void* instance = rows->AcquireBlocking(handle >> 4, type);
    if (instance == nullptr)
        rows->Release(handle >> 4, type);
    return instance;
}

void SystemRelease(u32 handle, const char* typeName)
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName(typeName);
    if ((handle & 1u) != 0 && type != nullptr && Rs_InstanceMgr::Get() != nullptr)
        Rs_InstanceMgr::Get()->Release(handle >> 4, type);
}

const LocalizationResources::Hooks& CurrentHooks()
{
    static const LocalizationResources::Hooks s_system = {&SystemLookup, &SystemAcquire, &SystemRelease};
    const LocalizationResources::Hooks* hooks = s_hooks.load(std::memory_order_acquire);
    return hooks != nullptr ? *hooks : s_system;
}
} // namespace

namespace LocalizationResources
{
void SetHooks(const Hooks* hooks) { s_hooks.store(hooks, std::memory_order_release); }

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

u32 Lookup(const char* name, const char* typeName) { return CurrentHooks().lookup(name, typeName); }

void* Acquire(u32 handle, const char* typeName)
{
    return (handle & 1u) != 0 ? CurrentHooks().acquire(handle, typeName) : nullptr;
}

void Release(u32 handle, const char* typeName)
{
    if ((handle & 1u) != 0)
        CurrentHooks().release(handle, typeName);
}
} // namespace LocalizationResources
