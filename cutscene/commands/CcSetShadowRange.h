#pragma once

#include "cutscene/CutsceneCommand.h"

// Sets the scene's shadow range scale, unclamped. The cutscene player puts the scale back to
// 1 when the last playing cutscene ends.
class CcSetShadowRange final : public InstantCutsceneCommand<CcSetShadowRange, 0x9080>
{
    QUILL_RTTI(CcSetShadowRange)
public:
    float ShadowRange = 0.1f;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};
