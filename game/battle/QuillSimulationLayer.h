#pragma once

#include "app/AppLayers.h"
#include "game/battle/QuillSimulationManager.h"

// The game's simulation manager as the application frame drives it: bounds and start-up, the
// frame update, shut-down, the entity glue and what the render decision reads.
class QuillSimulationLayer final : public AppSimulationLayer
{
public:
    // Sets the bounds to the cube of that half size about the origin, then initialises the manager.
    void Init(float halfExtent) override;
    void Update(float dt) override;
    void Shutdown() override;
    bool IsRunning() const override;
    // Idle while the manager is not running: nothing is simulated, so every frame may render.
    bool IsIdle() const override;
    s32 GetMainWorldTickCount() const override;
    // The main world's tick count and the low word of the manager's total ticks; -1 for both while
    // the manager does not run.
    void GetFrameCounters(s32& first, s32& second) const override;
    void SetOneTickPerFrame(bool on) override;
    void StartScriptGlue(lua_State* state) override;
    void StopScriptGlue() override;

    QuillSimulationManager& GetManager() { return m_manager; }

private:
    QuillSimulationManager m_manager;
};

// Installs the process's one simulation layer in the application's layers. Main thread, before
// the application starts.
void RegisterSimulationLayer();
