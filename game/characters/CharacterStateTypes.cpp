/*
 * Defines the runtime type records for the state and message classes declared in
 * CharacterStateTypes.h and touches them at start-up. One macro supplies the shared arguments, so
 * each row gives just a class and its parent. Register then asks for each record by calling
 * StaticType.
 */
#include "game/characters/CharacterStateTypes.h"

// CoControllerAI.cpp passes a creation function and an attribute declaration in the first two of
// these null places; the types here have neither.
#define QUILL_CHARACTER_TYPE(Class, Parent) \
    QUILL_RTTI_DEFINE(Class, Parent, MemoryTag::Entity, nullptr, nullptr, nullptr)

// The parent in each row repeats the base class given in the header, so a change of base has to be
// made in both.
QUILL_CHARACTER_TYPE(CoControllerAI::BaseState, CoController::BaseState)
QUILL_CHARACTER_TYPE(CoControllerAI::Idle, CoControllerAI::BaseState)
QUILL_CHARACTER_TYPE(CoControllerAI::Falling, CoControllerAI::BaseState)
QUILL_CHARACTER_TYPE(CoControllerAI::Interaction, CoControllerAI::BaseState)
QUILL_CHARACTER_TYPE(CoControllerAI::PathToTarget, CoControllerAI::BaseState)
QUILL_CHARACTER_TYPE(CoControllerQuillPlayer::BaseState, CoController::BaseState)
QUILL_CHARACTER_TYPE(CoControllerQuillPlayer::Falling, CoControllerQuillPlayer::BaseState)
QUILL_CHARACTER_TYPE(CoControllerQuillPlayer::CostumeChange, CoControllerQuillPlayer::BaseState)
QUILL_CHARACTER_TYPE(CoControllerQuillPlayer::LureAbility, CoControllerQuillPlayer::BaseState)
QUILL_CHARACTER_TYPE(CoControllerQuillPlayer::EyeAbility, CoControllerQuillPlayer::BaseState)
QUILL_CHARACTER_TYPE(CoWaypointWalking::BaseState, ComponentState)
QUILL_CHARACTER_TYPE(CoWaypointWalking::Waypointing, CoWaypointWalking::BaseState)
QUILL_CHARACTER_TYPE(ChangedCostumeMessage, Message)
QUILL_CHARACTER_TYPE(LuredEntityMessage, Message)
QUILL_CHARACTER_TYPE(StoppedLuringMessage, Message)

void CharacterStateTypes::Register()
{
    // The StaticType calls that build this list are the work; the loop body merely discards the
    // results. A class added above also needs an entry here.
    for (const RTTIType* type :
         {CoControllerAI::BaseState::StaticType(), CoControllerAI::Idle::StaticType(),
          CoControllerAI::Falling::StaticType(), CoControllerAI::Interaction::StaticType(),
          CoControllerAI::PathToTarget::StaticType(), ChangedCostumeMessage::StaticType(),
          LuredEntityMessage::StaticType(), StoppedLuringMessage::StaticType(),
          CoControllerQuillPlayer::BaseState::StaticType(), CoControllerQuillPlayer::Falling::StaticType(),
          CoControllerQuillPlayer::CostumeChange::StaticType(), CoControllerQuillPlayer::LureAbility::StaticType(),
          CoControllerQuillPlayer::EyeAbility::StaticType(), CoWaypointWalking::BaseState::StaticType(),
          CoWaypointWalking::Waypointing::StaticType()})
        (void)type;
}
