#pragma once

#include "core/Types.h"

class Entity;
class SetupData;

// The rules object as its game session drives it. The rules classes live in the game layer, later
// in the build; the session reaches them through this interface.
class ISessionRules
{
public:
    virtual ~ISessionRules() = default;
    virtual void StartRules(SetupData& setup) = 0;
    virtual void EndRules() = 0;
    // Once per fixed step, after every component list.
    virtual void TickRules(float dt) = 0;
    // Whether the game has started far enough for the session to end or pause it.
    virtual bool IsReady() { return true; }
    // The game's own pause (the player's pause screen).
    virtual void Pause() {}
    // The local player's team (own) or the opposing one goes to OnTeamSurrendered (the profile's idle
    // time-out).
    virtual void NotifyLocalTeam(bool /*own*/) {}
    // The entity of a player slot; null when the rules hold none for it.
    virtual Entity* GetPlayerEntity(s32 /*slot*/) { return nullptr; }
    // The lock-step's commands, run on every machine at the same tick: a departed player's removal, with the
    // entity the player left behind, and a team's surrender (the team's value + 1).
    virtual void OnPlayerRemoved(Entity* /*player*/) {}
    virtual void OnTeamSurrendered(s32 /*team*/) {}
};
