/*
 * Connects the cutscene system to the program at two points: type registration and the per-frame
 * update. Registration asks each listed class for its reflected type, for the side effect of
 * putting it in the type table, and then registers the two resource types. The tick passes the
 * frame time to the cutscene manager, which does the actual playing. Registration should come
 * before cutscene data is read, because reflected data names its classes and those names are
 * looked up in the table.
 */
#include "cutscene/CutsceneRegistration.h"

#include "cutscene/CoDummyCutsceneControlEntity.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneClump.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/GameMessages.h"
#include "cutscene/PlayCutsceneAction.h"
#include "cutscene/commands/CcActorBehaviour.h"
#include "cutscene/commands/CcActorPlacement.h"
#include "cutscene/commands/CcActorPlayAnim.h"
#include "cutscene/commands/CcActorVisibility.h"
#include "cutscene/commands/CcCreateEffect.h"
#include "cutscene/commands/CcCreateEntity.h"
#include "cutscene/commands/CcControlCommands.h"
#include "cutscene/commands/CcCameraCommands.h"
#include "cutscene/commands/CcCameraLens.h"
#include "cutscene/commands/CcDoCameraShake.h"
#include "cutscene/commands/CcEnableHighDetailObjects.h"
#include "cutscene/commands/CcEndCutscene.h"
#include "cutscene/commands/CcPlayLineCode.h"
#include "cutscene/commands/CcWaitForButtonPress.h"
#include "cutscene/commands/CcEntityRemoval.h"
#include "cutscene/commands/CcForceWeather.h"
#include "cutscene/commands/CcGameCommands.h"
#include "cutscene/commands/CcLightSetProperties.h"
#include "cutscene/commands/CcMediaCommands.h"
#include "cutscene/commands/CcLightingGroup.h"
#include "cutscene/commands/CcOverrideClimate.h"
#include "cutscene/commands/CcOverrideFogSettings.h"
#include "cutscene/commands/CcOverrideLightParams.h"
#include "cutscene/commands/CcOverridePostEffects.h"
#include "cutscene/commands/CcOverrideSunDirection.h"
#include "cutscene/commands/CcPlaySound.h"
#include "cutscene/commands/CcScreenFade.h"
#include "cutscene/commands/CcSetCutsceneOrigin.h"
#include "cutscene/commands/CcSetObjectShadowType.h"
#include "cutscene/commands/CcSetShadowRange.h"
#include "cutscene/commands/CcSetTimeOfDay.h"
#include "cutscene/commands/CcSetWeatherEffects.h"
#include "cutscene/commands/CcStartShot.h"

// The returned types are thrown away; the calls matter for what they do on first use. A new
// command class needs its own line and its header here: a class that is left out stays out of the
// table until some other code happens to ask for its type, and whether a cutscene using it can be
// read would then depend on the order in which code runs. The same holds for the action and
// message classes near the end of the list.
void Cutscene_RegisterTypes()
{
    // A reflected class enters the type table when its type is first asked for.
    (void)CutsceneCommand::StaticType();
    (void)CutsceneTimeline::StaticType();
    (void)CutsceneRef::StaticType();
    (void)CoDummyCutsceneControlEntity::StaticType();
    (void)CcStartShot::StaticType();
    (void)CcScreenFade::StaticType();
    (void)CcEndCutscene::StaticType();
    (void)CcWaitForButtonPress::StaticType();
    // Goes ahead of the line command's StaticType call, so that the enums are already registered
    // when the class that uses them enters the table. Keep the two lines in this order when
    // sorting or extending the list.
    DialogSet::RegisterEnums(); // the line command's placement hints
    (void)CcPlayLineCode::StaticType();
    (void)CcEnableHighDetailObjects::StaticType();
    (void)CcPlaySound::StaticType();
    (void)CcSetCategoryVolume::StaticType();
    (void)CcPlayMusic::StaticType();
    (void)CcPlayLineFromDialogSet::StaticType();
    (void)CcOverrideClimate::StaticType();
    (void)CcForceWeather::StaticType();
    (void)CcSetWeatherEffects::StaticType();
    (void)CcOverrideSunDirection::StaticType();
    (void)CcOverrideSunParams::StaticType();
    (void)CcOverrideSkyParams::StaticType();
    (void)CcOverrideRimParams::StaticType();
    (void)CcOverridePostEffects::StaticType();
    (void)CcOverrideFogSettings::StaticType();
    (void)CcSetTimeOfDay::StaticType();
    (void)CcSetShadowRange::StaticType();
    (void)CcSetObjectShadowType::StaticType();
    (void)CcPointLightSetProperties::StaticType();
    (void)CcProjectedLightSetProperties::StaticType();
    (void)CcCreateEntity::StaticType();
    (void)CcCreateEffectBase::StaticType();
    (void)CcCreateEffect::StaticType();
    (void)CcActorCreateEffect::StaticType();
    (void)CcActorSetTransform::StaticType();
    (void)CcActorSetTransformToJoint::StaticType();
    (void)CcActorAttachToJoint::StaticType();
    (void)CcActorDetachFromJoint::StaticType();
    (void)CcActorSetEndLocation::StaticType();
    (void)CcActorDisablePhysics::StaticType();
    (void)CcActorDisableController::StaticType();
    (void)CcActorToggleSimulation::StaticType();
    (void)CcActorSetSimulationWeight::StaticType();
    (void)CcActorSetSimulationData::StaticType();
    (void)CcActorLookAt::StaticType();
    (void)CcActorTraverse::StaticType();
    (void)CcActorPlayAnim::StaticType();
    (void)CcActorPlaySound::StaticType();
    (void)CcActorSetVisible::StaticType();
    (void)CcActorFade::StaticType();
    (void)CcCreateLightingGroup::StaticType();
    (void)CcDisableAllLights::StaticType();
    (void)CcStopAllVoices::StaticType();
    (void)CcToggleHUD::StaticType();
    (void)CcShowTutorialCard::StaticType();
    (void)CcCameraFollowPath::StaticType();
    (void)CcCameraSetTransform::StaticType();
    (void)CcCameraSetNearPlane::StaticType();
    (void)CcCameraDOF::StaticType();
    (void)CcToggleCameraShake::StaticType();
    (void)CcDoCameraShake::StaticType();
    (void)CcPlayFlashMovie::StaticType();
    (void)CcPlayVideo::StaticType();
    (void)CcPlayVignette::StaticType();
    (void)CcKillEntity::StaticType();
    (void)CcRemoveEntity::StaticType();
    (void)CcLuaCommand::StaticType();
    (void)CcSetCutsceneChain::StaticType();
    (void)CcFreezeTerrainLOD::StaticType();
    (void)CcNullCommand::StaticType();
    (void)CcSetCutsceneOrigin::StaticType();
    (void)CcSetCutsceneOriginToActor::StaticType();
    (void)CcSetCutsceneOriginToLocator::StaticType();
    (void)PlayCutsceneAction::StaticType();
    (void)BattleResultMessage::StaticType();
    (void)CelebrationDoneMessage::StaticType();
    // The two resource types come last, when the command classes that a cutscene can hold are
    // already in the table. These calls register the classes as resources, which a plain
    // StaticType call does not do.
    Cutscene::RegisterResourceType();
    CutsceneClump::RegisterResourceType();
}

// Does nothing while there is no manager, so it may be called before the manager is created and
// after it is gone. The time step goes on unchanged, without a clamp or a test for zero, so any
// limit on it has to be kept by the caller or by the manager's Update.
void Cutscene_Tick(float dt)
{
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->Update(dt);
}
