#pragma once

// The respawn functions of the "game" script library over the current rules: registering and
// deregistering entities and prototypes, the players' respawn points and the reload on death.
namespace RespawnScriptFunctions
{
// Appends them to the library's table; once.
void Register();
} // namespace RespawnScriptFunctions
