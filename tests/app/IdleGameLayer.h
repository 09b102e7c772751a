#pragma once

#include "app/AppGameLayer.h"

// A game layer with no session manager, no session and no game: every required operation answers
// as such a layer would, so a test overrides only the services it watches.
class IdleGameLayer : public AppGameLayer
{
public:
    bool CreateSessionManager(const AppSettings&, u64, SessionManagerCallbacks*) override { return false; }
    void DestroySessionManager() override {}
    bool HasSessionManager() const override { return false; }
    void UpdateSessionManager(float) override {}
    bool HasCurrentSession() const override { return false; }
    s32 Host(bool) override { return -1; }
    bool Join() override { return false; }
    s32 GetPlayerCount() const override { return 0; }
    void SetMap(s32) override {}
    void SetMission(s32) override {}
    void SetLevelFile(const char*) override {}
    void SetMissionFile(const char*) override {}
    bool KnowsLevelFile(const char*) const override { return false; }
    bool KnowsMissionFile(const char*) const override { return false; }
    void SetSlot(s32, s32) override {}
    void AssignTeam(s32, s32) override {}
    void SetSaveName(const char*) override {}
    bool StartMatch() override { return false; }
    bool IsGameRunning() const override { return false; }
    void EndRules() override {}
};
