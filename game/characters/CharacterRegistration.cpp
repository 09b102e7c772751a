#include "game/characters/CharacterRegistration.h"

#include "game/characters/CharacterHooks.h"
#include "game/characters/CharacterScript.h"
#include "game/characters/CoControllerAI.h"
#include "game/characters/CoControllerQuillAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "game/characters/CoLocomotionSimple.h"
#include "game/characters/CoOutfit.h"
#include "game/characters/CoWaypointWalking.h"
#include "game/characters/Costume.h"
#include "game/characters/Stance.h"
#include "sim/Entity.h"

namespace
{
CharacterInteractionPartners s_partners;
CharacterActionBody s_actionBody;
CharacterNavigationRequests s_navigation;

// Releasing an interaction makes the interactor's player controller leave it.
void ReleaseInteractorController(Entity* interactor, CoInteraction* interaction)
{
    (void)interaction;
    if (CoControllerQuillPlayer* player = CoControllerQuillPlayer::Find(interactor))
        player->ClearInteractor(nullptr);
}
} // namespace

void CharacterRegistration::Register()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    Stance::RegisterResourceType();
    Costume::RegisterEnums();
    InventoryItemResource::RegisterTypes();
    Outfit::RegisterResourceType();
    CoOutfit::StaticType();
    CoLocomotionSimple::StaticType();
    CoControllerQuillAI::StaticType();
    CoLocomotionAnimation::StaticType();
    CoLocomotionCharacter::StaticType();
    CoLocomotionSimpleAnimation::StaticType();
    CoControllerQuillPlayer::StaticType();
    CoControllerQuillPlayer::Moving::StaticType();
    CoControllerQuillPlayer::Interacting::StaticType();
    CoControllerQuillPlayer::DoNothing::StaticType();
    CostumePowerActivatedMessage::StaticType();
    CoControllerAI::StaticType();
    CoControllerAI::AIDoNothing::StaticType();
    CoWaypointWalking::StaticType();
    WaypointWalkingStoppedMessage::StaticType();
    CoInventory::StaticType();
    CostumeChangedMessage::StaticType();
    Entity::ForgetKnownClasses();
    CharacterScript::RegisterScriptFunctions();

    CoInteraction::SetPartners(&s_partners);
    CoInteraction::SetReleaseHook(&ReleaseInteractorController);
    ActionBodyHooks::Set(&s_actionBody);
    NavigationRequests::Set(&s_navigation);
}
