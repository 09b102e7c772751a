/*
 * Defines the type records of the gameplay messages and makes sure they all exist once Register
 * has run. Each record names Message as parent and RTTICreate as factory, which is what lets a
 * message be made from its class name and recognised by its type or an ancestor's. Delivery and
 * handling happen elsewhere; the only other behaviour here is the attribute list of
 * InteractionMessage.
 */
#include "sim/GameplayMessages.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

// A message that has data to expose passes its DeclareAttributes here, as InteractionMessage does.
// The others pass null, so fields such as KilledMessage's two references are reached from C++ but
// are not declared as attributes.
QUILL_RTTI_DEFINE(DummyMessage, Message, MemoryTag::Object, RTTICreate<DummyMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(InteractionMessage, Message, MemoryTag::Object, RTTICreate<InteractionMessage>,
                  &InteractionMessage::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(InteractionEndedMessage, Message, MemoryTag::Object, RTTICreate<InteractionEndedMessage>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(SimulationStatusMessage, Message, MemoryTag::Object, RTTICreate<SimulationStatusMessage>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(KilledMessage, Message, MemoryTag::Object, RTTICreate<KilledMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(TeamChangedMessage, Message, MemoryTag::Object, RTTICreate<TeamChangedMessage>, nullptr, nullptr)
QUILL_RTTI_DEFINE(TeamMateAddedMessage, Message, MemoryTag::Object, RTTICreate<TeamMateAddedMessage>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(TeamMateRemovedMessage, Message, MemoryTag::Object, RTTICreate<TeamMateRemovedMessage>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(PhysicsStateChanged, Message, MemoryTag::Object, RTTICreate<PhysicsStateChanged>, nullptr, nullptr)
QUILL_RTTI_DEFINE(PhysicsStopRootMotion, Message, MemoryTag::Object, RTTICreate<PhysicsStopRootMotion>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(ResourceChangedMessage, Message, MemoryTag::Object, RTTICreate<ResourceChangedMessage>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(BeginImpactReflexMessage, Message, MemoryTag::Object, RTTICreate<BeginImpactReflexMessage>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(EndImpactReflexMessage, Message, MemoryTag::Object, RTTICreate<EndImpactReflexMessage>, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(CostumePowerActivatedMessage, Message, MemoryTag::Entity, RTTICreate<CostumePowerActivatedMessage>,
                  nullptr, nullptr)

void InteractionMessage::DeclareAttributes(AttributeArray& list)
{
    // The quoted name is separate from the member's, so renaming the member leaves the attribute's
    // name as it was.
    list.Add(new ReferenceAttribute<EntityRef>("Instigator", false, QUILL_MEMBER_POSITION(InteractionMessage, Instigator)));
}

void GameplayMessages::Register()
{
    // The returned records are ignored: the calls matter for their effect. Nothing ties this list
    // to the definitions above, so a new message class needs a line in both places.
    DummyMessage::StaticType();
    InteractionMessage::StaticType();
    InteractionEndedMessage::StaticType();
    SimulationStatusMessage::StaticType();
    KilledMessage::StaticType();
    TeamChangedMessage::StaticType();
    TeamMateAddedMessage::StaticType();
    TeamMateRemovedMessage::StaticType();
    PhysicsStateChanged::StaticType();
    PhysicsStopRootMotion::StaticType();
    ResourceChangedMessage::StaticType();
    BeginImpactReflexMessage::StaticType();
    EndImpactReflexMessage::StaticType();
    CostumePowerActivatedMessage::StaticType();
}
