#pragma once

#include "cutscene/CutsceneCommand.h"

// Fades the screen to black or back; with RestoreAtEnd the fade is reversed when the playing
// cutscene is deleted.
class CcScreenFade final : public InstantCutsceneCommand<CcScreenFade, 0x7010>
{
    QUILL_RTTI(CcScreenFade)
public:
    bool FadeUp = false;
    bool RestoreAtEnd = false;

    ~CcScreenFade() override;
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};
