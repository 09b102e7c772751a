#pragma once

#include "cutscene/CutsceneCommand.h"

// Ends the playing cutscene at its start time, unless it plays for ever.
class CcEndCutscene final : public InstantCutsceneCommand<CcEndCutscene, 0xF000>
{
    QUILL_RTTI(CcEndCutscene)
public:
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};
