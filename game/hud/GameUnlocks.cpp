/*
 * Describes the unlock data and the unlock progress to the reflection system. GameUnlocks maps
 * event types to UnlockableEvent objects, each holding an array of rewards with an art id,
 * threshold and category; UnlockProgress keeps a float per event type and a bool per reward type.
 * RegisterTypes sets up these types and the GameUnlocks descriptor, and ProfileUnlocks finds the
 * unlock resource by name.
 */
#include "game/hud/GameUnlocks.h"

#include "core/Enum.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "ui/UiResources.h"

#include <typeinfo>

namespace
{
RsObjectManager<GameUnlocks> s_unlocksManager(MemoryTag::Object);
} // namespace

void UnlockableReward::DeclareAttributes(AttributeArray& list)
{
    list.Add(
        new ReferenceAttribute<UnlockableRewardType>("ArtID", false, QUILL_MEMBER_POSITION(UnlockableReward, ArtID)));
    list.Add(new ReferenceAttribute<float>("Threshold", false, QUILL_MEMBER_POSITION(UnlockableReward, Threshold)));
    list.Add(new ReferenceAttribute<UnlockableCategoryType>("CategoryID", false,
                                                            QUILL_MEMBER_POSITION(UnlockableReward, CategoryID)));
}
// Rewards sit by value in an event's array, so this record passes only its attribute list; the
// classes below also pass a creator.
QUILL_RECORD_DEFINE(UnlockableReward, &UnlockableReward::DeclareAttributes)

void UnlockableEvent::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Array<UnlockableReward>>("Rewards", false,
                                                             QUILL_MEMBER_POSITION(UnlockableEvent, Rewards)));
}
QUILL_RTTI_DEFINE(UnlockableEvent, RTTIObject, MemoryTag::Object, RTTICreate<UnlockableEvent>,
                  &UnlockableEvent::DeclareAttributes, nullptr)

GameUnlocks::~GameUnlocks()
{
    // The table stores plain pointers that belong to this object, so an event must sit under one
    // key only or it would be deleted twice. Deleting a null entry does nothing. Clearing
    // afterwards leaves no pointer to a deleted event.
    for (const auto& entry : Events)
        delete entry.value;
    Events.Clear();
}

void GameUnlocks::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<HashTable<UnlockableEventType, UnlockableEvent*>>(
        "Events", false, QUILL_MEMBER_POSITION(GameUnlocks, Events)));
}
QUILL_RTTI_DEFINE(GameUnlocks, RTTIObject, MemoryTag::Object, RTTICreate<GameUnlocks>, &GameUnlocks::DeclareAttributes,
                  nullptr)

void UnlockProgress::DeclareAttributes(AttributeArray& list)
{
    // Keyed by the same event type as GameUnlocks::Events, which lets a progress value be matched
    // with that event's rewards.
    list.Add(new ReferenceAttribute<HashTable<UnlockableEventType, float>>(
        "EventProgress", false, QUILL_MEMBER_POSITION(UnlockProgress, EventProgress)));
    list.Add(new ReferenceAttribute<HashTable<UnlockableRewardType, bool>>(
        "ArtUnlocked", false, QUILL_MEMBER_POSITION(UnlockProgress, ArtUnlocked)));
}
QUILL_RTTI_DEFINE(UnlockProgress, RTTIObject, MemoryTag::Stats, RTTICreate<UnlockProgress>,
                  &UnlockProgress::DeclareAttributes, nullptr)

void GameUnlocks::RegisterTypes()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    // The enum names go in ahead of the attribute lists below, whose fields and table keys use
    // these enums.
    Enum::AddValue(typeid(UnlockableEventType), "kULE_None", kULE_None);
    Enum::AddValue(typeid(UnlockableRewardType), "kULR_UnlockedByDefault", kULR_UnlockedByDefault);
    Enum::AddValue(typeid(UnlockableCategoryType), "kULC_None", kULC_None);
    (void)UnlockableReward::GetAttributes();
    (void)UnlockableEvent::StaticType();
    (void)StaticType();
    (void)UnlockProgress::StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::GameUnlocks);
    descriptor.manager = &s_unlocksManager;
    RsHandleWord::BindHandleTypes<GameUnlocks>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &GameUnlocks::GetAttributes, &RsWriteObject<GameUnlocks>,
                                    &RsReadObject<GameUnlocks>);
}

// Looks the resource up once: if built before the resource system runs, unlocks keeps its initial
// value, and the constructor leaves no later retry behind.
ProfileUnlocks::ProfileUnlocks()
{
    // Without a running resource system there is nothing to name (a look-up would mount files).
    if (Rs_InstanceMgr::Get() != nullptr)
        unlocks = RsRef<GameUnlocks>(RsHandle(UiResources::Lookup(GameUnlocks::kResourceName, "GameUnlocks")));
}
