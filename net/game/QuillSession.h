#pragma once

#include "net/game/GameSession.h"
#include "net/game/SessionManager.h"
#include "net/platform/RichPresence.h"

// The game's session: its rules class is "QuillRules", and it keeps the local player's rich presence.
class QuillSession final : public GameSession
{
public:
    explicit QuillSession(GameSessionCallbacks* owner) : GameSession(owner) {}
    RTTIObject* CreateRules() override;

    // Once a frame while this is the current session, with the frame time: the presence update through the session
    // manager's platform profile.
    void UpdateRichPresence(float elapsed);
    const RichPresenceState& GetPresence() const { return m_presence; }
    // The location the presence names (-1: the current area's); the last level name is emptied so that the next
    // update sends it.
    void SetPresenceLocation(LineCode line)
    {
        m_presence.locationLineOverride = line;
        m_presence.lastLevelName.Assign("");
    }

private:
    RichPresenceState m_presence;
};

// The game's session manager, made by name from the game's class prefix ("Quill"): it creates the game's sessions.
class QuillSessionManager final : public SessionManager
{
    QUILL_RTTI(QuillSessionManager)
public:
    // Registers the class with the session manager's factory; start-up calls it before SessionManager::Create.
    static void Register();
    GameSession* CreateGameSession() override { return new QuillSession(this); }
};
