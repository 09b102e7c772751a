#pragma once

#include "cutscene/CutsceneCommand.h"

// Switches the renderer's high-detail objects for the rest of the cutscene; the switch goes
// back to what it was when the playing cutscene is deleted.
class CcEnableHighDetailObjects final : public InstantCutsceneCommand<CcEnableHighDetailObjects, 0x8035>
{
    QUILL_RTTI(CcEnableHighDetailObjects)
public:
    bool EnableHighDetailObjects = true;

    ~CcEnableHighDetailObjects() override;
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);

private:
    bool m_saved = true;
    bool m_hasSaved = false;
};
