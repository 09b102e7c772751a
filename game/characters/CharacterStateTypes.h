/*
 * Completes nested state classes for the two controllers and the waypoint walker, and adds three
 * message classes. Each holds nothing but its type declaration, so the classes differ by type and
 * parent alone. CharacterStateTypes::Register, defined in the matching .cpp, is the single entry
 * point.
 */
#pragma once

#include "game/characters/CoControllerAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoWaypointWalking.h"
#include "sim/State.h"

// The characters' registered state and message classes that carry no behaviour of their own: the
// program registers them so that data naming them reads; nothing enters or sends them.

#define QUILL_CHARACTER_STATE(Outer, Name_, Parent)                                                                    \
    class Outer::Name_ : public Parent                                                                                 \
    {                                                                                                                  \
        QUILL_RTTI(Name_)                                                                                              \
    };

// The row for Idle expands to class CoControllerAI::Idle, derived from CoControllerAI::BaseState.
// A base must be complete before it is inherited, so each BaseState row stays ahead of the rows
// that use it. AIDoNothing and SimpleFollowing derive from CoController::BaseState instead, so a
// cast to CoControllerAI::BaseState does not find them.
QUILL_CHARACTER_STATE(CoControllerAI, BaseState, CoController::BaseState)
QUILL_CHARACTER_STATE(CoControllerAI, Idle, CoControllerAI::BaseState)
QUILL_CHARACTER_STATE(CoControllerAI, Falling, CoControllerAI::BaseState)
QUILL_CHARACTER_STATE(CoControllerAI, Interaction, CoControllerAI::BaseState)
QUILL_CHARACTER_STATE(CoControllerAI, PathToTarget, CoControllerAI::BaseState)
QUILL_CHARACTER_STATE(CoControllerQuillPlayer, BaseState, CoController::BaseState)
QUILL_CHARACTER_STATE(CoControllerQuillPlayer, Falling, CoControllerQuillPlayer::BaseState)
QUILL_CHARACTER_STATE(CoControllerQuillPlayer, CostumeChange, CoControllerQuillPlayer::BaseState)
QUILL_CHARACTER_STATE(CoControllerQuillPlayer, LureAbility, CoControllerQuillPlayer::BaseState)
QUILL_CHARACTER_STATE(CoControllerQuillPlayer, EyeAbility, CoControllerQuillPlayer::BaseState)
QUILL_CHARACTER_STATE(CoWaypointWalking, BaseState, ComponentState)
QUILL_CHARACTER_STATE(CoWaypointWalking, Waypointing, CoWaypointWalking::BaseState)
#undef QUILL_CHARACTER_STATE

class ChangedCostumeMessage final : public Message
{
    // No fields are added: the type is all this message says beyond what Message holds.
    QUILL_RTTI(ChangedCostumeMessage)
};

class LuredEntityMessage final : public Message
{
    QUILL_RTTI(LuredEntityMessage)
};

class StoppedLuringMessage final : public Message
{
    QUILL_RTTI(StoppedLuringMessage)
};

namespace CharacterStateTypes
{
// Their type records; once.
void Register();
} // namespace CharacterStateTypes
