/*
 * Lets scripts and game events drive notifications that call a Lua function. A manager owns the
 * notifications added to it, and removal is in two steps: SetActive(false) marks an entry, and
 * Prune, run at the end of Update or from Destroy, deletes it. This keeps objects alive while
 * Update walks them. Apart from the managers, one static list holds the notifications that listen
 * for game events, and RaiseGameEvent delivers to those whose event matches.
 */
#include "sim/GameNotification.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaConvert.h"
#include "app/script/LuaGlue.h"
#include "app/script/LuaRefAttribute.h"
#include "app/script/ScriptLibraries.h"
#include "reflection/TypedAttribute.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(GameNotification, RTTIObject, MemoryTag::Object, nullptr, &GameNotification::DeclareAttributes,
                  &GameNotification::LuaMethods)
QUILL_RTTI_DEFINE(GameNotificationManager, RTTIObject, MemoryTag::Object, nullptr, nullptr,
                  &GameNotificationManager::LuaMethods)

namespace
{
// A reflected argument that is a notification, or null (a value of another class or kind included).
GameNotification* NotificationArg(lua_State* state, int index)
{
    // Strings, numbers and nil are turned away before the object reader sees them.
    const int type = lua_type(state, index);
    if (type != LUA_TTABLE && type != LUA_TLIGHTUSERDATA)
        return nullptr;
    return DynamicCast<GameNotification>(Lua::GetRTTIObjectArg(state, index, nullptr, false));
}

int LuaNotificationIsActive(lua_State* state)
{
    GameNotification* notification = NotificationArg(state, 1);
    if (notification == nullptr)
        return 0;
    lua_pushboolean(state, notification->IsActive() ? 1 : 0);
    return 1;
}

int LuaNotificationRemove(lua_State* state)
{
    // Only the active flag changes. A manager that holds the notification deletes it in its next
    // Prune.
    if (GameNotification* notification = NotificationArg(state, 1))
        notification->SetActive(false);
    return 0;
}

// Both methods take the manager, then the notification.
bool ManagerAndNotification(lua_State* state, GameNotificationManager*& manager, GameNotification*& notification)
{
    if (lua_gettop(state) < 2)
        return false;
    const int type = lua_type(state, 1);
    if (type != LUA_TTABLE && type != LUA_TLIGHTUSERDATA)
        return false;
    manager = DynamicCast<GameNotificationManager>(Lua::GetRTTIObjectArg(state, 1, nullptr, false));
    notification = NotificationArg(state, 2);
    return manager != nullptr && notification != nullptr;
}

int LuaManagerAdd(lua_State* state)
{
    GameNotificationManager* manager = nullptr;
    GameNotification* notification = nullptr;
    if (ManagerAndNotification(state, manager, notification))
        manager->AddNotification(notification);
    return 0;
}

int LuaManagerRemove(lua_State* state)
{
    GameNotificationManager* manager = nullptr;
    GameNotification* notification = nullptr;
    if (ManagerAndNotification(state, manager, notification))
        notification->SetActive(false);
    return 0;
}
} // namespace

GameNotification::GameNotification() : m_type("OnEvent")
{
}

// The listener list holds plain pointers, so the notification has to leave it before its memory
// goes.
GameNotification::~GameNotification()
{
    if (m_listening)
        (void)Listeners().Remove(this);
    ClearCallback();
}

// Built on first use, so it exists whenever the first notification starts to listen.
Array<GameNotification*>& GameNotification::Listeners()
{
    static Array<GameNotification*> s_listeners(MemoryTag::Gameplay);
    return s_listeners;
}

// A notification listens for one event at a time: a second call replaces the event and adds no
// second list entry.
void GameNotification::ListenForGameEvent(GameEvent event)
{
    m_event = event;
    if (!m_listening)
        Listeners().Add(this);
    m_listening = true;
}

void GameNotification::RaiseGameEvent(GameEvent event, Entity* subject, const Name& what)
{
    Array<GameNotification*>& listeners = Listeners();
    if (listeners.Count() == 0)
        return;
    // Handlers may start or stop listening, which would change the list under the loop, so the
    // loop runs over a copy.
    const Array<GameNotification*> told = listeners;
    // A notification destroyed by an earlier handler is still in the copy but no longer in the
    // live list. The Find test therefore has to come before m_event is read through the pointer.
    for (GameNotification* notification : told)
        if (listeners.Find(notification) >= 0 && notification->m_event == event)
            notification->OnGameEvent(subject, what);
}

void GameNotification::DeclareAttributes(AttributeArray& list)
{
    list.Add(new LuaRefAttribute("Callback", QUILL_MEMBER_POSITION(GameNotification, Callback)));
    list.Add(new ReferenceAttribute<bool>("Persistent", false, QUILL_MEMBER_POSITION(GameNotification, Persistent)));
}

void GameNotification::LuaMethods(Array<LuaMethod>& methods)
{
    methods.Add(LuaMethod{"IsActive", &LuaNotificationIsActive});
    methods.Add(LuaMethod{"RemoveNotification", &LuaNotificationRemove});
}

void GameNotification::Update(float dt)
{
    (void)dt;
}

void GameNotification::SetActive(bool active)
{
    m_active = active;
}

// A notification that is not persistent goes inactive after its first Fire, whether or not a
// callback ran, and later calls do nothing until it is activated again. The callback runs only
// while a manager is set.
void GameNotification::Fire()
{
    if (!m_active)
        return;
    if (Callback != kNoLuaRef && m_manager != nullptr)
        CallOnEvent();
    if (!Persistent)
        SetActive(false);
}

void GameNotification::CallOnEvent()
{
    lua_State* state = Lua::GetGameState();
    if (state == nullptr || Callback == kNoLuaRef)
        return;
    // A failed lua_pcall leaves its error message on the stack, and a reference to something other
    // than a function leaves that value. Restoring the top clears both.
    const int top = lua_gettop(state);
    lua_rawgeti(state, LUA_REGISTRYINDEX, Callback);
    if (lua_isfunction(state, -1))
    {
        Lua::PushRTTIObject(state, this);
        (void)lua_pcall(state, 1, 0, 0);
    }
    lua_settop(state, top);
}

void GameNotification::SetCallbackFromScript(lua_State* state, int index)
{
    (void)Lua::SetRef(state, Callback, index);
}

void GameNotification::ClearCallback()
{
    if (Callback == kNoLuaRef)
        return;
    // Without a game state there is no registry to release into, so the reference is only
    // forgotten.
    if (lua_State* state = Lua::GetGameState())
        Lua::ReleaseRef(state, Callback);
    Callback = kNoLuaRef;
}

GameNotificationManager::GameNotificationManager() : m_notifications(MemoryTag::Object)
{
}

GameNotificationManager::~GameNotificationManager()
{
    for (GameNotification* notification : m_notifications)
    {
        notification->SetManager(nullptr);
        delete notification;
    }
    m_notifications.Free();
}

// Called from inside Update, for instance by a callback, this only records the request and Update
// deletes the manager when its walk is over. Deactivating first makes the rest of that walk skip
// every entry.
void GameNotificationManager::Destroy(GameNotificationManager* manager)
{
    if (manager == nullptr)
        return;
    manager->DeactivateAll();
    if (manager->m_updating)
    {
        manager->m_destroyRequested = true;
        return;
    }
    // Every entry is inactive by now, so this deletes them all.
    manager->Prune();
    delete manager;
}

void GameNotificationManager::LuaMethods(Array<LuaMethod>& methods)
{
    methods.Add(LuaMethod{"AddNotification", &LuaManagerAdd});
    methods.Add(LuaMethod{"RemoveNotification", &LuaManagerRemove});
}

bool GameNotificationManager::Holds(const GameNotification* notification) const
{
    for (const GameNotification* held : m_notifications)
        if (held == notification)
            return true;
    return false;
}

void GameNotificationManager::AddNotification(GameNotification* notification)
{
    if (notification == nullptr)
        return;
    notification->SetManager(this);
    // Adding a held notification again only reactivates it. A second entry would have it deleted
    // twice.
    if (!Holds(notification))
        m_notifications.Add(notification);
    notification->SetActive(true);
}

void GameNotificationManager::Update(float dt)
{
    if (m_updating)
        return; // a callback that updates its own manager would walk the list twice
    m_updating = true;
    GameNotification* buffer[64];
    Array<GameNotification*> walk(buffer, 64, MemoryTag::Object, false);
    // Notifications added during the walk go into m_notifications, not the copy, so they get their
    // first update in the next call.
    walk.AppendRange(m_notifications.Data(), m_notifications.Count());
    for (GameNotification* notification : walk)
    {
        // Nothing is deleted during the walk, so every entry of the copy is still alive.
        if (notification->IsActive())
            notification->Update(dt);
    }
    // Cleared before Prune, which returns at once while the flag is set.
    m_updating = false;
    Prune();
    // Has to stay the last statement, as no member may be touched afterwards.
    if (m_destroyRequested)
        delete this;
}

void GameNotificationManager::Prune()
{
    if (m_updating)
        return;
    u32 i = 0;
    while (i < m_notifications.Count())
    {
        GameNotification* notification = m_notifications[i];
        if (notification->IsActive())
        {
            ++i;
            continue;
        }
        // The last entry moves into slot i, so i stays put to examine it. With A and C inactive in
        // [A, B, C], removing A gives [C, B], removing C gives [B], and only then does i advance.
        m_notifications.RemoveAtSwap(i);
        notification->SetManager(nullptr);
        delete notification;
    }
}

void GameNotificationManager::DeactivateAll()
{
    for (GameNotification* notification : m_notifications)
        notification->SetActive(false);
}

// Marks matching entries only; they stay in the list until the next Prune.
void GameNotificationManager::RemoveOfType(const char* type)
{
    for (GameNotification* notification : m_notifications)
        if (notification->GetNotificationType().EqualsText(type))
            notification->SetActive(false);
}
