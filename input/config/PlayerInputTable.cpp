/*
 * Keeps the streams and player slots of the simulation worlds and carries input from one to the
 * other. Step lets the world's stream append its states, copies them into the slots, updates each
 * slot's PlayerInput and hands it to the controller of the entity held there. The way back, from
 * an entity to its slot and on to a local pad, serves the rumble calls. A stream may call back
 * into the table while it produces, so SetStream postpones the replacement of the one that is
 * running.
 */
#include "input/config/PlayerInputTable.h"

#include "input/Input.h"
#include "input/config/InputStream.h"
#include "input/control/CoController.h"

namespace
{
PlayerInputTable* s_currentTable = nullptr;
} // namespace

void PlayerInputTable::SetCurrent(PlayerInputTable* table)
{
    s_currentTable = table;
}

PlayerInputTable* PlayerInputTable::GetCurrent()
{
    return s_currentTable;
}

PlayerInputTable::~PlayerInputTable()
{
    // Keeps GetCurrent from handing out a destroyed table; another table that has become current
    // is left in place.
    if (s_currentTable == this)
        s_currentTable = nullptr;
    for (World& world : m_worlds)
        delete world.stream;
    delete m_replacement;
}

void PlayerInputTable::SetStream(u32 world, InputStream* stream)
{
    if (world >= kWorldCount)
    {
        // Ownership passes to the table even for a world that does not exist, so the stream is
        // destroyed here rather than leaked.
        delete stream;
        return;
    }
    // Deleting the stream now would destroy the object whose ProduceInput is still running. If
    // several replacements arrive during one step, the last one wins and the earlier are destroyed
    // unused. The separate flag is needed because null is a valid replacement, meaning no stream.
    if (world == m_producing)
    {
        delete m_replacement;
        m_replacement = stream;
        m_replaced = true;
        return;
    }
    delete m_worlds[world].stream;
    m_worlds[world].stream = stream;
}

PlayerInputTable::Player& PlayerInputTable::PlayerAt(u32 world, u32 player)
{
    Array<Player>& players = m_worlds[world].players;
    // Fills the gap up to the slot asked for: player 2 in an empty world creates slots 0, 1 and 2,
    // the first two without an entity.
    while (players.Count() <= player)
    {
        Player added;
        added.input.Reset();
        players.Add(added);
    }
    return players[player];
}

void PlayerInputTable::SetControlledEntity(u32 world, u32 player, Entity* entity)
{
    if (world < kWorldCount)
        EntityRef::FromObject(entity, PlayerAt(world, player).entity);
}

void PlayerInputTable::ClearControlledEntity(const Entity* entity)
{
    if (!entity)
        return;
    for (World& world : m_worlds)
        for (Player& player : world.players)
            if (player.entity.Get() == entity)
            {
                player.entity = EntityRef();
                return;
            }
}

void PlayerInputTable::ResetAll()
{
    for (u32 i = 0; i < kWorldCount; ++i)
    {
        m_worlds[i].players.Resize(0); // releases the slots' entities
        SetStream(i, nullptr);
    }
}

const PlayerInput* PlayerInputTable::GetPlayerInput(u32 world, u32 player) const
{
    if (world >= kWorldCount || player >= m_worlds[world].players.Count())
        return nullptr;
    return &m_worlds[world].players[player].input;
}

Entity* PlayerInputTable::GetControlledEntity(u32 world, u32 player) const
{
    if (world >= kWorldCount || player >= m_worlds[world].players.Count())
        return nullptr;
    return m_worlds[world].players[player].entity.Get();
}

bool PlayerInputTable::IsReady(u32 world) const
{
    return world >= kWorldCount || !m_worlds[world].stream || m_worlds[world].stream->IsReady();
}

void PlayerInputTable::Step(u32 world, float dt)
{
    if (world >= kWorldCount || !m_worlds[world].stream)
        return;
    // Streams append, so the states of the previous step, possibly of another world, must go
    // first.
    m_states.Resize(0);
    m_producing = world;
    m_worlds[world].stream->ProduceInput(m_states);
    m_producing = kNotProducing;
    if (m_replaced)
    {
        // m_producing is already back to kNotProducing, so this SetStream call replaces the stream
        // directly instead of postponing it again. The world then owns the replacement, and the
        // pointer is cleared so that it is not deleted twice.
        m_replaced = false;
        SetStream(world, m_replacement);
        m_replacement = nullptr;
    }
    // A player index past the slots takes no input, and a slot past the stream's list keeps the frame it had.
    Array<Player>& players = m_worlds[world].players;
    for (u32 i = 0; i < m_states.Count() && i < players.Count(); ++i)
        players[i].input.State = m_states[i];
    // Slots without a new state or an entity are updated too, so their input still advances by dt.
    for (Player& player : m_worlds[world].players)
    {
        player.input.Update(dt);
        if (Entity* entity = player.entity.Get())
            CoController::DeliverInput(entity, player.input);
    }
}

bool PlayerInputTable::FindLocalDevice(const Entity* entity, s32& device) const
{
    if (!entity)
        return false;
    for (const World& world : m_worlds)
        for (u32 p = 0; p < world.players.Count(); ++p)
            if (world.players[p].entity.Get() == entity)
            {
                s32 slot = 0;
                // The first slot that controls the entity decides: if its stream does not call the
                // player local, the search ends. A Lua stream always answers false, so its players
                // get no rumble.
                if (!world.stream || !world.stream->GetLocalDeviceIndex(slot, s32(p)))
                    return false;
                // The stream names an input slot; the rumble goes to the pad of that slot.
                const InputSlot* input = Input::Get().GetSlot(slot);
                if (!input || input->DeviceKind != kDEVICE_Gamepad)
                    return false;
                device = input->DeviceIndex;
                return true;
            }
    return false;
}

bool PlayerInputTable::RumbleForEntity(const Entity* entity, float low, float high, float duration, float priority)
{
    s32 device = 0;
    if (!FindLocalDevice(entity, device))
        return false;
    return Input::Get().SetRumble(device, low, high, duration, priority);
}

bool PlayerInputTable::SetRumbleEnabledForEntity(const Entity* entity, bool enabled)
{
    s32 device = 0;
    return FindLocalDevice(entity, device) && Input::Get().SetRumbleEnabled(device, enabled);
}
