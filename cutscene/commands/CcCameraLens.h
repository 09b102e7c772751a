#pragma once

#include "core/EntityRef.h"
#include "cutscene/commands/CutsceneClimateCheat.h"

// Moves the render camera's near clip plane (rounded down to a power of two) and its far plane to
// 4096 for the rest of the cutscene; the cutscene's end puts both back.
class CcCameraSetNearPlane final : public InstantCutsceneCommand<CcCameraSetNearPlane, 0x8010>
{
    QUILL_RTTI(CcCameraSetNearPlane)
public:
    float NearPlane = 0.0f;

    ~CcCameraSetNearPlane() override;
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);

private:
    EntityRef m_camera;
    float m_savedNear = 0.5f;
    float m_savedFar = 4096.0f;
};

// Blends the cutscene camera's depth of field towards the given settings (a negative one keeps its
// start value) over `Duration` frames, starting from the player's camera, while fading the
// climate's own depth of field out of the way. With FadeIn false it blends back from them.
class CcCameraDOF final : public ClimateCheatCommand<CcCameraDOF, 0x8020>
{
    QUILL_RTTI(CcCameraDOF)
public:
    float DOFNearPlane = -1.0f;
    float DOFFarPlane = -1.0f;
    float DOFFocusPlane = -1.0f;
    float DOFFocusRange = -1.0f;
    float DOFBlurScale = -1.0f;
    s32 Duration = 30; // frames
    bool FadeIn = true;
    bool UsePlayerCamera = true;
    bool DiscardClimateDOF = true;

    void Start() override;
    void Update(float dt) override;
    bool IsDone() override { return m_elapsed * m_rate >= 1.0f; }
    void ApplyToClimate(float dt, WeatherLighting& lighting, FogSettings& fog, PostSettings& post,
                        PerfSettings& perf) override;

    // The blend's weight, 0 to 1.
    float GetWeight() const;
    static void DeclareAttributes(AttributeArray& list);

private:
    // The five settings in their attribute order.
    static constexpr float CcCameraDOF::* kSettings[5] = {&CcCameraDOF::DOFNearPlane, &CcCameraDOF::DOFFarPlane,
                                                         &CcCameraDOF::DOFFocusPlane, &CcCameraDOF::DOFFocusRange,
                                                         &CcCameraDOF::DOFBlurScale};

    float m_start[5] = {2.5f, 800.0f, 8.5f, 0.75f, 0.4f};
    float m_rate = 1.0f;
    float m_elapsed = 0.0f;
};
