#include "app/AppLayers.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/TaskDispatcher.h"
#include "core/ThreadPool.h"
#include "render/AutoSwap.h"
#include "render/CoAnnotation.h"
#include "render/CoFadeOut.h"
#include "render/CoOccluder.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "render/AmbientWindow.h"
#include "render/CoRenderFoliage.h"
#include "render/CoRenderMesh.h"
#include "render/FrameArenaPool.h"
#include "render/MaterialResource.h"
#include "render/MeshSet.h"
#include "render/OceanData.h"
#include "render/PostProcess.h"
#include "render/RenderResourceCache.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/StaticObjectCache.h"
#include "render/VisualTypes.h"
#include "render/RenderDevice.h"
#include "render/records/DeviceMemoryHeap.h"
#include "resources/RsBuiltinTypes.h"

#include <new>

namespace
{
template <class T, class... Args>
T* NewRendererObject(MemoryTag tag, Args&&... args)
{
    void* block = Memory::AllocAligned(sizeof(T), 16, tag);
    if (!block)
    {
        if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
            callback();
        return nullptr;
    }
    return new (block) T(static_cast<Args&&>(args)...);
}

// The device heap's upkeep finds the frames asking for more than it keeps: the residency cache
// unloads what has gone unused longest, in rounds, until the requested bytes are free, then
// purges. Runs on the render thread, where the heap's upkeep runs.
void OnDeviceMemoryLow(u32 requested, u32, u32)
{
    (void)RenderResourceCache::MakeRoom(requested);
}

template <class T>
void DeleteRendererObject(T* object)
{
    if (!object)
        return;
    object->~T();
    Memory::Free(object);
}

// The application frame's view of the renderer. The render step keeps its three calls: a free
// frame slot, the build (begin, update, finish), and the submission.
class RenderLayer final : public AppRenderLayer
{
public:
    void Init(u32 displayFlags) override { Renderer::Init(displayFlags); }
    void Shutdown() override { Renderer::Shutdown(); }
    void StartRenderThread() override
    {
        if (SceneGraph* graph = SceneGraph::Get())
            graph->StartRenderThread();
    }
    void StopRenderThread() override
    {
        if (SceneGraph* graph = SceneGraph::Get())
            graph->StopRenderThread();
    }
    bool ReleaseDoneFrames(u32 waitMs) override
    {
        SceneGraph* graph = SceneGraph::Get();
        return graph && graph->WaitForFrameSlot(waitMs);
    }
    void BuildFrame() override
    {
        SceneGraph* graph = SceneGraph::Get();
        if (!graph || !graph->BeginFrame())
            return;
        SceneFrame& frame = *graph->GetFrameUnderConstruction();
        graph->Update(frame, SceneGraph::Services().GetActiveCamera());
        // The dynamic snapshots' skinning runs on the render task pool's workers.
        if (ThreadPool* pool = graph->RenderPool())
        {
            TaskDispatcher group(0, 1, 4, pool, nullptr);
            frame.FinishBuild(&group);
        }
        else
            frame.FinishBuild();
        // The 2D layer is recorded after the screens' movies, which the build recorded into their
        // slots: Flash recordings replay in the order they were made (a later one first plays the
        // ones before it without drawing), and the render thread draws the slots before the overlay.
        frame.TakeFlash();
    }
    void SubmitFrame() override
    {
        if (SceneGraph* graph = SceneGraph::Get())
            graph->SubmitFrame();
    }
    bool CheckDevice() override
    {
        RenderDevice& device = RenderDevice::Get();
        SceneGraph* graph = SceneGraph::Get();
        // A device that is never lost leaves the test to the application's graphics layer.
        if (!device.HasManager() || !device.CanLoseDevice())
            return AppRenderLayer::CheckDevice();
        if (!device.HasDevice())
            return false;
        // While the render thread runs, only it reads the device's state; it notes a loss here.
        if (!graph || !graph->IsRenderThreadRunning())
            return device.CheckDevice();
        if (!graph->IsDeviceLost())
            return true;
        graph->AcquireDevice();
        const bool usable = device.CheckDevice();
        if (usable)
            graph->NoteDeviceUsable();
        graph->ReleaseDevice();
        return usable;
    }
    void SetViewFocus(const AppViewFocus& focus) override
    {
        SceneGraph* graph = SceneGraph::Get();
        if (graph == nullptr)
            return;
        mat4 transform = mat4::Identity();
        transform.SetRow(3, focus.playerPosition, 1.0f);
        graph->SetPlayerState(focus.playerVelocity, transform, focus.playerRadius);
    }
    void SwitchWindowMode() override
    {
        RenderDevice& device = RenderDevice::Get();
        if (!device.HasDevice())
            return;
        SceneGraph* graph = SceneGraph::Get();
        if (graph)
            graph->AcquireDevice();
        (void)device.SwitchWindowMode();
        if (PostProcess* post = PostProcess::Get())
            post->RebuildTargets();
        if (graph)
        {
            graph->ResetAmbientWindow(); // its cells start over at the new size
            graph->ReleaseDevice();
        }
    }
    void ResizeScreenTargets(s32 width, s32 height) override
    {
        PostProcess* post = PostProcess::Get();
        SceneGraph* graph = SceneGraph::Get();
        if (!post || !graph)
            return;
        graph->AcquireDevice();
        if (post->ChangeDisplayMode(width, height))
            graph->ResetAmbientWindow(); // its cells start over at the new size
        graph->ReleaseDevice();
    }
    void AcquireDevice() override
    {
        if (SceneGraph* graph = SceneGraph::Get())
            graph->AcquireDevice();
    }
    void ReleaseDevice() override
    {
        if (SceneGraph* graph = SceneGraph::Get())
            graph->ReleaseDevice();
    }
    void ReleaseResidentResources() override { RenderResourceCache::ReleaseAll(); }
    void UpdateFade(float dt) override
    {
        if (PostProcess* post = PostProcess::Get())
            post->UpdateFade(dt);
    }
    float GetFadeAmount() const override
    {
        const PostProcess* post = PostProcess::Get();
        return post != nullptr ? post->FadeLevel() : 0.0f;
    }
    void StartFade(float amount, float target, float rate, float minSeconds) override
    {
        if (PostProcess* post = PostProcess::Get())
            post->StartFade(amount, target, rate, minSeconds);
    }
    void StartPresentingThread() override
    {
        if (m_autoSwap)
            return;
        m_autoSwap = NewRendererObject<AutoSwap>(MemoryTag::SceneGraph);
        if (!m_autoSwap)
            return;
        m_autoSwap->Resume();
        Log::Get().Printf(kLogAlways, kLogTrace, "AutoSwap: started");
    }
    void StopPresentingThread() override
    {
        if (!m_autoSwap)
            return;
        DeleteRendererObject(m_autoSwap); // stops and joins the thread
        m_autoSwap = nullptr;
        Log::Get().Printf(kLogAlways, kLogTrace, "AutoSwap: stopped");
    }

private:
    AutoSwap* m_autoSwap = nullptr;
};
} // namespace

void Renderer::Init(u32 graphicsFlags)
{
    if (SceneGraph::Get())
        return;
    if (!NewRendererObject<SceneGraph>(MemoryTag::SceneGraph))
        return;
    if (PostProcess* post = NewRendererObject<PostProcess>(MemoryTag::Graphics, graphicsFlags))
        PostProcess::Publish(post);
    FrameArenaPool::Create();
    if (DeviceMemoryHeap* heap = DeviceMemoryHeap::Get())
        heap->SetLowMemoryCallback(&OnDeviceMemoryLow);
    SceneGraph::Get()->CreateShadowTargets();
    LoadVisualTypes();
}

void Renderer::Shutdown()
{
    SceneGraph* graph = SceneGraph::Get();
    if (graph)
        graph->StopRenderThread();
    // The heap lives on with the device; the cache it would call on does not.
    if (DeviceMemoryHeap* heap = DeviceMemoryHeap::Get())
        heap->SetLowMemoryCallback(nullptr);
    DeleteRendererObject(PostProcess::Get());
    PostProcess::Publish(nullptr);
    // The scene graph goes before the arenas: frames it still holds return theirs.
    DeleteRendererObject(graph);
    RenderResourceCache::Shutdown();
    Log::Get().Printf(kLogAlways, kLogTrace, "Renderer: at most %u frame arenas in use", FrameArenaPool::PeakInUse());
    FrameArenaPool::Destroy();
}

bool RenderSimPart::IsRenderThreadIdle()
{
    SceneGraph* graph = SceneGraph::Get();
    return graph && graph->IsRenderIdle();
}

void RegisterRenderLayer()
{
    static RenderLayer s_layer;
    AppLayers& layers = AppLayers::Get();
    layers.render = &s_layer;
    StaticObjectCache::RegisterFactory();
    AmbientWindow::InstallTileHooks();
    // Installed again by every renderer test fixture: the types are registered once.
    for (u32 i = 0; i < layers.typeRegistrationCount; ++i)
        if (layers.typeRegistrations[i] == &Renderer::RegisterTypes)
            return;
    layers.AddTypeRegistration(&Renderer::RegisterTypes);
}

void Renderer::RegisterTypes()
{
    VisualTypeDefinitions::Register();
    MeshSet::RegisterResourceType();
    OceanData::RegisterResourceType();
    MaterialResource::RegisterResourceType();
    (void)CoRenderMesh::StaticType();
    (void)CoRenderFoliage::StaticType();
    (void)CoLight::StaticType();
    (void)CoPointLight::StaticType();
    (void)CoProjectedLight::StaticType();
    (void)CoAnnotation::StaticType();
    (void)CoOccluder::StaticType();
    (void)CoFadeOut::StaticType();
    (void)HideMessage::StaticType();
    (void)UnhideMessage::StaticType();
    // Meshes and textures make device objects: they are built on the thread that holds the device
    // (the render thread while it runs).
    SceneGraph::AddOwnedResourceType(&Rs_BuiltinType(RsBuiltinType::Mesh));
    SceneGraph::AddOwnedResourceType(&Rs_BuiltinType(RsBuiltinType::Texture));
}
