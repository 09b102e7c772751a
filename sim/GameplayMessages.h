#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "reflection/RTTIObject.h"

// The message without content that goes with entities; made by class name (scripts).
class DummyMessage final : public Message
{
    QUILL_RTTI(DummyMessage)
};

// The engine's gameplay messages. Each is created (often by class name from scripts or data),
// delivered with Message::Deliver and recognised by its type record or an ancestor's.

// Someone wants to interact with the receiving entity.
class InteractionMessage final : public Message
{
    QUILL_RTTI(InteractionMessage)
public:
    EntityRef Instigator;

private:
    static void DeclareAttributes(AttributeArray& list);
};

class InteractionEndedMessage final : public Message
{
    QUILL_RTTI(InteractionEndedMessage)
};

// The tile streaming suspends (1) or resumes (0) the entity's simulation.
class SimulationStatusMessage final : public Message
{
    QUILL_RTTI(SimulationStatusMessage)
public:
    s32 status = 0;
};

class KilledMessage final : public Message
{
    QUILL_RTTI(KilledMessage)
public:
    EntityRef first;
    EntityRef second;
};

// The new team comes first, the old one second.
class TeamChangedMessage final : public Message
{
    QUILL_RTTI(TeamChangedMessage)
public:
    s32 newTeam = 0;
    s32 oldTeam = 0;
    bool changed = false;
};

class TeamMateAddedMessage final : public Message
{
    QUILL_RTTI(TeamMateAddedMessage)
public:
    EntityRef teamMate;
};

class TeamMateRemovedMessage final : public Message
{
    QUILL_RTTI(TeamMateRemovedMessage)
public:
    EntityRef teamMate;
};

class PhysicsStateChanged final : public Message
{
    QUILL_RTTI(PhysicsStateChanged)
};

class PhysicsStopRootMotion final : public Message
{
    QUILL_RTTI(PhysicsStopRootMotion)
};

class ResourceChangedMessage final : public Message
{
    QUILL_RTTI(ResourceChangedMessage)
};

class BeginImpactReflexMessage final : public Message
{
    QUILL_RTTI(BeginImpactReflexMessage)
public:
    float strength = 0.0f;
    bool first = false;
    bool interrupt = false;
};

class EndImpactReflexMessage final : public Message
{
    QUILL_RTTI(EndImpactReflexMessage)
};

// A costume power went off near the receiver; it carries the costume's alias.
class CostumePowerActivatedMessage final : public Message
{
    QUILL_RTTI(CostumePowerActivatedMessage)
public:
    Name Costume;
};

namespace GameplayMessages
{
// Registers every class above.
void Register();
} // namespace GameplayMessages
