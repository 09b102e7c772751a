#pragma once

// The "game" functions over the current game: the players (GetLocalPlayerIndex, GetPlayer,
// GetLocalPlayer, GetNumPlayers, CyclePlayer), the saves (LoadSaveGame, WriteSaveGame,
// DeleteSaveGame, LoadAutoSave, ClearSaveGames) and the level's state and streaming bubble
// (GetGameState, SetGameState, LockSimBubble, GetMissionCenter).
namespace RulesScriptFunctions
{
// Appends them to the library's table; once.
void Register();
// The mission and progress functions: StartMainMission, StartMission, EndAllMissions,
// AbortableMission, AbortCurrentMission, IsMissionComplete, IsMainMissionRunning,
// SetMissionComplete, ClearCompletedMissions, IsPositionWithinActiveVolume, and the debug
// library's DumpMissionsCompleted; once.
void RegisterMissionFunctions();
} // namespace RulesScriptFunctions
