#pragma once

// The "game" functions over the current game: the players (GetLocalPlayerIndex, GetPlayer,
// GetLocalPlayer, GetNumPlayers, CyclePlayer), the saves (LoadSaveGame, WriteSaveGame,
// DeleteSaveGame, LoadAutoSave, ClearSaveGames) and the level's state and streaming bubble
// (GetGameState, SetGameState, LockSimBubble, GetMissionCenter).
namespace RulesScriptFunctions
{
// Appends them to the library's table; once.
void Register();
} // namespace RulesScriptFunctions
