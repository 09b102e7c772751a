/*
 * Holds a fixed table that ties each cutscene command's class name to a number, a display label
 * and a category, and gives two ways to read it. One function hands out the whole table with its
 * length, the other looks up a single row by class name. Both return pointers into the same
 * constant array, so the rows stay valid for the whole run and callers neither free nor change
 * them. Nothing has to be set up before either call.
 */
#include "cutscene/CutsceneOrderKeys.h"

#include <cstring>

namespace
{
// Rows stand in ascending order of their number, not of their name. The number alone does not
// identify a command: CcActorSetTransform and CcActorSetTransformToJoint both have 0x3000, so only
// the class name tells them apart. The category cannot be derived from the name either:
// CcDoCameraShake is "Global" while CcCameraDOF is "Camera". Labels may also differ from the class
// name, as with CcCreateEffect, shown as "Spawn Effect".
const CutsceneOrderKey kOrderKeys[] = {
    {"CcCreateLightingGroup", 0x0400, "Create Lighting Group", "Group"},
    {"CcSetCutsceneOrigin", 0x0500, "Set Cutscene Origin", "Global"},
    {"CcSetCutsceneOriginToActor", 0x0501, "Set Origin To Actor", "Global"},
    {"CcSetCutsceneOriginToLocator", 0x0502, "Set Origin To Locator", "Global"},
    {"CcStartShot", 0x0800, "Start Shot", "Global"},
    {"CcCameraFollowPath", 0x0801, "Follow Path", "Camera"},
    {"CcCameraSetTransform", 0x0802, "Set Camera Transform", "Camera"},
    {"CcDisableAllLights", 0x1100, "Disable All Lights", "Global"},
    {"CcKillEntity", 0x2000, "Kill Entity", "Global"},
    {"CcCreateEntity", 0x2001, "Create Entity", "Actor"},
    {"CcActorSetTransform", 0x3000, "Set Transform", "Actor"},
    {"CcActorSetTransformToJoint", 0x3000, "Warp To Joint", "Actor"},
    {"CcPointLightSetProperties", 0x3010, "Set Light Properties", "Actor"},
    {"CcProjectedLightSetProperties", 0x3020, "Set Projected Light Properties", "Actor"},
    {"CcCreateEffect", 0x4000, "Spawn Effect", "Group"},
    {"CcActorCreateEffect", 0x4010, "Actor Spawn Effect", "Actor"},
    {"CcActorAttachToJoint", 0x5000, "Attach To Joint", "Actor"},
    {"CcActorDetachFromJoint", 0x5010, "Detach From Joint", "Actor"},
    {"CcActorDisablePhysics", 0x5020, "Disable Physics", "Actor"},
    {"CcActorDisableController", 0x5030, "Disable Controller", "Actor"},
    {"CcActorToggleSimulation", 0x5050, "Toggle Simulation", "Actor"},
    {"CcActorSetSimulationWeight", 0x5060, "Set Simulation Weight", "Actor"},
    {"CcActorSetSimulationData", 0x5070, "Set Simulation Data", "Actor"},
    {"CcActorSetEndLocation", 0x5800, "Set End Location", "Actor"},
    {"CcScreenFade", 0x7010, "Screen Fade", "Global"},
    {"CcCameraSetNearPlane", 0x8010, "Set Camera Near Plane", "Camera"},
    {"CcCameraDOF", 0x8020, "Camera DOF", "Camera"},
    {"CcToggleCameraShake", 0x8025, "Toggle Camera Shakes", "Camera"},
    {"CcDoCameraShake", 0x8030, "Camera Shake", "Global"},
    {"CcEnableHighDetailObjects", 0x8035, "Enable High Detail Objects", "Global"},
    {"CcFreezeTerrainLOD", 0x8040, "Freeze Terrain LOD", "Global"},
    {"CcStopAllVoices", 0x8500, "Stop All Voices", "Global"},
    {"CcActorTraverse", 0x9000, "Actor Traverse", "Actor"},
    {"CcActorPlayAnim", 0x9010, "Play Animation", "Actor"},
    {"CcActorPlaySound", 0x9020, "Actor Play Sound", "Actor"},
    {"CcWaitForButtonPress", 0x9030, "Wait For Button Press", "Global"},
    {"CcPlayLineCode", 0x9031, "Play Linecode", "Actor"},
    {"CcPlayLineFromDialogSet", 0x9038, "Play Line From Dialog Set", "Actor"},
    {"CcPlaySound", 0x9040, "Play Sound", "Global"},
    {"CcPlayVideo", 0x9050, "Play Video", "Global"},
    {"CcPlayMusic", 0x9060, "Play Music", "Global"},
    {"CcPlayVignette", 0x9065, "Play Vignette", "Global"},
    {"CcSetCategoryVolume", 0x9070, "Set Category Volume", "Global"},
    {"CcSetShadowRange", 0x9080, "Set Shadow Range", "Global"},
    {"CcSetObjectShadowType", 0x9085, "Set Object Shadow Type", "Global"},
    {"CcSetTimeOfDay", 0x9090, "Set Time Of Day", "Group"},
    {"CcOverrideClimate", 0x9100, "Set Climate Override", "Group"},
    {"CcForceWeather", 0x9101, "Set Weather Type", "Group"},
    {"CcSetWeatherEffects", 0x9102, "Set Weather Effects", "Group"},
    {"CcOverrideSunDirection", 0x9200, "Override Sun Direction", "Group"},
    {"CcOverrideSunParams", 0x9201, "Override Sun Light Params", "Group"},
    {"CcOverrideSkyParams", 0x9202, "Override Sky Light Params", "Group"},
    {"CcOverrideRimParams", 0x9203, "Override Rim Light Params", "Group"},
    {"CcOverridePostEffects", 0x9204, "Override Post Effects", "Group"},
    {"CcOverrideFogSettings", 0x9205, "Override Fog Settings", "Group"},
    {"CcActorLookAt", 0x9610, "Look At", "Actor"},
    {"CcActorSetVisible", 0x9A00, "Set Visible", "Actor"},
    {"CcActorFade", 0x9A01, "Fade Actor", "Actor"},
    {"CcRemoveEntity", 0xA000, "Remove Entity", "Actor"},
    {"CcToggleHUD", 0xA010, "Toggle HUD", "Global"},
    {"CcLuaCommand", 0xA020, "Lua Command", "Global"},
    {"CcShowTutorialCard", 0xB000, "Show Tutorial Card", "Global"},
    {"CcPlayFlashMovie", 0xB010, "Play Flash Movie", "Global"},
    {"CcSetCutsceneChain", 0xB020, "Set Cutscene Chain", "Global"},
    {"CcEndCutscene", 0xF000, "End Cutscene", "InternalUse"},
    {"CcNullCommand", 0xFF00, "Null Command", "InternalUse"},
};
} // namespace

const CutsceneOrderKey* GetCutsceneOrderKeys(u32& count)
{
    // The length comes from the array's own size, so a row added to the table is counted without
    // another edit.
    count = u32(sizeof(kOrderKeys) / sizeof(kOrderKeys[0]));
    return kOrderKeys;
}

// Scans from the top, since the rows are not sorted by name: "CcStartShot" is found at the fifth
// comparison, and an unknown name passes every row and gives null. The name must be a valid
// string, because strcmp cannot take null. Case and full length count, so "CcActorSetTransform"
// does not match the longer CcActorSetTransformToJoint.
const CutsceneOrderKey* FindCutsceneOrderKey(const char* className)
{
    // The loop variable has to be a reference: its address is returned, and the address of a copy
    // would dangle once the function ends.
    for (const CutsceneOrderKey& entry : kOrderKeys)
        if (std::strcmp(entry.className, className) == 0)
            return &entry;
    return nullptr;
}
