#pragma once

// The game's HUD in the program: the player controller's HUD is a QuillHUD, reached by the "hud"
// library, the tutorial cards and the application through the rules' local player.
void RegisterGameHud();
void UnregisterGameHud();

class Entity;
class QuillHUD;
// The HUD of the player's controller, or null.
QuillHUD* GetPlayerHud(Entity* player);
