/*
 * Registers the navigation messages with the reflection system and delivers the end of a
 * navigation request to its entity.
 */
#include "nav/NavigationMessages.h"

#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"

QUILL_RTTI_DEFINE(NavigationEndMessage, Message, MemoryTag::Object, nullptr, &NavigationEndMessage::DeclareAttributes,
                  nullptr)
QUILL_RTTI_DEFINE(StuckEntityMessage, Message, MemoryTag::Object, RTTICreate<StuckEntityMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(UpdateFormationMessage, Message, MemoryTag::Object, RTTICreate<UpdateFormationMessage>, nullptr,
                  nullptr)

void NavigationEndMessage::DeclareAttributes(AttributeArray& list)
{
    // Result is the only member declared as an attribute, under this exact name.
    list.Add(new ReferenceAttribute<s32>("Result", false, QUILL_MEMBER_POSITION(NavigationEndMessage, Result)));
}

void NavigationEndMessage::Send(Entity* entity, NavResult result)
{
    // A null entity ends the call before a message is allocated.
    if (entity)
        Message::Deliver(new NavigationEndMessage(result), *entity);
}
