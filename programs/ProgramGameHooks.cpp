#include "programs/ProgramGameHooks.h"

#include "app/AppLayers.h"
#include "app/QuillApp.h"
#include "game/rules/EnvironmentManager.h"
#include "game/rules/QuillRules.h"
#include "game/rules/ScreenSettings.h"
#include "world/Level.h"

namespace
{
bool ReadDisplaySettings(DisplaySettingsRecord& record)
{
    ScreenSettings settings;
    settings.fullscreen = record.fullscreen;
    settings.width = record.width;
    settings.height = record.height;
    settings.refreshRate = record.refreshRate;
    settings.vsync = record.vsync;
    if (!settings.Read())
        return false;
    record.fullscreen = settings.fullscreen;
    record.width = settings.width;
    record.height = settings.height;
    record.refreshRate = settings.refreshRate;
    record.vsync = settings.vsync;
    return true;
}

void WriteDisplaySettings(const DisplaySettingsRecord& record)
{
    ScreenSettings settings;
    settings.fullscreen = record.fullscreen;
    settings.width = record.width;
    settings.height = record.height;
    settings.refreshRate = record.refreshRate;
    settings.vsync = record.vsync;
    settings.Write();
}

void CreateEnvironment() { (void)EnvironmentManager::Create(); }

// The level's start (a PlayerStart placement or component) is the first start of every team.
bool FindLevelPlayerStart(s32 teamType, s32 teamSlot, vec3& position, quat& orientation)
{
    (void)teamType;
    const Level* level = Level::GetCurrent();
    if (level == nullptr || !level->IsStartFound() || teamSlot != 0)
        return false;
    position = level->GetStartPosition();
    orientation = quat(0.0f, 0.0f, 0.0f, 1.0f);
    return true;
}
} // namespace

void RegisterGameRulesHooks()
{
    QuillGameHooks hooks;
    hooks.readDisplaySettings = &ReadDisplaySettings;
    hooks.writeDisplaySettings = &WriteDisplaySettings;
    hooks.createEnvironment = &CreateEnvironment;
    QuillApp::SetGameHooks(hooks);
    GameRules::SetPlayerStartFinder(&FindLevelPlayerStart);
    AppLayers::Get().AddTypeRegistration(&QuillRules::RegisterTypes);
}
