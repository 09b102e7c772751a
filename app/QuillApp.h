#pragma once

#include "app/GameApp.h"

// The game's application: its own command-line options and the configuration files, read
// before the engine registers its types.
class QuillApp : public GameApp
{
public:
    // The engine's start-up, then the installation, the language and the clump lists; the
    // installation's copies start last.
    bool Init() override;
    void Shutdown() override;
    void Update(float dt) override;
    void ParseCommandLine(int argc, char** argv) override;
    void RegisterTypes() override;
    bool ClipCursorInWindow() override { return m_settings.ClipCursorInWindowedMode; }
    bool UseSystemCursor() override { return m_settings.ShowSystemCursor; }

    // Runs the configuration files and "-cfg" chunks into the settings.
    void LoadConfiguration();
    // "Data/Main.Clumps", then with loose files every other "Data/*.Clumps" but the engine's and
    // the test's lists.
    void LoadClumpLists();
    // Creates the line table through the text layer, which chooses the language and mounts its
    // localised pack; without the layer only the configured language's pack is mounted.
    void StartText();

    const Array<String>& GetConfigChunks() const { return m_configChunks; }
    u64 GetLobbyToJoin() const { return m_lobbyToJoin; }

private:
    Array<String> m_configChunks;
    u64 m_lobbyToJoin = 0;
};
