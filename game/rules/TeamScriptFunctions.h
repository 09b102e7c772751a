#pragma once

// The team functions of the "game" script library: GetAllianceInfo, GetTeamType, GetFaction,
// SetTeam and the three team queries over the current rules' teams.
namespace TeamScriptFunctions
{
// Appends them to the library's table; once.
void Register();
} // namespace TeamScriptFunctions
