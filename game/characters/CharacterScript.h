#pragma once

#include "reflection/RsRef.h"

class Outfit;

// The characters' "game" script functions: inventory and costume queries, costume changes, the
// player's costume-power flags, holding AI characters still and waypoints, and the "debug" ones
// that dress the first player and scale every character. Each answers nothing for a wrong
// argument count or an entity without the component it needs.
namespace CharacterScript
{
// Once; later calls do nothing.
void RegisterScriptFunctions();

// debug.SetPlayerOutfit: the rules' first player puts on the first costume of its inventory whose
// outfit is this one, else (with an outfit component) wears the outfit directly. Nothing once the
// player is gone.
void SetPlayerOutfit(RsRef<Outfit> outfit);
// debug.SetCharacterScale: every locomotion character of the main world, what hangs below it and
// what hangs from its skeleton's joints draw their meshes at this uniform scale.
void SetCharacterScale(float scale);
} // namespace CharacterScript
