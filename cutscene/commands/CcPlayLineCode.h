#pragma once

#include "audio/DialogSet.h"
#include "core/EntityRef.h"
#include "core/LineCode.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "cutscene/CutsceneCommand.h"
#include "reflection/RsRef.h"

class Cutscene;
class CoVoice;
class DialogSets;

// Makes an actor speak a line code at cutscene priority, or play a dialog set, or fall silent when
// it has neither. With "WaitForButtonPress" (and the rules' no-wait flag clear) a spoken line
// pauses the playing cutscene until the game is unpaused, no tutorial card shows and the local
// player lets go of interact; the cutscene then resumes at its next command and the actor stops
// speaking. A missing quest accomplishment suppresses the whole command.
class CcPlayLineCode final : public CutsceneCommand
{
    QUILL_RTTI(CcPlayLineCode)
public:
    static constexpr u32 kOrderKey = 0x9031;
    static constexpr s32 kLinePriority = kSLP_Cutscene;
    // A line starting this far ahead or further waits for a later preload pass unless it blocks.
    static constexpr float kPreloadHorizon = 5.0f;

    LineCode Line = LineCode(-1);
    Name ActorToSpeak;
    SayLinePlacementHint PlacementHint = kSLPH_NONE;
    Name AttachJoint;
    vec2 ScreenOffset{0.0f, 0.0f};
    vec2 ScreenPosOverride{0.0f, 0.0f};
    bool WaitForButtonPress = true;
    Name ReqQuestAccomplishment;
    Name DialogSetName;
    RsRef<DialogSets> DialogSet;

    ~CcPlayLineCode() override;

    bool Preload(float timeUntilStart, bool blocking) override;
    void Start() override;
    void Update(float dt) override;
    bool IsDone() override;
    void OnShotEnd() override;
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override;

    bool IsHolding() const { return m_paused && m_cutscene != nullptr; }
    bool IsSuppressed() const { return m_suppressed; }

    static void DeclareAttributes(AttributeArray& list);

private:
    // The line holds the cutscene: it waits for a button and the rules let lines wait.
    bool Waits() const;
    void StopSpeaker();

    EntityRef m_speaker;
    Cutscene* m_cutscene = nullptr;
    bool m_paused = false;
    bool m_suppressed = false;
    bool m_voicePreloaded = false;
};
