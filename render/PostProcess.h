#pragma once

#include "core/Matrix.h"
#include "core/Random.h"
#include "core/Types.h"
#include "reflection/RsRef.h"
#include "render/ScreenFade.h"
#include "render/ScreenPass.h"

#include <atomic>
#include <initializer_list>
#include <mutex>

class FlashTextureRegistry;
class SceneDrawContext;
class Texture;
struct PostSettings;
struct SceneFrame;

// The renderer's post-processing object: owns the full-screen targets of the scene (scene colour
// and depth, the G-buffer, linear depth, bloom source, the grading tables and the overlay target),
// rebuilds them when the device or display mode changes, runs the end of each view, and carries
// the screen fade. One instance between renderer start-up and shut-down. With post-processing on a
// view ends with the bloom chain and the tone-mapping composite (and FXAA or the supersampling
// resolve), then the overlay picture and the letterbox bars.
class PostProcess final
{
public:
    static constexpr u32 kGradingWidth = 256;
    static constexpr u32 kGradingHeight = 16;

    explicit PostProcess(u32 creationFlags);
    ~PostProcess();
    PostProcess(const PostProcess&) = delete;
    PostProcess& operator=(const PostProcess&) = delete;

    // The one object while the renderer runs, else null.
    static PostProcess* Get();
    static void Publish(PostProcess* post);

    // Each holds the device while it runs. The downsample chain (the bloom source, the quarter-size
    // target and the bloom levels 1 to 5, two targets each at full size >> level) follows the
    // full-screen size, so it is made after the screen targets; it answers false when a level's target
    // cannot be made, the levels after it staying missing.
    bool CreateScreenTargets();
    void ReleaseScreenTargets();
    bool CreateDownsampleTargets();
    void ReleaseDownsampleTargets();
    // All four steps, releases first.
    void RebuildTargets();
    // What the destructor does, callable before it: the after-reset callback removed, the overlay
    // picture let go, every target released. Releasing twice releases nothing more.
    void Destroy();
    // The display mode of the device's list switched to (an index outside it leaves the swap chain
    // as it is) and the targets made again, holding the device.
    void SetDisplayModeIndex(u32 index);
    // The window's back buffer resized to a new client size and the targets made again, holding
    // the device; nothing (false) when the graphics manager reports no change (the size is the
    // back buffer's already, or the device is lost). In full screen the mode keeps its size.
    bool ChangeDisplayMode(s32 width, s32 height);
    // 1, 2 or 4 (anything else is 1); the targets made next follow it.
    void SetSupersampleFactor(u32 factor);
    // Writes the identity grading table row by row through the locked pitch: texel (16b + r, g)
    // holds red 17r, green 17g, blue 17b.
    void FillIdentityGrading();

    u32 SupersampleCount() const { return m_supersample; }
    u32 FullWidth() const { return m_fullWidth; }
    u32 FullHeight() const { return m_fullHeight; }

    Texture* SceneColour() const { return m_sceneColour; }
    // The second views are records of their target's own image (the Direct3D 9 layer's aliases);
    // on a layer that makes none the target itself stands in.
    Texture* SceneColourView() const { return m_sceneColourView ? m_sceneColourView : m_sceneColour; }
    Texture* SceneDepth() const { return m_sceneDepth; }
    // The depth-as-colour target that the depth passes fill; null on a layer without one.
    Texture* LinearDepth() const { return m_linearDepth; }
    // The depth the passes sample: the depth-as-colour target, else the depth target's copy of the
    // last BindDepthTextures (a D24S8 texture of the scene's size).
    Texture* ScreenDepth() const { return m_screenDepth ? m_screenDepth : m_linearDepth; }
    // The albedo as the lit passes read it (sRGB), and its linear view, which the G-buffer pass
    // writes into without the conversion.
    Texture* Albedo() const { return m_albedo; }
    Texture* AlbedoLinear() const { return m_albedoLinear ? m_albedoLinear : m_albedo; }
    Texture* Normal() const { return m_normal; }
    // The screen-space shadow and occlusion term that lit passes read.
    Texture* ShadowOverlay() const { return m_shadowOverlay; }
    Texture* BloomSource() const { return m_bloomSource; }
    Texture* HalfDepth() const { return m_halfDepth; }
    // The quarter-size target of the chain, which the light beams read.
    Texture* Quarter() const { return m_quarter; }
    Texture* PostTemporary() const { return m_postTemporary; }
    Texture* Overlay() const { return m_overlay; }
    Texture* IdentityGrading() const { return m_identityGrading; }
    Texture* GradingTable() const { return m_gradingTable; }
    // The half-size R16F target, made only when the device renders into R16F; else null.
    Texture* HalfFloat() const { return m_halfFloat; }
    // The render targets of the Flash movies shown on world meshes; made again with the screen
    // targets (null while they are released), except on a layer that keeps them
    // (RenderDevice::KeepsFlashTextures), where the first are kept with their contents until
    // Destroy. The render thread, which makes them again, reads
    // the registry as it is; any other thread reads and uses it under LockFlashTextures, which
    // keeps it from being replaced and freed meanwhile.
    FlashTextureRegistry* FlashTextures() const { return m_flashTextures; }
    std::unique_lock<std::mutex> LockFlashTextures() const { return std::unique_lock(m_flashTexturesLock); }
    // A bloom chain level's target (level 1 to 5, slot 0 or 1); null outside the chain. Beside
    // each the chain keeps a half-float target of its size, which no pass draws into yet.
    Texture* ChainTarget(u32 level, u32 slot) const;
    Texture* ChainHalfFloatTarget(u32 level, u32 slot) const;
    // The half-size scratch targets that the occlusion and its filters pass between them, handed
    // out in turn: two calls in a row give the two different targets.
    Texture* NextScratchTarget();

    // The frame's tone-mapping, colour, bloom, noise and anti-aliasing variables (part of the frame
    // constants, render thread): the exposure over the white point, the bloom cutoff and the
    // direct-to-bloom term that the fade takes away, the colour controls and their matrix, the
    // filmic curve normalised to its white point, the noise and vignette textures (Gray and White
    // while missing) with a noise offset that moves every frame, and the FXAA steps of the full size.
    void SetPostConstants(const SceneFrame& frame, SceneDrawContext& context);
    // For row vectors: the saturation (kept on the grey axis, scaled by max(saturation + 1, 0)
    // across it), then the contrast about 0.5, then the brightness added.
    static mat4 ColourControlsMatrix(float saturation, float contrast, float brightness);
    // The depth-of-field variables of a view's end from the frame's lens and post settings: the
    // focus planes kept 0.3 apart, the blur only through the camera lens.
    static void SetFocalConstants(SceneDrawContext& context, const SceneFrame& frame);
    // The share of the image height each letterbox bar covers on a picture of that size: the
    // bars frame a 16:9 picture, and none is drawn from a ratio of 1.76 on.
    static float LetterboxBarHeight(float width, float height);

    // Where a view's end draws: while a head-mounted display is active the target of the graphics
    // manager's current eye (the right one for eye 2, else the left), otherwise the back buffer.
    Texture* GetOutputTarget() const;
    // The left (0) and right (1) eye's final image, made with the screen targets only while a
    // head-mounted display is active; else null.
    Texture* EyeTarget(u32 eye) const { return eye < 2 ? m_eyeTargets[eye] : nullptr; }
    void BindBackBuffer(SceneDrawContext& context) const;
    // g_txScreenDepth and g_txScreenDepthColor (`depthColour`): the screen depth the passes
    // sample, which on a layer without a depth-as-colour target is first copied from the bound
    // depth target (the depth cannot be sampled while it is bound).
    void BindDepthTextures(SceneDrawContext& context, Texture* depthColour = nullptr) const;
    // The lit scene so far copied into the post temporary, which becomes the screen image that
    // refracting and screen-copy materials read; the bound targets and depth bias stay.
    void CopySceneToScreenImage(SceneDrawContext& context);
    // The end of a view: with the post-processing switch off the scene colour is copied to the
    // back buffer with "ImageCopy" (also while a head-mounted display is active); with it on, the depth-of-field variables are set while a lens
    // switch is on, Composite brings the scene to the output target (the screen fade darkens it
    // through the frame's colour scale), and the overlay picture and the letterbox bars are drawn
    // over it.
    void Run(SceneDrawContext& context, SceneFrame& frame);
    // The scene (the current image) tone-mapped with its bloom into the output: straight, or with
    // supersampling through the post temporary and the filtered copy, or with FXAA through the
    // post temporary and "ImageFXAAFilter" (at supersampling above 1 into the scene colour, then
    // the filtered copy). "ImageAddToneMapLDRColor" with colour grading on, reading the grading
    // table that BlendGradingTables fills.
    void Composite(SceneDrawContext& context, SceneFrame& frame);
    // The grading table as the blend of the settings' two grading textures by their weights (the
    // first copied, the second added, its weight at most what the first leaves); a texture that
    // is missing or not loaded yet blends as the identity table, and so do both while the
    // grading bypass is set.
    void BlendGradingTables(SceneDrawContext& context, const PostSettings& post);
    // Render thread, between frames.
    void SetGradingBypass(bool on) { m_gradingBypass = on; }
    bool GradingBypass() const { return m_gradingBypass; }
    // The texture of a valid handle once it has loaded, else null; asked for at priority level 1.
    static Texture* LoadedOrAsk(const RsRef<Texture>& handle);
    // The bloom image of the current image into the bloom source: the bright parts filtered, then
    // box and diamond filtered down the chain to level 4 and recombined by "ImageMax" on the way
    // up; with the bloom-list switch on the glowing objects of the bloom list are drawn into the
    // bright parts first. With the bloom switch off, chain level 4 cleared to black is the bloom
    // image.
    void Bloom(SceneDrawContext& context, SceneFrame& frame);
    // One step from the current image (its source rectangle) into the target, which becomes the
    // current image; Pass2 reads the second source beside it.
    void Pass(const char* technique, SceneDrawContext& context, Texture* target);
    void Pass2(const char* technique, SceneDrawContext& context, Texture* secondSource, Texture* target);
    Texture* CurrentImage() const { return m_currentImage; }

    // The screen fade runs on two clocks. The shown fade follows the application's frames: it
    // darkens the image, blocks input and lets the loads finish while the screen is black. The
    // simulated fade follows the main world's ticks, so that what the simulation decides by the
    // fade (a cutscene waiting for the screen to clear) comes out the same in every process that
    // runs the same ticks. Each call below starts both clocks alike. Main thread; the render
    // thread reads only the shown level (its load budget depends on it).
    void SetFadeout(bool on);
    // Fades out at that rate per second once at least that delay has passed.
    void StartFadeOut(float delay, float rate);
    // From amount towards target at |rate| per second, after a hold of at least holdSeconds.
    void StartFade(float amount, float target, float rate, float holdSeconds);
    // Both clocks clear, nothing held: a game's end leaves no fade to the next game.
    void ClearFade();
    // The scripts' controls: each clock's fade-out switched to the opposite of its own, the level
    // set at once (clamped to 0..1), the hold raised to at least that many seconds.
    void ToggleFadeout();
    void SetFadeLevel(float level);
    void RaiseFadeHold(float seconds);
    // Whether the fade heads for black, as the simulated fade has it (what scripts read).
    bool IsFadeoutOn() const { return m_tickFade.IsFadingOut(); }
    // Once per application frame: the shown fade, the overlay picture's timer and the letterbox
    // bars.
    void UpdateFade(float dt);
    float PredictFade(float seconds) const { return m_fade.Predict(seconds); }
    float FadeLevel() const { return m_fade.Level(); }
    // The darkness the shown fade gives the image (0 clear, 1 black).
    float FadeDarkness() const { return m_fade.Darkness(); }
    // Once per tick of the main world: the simulated fade.
    void TickFade(float dt) { m_tickFade.Step(dt); }
    float PredictTickFade(float seconds) const { return m_tickFade.Predict(seconds); }
    float TickFadeLevel() const { return m_tickFade.Level(); }
    float LetterboxAmount() const { return m_letterboxAmount.load(std::memory_order_relaxed); }
    // The bars' target: UpdateFade moves them toward shown or hidden.
    void SetLetterbox(bool on) { m_letterbox = on; }
    bool GetLetterbox() const { return m_letterbox; }
    // Seconds the shown fade still holds its level before it moves.
    float FadeHold() const { return m_fade.Hold(); }

    // The full-screen overlay picture (a texture resource handle, kNoOverlay for none), shown
    // fully for `duration` seconds and then faded out over 1 / 0.6 seconds. A valid handle is
    // held by a reference until the picture is gone or replaced; any other handle clears the
    // overlay. Main thread.
    static constexpr u32 kNoOverlay = 0xFFFFFFF0u; // -16
    void SetOverlayTexture(u32 handle, float duration);
    u32 OverlayTexture() const { return m_overlayTexture.load(std::memory_order_relaxed); }
    // Above 1 the picture shows fully; the drawn opacity is the clamped value raised to 1.3.
    float OverlayAlpha() const { return m_overlayAlpha.load(std::memory_order_relaxed); }

private:
    // Frees the Flash movie textures' registry; the next screen targets make a new one.
    void ReleaseFlashTextures();
    static void AfterReset(void* self);
    // Adds delta to the resource reference count of a valid handle.
    static void AddOverlayReference(u32 handle, s32 delta);
    // The overlay picture over the output, loading it first when it is missing.
    void DrawOverlay(SceneDrawContext& context) const;
    // The letterbox bars over the output at the letterbox amount's opacity.
    void DrawLetterbox(SceneDrawContext& context) const;
    // The next slot's target of a chain level; the level's slot advances.
    Texture* NextChainTarget(u32 level);
    Texture* MakeTarget(u32 format, u32 width, u32 height, u32 flags, bool pooled);
    // A second record of the source's image; null without a source or on a layer without views.
    static Texture* MakeView(Texture* source, u32 flags, u32 format);
    // Forgets each target in the draw context and releases it; the slots end null.
    void ReleaseTargets(std::initializer_list<Texture**> slots);

    u32 m_supersample = 1;
    u32 m_fullWidth = 0;
    u32 m_fullHeight = 0;
    Texture* m_sceneColour = nullptr;
    Texture* m_sceneColourView = nullptr;
    Texture* m_sceneDepth = nullptr;
    Texture* m_linearDepth = nullptr;
    Texture* m_screenDepth = nullptr;
    Texture* m_albedo = nullptr;
    Texture* m_albedoLinear = nullptr;
    Texture* m_normal = nullptr;
    Texture* m_shadowOverlay = nullptr;
    Texture* m_postTemporary = nullptr;
    Texture* m_halfDepth = nullptr;
    Texture* m_bloomSource = nullptr;
    Texture* m_quarter = nullptr;
    Texture* m_eyeTargets[2] = {};
    Texture* m_gradingTable = nullptr;
    Texture* m_identityGrading = nullptr;
    Texture* m_overlay = nullptr;
    Texture* m_halfFloat = nullptr;
    FlashTextureRegistry* m_flashTextures = nullptr;
    // Held while the registry is replaced, and by the other threads while they use it.
    mutable std::mutex m_flashTexturesLock;
    static constexpr u32 kChainLevels = 5;
    Texture* m_chain[kChainLevels][2] = {};
    Texture* m_chainHalfFloat[kChainLevels][2] = {};
    u32 m_chainSlot[kChainLevels] = {};
    Texture* m_currentImage = nullptr;
    ScreenRect m_currentRect;
    static constexpr u32 kScratchTargets = 2;
    Texture* m_scratch[kScratchTargets] = {};
    u32 m_nextScratch = 0;

    ScreenFade m_fade;
    // The post noise's offsets, drawn on the render thread.
    RandomGenerator m_noiseRandom;
    ScreenFade m_tickFade;
    bool m_letterbox = false;
    bool m_gradingBypass = false;
    float m_letterboxSpeed = 1000.0f;
    // Written by the main thread, read by the render thread's draw.
    std::atomic<float> m_letterboxAmount{0.0f};
    std::atomic<u32> m_overlayTexture{kNoOverlay};
    std::atomic<float> m_overlayAlpha{0.0f};
};
