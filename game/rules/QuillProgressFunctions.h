#pragma once

// The "game" functions over the game's progress as the rules keep it: experience and levels,
// candy, quest accomplishments and objectives, the party (its members, health and stats), the
// in-game GUI's state, achievements, script variables, sign-in and the autosave; with the
// "debug" functions SetSpecialSauceFull, CountDestructablesAndCandy and GetActiveMissionForRuvbot
// and "battle" UnlockAchievement.
//
// Functions check their argument count and do nothing outside it; without the game's rules the
// getters answer nothing. Functions whose name asks for state no part of the game keeps (a
// platform's account picker or help screen, the GUI's start frames, per-level stat tables, pail
// visibility, saved outfits) answer nothing.
namespace QuillProgressFunctions
{
// Appends them to the libraries' tables; once.
void Register();
} // namespace QuillProgressFunctions
