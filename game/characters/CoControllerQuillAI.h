#pragma once

#include "game/characters/CoControllerAI.h"

// The companions' controller: an AI controller whose machine always holds the AIDoNothing state,
// so that scripts and cutscenes can hold a companion still.
class CoControllerQuillAI final : public CoControllerAI
{
    QUILL_RTTI(CoControllerQuillAI)
public:
    void OnAttached() override;
};
