#pragma once

#include "core/Types.h"

#include <typeinfo>

class RTTIObject;
struct RsTypeDescriptor;

// What later subsystems lend to the scripting layer's functions and helpers, installed by each
// at its start-up. Every member is null until its owner installs it; a function that needs a
// missing member logs one line and answers nothing.
struct ScriptServices
{
    // Input: the player index now controls the entity (the "input" library's SetEntityForVG).
    void (*setControlledEntity)(s32 playerIndex, RTTIObject* entity) = nullptr;
    // Input: the enumerations whose enumerator names the Input::Parse* helpers look up.
    const std::type_info* stickInputs = nullptr;
    const std::type_info* buttonInputs = nullptr;
    const std::type_info* analogInputs = nullptr;
    const std::type_info* axisDirections = nullptr;
    const std::type_info* physicalInputs = nullptr;
    const std::type_info* deviceTypes = nullptr;

    // Animation: sets or (with a null master) clears the master of the entity's skeleton with
    // the animation map handle; nothing for an entity without a skeleton ("anim" SetMaster).
    void (*setSkeletonMaster)(RTTIObject* entity, RTTIObject* master, u32 animMap) = nullptr;
    // Animation: the resource type of the animation maps that SetMaster reads by name.
    const RsTypeDescriptor* animMapType = nullptr;
};

// Each owner copies the current record, fills its own members and installs the copy.
void SetScriptServices(const ScriptServices& services);
const ScriptServices& GetScriptServices();

// The value of the enumerator of that name in the input enumeration; false, and `value`
// untouched, when it has none (or the input layer has not installed the enumeration).
namespace Input
{
bool ParseStickInput(const char* name, s32& value);
bool ParseButtonInput(const char* name, s32& value);
bool ParseAnalogInput(const char* name, s32& value);
bool ParseAxisDirection(const char* name, s32& value);
bool ParsePhysicalInput(const char* name, s32& value);
} // namespace Input
