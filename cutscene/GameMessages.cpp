/*
 * Registers both messages with the reflection system and gives the battle result a name that
 * follows its outcome, so a receiver that compares names can tell a win from a loss without
 * reading the field.
 */
#include "cutscene/GameMessages.h"

#include "reflection/TypedAttribute.h"

QUILL_RTTI_DEFINE(BattleResultMessage, Message, MemoryTag::Object, RTTICreate<BattleResultMessage>,
                  &BattleResultMessage::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CelebrationDoneMessage, Message, MemoryTag::Object, RTTICreate<CelebrationDoneMessage>, nullptr,
                  nullptr)

Name BattleResultMessage::GetName() const
{
    // Interned once, on the first call; later calls only choose between the two.
    static const Name s_won = Name::Intern("Won", Name::KeepText);
    static const Name s_lost = Name::Intern("Lost", Name::KeepText);
    return Won ? s_won : s_lost;
}

void BattleResultMessage::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<bool>("Won", false, QUILL_MEMBER_POSITION(BattleResultMessage, Won)));
    list.Add(new ReferenceAttribute<s32>("XP", false, QUILL_MEMBER_POSITION(BattleResultMessage, XP)));
}
