#pragma once

#include "sim/Component.h"

enum TeamType : s32;

// Where a player starts: the level load takes the world position of the first one's entity. Given
// a transform below the ground of its world, it moves the transform up onto the ground; a start
// above the ground stays where it is.
class CoPlayerStart final : public Component
{
    QUILL_RTTI(CoPlayerStart)
public:
    void OnComponentAdded(Component* other) override;

    TeamType GetTeam() const { return m_team; }

    static void DeclareAttributes(AttributeArray& list);

private:
    TeamType m_team = TeamType(0);
};
