#pragma once

#include "app/AppLayers.h"

// An input layer without devices: every required operation does nothing, so a test overrides only
// the calls it watches.
class IdleInputLayer : public AppInputLayer
{
public:
    void QueueKeyEvent(const AppKeyEvent&) override {}
    void ReadWindowMessage(u32, u64, s64) override {}
    void ReadSdlEvent(const SDL_Event&) override {}
    void InitKeyTables() override {}
    void InitDevices(bool) override {}
    void Update(float) override {}
    void StopAllRumble() override {}
    void SetMouseCaptured(bool) override {}
    void ReleaseDevices() override {}
};
