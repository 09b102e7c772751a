/*
 * Describes levels and their list to the reflection system and hooks the list up as a loadable
 * resource type. The attribute functions pair field names with member positions, and RegisterTypes
 * ties those descriptions, the manager and the text reader and writer to one descriptor.
 */
#include "net/game/LevelList.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

namespace
{
// Lives at file scope because the descriptor keeps its address after RegisterTypes returns.
RsObjectManager<LevelList> s_levelListManager(MemoryTag::Gameplay);
} // namespace

// The attribute takes its name from the member's spelling through #Field, so renaming a member
// also changes the name used for it in resource text.
#define QUILL_LEVEL_INFO_FIELD(Type, Field)                                                                          \
    list.Add(new ReferenceAttribute<Type>(#Field, false, QUILL_MEMBER_POSITION(LevelInfo, Field)))

void LevelInfo::DeclareAttributes(AttributeArray& list)
{
    QUILL_LEVEL_INFO_FIELD(u32, LevelID);
    QUILL_LEVEL_INFO_FIELD(LineCode, Name);
    QUILL_LEVEL_INFO_FIELD(LineCode, Description);
    QUILL_LEVEL_INFO_FIELD(RsRef<Texture>, Thumbnail);
    QUILL_LEVEL_INFO_FIELD(RsRef<Texture>, LoadingTexture);
    QUILL_LEVEL_INFO_FIELD(String, ResourcePath);
    QUILL_LEVEL_INFO_FIELD(String, FlyThroughPath);
    QUILL_LEVEL_INFO_FIELD(String, LuaScript);
    QUILL_LEVEL_INFO_FIELD(bool, DevOnly);
}
QUILL_RECORD_DEFINE(LevelInfo, &LevelInfo::DeclareAttributes)

#undef QUILL_LEVEL_INFO_FIELD

void LevelList::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Array<LevelInfo>>("Levels", false, QUILL_MEMBER_POSITION(LevelList, Levels)));
}
QUILL_RTTI_DEFINE(LevelList, RTTIObject, MemoryTag::Gameplay, RTTICreate<LevelList>, &LevelList::DeclareAttributes,
                  nullptr)

void LevelList::RegisterTypes()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    // Set before the work below, so a repeated or nested call returns at once instead of
    // registering the descriptor twice.
    s_registered = true;
    (void)LevelInfo::GetAttributes();
    (void)StaticType();
    // Held by reference: the manager is written into the shared built-in descriptor, not a copy.
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::LevelList);
    descriptor.manager = &s_levelListManager;
    RsHandleWord::BindHandleTypes<LevelList>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &LevelList::GetAttributes, &RsWriteObject<LevelList>,
                                    &RsReadObject<LevelList>);
}
