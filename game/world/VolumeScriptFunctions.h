#pragma once

// The "game" functions over trigger volumes: a box-shaped player trigger made from the
// "TriggerVolume" prototype, and whether an entity stands inside a player trigger.
namespace VolumeScriptFunctions
{
void Register();
} // namespace VolumeScriptFunctions
