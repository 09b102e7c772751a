#include "render/RenderDevice.h"

#include "core/Memory.h"
#include "render/SceneDevice.h"
#include "render/records/CommonRenderResources.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Mesh.h"
#include "render/records/VertexBuffer.h"

#include <atomic>

namespace
{
// The draw context's device without one: every frame finds no device, so nothing is drawn.
class NoSceneDevice final : public SceneDevice
{
public:
    FrameStart BeginFrame() override { return FrameStart::NoDevice; }
    bool BeginScene() override { return false; }
    void EndScene() override {}
    void SetRenderTargets(Texture* const*, Texture*, bool) override {}
    void Clear(bool, bool, bool, u32) override {}
    void SetViewport(u32, u32, u32, u32, bool) override {}
    void SetDepthBias(float) override {}
    void SetColourWriteMask(u32) override {}
    void SetMaxAnisotropy(u32) override {}
    void Forget(const Texture*) override {}
    void SetFloats(u32, const float*, u32) override {}
    void SetMatrix(u32, const float*) override {}
    void SetBool(u32, bool) override {}
    void SetTexture(u32, const Texture*) override {}
    void SetSkinningMatrices(const float*, u32, const u16*, u32) override {}
    bool ApplyTechnique(const char*, s32) override { return false; }
    void DrawScreenQuad(bool) override {}
    bool DrawSubsetWithTechnique(const MeshSubset&, const IndexBufferDesc&, const char*, s32, Faces, bool) override
    {
        return false;
    }
    void DrawSubsetIndices(const MeshSubset&, const IndexBufferDesc&, u32, u32) override {}
    void DrawTriangleList(const VertexBufferDesc&, const VertexDeclaration*, u32, u32) override {}
    void DrawTriangleStrip(const VertexBufferDesc&, const VertexDeclaration*, u32, u32) override {}
    void DrawQuadInstances(const VertexDeclaration*, const VertexBufferDesc&, u32, u32) override {}
    void DrawMesh(const Mesh&, const MeshDrawParams&, const MeshPass&) override {}
    void DrawMeshDepth(const Mesh&, const MeshDrawParams&, const MeshPass&) override {}
    bool DrawAmbientMesh(Mesh&, const Material* const*, u32, const VertexBufferDesc&, u32, u32, bool, bool,
                         const MeshPass&) override
    {
        return false;
    }
};

// The layer of a program that registered none: no manager and no device, so nothing is made,
// drawn or presented, and every question has the answer of a missing device.
class NoRenderDevice final : public RenderDevice
{
public:
    bool HasManager() const override { return false; }
    bool HasDevice() const override { return false; }
    const void* ManagerIdentity() const override { return nullptr; }
    // The one creating call here that returns an object, so the draw context has a device to call
    // even when nothing can be drawn.
    SceneDevice* CreateSceneDevice() override { return Memory::New<NoSceneDevice>(MemoryTag::Graphics); }
    void MarkFrame(const char16_t*) override {}
    double ElapsedSeconds() const override { return 0.0; }
    float FramesPerSecond() const override { return 0.0f; }
    bool Present() override { return true; }
    // The callbacks are dropped and never run, so removing them has nothing to undo. The context
    // pointer comes last when adding but first when removing.
    void AddResetCallback(void (*)(void*), void (*)(void*), void*) override {}
    void RemoveResetCallback(void*, void (*)(void*), void (*)(void*)) override {}
    bool ResetLosesBuffers() const override { return false; }
    bool CanLoseDevice() const override { return false; }
    bool CheckDevice() override { return false; }
    // Both sizes are written as 0, so a caller that divides by one has to test it first, as
    // IsWideScreen does.
    void GetScreenSize(s32& width, s32& height) const override { width = height = 0; }
    void GetRenderSize(s32& width, s32& height) const override { width = height = 0; }
    u32 GetCurrentEye() const override { return 0; }
    void SetCurrentEye(u32) override {}
    bool ResizeBackBuffer(s32, s32) override { return false; }
    bool SwitchWindowMode() override { return false; }
    Texture* BackBuffer() const override { return nullptr; }
    Texture* BackBufferDepth() const override { return nullptr; }
    bool HasDepthAsColourTarget() const override { return false; }
    bool HasColourCascadeTarget() const override { return false; }
    bool DrawsPointShadowsAsDepth() const override { return false; }
    bool HasOnlyFilteredShadows() const override { return false; }
    bool SupportsR16FTargets() const override { return false; }
    Texture* CreateTexture(u32, u32, u32, u32, u32) override { return nullptr; }
    Texture* CreatePooledTarget(u32, u32, u32, u32) override { return nullptr; }
    Texture* CreateCubeTarget(u32) override { return nullptr; }
    Texture* GetScratchTarget(const Texture*, u32) override { return nullptr; }
    Texture* CreateFilledTexture(u32, u32, u32, const void*) override { return nullptr; }
    Texture* CreateAlias(u32, Texture*, u32) override { return nullptr; }
    // The answer is a null pointer, not an empty list, so it must be tested before it is walked.
    const Array<Texture*>* ListedTextures() const override { return nullptr; }
    u8* TextureMipSwitches() override { return nullptr; }
    void PurgeUnusedTextures() override {}
    void ReleaseTexture(Texture*&, bool) override {}
    void PurgeTextures() override {}
    bool AllowsRepack() const override { return false; }
    bool KeepsFlashTextures() const override { return false; }
    bool AppliesParticleBlendModes() const override { return false; }
    VertexBufferDesc* CreateVertexBuffer(MemoryTag, const VertexBufferDescription&) override { return nullptr; }
    IndexBufferDesc* CreateIndexBuffer(MemoryTag, const IndexBufferDescription&) override { return nullptr; }
    // The slot is cleared although there is nothing to free, so the caller ends with null.
    void DestroyVertexBuffer(VertexBufferDesc*& slot) override { slot = nullptr; }
    void DestroyIndexBuffer(IndexBufferDesc*& slot) override { slot = nullptr; }
    VertexDeclaration* GetStandardVertexDeclaration(u32) override { return nullptr; }
    VertexDeclaration* GetVertexDeclaration(const VertexLayout* const*, u32,
                                            const VertexDeclaration::InstanceStream*) override
    {
        return nullptr;
    }
    void FlushDestroyedBuffers() override {}
    // LockRing passes this null on to its caller and leaves the ring as it was.
    void* LockVertices(const VertexBufferDesc&, u32, u32, u32) override { return nullptr; }
    void UnlockVertices(const VertexBufferDesc&) override {}
    void* LockIndices(const IndexBufferDesc&, u32, u32, u32) override { return nullptr; }
    void UnlockIndices(const IndexBufferDesc&) override {}
    Texture* GetCommonTexture(u32) const override { return nullptr; }
    // A missing handle is kNoHandle rather than a null pointer, since handles are plain numbers.
    u32 GetCommonTextureHandle(u32) const override { return CommonRenderResources::kNoHandle; }
    Mesh* GetSkyDome() const override { return nullptr; }
    Mesh* GetUnitCube() override { return nullptr; }
    Mesh* CreateMesh() override { return nullptr; }
    void DestroyMesh(Mesh*& mesh) override { mesh = nullptr; }
    u32 GetDisplayModeCount() const override { return 0; }
    bool GetDisplayModeSize(u32, s32&, s32&) const override { return false; }
    u32 GetDisplayModeRefreshRate(u32) const override { return 0; }
    // -1 is no index of the mode list, which is empty here.
    s32 GetCurrentDisplayMode() const override { return -1; }
    bool IsVerticalSync() const override { return false; }
    bool IsFullScreen() const override { return false; }
    void SetDisplayMode(u32) override {}
    bool ServeDisplayRequests(s32, s32) override { return false; }
};

NoRenderDevice s_noDevice;
// Atomic, so Get and Set may run on different threads without a lock. The pointer does not own the
// device.
std::atomic<RenderDevice*> s_device{nullptr};
} // namespace

// The bounding sphere is derived from the box, and both buffers are made under the same memory
// tag. They are arguments of one call, so C++ does not fix which is made first. The result is null
// when the mesh gives no subset.
MeshSubset* RenderDevice::AddSubset(Mesh& mesh, const Box3& box, Material* material,
                                    const VertexBufferDescription& vertices, const IndexBufferDescription& indices,
                                    MemoryTag tag)
{
    MeshSubset* subset = mesh.AddSubset(box, Box3::GetBoundingSphere(box), material, CreateVertexBuffer(tag, vertices),
                                        CreateIndexBuffer(tag, indices));
    // A mesh record of a layer other than Direct3D 9's chooses no declaration itself.
    if (subset)
        subset->vertexDeclaration = GetStandardVertexDeclaration(vertices.vertexType);
    return subset;
}

// Hands out count consecutive vertices of a ring buffer, where ring.first is the next free one.
// With 1000 vertices and ring.first at 900, a request for 200 does not fit, so it starts at 0 and
// leaves ring.first at 200; the next 200 start there. The range is still locked on return, and the
// caller has to unlock it.
void* RenderDevice::LockRing(VertexBufferDesc& ring, u32 count, u32& first)
{
    // A request larger than the whole ring could not fit even from the start.
    if (count > ring.count)
        return nullptr;
    // The 64-bit sum cannot wrap round. An exact fit stays in place: 800 + 200 in a ring of 1000
    // starts at 800, and the next request wraps to 0.
    const u32 start = u64(ring.first) + count > ring.count ? 0u : ring.first;
    // Starting over discards the old contents, so the driver can supply fresh memory while the GPU
    // still reads the old. Further on, the no-overwrite flag promises that ranges already handed
    // out are not touched, which holds because start only moves forward between wraps.
    void* data =
        LockVertices(ring, start == 0 ? VertexBuffer::kLockDiscard : VertexBuffer::kLockNoOverwrite, start, count);
    // On failure neither first nor ring.first has changed, so a later call tries the same place
    // again.
    if (!data)
        return nullptr;
    first = start;
    // The whole range counts as used from here on, even if the caller fills less of it.
    ring.first = start + count;
    return data;
}

bool RenderDevice::IsWideScreen() const
{
    s32 width = 0;
    s32 height = 0;
    GetRenderSize(width, height);
    // The division is in floating point, and exactly 3:2 is not wide: 1280x1024 gives 1.25 and
    // false, 1920x1200 gives 1.6 and true. A height of 0 answers false.
    return height != 0 && float(width) / float(height) > 1.5f;
}

RenderDevice& RenderDevice::Get()
{
    // One load serves both the test and the result, so a Set in between cannot turn the tested
    // pointer into null. The reference keeps nothing alive: a registered device must outlast its
    // users.
    RenderDevice* device = s_device.load();
    return device ? *device : s_noDevice;
}

void RenderDevice::Set(RenderDevice* device)
{
    s_device = device;
}
