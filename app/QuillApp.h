#pragma once

#include "app/GameApp.h"

// The game's application: its own command-line options and the configuration files, read
// before the engine registers its types.
class QuillApp : public GameApp
{
public:
    bool Init() override;
    void Shutdown() override;
    void ParseCommandLine(int argc, char** argv) override;
    void RegisterTypes() override;
    bool ClipCursorInWindow() override { return m_settings.ClipCursorInWindowedMode; }
    bool UseSystemCursor() override { return m_settings.ShowSystemCursor; }

    // Runs the configuration files and "-cfg" chunks into the settings.
    void LoadConfiguration();

    const Array<String>& GetConfigChunks() const { return m_configChunks; }
    u64 GetLobbyToJoin() const { return m_lobbyToJoin; }

private:
    Array<String> m_configChunks;
    u64 m_lobbyToJoin = 0;
};
