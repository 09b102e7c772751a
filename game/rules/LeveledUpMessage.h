#pragma once

#include "core/Types.h"
#include "reflection/RTTIObject.h"

// Delivered to the local player when the party's experience reaches a new level; carries the
// new level.
class LeveledUpMessage final : public Message
{
    QUILL_RTTI(LeveledUpMessage)
public:
    LeveledUpMessage() = default;
    explicit LeveledUpMessage(s32 level) : Level(level) {}

    s32 GetLevel() const { return Level; }

    static void DeclareAttributes(AttributeArray& list);

private:
    s32 Level = 0;
};
