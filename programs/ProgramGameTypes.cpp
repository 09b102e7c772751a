/*
 * Touches the reflected types of the game layer one after another, so that they are set up from a
 * single known place instead of whenever some code first happens to use them.
 * RegisterGameRulesHooks passes the one function here to the application as the game types source.
 * Components come first, then the rules and the session manager, then notifications, animation
 * events and finally the plain records. The function keeps no state and returns nothing; what it
 * achieves happens inside the calls it makes.
 */
#include "programs/ProgramGameTypes.h"

#include "audio/CoQuestContact.h"
#include "audio/CoTalking.h"
#include "audio/CoVoice.h"
#include "game/battle/BattleAnimEvents.h"
#include "game/battle/CoBattleActor.h"
#include "game/battle/CoBattleProjectile.h"
#include "game/battle/CoMonsterSpawner.h"
#include "game/battle/MonsterEncounterTable.h"
#include "game/characters/CoControllerAI.h"
#include "game/characters/CoControllerQuillAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "game/characters/CoLocomotionSimple.h"
#include "game/characters/CoOutfit.h"
#include "game/characters/CoWaypointWalking.h"
#include "game/characters/Outfit.h"
#include "game/rules/CoScript.h"
#include "game/rules/QuillRules.h"
#include "game/world/CoAbilityTarget.h"
#include "game/world/CoAmbientPigeonAnimator.h"
#include "game/world/CoAppleBobbing.h"
#include "game/world/CoBreadcrumb.h"
#include "game/world/CoCameraSettingsTrigger.h"
#include "game/world/CoCandyPickup.h"
#include "game/world/CoCostumePowerRequiredVolume.h"
#include "game/world/CoCutaway.h"
#include "game/world/CoDestructable.h"
#include "game/world/CoDoor.h"
#include "game/world/CoEffectVolume.h"
#include "game/world/CoEntityDisablerVolume.h"
#include "game/world/CoHealthFountain.h"
#include "game/world/CoHover.h"
#include "game/world/CoMapVolume.h"
#include "game/world/CoMultiHitDestructable.h"
#include "game/world/CoPlayerCelebration.h"
#include "game/world/CoPlayerSelect.h"
#include "game/world/CoPowerResponse.h"
#include "game/world/CoRequirements.h"
#include "game/world/CoRespawnVolume.h"
#include "game/world/CoRobotBoost.h"
#include "game/world/CoSavePoint.h"
#include "game/world/CoTeleportVolume.h"
#include "game/world/CoTimehole.h"
#include "game/world/CoTransportStationVolume.h"
#include "game/world/CoTreasure.h"
#include "game/world/CoTrickOrTreat.h"
#include "game/world/CoZipline.h"
#include "game/world/GameNotifications.h"
#include "net/game/QuillSession.h"
#include "physics/CoPhysicsRigidBody.h"
#include "sim/SimNotifications.h"

// The results are cast to void because the calls are made for what they do inside, not for the
// type they return. The component order is not alphabetical throughout: CoTimehole follows
// CoCutawayVolume, and CoRespawnVolume comes before CoPowerResponse, so do not sort the list. A
// new type needs both its header above and a line here; forgetting the line still compiles. The
// records at the end go through GetAttributes instead of StaticType. Some types share a header
// with another, so not each name has an include of its own.
void RegisterGameTypes()
{
    // Components, in the order the game asks for them.
    (void)CoAbilityTarget::StaticType();
    (void)CoAmbientPigeonAnimator::StaticType();
    (void)CoAppleBobbingBucket::StaticType();
    (void)CoBattleActor::StaticType();
    (void)CoBattleProjectile::StaticType();
    (void)CoBobbingApple::StaticType();
    (void)CoBreadcrumb::StaticType();
    (void)CoCameraInterest::StaticType();
    (void)CoCameraSettingsTrigger::StaticType();
    (void)CoCandyPickup::StaticType();
    (void)CoControllerAI::StaticType();
    (void)CoControllerQuillAI::StaticType();
    (void)CoControllerQuillPlayer::StaticType();
    (void)CoCostumePowerRequiredVolume::StaticType();
    (void)CoCutaway::StaticType();
    (void)CoCutawayVolume::StaticType();
    (void)CoTimehole::StaticType();
    (void)CoDestructable::StaticType();
    (void)CoDoor::StaticType();
    (void)CoEffectVolume::StaticType();
    (void)CoEntityDisablerVolume::StaticType();
    (void)CoHealthFountain::StaticType();
    (void)CoHover::StaticType();
    (void)CoInventory::StaticType();
    (void)CoLocomotionAnimation::StaticType();
    (void)CoLocomotionCharacter::StaticType();
    (void)CoLocomotionSimple::StaticType();
    (void)CoMapVolume::StaticType();
    (void)CoMapSecret::StaticType();
    (void)CoMultiHitDestructable::StaticType();
    (void)CoMonsterSpawner::StaticType();
    (void)CoOutfit::StaticType();
    (void)CoPhysicsRigidBody::StaticType();
    (void)CoPlayerCelebration::StaticType();
    (void)CoPlayerSelect::StaticType();
    (void)CoRespawnVolume::StaticType();
    (void)CoPowerResponse::StaticType();
    (void)CoRequirements::StaticType();
    (void)CoRobotBoost::StaticType();
    (void)CoQuestContact::StaticType();
    (void)CoSavePoint::StaticType();
    (void)CoScript::StaticType();
    (void)CoTalking::StaticType();
    (void)CoTalkingBase::StaticType();
    (void)CoTeleportVolume::StaticType();
    (void)CoTransportStationVolume::StaticType();
    (void)CoTreasure::StaticType();
    (void)CoTrickOrTreat::StaticType();
    (void)CoVoice::StaticType();
    (void)CoWaypointWalking::StaticType();
    (void)CoZipline::StaticType();
    // The rules and the session manager.
    (void)QuillRules::StaticType();
    (void)QuillSessionManager::StaticType();
    // Notifications.
    (void)AccomplishmentNotification::StaticType();
    (void)AppleBobbedNotification::StaticType();
    (void)CelebrationDoneNotification::StaticType();
    (void)CostumePowerUsedNotification::StaticType();
    (void)DialogSetDoneNotification::StaticType();
    (void)EntityOnScreenNotification::StaticType();
    (void)EntityPathableToPointNotification::StaticType();
    (void)ItemReceivedNotification::StaticType();
    (void)KilledNotification::StaticType();
    (void)OnBattleFinishedNotification::StaticType();
    (void)SayLineDoneNotification::StaticType();
    (void)TimerNotification::StaticType();
    // The battle's animation events.
    (void)AnimEvent_PrepareQTE::StaticType();
    (void)AnimEvent_ActivateQTE::StaticType();
    (void)AnimEvent_BattleTrigger::StaticType();
    // Attribute lists of the records.
    (void)AppleBobbingSlotInfo::GetAttributes();
    (void)AccessoryInfo::GetAttributes();
    (void)MonsterEncounterEntry::GetAttributes();
    (void)EncounterGroupEntry::GetAttributes();
    (void)ProtoAliasEntry::GetAttributes();
}
