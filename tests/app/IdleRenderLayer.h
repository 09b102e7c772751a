#pragma once

#include "app/AppLayers.h"

// A render layer without a renderer: every required operation does nothing and a frame slot is
// always free, so a test overrides only the calls it watches.
class IdleRenderLayer : public AppRenderLayer
{
public:
    void Init(u32) override {}
    void Shutdown() override {}
    void StartRenderThread() override {}
    void StopRenderThread() override {}
    bool ReleaseDoneFrames(u32) override { return true; }
    void BuildFrame() override {}
    void SubmitFrame() override {}
};
