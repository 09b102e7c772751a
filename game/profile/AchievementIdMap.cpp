/*
 * Finds the platform's number for an achievement name in a table loaded as a resource.
 * RegisterTypes sets up the type and its stream functions, which reading that resource relies on.
 * FindPlatformId then looks the resource up by its fixed name, holds it for one search and gives
 * it back.
 */
#include "game/profile/AchievementIdMap.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "ui/UiResources.h"

namespace
{
RsObjectManager<AchievementIdMap> s_mapManager(MemoryTag::Gameplay);
} // namespace

void AchievementIdMap::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<HashTable<Name, s32>>("Achievements", false,
                                                          QUILL_MEMBER_POSITION(AchievementIdMap, Achievements)));
}
QUILL_RTTI_DEFINE(AchievementIdMap, RTTIObject, MemoryTag::Gameplay, RTTICreate<AchievementIdMap>,
                  &AchievementIdMap::DeclareAttributes, nullptr)

void AchievementIdMap::RegisterTypes()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    (void)StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::AchievementIdMap);
    descriptor.manager = &s_mapManager;
    RsHandleWord::BindHandleTypes<AchievementIdMap>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &AchievementIdMap::GetAttributes, &RsWriteObject<AchievementIdMap>,
                                    &RsReadObject<AchievementIdMap>);
}

bool AchievementIdMap::FindPlatformId(const Name& achievement, s32& id)
{
    // Without a running resource system there is no data to look in (a look-up would mount files).
    if (Rs_InstanceMgr::Get() == nullptr)
        return false;
    const u32 handle = UiResources::Lookup(kResourceName, "AchievementIdMap");
    // Each acquire that succeeds is paired with one release below; a null result returns before
    // it.
    const auto* map = static_cast<const AchievementIdMap*>(UiResources::Acquire(handle, "AchievementIdMap"));
    if (map == nullptr)
        return false;
    const s32* found = map->Achievements.Find(achievement);
    // Copied while the map is still held, since found points into its table. On a miss id keeps
    // the caller's value, so only the returned bool tells whether it was set.
    if (found != nullptr)
        id = *found;
    UiResources::Release(handle, "AchievementIdMap");
    return found != nullptr;
}
