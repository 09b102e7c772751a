#pragma once

#include "core/Types.h"
#include "render/ScreenPass.h"

#include <atomic>

class SceneDrawContext;
class Texture;
struct SceneFrame;

// The renderer's post-processing object: owns the full-screen targets of the scene (scene colour
// and depth, the G-buffer, linear depth, bloom source, the grading tables and the overlay target),
// rebuilds them when the device or display mode changes, runs the end of each view, and carries
// the screen fade. One instance between renderer start-up and shut-down. The tone-mapping and bloom
// chain is not built: every view ends with the plain copy of the scene colour to the output.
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

    // Both hold the device while they run. Create answers true.
    bool CreateScreenTargets();
    void ReleaseScreenTargets();
    void RebuildTargets();
    // Writes the identity grading table row by row through the locked pitch: texel (16b + r, g)
    // holds red 17r, green 17g, blue 17b.
    void FillIdentityGrading();

    u32 SupersampleCount() const { return m_supersample; }
    u32 FullWidth() const { return m_fullWidth; }
    u32 FullHeight() const { return m_fullHeight; }

    Texture* SceneColour() const { return m_sceneColour; }
    Texture* SceneDepth() const { return m_sceneDepth; }
    Texture* LinearDepth() const { return m_linearDepth; }
    Texture* Albedo() const { return m_albedo; }
    Texture* AlbedoLinear() const { return m_albedo; }
    Texture* Normal() const { return m_normal; }
    Texture* BloomSource() const { return m_bloomSource; }
    Texture* HalfDepth() const { return m_halfDepth; }
    Texture* PostTemporary() const { return m_postTemporary; }
    Texture* Overlay() const { return m_overlay; }
    Texture* IdentityGrading() const { return m_identityGrading; }
    Texture* GradingTable() const { return m_gradingTable; }

    // The back buffer (no head-mounted display is supported).
    Texture* GetOutputTarget() const;
    void BindBackBuffer(SceneDrawContext& context) const;
    void BindDepthTextures(SceneDrawContext& context) const;
    // The end of a view: with the post-processing switch off the scene colour is copied to the
    // back buffer with "ImageCopy"; with it on, the same copy reaches the output target.
    void Run(SceneDrawContext& context, SceneFrame& frame);

    // Main thread; the render thread reads only the fade level (its load budget depends on it).
    void SetFadeout(bool on);
    // Fades out at that rate per second once at least that delay has passed.
    void StartFadeOut(float delay, float rate);
    void UpdateFade(float dt);
    float PredictFade(float seconds) const;
    float FadeLevel() const { return m_fadeLevel.load(std::memory_order_relaxed); }

private:
    static void AfterReset(void* self);
    Texture* MakeTarget(u32 format, u32 width, u32 height, u32 flags, bool pooled);

    u32 m_supersample = 1;
    u32 m_fullWidth = 0;
    u32 m_fullHeight = 0;
    Texture* m_sceneColour = nullptr;
    Texture* m_sceneDepth = nullptr;
    Texture* m_linearDepth = nullptr;
    Texture* m_albedo = nullptr;
    Texture* m_normal = nullptr;
    Texture* m_shadowOverlay = nullptr;
    Texture* m_postTemporary = nullptr;
    Texture* m_halfDepth = nullptr;
    Texture* m_bloomSource = nullptr;
    Texture* m_quarter = nullptr;
    Texture* m_gradingTable = nullptr;
    Texture* m_identityGrading = nullptr;
    Texture* m_overlay = nullptr;

    bool m_fadeOut = false;
    std::atomic<float> m_fadeLevel{0.0f};
    float m_fadeDelay = 0.0f;
    float m_fadeSpeed = 1.0f;
    bool m_letterbox = false;
    float m_letterboxAmount = 0.0f;
    float m_letterboxSpeed = 1000.0f;
};
