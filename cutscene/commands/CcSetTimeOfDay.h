#pragma once

#include "core/Vector.h"
#include "cutscene/CutsceneCommand.h"

// Sets the clock of the world's environment (hours, minutes, seconds); every climate chooses
// its weather again. Nothing restores the previous time.
class CcSetTimeOfDay final : public InstantCutsceneCommand<CcSetTimeOfDay, 0x9090>
{
    QUILL_RTTI(CcSetTimeOfDay)
public:
    vec3 TimeOfDay{0.0f, 0.0f, 0.0f};

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};
