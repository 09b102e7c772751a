#pragma once

#include "core/Name.h"
#include "cutscene/CutsceneCommand.h"

// Silences every voice of the cutscene's world at once.
class CcStopAllVoices final : public InstantCutsceneCommand<CcStopAllVoices, 0x8500>
{
    QUILL_RTTI(CcStopAllVoices)
public:
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

// Hides the local player's HUD for the rest of the cutscene: one more request to hide all of its
// elements, withdrawn when the playing cutscene is deleted. ShowHUD and RestoreOnCleanUp are kept
// for the editor; they change nothing.
class CcToggleHUD final : public InstantCutsceneCommand<CcToggleHUD, 0xA010>
{
    QUILL_RTTI(CcToggleHUD)
public:
    bool ShowHUD = false;
    bool RestoreOnCleanUp = false;

    ~CcToggleHUD() override;
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);

private:
    bool m_applied = false;
};

// Shows a tutorial card and keeps the skip button unread for a while; in a skipped cutscene the
// card waits until the manager shows it after the skip.
class CcShowTutorialCard final : public InstantCutsceneCommand<CcShowTutorialCard, 0xB000>
{
    QUILL_RTTI(CcShowTutorialCard)
public:
    static constexpr s32 kSkipDelayUpdates = 30;

    Name CardName;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};
