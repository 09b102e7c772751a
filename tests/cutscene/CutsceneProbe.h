#pragma once

#include "core/Name.h"
#include "cutscene/CutsceneCommand.h"
#include "cutscene/CutsceneServices.h"
#include "physics/CoPhysics.h"

#include <string>
#include <utility>
#include <vector>

// The cutscene tests' fixture: a probe command declared like any command, which writes every
// call it receives to one log, and services that write what the cutscene asks of the world to
// the same log.
namespace CutsceneProbeLog
{
std::vector<std::string>& Lines();
void Add(const std::string& line);
} // namespace CutsceneProbeLog

class CcProbe final : public CutsceneCommand
{
    QUILL_RTTI(CcProbe)
public:
    u32 Key = 0x3000;
    Name Label;
    s32 DoneAfter = 0;  // updates before it is done; -1: never
    s32 ReadyAfter = 0; // preload answers before it is ready; -1: never
    bool LogPreload = true;

    ~CcProbe() override;
    void Update(float dt) override;
    bool IsDone() override;
    void Finish() override;
    bool Preload(float timeUntilStart, bool blocking) override;
    void OnShotBegin() override;
    void OnShotEnd() override;
    void LoadHeldAssetsNow() override;
    u32 GetOrderKey() const override { return Key; }
    void Start() override;
    CutsceneCommand* Clone() const override { return CloneByAttributes(*this); }

    static void DeclareAttributes(AttributeArray& list);

private:
    s32 m_updates = 0;
    s32 m_preloads = 0;
};

// A probe made in code.
CcProbe* MakeProbe(const char* label, float start, u32 key = 0x3000, s32 doneAfter = 0, s32 readyAfter = 0);

class RecordingServices final : public CutsceneServices
{
public:
    float fade = 0.0f;
    float fadeAfter = 0.0f;
    bool skipDown = false;
    u32 sequence = 0;
    bool sessionRunning = true;
    bool paused = false;
    s32 count = 0;
    bool highDetail = true;
    Array<Entity*> players;

    float GetFadeValue() override { return fade; }
    float GetFadeValueAfter(float) override { return fadeAfter; }
    void SetFadeout(bool on) override { CutsceneProbeLog::Add(on ? "fade out" : "fade in"); }
    void SetCameraCut() override { CutsceneProbeLog::Add("camera cut"); }
    void AddCutsceneCount(s32 delta) override
    {
        count += delta;
        CutsceneProbeLog::Add("cutscene count " + std::to_string(count));
    }
    s32 GetCutsceneCount() override { return count; }
    bool GetHighDetailObjects() override { return highDetail; }
    void SetHighDetailObjects(bool on) override { highDetail = on; }
    void SetAmbientMusic(bool on) override { CutsceneProbeLog::Add(on ? "ambient music on" : "ambient music off"); }
    void ClearCutsceneCameraFlag() override { CutsceneProbeLog::Add("cutscene camera off"); }
    void GetPlayerEntities(Array<Entity*>& out) override { out = players; }
    void SetHudCutsceneMode(Entity*, bool active, bool skippable) override
    {
        CutsceneProbeLog::Add(std::string("hud cutscene mode ") + (active ? "on" : "off") +
                              (skippable ? " skippable" : ""));
    }
    void ClearLocalSubtitle() override { CutsceneProbeLog::Add("subtitle cleared"); }
    void DetachPlayer(Entity*) override {} // the players are stand-in pointers
    bool IsSkipButtonDown() override { return skipDown; }
    u32 GetInputSequence() override { return sequence; }
    bool IsSessionRunning() override { return sessionRunning; }
    bool IsSessionPaused() override { return paused; }

    // The hide and unhide messages the cutscene sends are logged as "hide" and "unhide".
    RecordingServices();
    ~RecordingServices() override;
};

// A physics component with nothing behind it: only its collision word and pending bits count.
class CoProbePhysics final : public CoPhysics
{
    QUILL_RTTI(CoProbePhysics)
public:
    void SetMass(float) override {}
    float GetMass() const override { return 0.0f; }
    void AddToWorld(PhysicsWorld*, Array<btCollisionObject*>*, Array<btCollisionObject*>*) override {}
    void RemoveFromWorld(Array<btCollisionObject*>*) override {}
    void ReadBack() override {}
    void SetBodyTransform(u32, const vec3&, const quat&) override {}
    void SetBodyVelocity(const vec3&) override {}
    void SetBodyAngularVelocity(const vec3&) override {}
    void ApplyBodyImpulse(const vec3&) override {}
    void ApplyBodyAngularImpulse(const vec3&) override {}
    void RefreshCollisionFilter() override {}
    Box3 GetLocalBounds() const override { return Box3(); }
    void ClearPending() { m_pending = 0; }
    // Each call with the collision layer at that moment.
    void SetKinematic(bool kinematic) override { kinematicCalls.push_back({kinematic, GetCollisionLayer()}); }
    std::vector<std::pair<bool, u32>> kinematicCalls;
};
