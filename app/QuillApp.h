#pragma once

#include "app/GameApp.h"

// The display mode as the game layer's settings file holds it.
struct DisplaySettingsRecord
{
    bool fullscreen = true;
    s32 width = 0; // 0: the desktop's size in full screen, else the application's default
    s32 height = 0;
    s32 refreshRate = 0;
    bool vsync = true;
};

// The game layer's services that the application reaches by registration, since the game comes
// later in the build: the display settings file and the level's environment.
struct QuillGameHooks
{
    // False when the file is missing or unreadable.
    bool (*readDisplaySettings)(DisplaySettingsRecord& record) = nullptr;
    void (*writeDisplaySettings)(const DisplaySettingsRecord& record) = nullptr;
    void (*createEnvironment)() = nullptr;
    // Starts the game the settings configure ("netMode"); false when it cannot be started.
    bool (*startConfiguredGame)(const AppSettings& settings) = nullptr;
    // Once per frame before the engine's update: the running game's sessions.
    void (*updateGame)(float dt) = nullptr;
    // Ends the running game and releases its sessions, before the engine shuts down.
    void (*endGame)() = nullptr;
};

// The game's application: its own command-line options and the configuration files, read
// before the engine registers its types.
class QuillApp : public GameApp
{
public:
    static void SetGameHooks(const QuillGameHooks& hooks);
    // The display settings file decides the window: full screen unless forced into a window,
    // the desktop's size at 240 Hz in full screen when the file leaves a value at 0, else the
    // file's non-zero size over the defaults; vertical sync as the file says. Without a readable
    // file the defaults are written.
    void ApplyDisplaySettings() override;
    bool CreateEnvironment() override;
    // The engine's start-up, then the installation, the language and the clump lists; the
    // installation's copies start last; then the configured game starts.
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
