#pragma once

#include "net/game/GameSession.h"
#include "net/game/SessionManager.h"

// The game's session: its rules class is "QuillRules".
class QuillSession final : public GameSession
{
public:
    explicit QuillSession(GameSessionCallbacks* owner) : GameSession(owner) {}
    RTTIObject* CreateRules() override;
};

// The game's session manager, made by name from the game's class prefix ("Quill"): it creates the game's sessions.
class QuillSessionManager final : public SessionManager
{
public:
    // Registers the class with the session manager's factory; start-up calls it before SessionManager::Create.
    static void Register();
    GameSession* CreateGameSession() override { return new QuillSession(this); }
};
