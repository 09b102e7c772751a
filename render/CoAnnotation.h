#pragma once

#include "core/String.h"
#include "core/Vector.h"
#include "sim/Component.h"

// A line of annotation text on an entity, for tools and debug displays; pure data.
class CoAnnotation final : public Component
{
    QUILL_RTTI(CoAnnotation)
public:
    String Annotation;
    Color TextColor{1.0f, 1.0f, 1.0f, 1.0f};
    float MaxDrawDistance = 50.0f;

private:
    static void DeclareAttributes(AttributeArray& list);
};
