/*
 * Connects the character components to the simulation, rules and script layers by giving those
 * layers types, callbacks and interface objects to call back through. Register does its work once:
 * types and enumerations come first, then the script functions, then the hooks. Afterwards control
 * enters through the hooks, for example when an interaction is released, a checkpoint is written
 * or a companion is told to follow; the callback finds the component it needs on the entity it is
 * handed and passes the request on. The follow and inventory writing callbacks answer false when
 * that component is missing.
 */
#include "game/characters/CharacterRegistration.h"

#include "core/Log.h"
#include "game/characters/CharacterHooks.h"
#include "game/characters/CharacterScript.h"
#include "game/characters/CharacterStateTypes.h"
#include "game/characters/CoControllerAI.h"
#include "game/characters/CoControllerQuillAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "game/characters/CoLocomotionSimple.h"
#include "game/characters/CoOutfit.h"
#include "game/characters/CoWaypointWalking.h"
#include "game/characters/SkeletonJointSource.h"
#include "game/characters/Costume.h"
#include "game/characters/Stance.h"
#include "game/rules/QuillRules.h"
#include "reflection/RTTIPrototype.h"
#include "sim/Entity.h"

namespace
{
// Register hands out the addresses of these three objects, so they need static storage; locals of
// Register would dangle as soon as it returned.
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

// The child the player select chose replaces the local player, dressed anew in its own outfit.
void ReplaceWithSelectedChild(QuillRules& rules)
{
    const char* child = rules.GetPlayerIsMirrow() ? "Mirrow" : "Dastro";
    RTTIPrototype* prototype = RTTIPrototype::FindByName(child);
    if (prototype == nullptr)
    {
        // The prototype is looked up by name at run time, so it can be absent; the function then
        // returns before ReplaceLocalPlayer and the current player is kept.
        Log::Get().Printf(kLogGame, kLogWarning, "no prototype \"%s\" for the chosen child: the player stays", child);
        return;
    }
    Entity* made = rules.ReplaceLocalPlayer(prototype);
    // A null made, when no replacement came about, leaves outfit null and skips the dressing. The
    // outfit passed is the one already set, so the forced flag is what asks for it to be put on
    // again.
    if (CoOutfit* outfit = made != nullptr ? CoOutfit::Find(made) : nullptr)
        outfit->SetOutfit(outfit->GetOutfit(), true);
}

bool WriteInventoryText(const Entity* player, String& text)
{
    const CoInventory* inventory = CoInventory::Find(player);
    if (inventory == nullptr)
        return false;
    inventory->WriteSaveText(text);
    return true;
}

void ReadInventoryText(Entity* player, const String& text)
{
    CoInventory* inventory = CoInventory::Find(player);
    // A player without an inventory is passed over silently; the warning is for text that an
    // existing inventory refuses.
    if (inventory != nullptr && !inventory->ReadSaveText(text))
        Log::Get().Printf(kLogGame, kLogWarning, "checkpoint: the saved inventory could not be read");
}
// The party: a companion follows the leader's trail through its AI.
bool FollowThroughAI(Entity* companion, Entity* leader)
{
    CoControllerAI* ai = companion->GetComponent<CoControllerAI>();
    if (ai == nullptr)
        return false;
    ai->Follow(leader);
    return true;
}
} // namespace

void CharacterRegistration::RegisterEnumTables()
{
    InventoryItemResource::RegisterItemTypeNames();
    Costume::RegisterEnums();
}

void CharacterRegistration::Register()
{
    static bool s_done = false;
    if (s_done)
        return;
    // Set before the work starts, so a call made from within a step below would return instead of
    // registering twice.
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
    CoControllerAI::StaticType();
    CoControllerAI::AIDoNothing::StaticType();
    CoControllerAI::SimpleFollowing::StaticType();
    CoWaypointWalking::StaticType();
    WaypointWalkingStoppedMessage::StaticType();
    CoInventory::StaticType();
    CostumeChangedMessage::StaticType();
    CharacterStateTypes::Register();
    Entity::ForgetKnownClasses();
    CharacterScript::RegisterScriptFunctions();
    // The party: companions follow the leader's trail through their AI, and wear the costume of
    // their outfit.
    QuillRules::SetFollowHook(&FollowThroughAI);
    QuillRules::SetCostumeQuery(
        [](const Entity* member)
        {
            // A member without an outfit component answers a default Name, so the query has a
            // result for it too.
            const CoOutfit* outfit = CoOutfit::Find(member);
            return outfit != nullptr ? outfit->GetCostumeAlias() : Name();
        });

    CoInteraction::SetPartners(&s_partners);
    CoInteraction::SetReleaseHook(&ReleaseInteractorController);
    QuillRules::SetSelectedPlayerHook(&ReplaceWithSelectedChild);
    QuillRules::InventoryHooks inventory;
    inventory.write = &WriteInventoryText;
    inventory.read = &ReadInventoryText;
    inventory.summarize = &CoInventory::SummarizeSaveText;
    QuillRules::SetInventoryHooks(inventory);
    ActionBodyHooks::Set(&s_actionBody);
    NavigationRequests::Set(&s_navigation);
    CoPhysicsCharacter::SetJointSourceFactory(&SkeletonJointSource::ForAddedComponent);
}
