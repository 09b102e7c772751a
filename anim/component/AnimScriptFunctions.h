#pragma once

// The animation layer's script functions: "GetJointAbsPosition", "GetJointAbsOrientation" and
// "AddExternalSimConstraint" (library "game"), "CopyPose" (library "debug"), and the skeleton side
// of the "anim" library's SetMaster, installed through the script services. Called once at start-up.
namespace AnimScriptFunctions
{
void Register();
} // namespace AnimScriptFunctions
