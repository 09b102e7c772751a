#pragma once

class SetupData;

// What the session manager tells the application about the game it launches: the launch with the match's setup,
// the start of play after loading, the end of the game, and the lock-step pause and resume.
class SessionManagerCallbacks
{
public:
    virtual ~SessionManagerCallbacks() = default;
    virtual void LaunchGame(SetupData& setup) = 0;
    virtual void OnGameBegun() = 0;
    virtual void EndGame() = 0;
    virtual void OnGamePaused() = 0;
    virtual void OnGameResumed() = 0;
    // The platform asks whether the application still has the focus.
    virtual void OnFocusCheck() {}
    // The platform's own interface opened over the game, and closed again.
    virtual void OnSystemUIShown() {}
    virtual void OnSystemUIHidden() {}
};
