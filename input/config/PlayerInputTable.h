#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "input/PlayerInput.h"

class Entity;
class InputStream;

// The players' input of each simulation world: one input stream per world (owned) and one
// entry per player slot with its logical input and the entity it controls. Each step the stream
// gives one state per player (none: a cleared state); the table advances every player's input and hands it to the
// controller of the player's entity. Main thread, inside the world's step.
class PlayerInputTable final
{
public:
    static constexpr u32 kWorldCount = 4;

    PlayerInputTable() = default;
    ~PlayerInputTable();
    PlayerInputTable(const PlayerInputTable&) = delete;
    PlayerInputTable& operator=(const PlayerInputTable&) = delete;

    // Takes ownership; the world's previous stream is destroyed. While that stream is producing
    // the step's input (a Lua stream's function replacing its own stream), the replacement waits
    // until it returns.
    void SetStream(u32 world, InputStream* stream);
    InputStream* GetStream(u32 world) const { return world < kWorldCount ? m_worlds[world].stream : nullptr; }
    // Held by reference: an entity destroyed meanwhile gets no input and is no longer found.
    void SetControlledEntity(u32 world, u32 player, Entity* entity);
    // The first slot (of any world, in world order) that controls the entity loses it.
    void ClearControlledEntity(const Entity* entity);
    // Every world loses its slots (their entities released) and its stream: the simulation's world
    // reset. A stream producing input goes when it returns.
    void ResetAll();
    const PlayerInput* GetPlayerInput(u32 world, u32 player) const;
    u32 GetPlayerCount(u32 world) const { return world < kWorldCount ? m_worlds[world].players.Count() : 0; }
    // The entity the slot controls; null for none, a gone one or a slot that does not exist.
    Entity* GetControlledEntity(u32 world, u32 player) const;

    // True when the world has no stream or its stream is ready.
    bool IsReady(u32 world) const;
    // One step of the world: the stream's states become the players' input.
    void Step(u32 world, float dt);

    // The request goes to the device of the slot of the player that controls the entity, when
    // that player is local; false otherwise.
    // The table that rumble requests of camera shakes and gameplay go through (null: none).
    static void SetCurrent(PlayerInputTable* table);
    static PlayerInputTable* GetCurrent();

    bool RumbleForEntity(const Entity* entity, float low, float high, float duration, float priority);
    bool SetRumbleEnabledForEntity(const Entity* entity, bool enabled);

private:
    struct Player
    {
        PlayerInput input;
        mutable EntityRef entity;
    };
    struct World
    {
        InputStream* stream = nullptr;
        Array<Player> players;
    };

    Player& PlayerAt(u32 world, u32 player);
    // The world and player of the entity, and the local device index of that player.
    bool FindLocalDevice(const Entity* entity, s32& device) const;

    static constexpr u32 kNotProducing = ~0u;

    World m_worlds[kWorldCount];
    Array<InputState> m_states;
    // The world whose stream is inside ProduceInput, and the stream that replaces it afterwards.
    u32 m_producing = kNotProducing;
    InputStream* m_replacement = nullptr;
    bool m_replaced = false;
};
