#pragma once

// The animation layer's script functions: "GetJointAbsPosition", "GetJointAbsOrientation",
// "AddExternalSimConstraint", "SetAttachParent", "GetJointTransform", "PlayAnim" and
// "ClearBlendStack" (library "game"), "CopyPose" and "DumpJoints" (library "debug"), and the
// skeleton side of the "anim" library's SetMaster, installed through the script services. Called
// once at start-up.
namespace AnimScriptFunctions
{
void Register();
} // namespace AnimScriptFunctions
