#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "sim/GameNotification.h"
#include "sim/MessageListener.h"

class Entity;
class Message;

// Fires each time its timer runs out, then re-arms it with a new uniform random time in
// [minimum, maximum) (the single time when both are equal). "TimerID" names the timer.
class TimerNotification final : public GameNotification
{
    QUILL_RTTI(TimerNotification)
public:
    TimerNotification() = default;
    TimerNotification(float time, const Name& timerId);
    TimerNotification(float minimum, float maximum, const Name& timerId);

    void Update(float dt) override;

    float GetRemaining() const { return m_remaining; }
    float GetMinimum() const { return m_minimum; }
    float GetMaximum() const { return m_maximum; }
    const Name& GetTimerId() const { return m_timerId; }

    static void DeclareAttributes(AttributeArray& list);

private:
    float m_remaining = 0.0f;
    float m_minimum = 0.0f;
    float m_maximum = 0.0f;
    Name m_timerId;
};

// Fires when its entity receives a message of the class named (the interned names compared, so
// case counts); "Message" holds the message during the callback only. While active it is one of
// the entity's message listeners.
class MessageReceivedNotification final : public GameNotification, public MessageListener
{
    QUILL_RTTI(MessageReceivedNotification)
public:
    MessageReceivedNotification() = default;
    MessageReceivedNotification(Entity* entity, const Name& messageName);
    // Leaves the entity's listeners when still among them.
    ~MessageReceivedNotification() override;

    void SetActive(bool active) override;
    void OnMessageReceived(Message& message) override;
    void OnListenerNotify(u32 what, void* data) override;

    const Name& GetMessageName() const { return m_messageName; }
    Message* GetMessage() const { return m_message; }

    static void DeclareAttributes(AttributeArray& list);

private:
    EntityRef m_entity;
    Name m_messageName;
    Message* m_message = nullptr;
    bool m_listening = false;
};

namespace SimNotifications
{
// The classes and the "game" functions that make them: "CreateTimerNotification" and
// "CreateMessageReceivedNotification" (also "NotifyOnMessageReceived").
void Register();
} // namespace SimNotifications
