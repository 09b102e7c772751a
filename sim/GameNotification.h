#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"

class Entity;
class GameNotificationManager;

// The game's events that notifications wait for; the system where one happens raises it.
enum class GameEvent : u8
{
    Killed,          // an entity was destroyed (subject: the entity)
    CelebrationDone, // a celebration ended (subject: the celebrating entity; what: its done name)
    Accomplishment,  // a quest accomplishment was marked (what: its name)
    ItemReceived,    // an inventory took an item (subject: its owner; what: the item's alias)
    BattleFinished,  // a battle ended (what: "won" or "lost")
};

// Something a script waits for: when its event happens the notification fires, calling the
// script function held by its "Callback" with the notification as argument. A notification is
// inactive until it is added to a manager, which from then on owns it; one that is not
// persistent deactivates itself when it fires, and an inactive notification is deleted at its
// manager's next update. Kinds of notification derive from this class and call Fire when their
// event happens. Main thread only.
class GameNotification : public RTTIObject
{
    QUILL_RTTI(GameNotification)
public:
    GameNotification();
    // Releases the callback reference.
    ~GameNotification() override;
    GameNotification(const GameNotification&) = delete;
    GameNotification& operator=(const GameNotification&) = delete;

    virtual void Update(float dt);
    virtual void SetActive(bool active);

    // When active: calls the callback when it is set and the notification is in a manager; then,
    // unless persistent, deactivates.
    void Fire();
    // Calls the callback with the notification when it references a function; a script error is
    // dropped and the script stack is left as it was.
    void CallOnEvent();

    bool IsActive() const { return m_active; }
    bool IsPersistent() const { return Persistent; }
    void SetPersistent(bool persistent) { Persistent = persistent; }
    s32 GetCallback() const { return Callback; }
    // Takes a new registry reference to the value at index, releasing the one held before.
    void SetCallbackFromScript(lua_State* state, int index);
    // Releases the callback reference: the notification calls nothing afterwards.
    void ClearCallback();
    GameNotificationManager* GetManager() const { return m_manager; }
    void SetManager(GameNotificationManager* manager) { m_manager = manager; }
    // The label that removal by type compares with; "OnEvent" unless a script changed it.
    const String& GetNotificationType() const { return m_type; }
    void SetNotificationType(const char* type) { m_type.Assign(type); }

    static void DeclareAttributes(AttributeArray& list);
    static void LuaMethods(Array<LuaMethod>& methods);

    // Tells every notification listening for the event (OnGameEvent), in the order they began to
    // listen. A callback may end notifications meanwhile: those are not told.
    static void RaiseGameEvent(GameEvent event, Entity* subject, const Name& what);

protected:
    // From now until it is destroyed, the notification hears the event through OnGameEvent.
    void ListenForGameEvent(GameEvent event);
    virtual void OnGameEvent(Entity* subject, const Name& what)
    {
        (void)subject;
        (void)what;
    }

private:
    static Array<GameNotification*>& Listeners();
    bool m_listening = false;
    GameEvent m_event = GameEvent::Killed;
    s32 Callback = kNoLuaRef;
    bool Persistent = false;
    bool m_active = false;
    GameNotificationManager* m_manager = nullptr;
    String m_type;
};

// The owner of a set of notifications: it updates the active ones once per step and deletes the
// inactive ones. Missions and script components each own one. Main thread only.
class GameNotificationManager final : public RTTIObject
{
    QUILL_RTTI(GameNotificationManager)
public:
    GameNotificationManager();
    // Deletes every notification, active or not.
    ~GameNotificationManager() override;
    GameNotificationManager(const GameNotificationManager&) = delete;
    GameNotificationManager& operator=(const GameNotificationManager&) = delete;

    // Deactivates every notification, deletes them and the manager. Called from inside the
    // manager's Update (a callback whose script ended the owner), it deactivates them and leaves
    // the deleting to that Update, once its walk is done. Null is ignored.
    static void Destroy(GameNotificationManager* manager);

    // Takes ownership and activates the notification; one already held is not added again.
    void AddNotification(GameNotification* notification);
    // Updates every notification that is active, over a copy of the list so that callbacks may
    // add or deactivate notifications, then deletes the inactive ones. Notifications added
    // meanwhile are updated from the next call on.
    void Update(float dt);
    // Deletes every inactive notification; the last entry takes the place of a removed one.
    void Prune();
    void DeactivateAll();
    // Deactivates every notification whose type equals the text exactly (case counts).
    void RemoveOfType(const char* type);

    u32 GetCount() const { return m_notifications.Count(); }
    GameNotification* GetNotification(u32 index) const { return m_notifications[index]; }
    bool Holds(const GameNotification* notification) const;

    static void LuaMethods(Array<LuaMethod>& methods);

private:
    Array<GameNotification*> m_notifications;
    bool m_updating = false;
    bool m_destroyRequested = false;
};
