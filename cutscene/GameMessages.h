#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"

// The outcome of a battle, sent by the battle layer to the game's interactive objects and actors.
class BattleResultMessage final : public Message
{
    QUILL_RTTI(BattleResultMessage)
public:
    BattleResultMessage() = default;
    BattleResultMessage(bool won, s32 xp) : Won(won), XP(xp) {}

    // "Won" or "Lost".
    Name GetName() const override;

    bool Won = false;
    s32 XP = 0; // the battle layer passes 0 for a lost battle
    // Carried with their initial values; no attribute exposes them.
    s32 value = 0;
    String text{MemoryTag::String};

    static void DeclareAttributes(AttributeArray& list);
};

// A victory celebration has finished.
class CelebrationDoneMessage final : public Message
{
    QUILL_RTTI(CelebrationDoneMessage)
public:
    CelebrationDoneMessage() = default;
    CelebrationDoneMessage(const EntityRef& entity, const Name& celebration) : celebrationName(celebration), celebrant(entity) {}

    Name celebrationName;
    EntityRef celebrant; // the entity whose celebration ended
};
