#pragma once

#include "cutscene/CutsceneCommand.h"

// Marks the beginning of a shot: the timeline splits its commands into shots here, and the
// scene graph is told that the camera cuts.
class CcStartShot final : public InstantCutsceneCommand<CcStartShot, 0x800>
{
    QUILL_RTTI(CcStartShot)
public:
    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};
