/*
 * Plugs the world objects into the rest of the game. The one public function touches the reflected
 * types, lets the classes that have script functions or hooks register them, and hands callbacks
 * to the sound emitters, the player controller, the tile manager, the inventory, the battle, the
 * AI and the rules. Some callbacks are static members of the world classes; the others are the
 * small functions above it, which look up a component, or are handed one, and answer in the form
 * the hook asks for. Those functions keep no state; the only state here is the flag that makes a
 * second registration do nothing.
 */
#include "game/world/WorldObjectsRegistration.h"

#include "audio/CoSoundEmitter.h"
#include "core/HermitePath.h"
#include "game/battle/Battle.h"
#include "game/characters/CharacterHooks.h"
#include "game/characters/CoControllerAI.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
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
#include "game/world/CoEntityDisablerListener.h"
#include "game/world/CoEntityDisablerVolume.h"
#include "game/world/CoEnvironmentTrigger.h"
#include "game/world/CoHealthFountain.h"
#include "game/world/CoHover.h"
#include "game/world/GameNotifications.h"
#include "game/world/CoCutsceneTrigger.h"
#include "game/world/CoMapVolume.h"
#include "game/world/CoMetaEnvironment.h"
#include "game/world/CoMultiHitDestructable.h"
#include "game/world/CoPhysicsTrigger.h"
#include "game/world/CoPlayerCelebration.h"
#include "game/world/CoPlayerSelect.h"
#include "game/world/CoPowerResponse.h"
#include "game/world/CoRequirements.h"
#include "game/world/RampUpAction.h"
#include "game/world/ZiplineAction.h"
#include "game/world/CoRespawnVolume.h"
#include "game/world/CoRobotBoost.h"
#include "game/world/CoSavePoint.h"
#include "game/world/CoScopeTrigger.h"
#include "game/world/CoTeleportVolume.h"
#include "game/world/CoTimehole.h"
#include "game/world/CoTransportStationVolume.h"
#include "game/world/CoTreasure.h"
#include "game/world/CoTrickOrTreat.h"
#include "game/world/CoZipline.h"
#include "game/world/EnvironmentScriptFunctions.h"
#include "game/world/TriggerVolumeNotification.h"
#include "game/world/VolumeScriptFunctions.h"
#include "nav/CoSpline.h"
#include "sim/Entity.h"
#include "world/TileManager.h"

namespace
{
// Installed below as the battle's disableForBattle hook. The volume is dereferenced untested, so
// the battle must pass an existing entity.
void DisableVolumeForBattle(Entity* volume)
{
    // An entity without a disabler component is skipped silently, so the hook may be called for
    // other kinds of volume too.
    if (CoEntityDisablerVolume* disabler = volume->GetComponent<CoEntityDisablerVolume>())
        disabler->DisableForBattle();
}

// The companions follow the leader's breadcrumbs.
bool BreadcrumbTrail(const Entity* leader, Array<vec3>& out)
{
    // The trail is read from the leader's own component, and the leader must not be null.
    const CoBreadcrumb* crumbs = leader->GetComponent<CoBreadcrumb>();
    // False means that this leader leaves no trail; the array is then exactly as the caller passed
    // it.
    if (crumbs == nullptr)
        return false;
    // The result below tells only that the component exists, not that the trail holds points, so a
    // caller that needs a point still has to look at the array's count.
    crumbs->GetTrail(out);
    return true;
}

// The character code's test for whether an entity is switched on, installed below through
// CharacterHooks. It only reads the listener and changes nothing.
bool IsEnabledByDisablers(const Entity* entity)
{
    const CoEntityDisablerListener* listener = CoEntityDisablerListener::Find(entity);
    // An entity without a listener counts as enabled, since no disabler volume can have switched
    // it off through one. Returning false for a missing listener would turn off every character
    // that does not carry the component.
    return listener == nullptr || listener->IsEntityEnabled();
}

// The counterpart of DisableVolumeForBattle. Both find their target through the same component, so
// a volume skipped when the battle starts is skipped here as well; keep the two lookups alike.
void RestoreVolumeAfterBattle(Entity* volume)
{
    if (CoEntityDisablerVolume* disabler = volume->GetComponent<CoEntityDisablerVolume>())
        disabler->RestoreAfterBattle();
}

// What a sound emitter on a trigger volume or a spline reads of them.
bool SoundVolumeBounds(Component* component, vec3& low, vec3& high)
{
    // The cast is unchecked: the hook relies on being called with a trigger volume, and any other
    // component would be read as if it were one.
    const auto* volume = static_cast<const CoTriggerVolume*>(component);
    // Only boxes and spheres are answered. For another shape the function returns before it writes
    // low or high, so the caller may read them only after true.
    if (volume->GetShapeKind() != CoTriggerVolume::kShapeBox && volume->GetShapeKind() != CoTriggerVolume::kShapeSphere)
        return false;
    // A sphere is also reported by the two corners of its bounds, so the caller gets no centre or
    // radius and cannot tell the two shapes apart.
    const Box3 bounds = volume->GetLocalBounds();
    low = bounds.min;
    high = bounds.max;
    return true;
}

// The spline half of the emitter's hooks: gives the point of the curve closest to the given one.
bool NearestOnSoundSpline(Component* component, const vec3& point, vec3& out)
{
    // ClosestPoint's return value serves only as a success sign: 0 or more counts as found, a
    // negative value as no point. The cast is as unchecked as the one for volumes, so the
    // component must be a CoSpline.
    return HermitePath::ClosestPoint(static_cast<const CoSpline*>(component)->GetSpline(), point, out) >= 0;
}

// The rules' active volume: the trigger volume of the entity, when it has one.
bool ActiveVolumeContains(Entity* entity, const vec3& point, bool& inside)
{
    // The entity must not be null here; the rules have to test their active volume before they
    // ask.
    CoTriggerVolume* volume = entity->GetComponent<CoTriggerVolume>();
    // Two answers are kept apart: the return value says whether there was a volume to ask, and
    // inside says where the point lies. An entity without a volume gives false and leaves inside
    // unwritten, which must not be taken for a point outside.
    if (volume == nullptr)
        return false;
    inside = volume->ContainsPoint(point);
    return true;
}
} // namespace

// Meant for start-up, before the systems it hooks into begin to call back. The results of the
// StaticType calls are dropped on purpose, as the calls are made for their effect alone; a new
// world object or state class needs its own line among them.
void WorldObjectsRegistration::Register()
{
    // Function-local and without a lock, so the first call must not race with another thread.
    static bool s_done = false;
    if (s_done)
        return;
    // Set before the work rather than after it, so a call that comes back here during registration
    // returns at once instead of starting over.
    s_done = true;
    (void)CoPlayerCelebration::StaticType();
    (void)CoPlayerCelebration::BaseState::StaticType();
    (void)CoPlayerCelebration::Idle::StaticType();
    (void)CoPlayerCelebration::PlaySequence::StaticType();
    (void)CoPlayerCelebration::GettingItem::StaticType();
    (void)CoPlayerCelebration::LevelUp::StaticType();
    (void)CoPlayerCelebration::CostumeFanfare::StaticType();
    CoPlayerCelebration::RegisterScriptFunctions();
    CoPlayerCelebration::RegisterHooks();
    (void)CoTriggerVolume::StaticType();
    // The emitter is given plain function pointers for both kinds of shape, so the audio code can
    // ask about volumes and splines without including either class.
    CoSoundEmitter::SetVolumeBoundsHook(&SoundVolumeBounds);
    CoSoundEmitter::SetSplineHook(&NearestOnSoundSpline);
    (void)CoPlayerTrigger::StaticType();
    // This one carries its own once-only flag, so another caller of it would not append the
    // entries a second time.
    VolumeScriptFunctions::Register();
    TriggerVolumeNotification::Register();
    GameNotifications::Register();
    (void)CoScopeTrigger::StaticType();
    CoScopeTrigger::RegisterScriptFunctions();
    // The pair is positional: the first function runs before a teleport and the second after it.
    // The same pair goes to GameRules at the end, so a change to it belongs in both places.
    CoControllerQuillPlayer::SetTeleportHooks({&CoScopeTrigger::BeforeTeleport, &CoScopeTrigger::AfterTeleport});
    TileManager::SetWorldSwitchHook(&CoScopeTrigger::RefreshAll);
    // Also positional, with killing first and remaking second; swapped, the two would still
    // compile if their signatures match.
    TileManager::SetScopeReloadHooks(&CoScopeTrigger::KillAllScopeEntities, &CoScopeTrigger::RemakeAllScopeEntities);
    (void)CoPhysicsTrigger::StaticType();
    (void)CoEntityDisablerListener::StaticType();
    (void)CoEntityDisablerVolume::StaticType();
    (void)CoEffectVolume::StaticType();
    (void)HrAlignToPosAction::StaticType();
    (void)RampUpAction::StaticType();
    (void)ZiplineAction::StaticType();
    (void)CoZipline::StaticType();
    (void)CoZipline::BaseState::StaticType();
    (void)CoZipline::Idle::StaticType();
    (void)CoZipline::Zip::StaticType();
    (void)CoHealthFountain::StaticType();
    (void)CoHealthFountain::BaseState::StaticType();
    (void)CoHealthFountain::Idle::StaticType();
    (void)CoHealthFountain::MoveToFountain::StaticType();
    (void)CoHealthFountain::RefreshHealth::StaticType();
    (void)CoHealthFountain::SayStuff::StaticType();
    (void)CoEnvironmentTrigger::StaticType();
    (void)CoMetaEnvironment::StaticType();
    EnvironmentScriptFunctions::Register();
    (void)OpenDoorMessage::StaticType();
    (void)CloseDoorMessage::StaticType();
    (void)LockDoorMessage::StaticType();
    (void)DoorOpenedMessage::StaticType();
    (void)DoorClosedMessage::StaticType();
    (void)DoorLockedMessage::StaticType();
    (void)CoDoor::StaticType();
    (void)CoDoor::BaseState::StaticType();
    (void)CoDoor::StaticState::StaticType();
    (void)CoDoor::Opened::StaticType();
    (void)CoDoor::Closed::StaticType();
    (void)CoDoor::Opening::StaticType();
    (void)CoDoor::Closing::StaticType();
    CoDoor::RegisterScriptFunctions();
    (void)TreasureDoneMessage::StaticType();
    (void)CoTreasure::StaticType();
    (void)CoSavePoint::StaticType();
    (void)CoRequirements::StaticType();
    (void)CoTeleportVolume::StaticType();
    (void)CoTeleportVolume::BaseState::StaticType();
    (void)CoTeleportVolume::Idle::StaticType();
    (void)CoTeleportVolume::PlayIntro::StaticType();
    (void)CoTeleportVolume::PlayOuttro::StaticType();
    (void)CoTeleportVolume::DoCamTransition::StaticType();
    (void)CoTeleportVolume::WaypointWalkEnter::StaticType();
    (void)CoTeleportVolume::WaypointWalkExit::StaticType();
    (void)CoTreasure::BaseState::StaticType();
    (void)CoTreasure::Closed::StaticType();
    (void)CoTreasure::Opening::StaticType();
    (void)CoTreasure::Opened::StaticType();
    (void)CoBreadcrumb::StaticType();
    (void)CoCandyPickup::StaticType();
    (void)CoRobotBoost::StaticType();
    (void)CoHover::StaticType();
    CoHover::RegisterScriptFunctions();
    (void)DestructionDoneMessage::StaticType();
    (void)CoDestructable::StaticType();
    (void)CoDestructable::BaseState::StaticType();
    (void)CoDestructable::Idle::StaticType();
    (void)CoDestructable::React::StaticType();
    (void)CoAmbientPigeonAnimator::StaticType();
    (void)CoAmbientPigeonAnimator::BaseState::StaticType();
    (void)CoAmbientPigeonAnimator::Idle::StaticType();
    (void)CoAmbientPigeonAnimator::FlyAway::StaticType();
    (void)CoAmbientPigeonAnimator::Land::StaticType();
    (void)CoMultiHitDestructable::StaticType();
    (void)CoMultiHitDestructable::BaseState::StaticType();
    (void)CoMultiHitDestructable::Idle::StaticType();
    (void)CoMultiHitDestructable::React::StaticType();
    (void)PowerResponseAccomplishmentAddedMessage::StaticType();
    (void)CoPowerResponse::StaticType();
    (void)CoPowerResponse::BaseState::StaticType();
    (void)CoPowerResponse::Idle::StaticType();
    (void)CoPowerResponse::React::StaticType();
    (void)CoAbilityTarget::StaticType();
    (void)CoCutaway::StaticType();
    (void)CoCutawayVolume::StaticType();
    (void)CoCameraSettingsTrigger::StaticType();
    (void)CoCameraInterest::StaticType();
    (void)CoCostumePowerRequiredVolume::StaticType();
    // The inventory asks the costume volumes through this test, which keeps the dependency
    // pointing from the world objects to the characters.
    CoInventory::SetCostumeChangeTest(&CoCostumePowerRequiredVolume::AllowsPowerRelease);
    (void)CoMapVolume::StaticType();
    (void)CoMapSecret::StaticType();
    CoMapVolume::RegisterScriptFunctions();
    (void)CoCutsceneTrigger::StaticType();
    CoCutsceneTrigger::RegisterScriptFunctions();
    (void)TimeholeEnteredMessage::StaticType();
    (void)AboutToJumpInTimeholeMessage::StaticType();
    (void)TimeholeExitedMessage::StaticType();
    (void)CoTimehole::StaticType();
    (void)CoTimehole::BaseState::StaticType();
    (void)CoTimehole::Idle::StaticType();
    (void)CoTimehole::AlignToSlots::StaticType();
    (void)CoTimehole::PlayCutscene::StaticType();
    (void)CoTimehole::TurnToTimehole::StaticType();
    (void)CoTimehole::JumpInTimehole::StaticType();
    (void)CoTimehole::JumpOutOfTimehole::StaticType();
    CoTimehole::RegisterScriptFunctions();
    (void)DoneTrickOrTreatMessage::StaticType();
    (void)CoTrickOrTreat::StaticType();
    (void)CoTrickOrTreat::BaseState::StaticType();
    (void)CoTrickOrTreat::Idle::StaticType();
    (void)CoTrickOrTreat::PlayCutscene::StaticType();
    (void)CoTrickOrTreat::PreTrickOrTreat::StaticType();
    (void)CoRespawnVolume::StaticType();
    (void)SetPlayerMessage::StaticType();
    (void)CoPlayerSelect::StaticType();
    (void)CoPlayerSelect::BaseState::StaticType();
    (void)CoPlayerSelect::Idle::StaticType();
    (void)CoPlayerSelect::Select::StaticType();
    (void)CoPlayerSelect::PlayOne::StaticType();
    (void)CoPlayerSelect::Intro::StaticType();
    (void)CoPlayerSelect::Outtro::StaticType();
    (void)CoTransportStationVolume::StaticType();
    CoTransportStationVolume::RegisterScriptFunctions();
    (void)BobbingStartMessage::StaticType();
    (void)CoBobbingApple::StaticType();
    (void)CoBobbingApple::BaseState::StaticType();
    (void)CoBobbingApple::Idle::StaticType();
    (void)CoBobbingApple::Rising::StaticType();
    (void)CoBobbingApple::Bobbing::StaticType();
    (void)CoBobbingApple::Sinking::StaticType();
    (void)CoAppleBobbingBucket::StaticType();
    (void)CoAppleBobbingBucket::BaseState::StaticType();
    (void)CoAppleBobbingBucket::Idle::StaticType();
    (void)CoAppleBobbingBucket::PlayerBobbing::StaticType();
    CoAppleBobbingBucket::RegisterScriptFunctions();
    // Gathered in one structure because the battle takes its world object hooks in a single call;
    // a new hook has to be filled in before SetWorldObjectHooks below.
    Battle::WorldObjectHooks hooks;
    hooks.disableForBattle = &DisableVolumeForBattle;
    hooks.restoreAfterBattle = &RestoreVolumeAfterBattle;
    // Unlike the two above, this goes straight to a static member, as no component lookup on a
    // volume is needed first.
    hooks.startTrickOrTreatBattle = &CoTrickOrTreat::StartBattleAt;
    Battle::SetWorldObjectHooks(hooks);
    // From here on the character code's enabled test depends on the disabler listeners.
    CharacterHooks::SetEntityEnabledTest(&IsEnabledByDisablers);
    CoControllerAI::SetTrailSource(&BreadcrumbTrail);
    CoAbilityTarget::RegisterHooks();
    // Hands the rules one function that updates all requirements, so no other call for them is
    // made from here.
    QuillRules::SetWorldObjectsUpdate(&CoRequirements::UpdateAll);
    // Makes the active volume's shape decide for the rules whether a point is inside.
    GameRules::SetVolumeContainsTest(&ActiveVolumeContains);
    GameRules::SetScopeHooks({&CoScopeTrigger::BeforeTeleport, &CoScopeTrigger::AfterTeleport});
}
