#pragma once

#include "sim/CoTransform.h"

// A named place of a level (a cutscene's origin, for one): a transform in every respect but its
// class.
class CoLocator final : public CoTransform
{
    QUILL_RTTI(CoLocator)
};
