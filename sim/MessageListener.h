#pragma once

#include "core/Types.h"

class Message;

// An extra receiver of an entity's messages (Entity::AddMessageListener); states are listeners too.
class MessageListener
{
public:
    virtual ~MessageListener() = default;
    // A notification from the listener's source; nothing in the simulation core sends one, so its
    // two words mean what the sender and the listener agree on.
    virtual void OnListenerNotify(u32 what, void* data) = 0;
    virtual void OnMessageReceived(Message&) {}
};
