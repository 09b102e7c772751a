/*
 * Owns the screen-sized render targets and turns the finished scene colour into the output
 * picture. Run starts from the scene colour and leads it through bloom, grading and tone mapping;
 * Pass and Pass2 link the steps, reading the current image and making their target the next one.
 * The targets are released and made again as a set when the display mode changes, screen targets
 * first, because the downsample chain takes its sizes from them. Overlay and letterbox values are
 * advanced in UpdateFade and read later by the draws, so they are kept in atomics.
 */
#include "render/PostProcess.h"

#include "render/FlashTextureRegistry.h"
#include "render/RenderDevice.h"
#include "render/Renderer.h"
#include "render/SceneDrawContext.h"
#include "render/SceneFrame.h"
#include "render/SceneGraph.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/Texture.h"
#include "render/records/VRAdapter.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
PostProcess* s_postProcess = nullptr;

constexpr u32 kScreenFlags = 0x4012;
// The screen-depth copy: a render target of a depth format, sampled through its depth.
constexpr u32 kScreenDepthFlags = 0x22;

// Holds the device for the scope (nothing when no scene graph exists yet).
class DeviceHold final
{
public:
    // The graph is remembered here so that the release goes to the same one that was acquired.
    // Holds nest: SetDisplayModeIndex keeps one while the rebuild it calls takes its own.
    DeviceHold() : m_graph(SceneGraph::Get())
    {
        if (m_graph)
            m_graph->AcquireDevice();
    }
    ~DeviceHold()
    {
        if (m_graph)
            m_graph->ReleaseDevice();
    }
    // A copy would release the device a second time for one acquire.
    DeviceHold(const DeviceHold&) = delete;
    DeviceHold& operator=(const DeviceHold&) = delete;

private:
    SceneGraph* m_graph;
};

float ClampUnit(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
} // namespace

PostProcess* PostProcess::Get()
{
    return s_postProcess;
}

void PostProcess::Publish(PostProcess* post)
{
    s_postProcess = post;
}

PostProcess::PostProcess(u32 creationFlags)
{
    // Bit 0x80 wins when both bits are set. The factor has to be known before RebuildTargets,
    // which sizes the targets by it.
    m_supersample = (creationFlags & 0x80) ? 2 : ((creationFlags & 0x100) ? 4 : 1);
    RebuildTargets();
    SetFadeout(false);
    // The device is given this object as a plain pointer, so Destroy has to take the callback out
    // before the object goes.
    RenderDevice::Get().AddResetCallback(nullptr, &PostProcess::AfterReset, this);
}

PostProcess::~PostProcess()
{
    Destroy();
    // Cleared only while it still points here, so destroying an older object leaves a newly
    // published one in place.
    if (s_postProcess == this)
        s_postProcess = nullptr;
}

void PostProcess::Destroy()
{
    // The callback goes first, so that a reset can't reach the object while its targets are being
    // released.
    RenderDevice::Get().RemoveResetCallback(this, nullptr, &PostProcess::AfterReset);
    SetOverlayTexture(kNoOverlay, 0.0f);
    // Called outright, because ReleaseScreenTargets leaves the registry alone on a device that
    // keeps flash textures.
    ReleaseFlashTextures();
    ReleaseScreenTargets();
    ReleaseDownsampleTargets();
}

void PostProcess::SetDisplayModeIndex(u32 index)
{
    DeviceHold hold;
    RenderDevice& device = RenderDevice::Get();
    if (device.HasManager())
        device.SetDisplayMode(index);
    // The targets follow the screen size, so they are rebuilt after the mode is set, under the
    // same device hold.
    RebuildTargets();
}

bool PostProcess::ChangeDisplayMode(s32 width, s32 height)
{
    DeviceHold hold;
    // When the resize fails, the present targets are kept as they are and the caller gets false.
    if (!RenderDevice::Get().ResizeBackBuffer(width, height))
        return false;
    RebuildTargets();
    return true;
}

// The identity table is written by the CPU when the targets are made, not drawn each frame, so its
// texels have to be written again after a device reset.
void PostProcess::AfterReset(void* self)
{
    static_cast<PostProcess*>(self)->FillIdentityGrading();
}

// Gives null when there is no device manager or a side is 0, which a very small screen can cause
// once its size is divided for the chain. Users of a target therefore have to expect null. The
// unpooled path asks for a single mip level.
Texture* PostProcess::MakeTarget(u32 format, u32 width, u32 height, u32 flags, bool pooled)
{
    RenderDevice& device = RenderDevice::Get();
    if (!device.HasManager() || width == 0 || height == 0)
        return nullptr;
    return pooled ? device.CreatePooledTarget(width, height, format, flags)
                  : device.CreateTexture(format, width, height, 1, flags);
}

// A null source gives a null view, so a target that could not be made needs no check at the call.
Texture* PostProcess::MakeView(Texture* source, u32 flags, u32 format)
{
    return source ? RenderDevice::Get().CreateAlias(flags, source, format) : nullptr;
}

bool PostProcess::CreateScreenTargets()
{
    DeviceHold hold;
    RenderDevice& device = RenderDevice::Get();
    // Having no device manager counts as success: nothing is made and the members stay null.
    if (!device.HasManager())
        return true;
    // Factor 2 doubles only the width, factor 4 both sides. A 1280 by 720 screen becomes 2560 by
    // 720 with factor 2 and 2560 by 1440 with factor 4.
    const u32 h = m_supersample == 2 ? 2 : (m_supersample == 4 ? 2 : 1);
    const u32 v = m_supersample == 4 ? 2 : 1;
    s32 screenWidth = 0;
    s32 screenHeight = 0;
    device.GetScreenSize(screenWidth, screenHeight);
    const u32 w = u32(screenWidth);
    const u32 ht = u32(screenHeight);
    // CreateDownsampleTargets and the half-size targets below work from these supersampled sizes,
    // not from the screen size.
    m_fullWidth = w * h;
    m_fullHeight = ht * v;
    const SceneGraph* graph = SceneGraph::Get();
    // The scene colour, post temporary and eye targets share this format: 16-bit float channels
    // when the scene graph asks for HDR targets, otherwise 8 bits each.
    const u32 f = graph && graph->HdrTargets() ? kTEXFMT_A16B16G16R16F : kTEXFMT_8888;
    m_sceneColour = MakeTarget(f, m_fullWidth, m_fullHeight, kScreenFlags | 0x10000000, false);
    m_sceneColourView = MakeView(m_sceneColour, kScreenFlags | 0x10000000, f);
    m_sceneDepth = MakeTarget(kTEXFMT_D24S8, m_fullWidth, m_fullHeight, 0x10004032, true);
    // One of the two depth textures is made, by what the device can do, and the other stays null.
    // BindDepthTextures uses that to decide whether a depth copy is needed.
    if (device.HasDepthAsColourTarget())
        m_linearDepth = MakeTarget(kTEXFMT_R32F, m_fullWidth, m_fullHeight, 0x4002, false);
    else
        m_screenDepth = MakeTarget(kTEXFMT_D24S8, m_fullWidth, m_fullHeight, kScreenDepthFlags, false);
    m_albedo = MakeTarget(kTEXFMT_8888, m_fullWidth, m_fullHeight, kScreenFlags | 0x10010000, false);
    m_albedoLinear = MakeView(m_albedo, kScreenFlags | 0x10000000, kTEXFMT_8888);
    m_normal = MakeTarget(kTEXFMT_8888, m_fullWidth, m_fullHeight, 0x10084002, false);
    m_shadowOverlay = MakeTarget(kTEXFMT_8888, m_fullWidth, m_fullHeight, 0x4002, false);
    m_postTemporary = MakeTarget(f, m_fullWidth, m_fullHeight, 0x4002, false);
    // Eye targets exist only if the adapter was active when the targets were built.
    // GetOutputTarget checks for null and falls back to the back buffer.
    if (VRAdapterHolder::Active())
        for (Texture*& eye : m_eyeTargets)
            eye = MakeTarget(f, m_fullWidth, m_fullHeight, 0x4002, false);
    m_halfDepth = MakeTarget(kTEXFMT_D24S8, m_fullWidth / 2, m_fullHeight / 2, 0x4022, true);
    m_gradingTable = MakeTarget(kTEXFMT_8888, kGradingWidth, kGradingHeight, 0x42, false);
    m_identityGrading = MakeTarget(kTEXFMT_8888, kGradingWidth, kGradingHeight, kTEXFLAG_Dynamic | 0x40, false);
    // The overlay has the plain screen size, without the supersampling.
    m_overlay = MakeTarget(kTEXFMT_8888, w, ht, kTEXFLAG_RenderTarget, false);
    if (device.SupportsR16FTargets())
        m_halfFloat = MakeTarget(kTEXFMT_R16F, m_fullWidth / 2, m_fullHeight / 2, kScreenFlags, false);
    for (Texture*& scratch : m_scratch)
        scratch = MakeTarget(kTEXFMT_8888, m_fullWidth / 2, m_fullHeight / 2, kScreenFlags, false);
    m_nextScratch = 0;
    // A registry that outlived ReleaseScreenTargets is used again, and a failed allocation leaves
    // the pointer null.
    if (!m_flashTextures)
        if (void* block = Memory::Alloc(sizeof(FlashTextureRegistry), MemoryTag::Graphics))
        {
            FlashTextureRegistry* made = new (block) FlashTextureRegistry(f);
            // The registry is fully constructed before the lock is taken, so a thread that reads
            // the pointer under the lock sees either null or a finished object.
            const std::lock_guard guard(m_flashTexturesLock);
            m_flashTextures = made;
        }
    FillIdentityGrading();
    // The device's tools show the screen targets by their use.
    const std::pair<Texture*, const char*> named[] = {{m_sceneColour, "Screen/SceneColour"},
                                                      {m_linearDepth, "Screen/LinearDepth"},
                                                      {m_screenDepth, "Screen/ScreenDepth"},
                                                      {m_albedo, "Screen/Albedo"},
                                                      {m_normal, "Screen/Normal"},
                                                      {m_shadowOverlay, "Screen/ShadowOverlay"},
                                                      {m_postTemporary, "Screen/PostTemporary"},
                                                      {m_overlay, "Screen/Overlay"}};
    // Targets this device did not get, such as the unused depth texture, are null and passed over.
    for (const auto& [target, name] : named)
        if (target)
            target->NameDeviceObject(name);
    return true;
}

bool PostProcess::CreateDownsampleTargets()
{
    DeviceHold hold;
    if (!RenderDevice::Get().HasManager())
        return true;
    const SceneGraph* graph = SceneGraph::Get();
    const u32 f = graph && graph->HdrTargets() ? kTEXFMT_A16B16G16R16F : kTEXFMT_8888;
    m_bloomSource = MakeTarget(f, m_fullWidth / 2, m_fullHeight / 2, kScreenFlags, false);
    m_quarter = MakeTarget(f, m_fullWidth / 4, m_fullHeight / 4, kScreenFlags, false);
    // Each level halves the one before. From a full size of 1280 by 720, index 0 is 640 by 360 and
    // index 1 is 320 by 180. Two slots per level let a pass read one image while it writes the
    // other.
    for (u32 level = 0; level < kChainLevels; ++level)
    {
        m_chainSlot[level] = 0;
        const u32 width = m_fullWidth >> (level + 1);
        const u32 height = m_fullHeight >> (level + 1);
        for (u32 slot = 0; slot < 2; ++slot)
        {
            m_chain[level][slot] = MakeTarget(kTEXFMT_8888, width, height, kTEXFLAG_RenderTarget, false);
            // Stops at the first target that can't be made. Those made so far stay in their slots,
            // where ReleaseDownsampleTargets finds them.
            if (!m_chain[level][slot])
                return false;
            m_chainHalfFloat[level][slot] =
                MakeTarget(kTEXFMT_A16B16G16R16F, width, height, kTEXFLAG_RenderTarget, false);
            if (!m_chainHalfFloat[level][slot])
                return false;
        }
    }
    return true;
}

void PostProcess::ReleaseFlashTextures()
{
    // Taken out under the lock, so that no other thread is using it, and freed outside it.
    FlashTextureRegistry* flashTextures = nullptr;
    {
        const std::lock_guard guard(m_flashTexturesLock);
        flashTextures = m_flashTextures;
        m_flashTextures = nullptr;
    }
    if (flashTextures)
    {
        DeviceHold hold;
        flashTextures->~FlashTextureRegistry();
        Memory::Free(flashTextures);
    }
}

void PostProcess::ReleaseScreenTargets()
{
    if (!RenderDevice::Get().KeepsFlashTextures())
        ReleaseFlashTextures();
    // The views go before the scene colour and albedo they were made from.
    ReleaseTargets({&m_sceneColourView, &m_albedoLinear});
    ReleaseTargets({&m_sceneColour, &m_sceneDepth, &m_linearDepth, &m_screenDepth, &m_albedo, &m_normal,
                    &m_shadowOverlay, &m_postTemporary, &m_eyeTargets[0], &m_eyeTargets[1], &m_halfDepth,
                    &m_gradingTable, &m_identityGrading, &m_overlay, &m_halfFloat, &m_scratch[0], &m_scratch[1]});
}

void PostProcess::ReleaseDownsampleTargets()
{
    ReleaseTargets({&m_bloomSource, &m_quarter});
    for (u32 level = 0; level < kChainLevels; ++level)
        ReleaseTargets(
            {&m_chain[level][0], &m_chain[level][1], &m_chainHalfFloat[level][0], &m_chainHalfFloat[level][1]});
    // The current image may be one of the targets just released, so the pointer must not outlive
    // them.
    m_currentImage = nullptr;
}

// Levels count from 1, the half-size one, while the array counts from 0. A level or slot out of
// range gives null.
Texture* PostProcess::ChainTarget(u32 level, u32 slot) const
{
    return level >= 1 && level <= kChainLevels && slot < 2 ? m_chain[level - 1][slot] : nullptr;
}

Texture* PostProcess::ChainHalfFloatTarget(u32 level, u32 slot) const
{
    return level >= 1 && level <= kChainLevels && slot < 2 ? m_chainHalfFloat[level - 1][slot] : nullptr;
}

// Hands out the two slots of a level in turn, so a pass reading the last one handed out writes to
// the other. The level is not checked here and must lie between 1 and kChainLevels.
Texture* PostProcess::NextChainTarget(u32 level)
{
    u32& slot = m_chainSlot[level - 1];
    Texture* target = m_chain[level - 1][slot];
    slot ^= 1u;
    return target;
}

void PostProcess::SetSupersampleFactor(u32 factor)
{
    // Only the factor changes here, and the sizes follow at the next rebuild. Anything but 2 or 4
    // means no supersampling.
    m_supersample = factor == 2 || factor == 4 ? factor : 1;
}

void PostProcess::ReleaseTargets(std::initializer_list<Texture**> slots)
{
    DeviceHold hold;
    RenderDevice& device = RenderDevice::Get();
    SceneGraph* graph = SceneGraph::Get();
    for (Texture** slot : slots)
    {
        // Slots already empty are skipped, and each released slot is set to null, so releasing the
        // same set again does nothing to them.
        if (!*slot)
            continue;
        // The draw context has to drop the texture before it is released, or it could go on
        // referring to a texture that is gone.
        if (graph)
            graph->GetContext().Forget(*slot);
        device.ReleaseTexture(*slot, true);
        *slot = nullptr;
    }
    device.PurgeTextures();
    device.PurgeTextures();
}

Texture* PostProcess::NextScratchTarget()
{
    // Targets are handed out in a ring, so the contents of one last only until kScratchTargets
    // further calls have been made.
    Texture* target = m_scratch[m_nextScratch];
    m_nextScratch = (m_nextScratch + 1) % kScratchTargets;
    return target;
}

// The old targets are released before the new ones are made, so both sets never have to fit in
// memory together. The screen targets come first because they set m_fullWidth and m_fullHeight,
// from which the chain is sized.
void PostProcess::RebuildTargets()
{
    ReleaseScreenTargets();
    ReleaseDownsampleTargets();
    (void)CreateScreenTargets();
    (void)CreateDownsampleTargets();
}

void PostProcess::FillIdentityGrading()
{
    // A texture without a device object refuses the lock.
    if (!m_identityGrading)
        return;
    void* bits = nullptr;
    s32 pitch = 0;
    if (!m_identityGrading->Lock(0, bits, pitch) || !bits)
        return;
    // The cube of 16 steps per channel is laid out as 16 tiles side by side: blue picks the tile,
    // red the column in it, green the row. Steps 0 to 15 times 17 cover 0 to 255 exactly. Red 3,
    // green 2, blue 1 lands in row 2 at texel 19 with bytes 17, 34, 51, 255.
    for (u32 g = 0; g < 16; ++g)
    {
        // Rows are stepped by the pitch the lock returned, since a row may be longer in memory
        // than its texels.
        u8* row = static_cast<u8*>(bits) + size_t(g) * u32(pitch);
        for (u32 b = 0; b < 16; ++b)
            for (u32 r = 0; r < 16; ++r)
            {
                u8* texel = row + (b * 16 + r) * 4;
                texel[0] = u8(b * 17); // memory order blue, green, red, alpha
                texel[1] = u8(g * 17);
                texel[2] = u8(r * 17);
                texel[3] = 255;
            }
    }
    m_identityGrading->Unlock(0);
}

void PostProcess::CopySceneToScreenImage(SceneDrawContext& context)
{
    static const s32 kScreenImage = SceneDrawContext::Row("g_txScreenImage");
    static const s32 kScreenImagePoint = SceneDrawContext::Row("g_txScreenImagePoint");
    // The copy runs in the middle of scene drawing, so the depth bias and bound targets are put
    // back afterwards and the caller can go on drawing.
    const float bias = context.DepthBias();
    context.SetDepthBias(0.0f);
    context.SaveTargets();
    ScreenPass::Draw(vec4{1.0f, 1.0f, 1.0f, 1.0f}, nullptr, context, m_sceneColour, m_postTemporary, "ImageCopy");
    context.RestoreTargets();
    context.SetDepthBias(bias);
    // Both rows show the same copy. It lives in the post temporary, which Composite may draw over,
    // so it holds the scene only until then.
    context.SetTexture(kScreenImage, m_postTemporary);
    context.SetTexture(kScreenImagePoint, m_postTemporary);
}

Texture* PostProcess::GetOutputTarget() const
{
    const RenderDevice& device = RenderDevice::Get();
    // Eye number 2 takes the second target, and every other value the first.
    if (VRAdapterHolder::Active() && device.HasManager() && m_eyeTargets[0])
        return m_eyeTargets[device.GetCurrentEye() == 2 ? 1 : 0];
    return RenderDevice::Get().BackBuffer();
}

void PostProcess::BindBackBuffer(SceneDrawContext& context) const
{
    RenderDevice& device = RenderDevice::Get();
    if (device.HasManager())
        context.BindTarget(device.BackBuffer(), device.BackBufferDepth(), true);
}

void PostProcess::BindDepthTextures(SceneDrawContext& context, Texture* depthColour) const
{
    static const s32 s_depthRow = SceneDrawContext::Row("g_txScreenDepth");
    static const s32 s_depthColourRow = SceneDrawContext::Row("g_txScreenDepthColor");
    // Present only on devices without depth as a colour target. The current depth has to be copied
    // into it before the row is bound, or shaders would sample an older depth.
    if (m_screenDepth)
        context.CopyDepthInto(m_screenDepth);
    context.SetTexture(s_depthRow, ScreenDepth());
    context.SetTexture(s_depthColourRow, depthColour);
}

void PostProcess::Pass(const char* technique, SceneDrawContext& context, Texture* target)
{
    // The rectangle limits what is read from the current image and holds for one pass. It is reset
    // below, so the next pass reads the whole of the target just written.
    const bool full = ScreenRect::IsFull(m_currentRect);
    ScreenPass::Draw(vec4{1.0f, 1.0f, 1.0f, 1.0f}, nullptr, context, m_currentImage, target, technique,
                     full ? nullptr : &m_currentRect);
    m_currentImage = target;
    m_currentRect = ScreenRect{};
}

// Works as Pass does, with a second source image. The rectangle and the step to the new current
// image follow the same rule.
void PostProcess::Pass2(const char* technique, SceneDrawContext& context, Texture* secondSource, Texture* target)
{
    const bool full = ScreenRect::IsFull(m_currentRect);
    ScreenPass::Draw2(context, m_currentImage, secondSource, target, technique, full ? nullptr : &m_currentRect);
    m_currentImage = target;
    m_currentRect = ScreenRect{};
}

void PostProcess::Bloom(SceneDrawContext& context, SceneFrame& frame)
{
    static const s32 kBoxFilterWidth = SceneDrawContext::Row("g_fBoxFilterWidth");
    if (!frame.switches.bytes[FrameSwitches::kBloom])
    {
        // With bloom off the composite still adds a bloom image, so a black one is supplied from
        // the smallest level this method uses.
        Texture* black = NextChainTarget(4);
        ScreenPass::Draw(vec4{0.0f, 0.0f, 0.0f, 0.0f}, nullptr, context, context.BlackTexture(), black, "ImageCopy");
        m_currentImage = black;
        m_currentRect = ScreenRect{};
        return;
    }
    if (frame.switches.bytes[FrameSwitches::kBloomList])
    {
        // The glowing objects add to the bright parts, depth-tested against the scene's depth at
        // half size.
        context.BindTarget(m_bloomSource, m_halfDepth);
        ScreenPass::Draw(vec4{1.0f, 1.0f, 1.0f, 1.0f}, nullptr, context, ScreenDepth(), m_halfDepth,
                         "ImageDownsampleDepth");
        // The filter reads the scene colour, still the current image, and has to run before the
        // list is drawn, because the objects are added to its result.
        Pass("ImageBloomFilterLDR", context, m_bloomSource);
        context.BindTarget(m_bloomSource, m_halfDepth);
        Renderer::DrawBloomList(context, frame);
    }
    else
        Pass("ImageBloomFilterLDR", context, m_bloomSource);
    context.SetFloat(kBoxFilterWidth, 1.0f);
    Pass("ImageBoxFilter4", context, NextChainTarget(1));
    context.SetFloat(kBoxFilterWidth, 2.0f);
    // Keeps the finished image of each level for the way back up. Index 0 is the level 1 image.
    Texture* written[kChainLevels] = {m_currentImage};
    for (u32 level = 2; level <= 4; ++level)
    {
        // Two passes per level take both slots: the box filter writes one, the diamond filter
        // reads it and writes the other. The kept image is the second, so the next slot handed out
        // on the way up is free to be overwritten.
        Pass("ImageBoxFilter4", context, NextChainTarget(level));
        Pass("ImageDiamondFilter4", context, NextChainTarget(level));
        written[level - 1] = m_currentImage;
    }
    // Back up the chain, each level keeping the brighter of its own image and the one below.
    for (u32 level = 4; level >= 2; --level)
        Pass2("ImageMax", context, written[level - 1], NextChainTarget(level));
    // The last step merges level 1 and writes to the bloom source, which is free again because its
    // bright parts have already gone into the chain.
    Pass2("ImageMax", context, written[0], m_bloomSource);
}

void PostProcess::BlendGradingTables(SceneDrawContext& context, const PostSettings& post)
{
    if (!m_gradingTable)
        return;
    // A table that is missing or still loading grades as the identity.
    Texture* first = LoadedOrAsk(post.ColorGradingTexture);
    Texture* second = LoadedOrAsk(post.secondGradingTexture);
    if (m_gradingBypass)
        first = second = nullptr;
    const float a = post.gradingWeights[0];
    // The second weight is cut so that the sum stays within 1. Weights 0.75 and 0.5 become 0.75
    // and 0.25, while 0.25 and 0.5 stay as they are.
    const float b = std::min(1.0f - a, post.gradingWeights[1]);
    // The first draw replaces the old table and the second adds to it, so their order matters.
    // With the bypass on, both draws use the identity table.
    ScreenPass::Draw(vec4{a, a, a, 1.0f}, nullptr, context, first ? first : m_identityGrading, m_gradingTable,
                     "ImageCopy");
    ScreenPass::Draw(vec4{b, b, b, 1.0f}, nullptr, context, second ? second : m_identityGrading, m_gradingTable,
                     "ImageCopyAdditive");
}

void PostProcess::Composite(SceneDrawContext& context, SceneFrame& frame)
{
    static const s32 kGradingSizeInv = SceneDrawContext::Row("g_GradingSizeInv");
    static const s32 kColourGrading = SceneDrawContext::Row("g_txColorGrading");
    const FrameSwitches& switches = frame.switches;
    Texture* out = GetOutputTarget();
    // Bloom moves the current image on, so the scene is kept here and put back before the tone
    // map.
    Texture* scene = m_currentImage;
    const bool grading = switches.bytes[FrameSwitches::kColourGrading] != 0;
    const char* technique = grading ? "ImageAddToneMapLDRColor" : "ImageAddToneMapLDR";
    if (grading)
    {
        context.SetVector(kGradingSizeInv, vec4{16.0f, 0.0625f, 0.0f, 0.0f});
        BlendGradingTables(context, frame.post);
        // When there is no blended table, the identity stands in, so the grading technique still
        // has a table to read.
        context.SetTexture(kColourGrading, m_gradingTable ? m_gradingTable : m_identityGrading);
    }

    const bool fxaa = switches.bytes[FrameSwitches::kFXAA] != 0;
    const bool focal = switches.bytes[FrameSwitches::kFocalPlanes] != 0;
    if ((fxaa || focal || switches.bytes[FrameSwitches::kCameraLens]) &&
        (switches.bytes[FrameSwitches::kFocalDebug] || switches.bytes[FrameSwitches::kFocalPlaneDebug]))
    {
        // The depth of field's view of the G-buffer in place of the composite.
        static const s32 kScreenDepth = SceneDrawContext::Row("g_txScreenDepth");
        static const s32 kScreenNormal = SceneDrawContext::Row("g_txScreenNormal");
        static const s32 kScreenDiffuse = SceneDrawContext::Row("g_txScreenDiffuseColor");
        static const s32 kScreenSpecular = SceneDrawContext::Row("g_txScreenSpecularColor");
        context.SetTexture(kScreenDepth, m_linearDepth);
        context.SetTexture(kScreenNormal, m_normal);
        context.SetTexture(kScreenDiffuse, m_chain[0][0]);
        context.SetTexture(kScreenSpecular, m_chain[0][1]);
        if (switches.bytes[FrameSwitches::kFocalDebug] || !focal)
        {
            BindBackBuffer(context);
            Pass("ImageDOFDebug", context, out);
        }
        return;
    }
    Bloom(context, frame);
    Texture* bloom = m_currentImage;
    if (switches.bytes[FrameSwitches::kShowBloom] || switches.bytes[FrameSwitches::kShowAlpha])
    {
        // The bloom image itself, or its alpha in every channel, in place of the composite.
        static const s32 kCopyTransform = SceneDrawContext::Row("g_mImageCopyTransform");
        // When both switches are on, the plain bloom image wins.
        const bool alpha = !switches.bytes[FrameSwitches::kShowBloom];
        if (alpha)
        {
            mat4 alphaToAll;
            // Each row takes only the alpha: a colour of 0.2, 0.4, 0.6 with alpha 0.5 comes out as
            // 0.5 in all four channels.
            for (u32 row = 0; row < 4; ++row)
                alphaToAll.SetRow(row, vec3{0.0f, 0.0f, 0.0f}, 1.0f);
            context.SetMatrix(kCopyTransform, alphaToAll);
        }
        BindBackBuffer(context);
        Pass(alpha ? "ImageCopyTransform" : "ImageCopy", context, out);
        return;
    }
    m_currentImage = scene;
    m_currentRect = ScreenRect{};
    // Without FXAA, the camera lens and the focal planes the tone map is drawn straight into the
    // output at every supersample count.
    if (!fxaa && (m_supersample == 1 || !(focal || switches.bytes[FrameSwitches::kCameraLens])))
    {
        BindBackBuffer(context);
        Pass2(technique, context, bloom, out);
        return;
    }
    // The tone-mapped image at full size in the post temporary, then brought to the output: the
    // filtered copy resolves the supersampling, FXAA filters it (into the scene colour first when
    // supersampled, the copy resolving that).
    Pass2(technique, context, bloom, m_postTemporary);
    // The scene colour may be overwritten now, because the tone map has already read it. The
    // filter can't write to the post temporary, which is its own source.
    if (fxaa && m_supersample > 1)
        Pass("ImageFXAAFilter", context, m_sceneColour);
    BindBackBuffer(context);
    Pass(fxaa && m_supersample == 1 ? "ImageFXAAFilter" : "ImageCopy", context, out);
}

void PostProcess::Run(SceneDrawContext& context, SceneFrame& frame)
{
    m_currentImage = m_sceneColour;
    m_currentRect = ScreenRect{};
    if (!frame.switches.bytes[FrameSwitches::kPostProcessing])
    {
        // Straight to the back buffer, a head-mounted display's eyes or not.
        BindBackBuffer(context);
        Pass("ImageCopy", context, RenderDevice::Get().BackBuffer());
        return;
    }
    // The focal constants are needed as soon as either switch is on, and are set before Composite
    // draws anything.
    if (frame.switches.bytes[FrameSwitches::kCameraLens] || frame.switches.bytes[FrameSwitches::kFocalPlanes])
        SetFocalConstants(context, frame);
    Composite(context, frame);
    // The letterbox comes after the overlay, so its bars cover the picture's top and bottom edges
    // too.
    DrawOverlay(context);
    DrawLetterbox(context);
}

float PostProcess::LetterboxBarHeight(float width, float height)
{
    // Also guards the division against a height of 0. Screens of about 16:9 or wider get no bars.
    if (!(height > 0.0f) || width / height >= 1.76f)
        return 0.0f;
    // Gives each bar's share of the screen height, leaving a 16:9 picture between the two. On a
    // 4:3 screen 0.5625 times 4/3 is 0.75, so each bar takes 0.125.
    return (1.0f - 0.5625f * width / height) * 0.5f;
}

void PostProcess::DrawLetterbox(SceneDrawContext& context) const
{
    const RenderDevice& device = RenderDevice::Get();
    const float amount = LetterboxAmount();
    if (!(amount > 0.0f) || !device.HasManager())
        return;
    s32 width = 0;
    s32 height = 0;
    device.GetRenderSize(width, height);
    const float bar = LetterboxBarHeight(float(width), float(height));
    if (!(bar > 0.0f))
        return;
    // The amount is used as opacity: the bars keep their height and fade in and out in place.
    const vec4 colour{1.0f, 1.0f, 1.0f, amount};
    const ScreenRect top{0.0f, 0.0f, 1.0f, bar};
    const ScreenRect bottom{0.0f, 1.0f - bar, 1.0f, 1.0f};
    Texture* black = context.BlackTexture();
    ScreenPass::Draw(colour, &top, context, black, GetOutputTarget(), "ImageSpriteCopy");
    ScreenPass::Draw(colour, &bottom, context, black, GetOutputTarget(), "ImageSpriteCopy");
}

void PostProcess::SetFocalConstants(SceneDrawContext& context, const SceneFrame& frame)
{
    static const s32 kBlendRatios = SceneDrawContext::Row("g_vFocalBlendRatios");
    static const s32 kPlanes = SceneDrawContext::Row("g_vFocalPlanes");
    static const s32 kBlurCoC = SceneDrawContext::Row("g_vFocalBlurCoC");
    static const s32 kPlaneRatios = SceneDrawContext::Row("g_vFocalPlaneRatios");
    const PostSettings& p = frame.post;
    const LensSettings& lens = frame.lens;
    const float range = p.DOFFocusRangeOffset + lens.focusedRange;
    const float farPlane = p.DOFPlaneOffsets.y + lens.farPlane;
    const float focus = lens.focusPlane;
    const float nearPlane = p.DOFPlaneOffsets.x + lens.nearPlane;
    // The limits keep the planes apart, so the first two divisors below are at least about 0.3.
    // With focus 10, range 2, near 0.5 and far 100, the planes are 8, 12, 0.5 and 100, and the
    // first ratio is 1/7.5.
    const float nearFocus = std::max(focus - range, 0.3f);
    const float farFocus = std::min(focus + range, farPlane - 0.3f);
    const float nearest = std::min(std::max(nearPlane, 0.1f), nearFocus - 0.3f);
    // With focal planes on but the camera lens off, the scale is 0: every blur constant is 0 while
    // the planes are still set.
    const float k = frame.switches.bytes[FrameSwitches::kCameraLens] ? p.DOFBlurMultiplier * lens.blurScale : 0.0f;
    context.SetVector(kBlendRatios, vec4{1.2f * k, k, 0.0f, 0.0f});
    context.SetVector(kPlanes, vec4{nearFocus, farFocus, nearest, farPlane});
    context.SetVector(kBlurCoC, vec4{k * lens.nearCoC, k * lens.farCoC, k * std::max(lens.nearCoC, lens.farCoC), k});
    context.SetVector(kPlaneRatios, vec4{1.0f / (nearFocus - nearest), 1.0f / (farPlane - farFocus),
                                         1.0f / (farPlane - nearest), 0.0f});
}

void PostProcess::DrawOverlay(SceneDrawContext& context) const
{
    const u32 handle = OverlayTexture();
    const float alpha = OverlayAlpha();
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // A handle counts as set only when its lowest bit is on. The row number starts at bit 4, so
    // 0x51 means row 5.
    if ((handle & 1u) == 0 || !(alpha > 0.0f) || rows == nullptr)
        return;
    // A reference of the draw's own: the main thread may let the picture go meanwhile.
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::Texture);
    const u32 row = handle >> 4;
    if (Texture* picture = static_cast<Texture*>(rows->AcquireBlocking(row, type)))
    {
        // The stored alpha can start above 1, which draws at full opacity until it has fallen
        // below 1. The power then bends the fade: alpha 0.5 gives about 0.41.
        const float opacity = std::pow(std::min(alpha, 1.0f), 1.3f);
        ScreenPass::Draw(vec4{1.0f, 1.0f, 1.0f, opacity}, nullptr, context, picture, GetOutputTarget(),
                         "ImageSpriteCopy");
    }
    rows->Release(row, type);
}

// There are two fade clocks, and each fade setter passes its request to both.
void PostProcess::SetFadeout(bool on)
{
    m_fade.SetFadeout(on);
    m_tickFade.SetFadeout(on);
}

void PostProcess::StartFadeOut(float delay, float rate)
{
    // Each clock from where it stands.
    m_fade.Start(m_fade.Level(), 1.0f, rate, delay);
    // The delay and rate change places here: Start takes the rate first and the hold time last.
    m_tickFade.Start(m_tickFade.Level(), 1.0f, rate, delay);
}

void PostProcess::StartFade(float amount, float target, float rate, float holdSeconds)
{
    m_fade.Start(amount, target, rate, holdSeconds);
    m_tickFade.Start(amount, target, rate, holdSeconds);
}

void PostProcess::ClearFade()
{
    m_fade.Clear();
    m_tickFade.Clear();
}

// Each clock is turned from its own state, so two clocks that differ still differ afterwards.
void PostProcess::ToggleFadeout()
{
    m_fade.SetFadeout(!m_fade.IsFadingOut());
    m_tickFade.SetFadeout(!m_tickFade.IsFadingOut());
}

void PostProcess::SetFadeLevel(float level)
{
    m_fade.SetLevel(level);
    m_tickFade.SetLevel(level);
}

void PostProcess::RaiseFadeHold(float seconds)
{
    m_fade.RaiseHold(seconds);
    m_tickFade.RaiseHold(seconds);
}

void PostProcess::AddOverlayReference(u32 handle, s32 delta)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if ((handle & 1u) == 0 || rows == nullptr)
        return;
    // The instance table's lock is held while the reference count of the row changes.
    ScopedLock hold(rows->GetLock());
    (void)rows->AddRefRows(&handle, 1, delta);
}

void PostProcess::SetOverlayTexture(u32 handle, float duration)
{
    // The new reference first, so that setting the same picture again never lets it unload.
    const u32 next = (handle & 1u) != 0 ? handle : kNoOverlay;
    AddOverlayReference(next, 1);
    // The exchange returns each earlier handle to one caller only, so its reference is given back
    // once even if two calls meet.
    const u32 previous = m_overlayTexture.exchange(next, std::memory_order_relaxed);
    m_overlayAlpha.store(next != kNoOverlay ? duration / 0.6f + 1.0f : 0.0f, std::memory_order_relaxed);
    AddOverlayReference(previous, -1);
}

void PostProcess::UpdateFade(float dt)
{
    // Only m_fade is advanced here, not m_tickFade.
    m_fade.Step(dt);
    if (OverlayTexture() != kNoOverlay)
    {
        const float alpha = std::max(OverlayAlpha() - 0.6f * dt, 0.0f);
        m_overlayAlpha.store(alpha, std::memory_order_relaxed);
        // Clearing the overlay at the end of its fade also gives back the reference that kept the
        // picture loaded.
        if (alpha < 0.00001f)
            SetOverlayTexture(kNoOverlay, 0.0f);
    }
    else
    {
        m_overlayAlpha.store(0.0f, std::memory_order_relaxed);
    }
    float letterbox = m_letterbox ? 1.0f : 0.0f;
    // Above a fade level of 0.99 the bars jump straight to fully on or off. Otherwise they move by
    // the time step times the speed: 0.02 seconds at speed 2 changes the amount by 0.04, held
    // between 0 and 1.
    if (!(FadeLevel() > 0.99f))
        letterbox = ClampUnit(LetterboxAmount() + (m_letterbox ? dt : -dt) * m_letterboxSpeed);
    m_letterboxAmount.store(letterbox, std::memory_order_relaxed);
}
