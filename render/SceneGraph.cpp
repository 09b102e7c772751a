#include "render/SceneGraph.h"

#include "app/AppLayers.h"
#include "core/Memory.h"
#include "core/Thread.h"
#include "render/device_d3d9/GraphicsManager.h"

#include <new>

namespace
{
SceneGraph* s_sceneGraph = nullptr;

// Nothing is drawn yet: a frame is the device's present.
void PresentToDevice()
{
    if (GraphicsManager* manager = GraphicsManager::Get())
        manager->Present();
}
} // namespace

SceneGraph::SceneGraph() = default;

SceneGraph::~SceneGraph()
{
    StopRenderThread();
}

u32 SceneGraph::RenderThreadMain(Thread*, void* self)
{
    SceneGraph* graph = static_cast<SceneGraph*>(self);
    for (;;)
    {
        if (graph->m_queued.load() > 0)
        {
            PresentToDevice();
            ++graph->m_presented;
            --graph->m_queued;
            continue;
        }
        if (graph->m_stop.load())
            return 0;
        Thread::Sleep(1);
    }
}

void SceneGraph::StartRenderThread()
{
    if (m_thread)
        return;
    m_stop = false;
    void* block = Memory::Alloc(sizeof(Thread), MemoryTag::Thread);
    m_thread = new (block) Thread(Thread::MakeClosure(&SceneGraph::RenderThreadMain, this), "Render Thread");
    m_thread->Start(true);
}

void SceneGraph::StopRenderThread()
{
    if (!m_thread)
        return;
    m_stop = true;
    m_thread->Join(-1);
    m_thread->~Thread();
    Memory::Free(m_thread);
    m_thread = nullptr;
}

bool SceneGraph::ReleaseDoneFrames(u32 waitMs)
{
    for (u32 waited = 0; m_queued.load() >= kMaxQueuedFrames; ++waited)
    {
        if (waited >= waitMs || !m_thread)
            return false;
        Thread::Sleep(1);
    }
    return true;
}

void SceneGraph::SubmitFrame()
{
    if (m_thread)
        ++m_queued;
    else
    {
        PresentToDevice();
        ++m_presented;
    }
}

void RendererInit(u32)
{
    if (!s_sceneGraph)
        s_sceneGraph = new (Memory::Alloc(sizeof(SceneGraph), MemoryTag::SceneGraph)) SceneGraph();
}

void RendererShutdown()
{
    if (!s_sceneGraph)
        return;
    s_sceneGraph->~SceneGraph();
    Memory::Free(s_sceneGraph);
    s_sceneGraph = nullptr;
}

SceneGraph* GetSceneGraph()
{
    return s_sceneGraph;
}

namespace
{
class RenderLayer final : public AppRenderLayer
{
public:
    void Init(u32 displayFlags) override { RendererInit(displayFlags); }
    void Shutdown() override { RendererShutdown(); }
    void StartRenderThread() override
    {
        if (s_sceneGraph)
            s_sceneGraph->StartRenderThread();
    }
    void StopRenderThread() override
    {
        if (s_sceneGraph)
            s_sceneGraph->StopRenderThread();
    }
    bool ReleaseDoneFrames(u32 waitMs) override { return s_sceneGraph && s_sceneGraph->ReleaseDoneFrames(waitMs); }
    void BuildFrame() override
    {
        if (s_sceneGraph)
            s_sceneGraph->BuildFrame();
    }
    void SubmitFrame() override
    {
        if (s_sceneGraph)
            s_sceneGraph->SubmitFrame();
    }
};
} // namespace

void RegisterRenderLayer()
{
    static RenderLayer s_layer;
    AppLayers::Get().render = &s_layer;
}
