/*
 * Registers the annotation component with the type system, with a create function, and exposes its
 * text, draw distance and colour as named attributes bound to the members by position; no
 * per-frame work happens here.
 */
#include "render/CoAnnotation.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

QUILL_RTTI_DEFINE(CoAnnotation, Component, MemoryTag::Entity, RTTICreate<CoAnnotation>,
                  &CoAnnotation::DeclareAttributes, nullptr)

void CoAnnotation::DeclareAttributes(AttributeArray& list)
{
    using Self = CoAnnotation;
    list.Add(new ReferenceAttribute<String>("Annotation", false, QUILL_MEMBER_POSITION(Self, Annotation)));
    list.Add(new ReferenceAttribute<float>("MaxDrawDistance", false, QUILL_MEMBER_POSITION(Self, MaxDrawDistance)));
    list.Add(new ReferenceAttribute<Color>("TextColor", false, QUILL_MEMBER_POSITION(Self, TextColor)));
}
