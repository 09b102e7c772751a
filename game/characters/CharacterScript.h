#pragma once

// The characters' "game" script functions: inventory and costume queries, costume changes, the
// player's costume-power flags, holding AI characters still and waypoints. Each answers nothing
// for a wrong argument count or an entity without the component it needs.
namespace CharacterScript
{
// Once; later calls do nothing.
void RegisterScriptFunctions();
} // namespace CharacterScript
