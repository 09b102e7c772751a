#pragma once

#include "core/Types.h"

#include <atomic>

class Thread;

// The scene graph's frame queue and the "Render Thread" that consumes it. The main thread
// begins and builds a frame, then submits it; the render thread presents submitted frames in
// order. At most kMaxQueuedFrames wait at a time.
class SceneGraph final
{
public:
    static constexpr u32 kMaxQueuedFrames = 2;

    SceneGraph();
    ~SceneGraph(); // stops the render thread
    SceneGraph(const SceneGraph&) = delete;
    SceneGraph& operator=(const SceneGraph&) = delete;

    void StartRenderThread();
    // Waits for the thread to finish the frames queued; no effect when it is stopped.
    void StopRenderThread();
    bool IsRenderThreadRunning() const { return m_thread != nullptr; }

    // Waits at most waitMs for the render thread to finish frames; true when a slot is free.
    bool ReleaseDoneFrames(u32 waitMs);
    void BuildFrame() { ++m_built; }
    // Hands the built frame to the render thread (presented at once when it is not running).
    void SubmitFrame();

    u32 GetBuiltFrames() const { return m_built.load(); }
    u32 GetPresentedFrames() const { return m_presented.load(); }

private:
    static u32 RenderThreadMain(Thread* thread, void* self);

    Thread* m_thread = nullptr;
    std::atomic<u32> m_queued{0};
    std::atomic<u32> m_built{0};
    std::atomic<u32> m_presented{0};
    std::atomic<bool> m_stop{false};
};

// The renderer's start-up and shut-down: the scene graph and the post-processing object.
void RendererInit(u32 displayFlags);
void RendererShutdown();
// The scene graph between RendererInit and RendererShutdown, else null.
SceneGraph* GetSceneGraph();

// Registers the renderer with the application frame.
void RegisterRenderLayer();
