/*
 * Implements two notifications that scripts can create. One counts down in Update and fires at
 * each expiry; the other joins an entity's message listeners while active and fires on a matching
 * message. The script functions sort out the arguments and hand the new object to Lua without
 * activating it, and Register adds them to the game library under two names each.
 */
#include "sim/SimNotifications.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Random.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"

#include <lua.hpp>

#include <utility>

QUILL_RTTI_DEFINE(TimerNotification, GameNotification, MemoryTag::Object, nullptr,
                  &TimerNotification::DeclareAttributes, &GameNotification::LuaMethods)
QUILL_RTTI_DEFINE(MessageReceivedNotification, GameNotification, MemoryTag::Object, nullptr,
                  &MessageReceivedNotification::DeclareAttributes, &GameNotification::LuaMethods)

namespace
{
// A uniform time in [minimum, maximum) from the general random generator.
float DrawTimerTime(float minimum, float maximum)
{
    return GetGlobalRandomGenerator(0).NextFloatRange(minimum, maximum);
}

// The text of a string argument interned; the empty name otherwise.
Name NotificationNameArg(lua_State* state, int index)
{
    // The type test also keeps numbers out, which lua_tostring would convert to text in place.
    return lua_type(state, index) == LUA_TSTRING ? Name::Intern(lua_tostring(state, index)) : Name();
}

// (time [, maximum] [, timer id]): a number second argument is the other end of the range and a
// string one the timer id (the range then being the single time); the ends are put in order.
int ScriptCreateTimerNotification(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 1 || count > 3)
        return 0;
    float first = float(lua_tonumber(state, 1));
    float second = first;
    Name timerId;
    // The type of the second argument picks the form: (5, 2, "x") gives the range 2 to 5 with id
    // "x", while (5, "x") gives 5 to 5.
    if (count >= 2 && lua_type(state, 2) == LUA_TNUMBER)
    {
        second = float(lua_tonumber(state, 2));
        if (count == 3)
            timerId = NotificationNameArg(state, 3);
    }
    else if (count >= 2)
    {
        // In this form a third argument is ignored.
        timerId = NotificationNameArg(state, 2);
    }
    if (second < first)
        std::swap(first, second);
    Lua::PushRTTIObject(state, new TimerNotification(first, second, timerId));
    return 1;
}

// (entity, message name): the entity argument is required (nil raises the argument error).
int ScriptCreateMessageReceivedNotification(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    auto* entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), true));
    const Name messageName = NotificationNameArg(state, 2);
    Lua::PushRTTIObject(state, new MessageReceivedNotification(entity, messageName));
    return 1;
}
} // namespace

// The first period is exactly the given time and draws no random number, unlike in the range
// constructor.
TimerNotification::TimerNotification(float time, const Name& timerId)
    : m_remaining(time), m_minimum(time), m_maximum(time), m_timerId(timerId)
{
}

TimerNotification::TimerNotification(float minimum, float maximum, const Name& timerId)
    : m_remaining(DrawTimerTime(minimum, maximum)), m_minimum(minimum), m_maximum(maximum), m_timerId(timerId)
{
}

void TimerNotification::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("TimerID", false, QUILL_MEMBER_POSITION(TimerNotification, m_timerId)));
}

void TimerNotification::Update(float dt)
{
    if (!IsActive())
        return;
    m_remaining -= dt;
    // A timer that lands exactly on zero has expired.
    if (m_remaining > 0.0f)
        return;
    // Adding the new time, rather than assigning it, carries the overshoot into the next period:
    // 0.25 left minus a dt of 0.5 gives -0.25, and a draw of 2 then leaves 1.75. There is one Fire
    // per call, however long dt is.
    Fire();
    // Re-armed whether or not it stayed active.
    m_remaining += DrawTimerTime(m_minimum, m_maximum);
}

MessageReceivedNotification::MessageReceivedNotification(Entity* entity, const Name& messageName)
    : m_messageName(messageName)
{
    EntityRef::FromObject(entity, m_entity);
}

MessageReceivedNotification::~MessageReceivedNotification()
{
    // The flag decides here, not IsActive: a notification activated without an entity is active
    // but was never added as a listener.
    if (Entity* entity = m_entity.Get(); entity != nullptr && m_listening)
        entity->RemoveMessageListener(this);
}

void MessageReceivedNotification::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<EntityRef>("Entity", false,
                                               QUILL_MEMBER_POSITION(MessageReceivedNotification, m_entity)));
    list.Add(new ReferenceAttribute<Name>("MessageName", false,
                                          QUILL_MEMBER_POSITION(MessageReceivedNotification, m_messageName)));
    list.Add(new ReferenceAttribute<Message*>("Message", false,
                                              QUILL_MEMBER_POSITION(MessageReceivedNotification, m_message)));
}

// The base class is updated last, so IsActive still gives the previous state in the test below,
// and deactivating an inactive notification removes nothing. The base call is made even when the
// entity is gone.
void MessageReceivedNotification::SetActive(bool active)
{
    Entity* entity = m_entity.Get();
    if (active && entity != nullptr)
    {
        entity->AddMessageListener(this);
        m_listening = true;
    }
    else if (!active && IsActive() && entity != nullptr)
    {
        entity->RemoveMessageListener(this);
        m_listening = false;
    }
    GameNotification::SetActive(active);
}

void MessageReceivedNotification::OnMessageReceived(Message& message)
{
    if (!IsActive() || !(message.GetType()->GetName() == m_messageName))
        return;
    m_message = &message;
    Fire();
    // The message is only borrowed from the caller, so the pointer must not stay readable through
    // GetMessage or the attribute after the callback.
    m_message = nullptr;
}

void MessageReceivedNotification::OnListenerNotify(u32 what, void* data)
{
    (void)what;
    (void)data;
}

void SimNotifications::Register()
{
    // Guards against a second call appending the same script entries again.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    (void)TimerNotification::StaticType();
    (void)MessageReceivedNotification::StaticType();
    static const ScriptFunctionEntry kEntries[] = {
        {"CreateTimerNotification", &ScriptCreateTimerNotification},
        {"NotifyOnTimer", &ScriptCreateTimerNotification},
        {"CreateMessageReceivedNotification", &ScriptCreateMessageReceivedNotification},
        {"NotifyOnMessageReceived", &ScriptCreateMessageReceivedNotification},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kEntries);
}
