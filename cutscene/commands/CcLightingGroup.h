#pragma once

#include "core/Name.h"
#include "core/String.h"
#include "cutscene/CutsceneCommand.h"

// Makes its group one of the cutscene's alternative lightings: when it starts, the tags of the
// current weather decide whether the commands of its GroupID play. A group selected by its tags
// displaces the default group; the default group plays while no other was selected.
class CcCreateLightingGroup : public InstantCutsceneCommand<CcCreateLightingGroup, 0x400>
{
    QUILL_RTTI(CcCreateLightingGroup)
public:
    Name GroupName; // for authors only
    String IncludeTags;
    String ExcludeTags;
    bool DefaultGroup = false;

    // The first default group of the timeline becomes the cutscene's default lighting group.
    void OnLoaded() override;
    void Start() override;

    // Whether any token of the list (split at commas, blanks and tab to carriage return) is one
    // of the tags; letters and case must match.
    static bool MatchesTags(const char* list, const Array<Name>& tags);

    static void DeclareAttributes(AttributeArray& list);
};

// Switches off every point and projected light of the cutscene's world for the rest of the
// cutscene, and every light of that world on when the playing cutscene is deleted.
class CcDisableAllLights final : public CutsceneCommand
{
    QUILL_RTTI(CcDisableAllLights)
public:
    static constexpr u32 kOrderKey = 0x1100;

    ~CcDisableAllLights() override;
    void Start() override;
    void Update(float dt) override { (void)dt; }
    bool IsDone() override { return false; }
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override { return NewCutsceneCommand<CcDisableAllLights>(); }

    static void DeclareAttributes(AttributeArray& list);

private:
    bool m_applied = false;
};
