#pragma once

#include "sim/Component.h"

// Marks an entity made for the debug control of a preview, so that ending the control removes
// it; no attributes and no behaviour of its own.
class CoDummyCutsceneControlEntity final : public Component
{
    QUILL_RTTI(CoDummyCutsceneControlEntity)
};
