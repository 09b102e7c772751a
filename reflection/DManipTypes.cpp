/*
 * Defines the run-time type descriptors of the direct-manipulation classes and the accessors of
 * the transform target. That target stores no position, rotation or scale: a getter asks
 * GetAttributeValue for a fixed name, and a setter wraps its value in an Any that Forward keeps
 * and passes to SetAttributeValue. Both virtuals do nothing at this level, so values reach an
 * object only through a class that overrides them. Descriptors and attribute lists are
 * function-local statics, created on first use.
 */
#include "reflection/DManipTypes.h"

#include "core/Matrix.h"
#include "reflection/CoreAttributeValues.h"

// Like QUILL_RTTI_DEFINE for an abstract class, registered under `registered`.
#define QUILL_DMANIP_DEFINE(Class, Parent, registered, declare)                                                       \
    const RTTIType* Class::StaticType()                                                                                \
    {                                                                                                                  \
        static const RTTIType s_type(MemoryTag::Object, Name::Intern(registered, Name::KeepText),                     \
                                     Parent::StaticType(), &typeid(Class), &typeid(Class*), nullptr,                   \
                                     &Class::GetAttributes, nullptr, u32(sizeof(Class)));                              \
        return &s_type;                                                                                                \
    }                                                                                                                  \
    const RTTIType* Class::GetType() const                                                                             \
    {                                                                                                                  \
        const RTTIType* own = RTTIObject::GetType();                                                                   \
        return own != nullptr ? own : StaticType();                                                                    \
    }                                                                                                                  \
    const AttributeArray& Class::GetAttributes()                                                                       \
    {                                                                                                                  \
        static AttributeList s_list;                                                                                   \
        return s_list.Build(&Parent::GetAttributes(), declare, typeid(Class), typeid(Class*), registered);            \
    }

// StaticType passes the parent's StaticType() to the descriptor it constructs, so a parent's
// descriptor exists before its child's, whatever the order of these lines. The quoted string, not
// the C++ class name, is what gets registered, and data must use that spelling.
// DManip_TransformTarget alone supplies a declare function; the others pass null and build on
// their parent's list. GetType falls back to the static descriptor when RTTIObject::GetType gives
// null.
QUILL_DMANIP_DEFINE(DManip_XaCommand, RTTIObject, "DManip_XaStack::XaCommand", nullptr)
QUILL_DMANIP_DEFINE(DManip_XaGroup, DManip_XaCommand, "DManip_XaStack::XaGroup", nullptr)
QUILL_DMANIP_DEFINE(DManip_XaSetPickCommand, DManip_XaCommand, "DManipManager::XaSetPickCommand", nullptr)
QUILL_DMANIP_DEFINE(DManip_XaSetPickMode, DManip_XaCommand, "DManipManager::XaSetPickMode", nullptr)
QUILL_DMANIP_DEFINE(DManip_XaSetAttributeCommand, DManip_XaCommand, "DManip_AttributeTarget::XaSetAttributeCommand",
                    nullptr)
QUILL_DMANIP_DEFINE(DManip_Widget, RTTIObject, "DManip_Widget", nullptr)
QUILL_DMANIP_DEFINE(DManip_TranslateWidget, DManip_Widget, "DManip_TranslateWidget", nullptr)
QUILL_DMANIP_DEFINE(DManip_BoundsWidget, DManip_Widget, "DManip_BoundsWidget", nullptr)
QUILL_DMANIP_DEFINE(DManip_RotateWidget, DManip_Widget, "DManip_RotateWidget", nullptr)
QUILL_DMANIP_DEFINE(DManip_Target, RTTIObject, "DManip_Target", nullptr)
QUILL_DMANIP_DEFINE(DManip_AttributeTarget, DManip_Target, "DManip_AttributeTarget", nullptr)
QUILL_DMANIP_DEFINE(DManip_TransformTarget, DManip_AttributeTarget, "DManip_TransformTarget",
                    &DManip_TransformTarget::DeclareAttributes)
QUILL_DMANIP_DEFINE(DManip_OBBTarget, DManip_TransformTarget, "DManip_OBBTarget", nullptr)
QUILL_DMANIP_DEFINE(DManip_CoTransformTarget, DManip_TransformTarget, "DManip_CoTransformTarget", nullptr)
QUILL_DMANIP_DEFINE(DManip_StaticMeshTarget, DManip_TransformTarget, "DManip_StaticMeshTarget", nullptr)
QUILL_DMANIP_DEFINE(DManip_CoPointLightTarget, DManip_CoTransformTarget, "DManip_CoPointLightTarget", nullptr)
QUILL_DMANIP_DEFINE(DManip_CoOccluderTarget, DManip_OBBTarget, "DManip_CoOccluderTarget", nullptr)
QUILL_DMANIP_DEFINE(DManip_CoIncluderTarget, DManip_OBBTarget, "DManip_CoIncluderTarget", nullptr)
QUILL_DMANIP_DEFINE(DManip_CoTriggerVolumeTarget, DManip_OBBTarget, "DManip_CoTriggerVolumeTarget", nullptr)

#undef QUILL_DMANIP_DEFINE

void RegisterDManipTypes()
{
    // Calling StaticType is what creates a descriptor, so the loop body has nothing left to do.
    // Only leaf types are listed because each brings in its ancestors: DManip_CoPointLightTarget
    // also creates DManip_CoTransformTarget, DManip_TransformTarget, DManip_AttributeTarget and
    // DManip_Target. A new leaf type needs an entry here, or its descriptor waits until something
    // else asks for it. A second call finds the statics already built.
    for (const RTTIType* type :
         {DManip_XaGroup::StaticType(), DManip_XaSetPickCommand::StaticType(), DManip_XaSetPickMode::StaticType(),
          DManip_XaSetAttributeCommand::StaticType(), DManip_TranslateWidget::StaticType(),
          DManip_BoundsWidget::StaticType(), DManip_RotateWidget::StaticType(), DManip_StaticMeshTarget::StaticType(),
          DManip_CoPointLightTarget::StaticType(), DManip_CoOccluderTarget::StaticType(),
          DManip_CoIncluderTarget::StaticType(), DManip_CoTriggerVolumeTarget::StaticType()})
        (void)type;
}

void DManip_AttributeTarget::SetAttributeValue(const Name&, const Any&)
{
}

Any DManip_AttributeTarget::GetAttributeValue(const Name&)
{
    // The getters of DManip_TransformTarget pass this result through HeldOr, which copes with an
    // Any that holds no value of the wanted type.
    return Any();
}

void DManip_AttributeTarget::Forward(const char* name, Any value)
{
    // The value is stored first and the member, not the parameter, is passed on, because the
    // parameter dies when this call returns. There is one slot for all names: setting the position
    // and then the scale leaves just the scale, so an override may rely on the kept value only
    // until the next Forward.
    m_lastValue = value;
    SetAttributeValue(Name::Intern(name, Name::KeepText), m_lastValue);
}

namespace
{
// Copies the T out of an Any, or gives T() when Get finds none, so a caller cannot tell a missing
// attribute from one equal to T(). The result is a copy because the getters pass a temporary Any,
// and a pointer into it would dangle once their return expression ends.
template <class T>
T HeldOr(const Any& value)
{
    const T* held = value.Get<T>();
    return held != nullptr ? *held : T();
}
} // namespace

vec3 DManip_TransformTarget::GetPosition() const
{
    // GetAttributeValue is not const, so the const getter has to cast to call it; an override that
    // changes the target does so even through this getter.
    return HeldOr<vec3>(const_cast<DManip_TransformTarget*>(this)->GetAttributeValue(Name::Intern("Position")));
}

void DManip_TransformTarget::SetPosition(const vec3& value)
{
    // The held type and the name must both match what GetPosition asks for; a holder of another
    // type would make HeldOr fall back to vec3().
    Forward("Position", Any::NewHolder(value));
}

quat DManip_TransformTarget::GetRotation() const
{
    return HeldOr<quat>(const_cast<DManip_TransformTarget*>(this)->GetAttributeValue(Name::Intern("Rotation")));
}

void DManip_TransformTarget::SetRotation(const quat& value)
{
    Forward("Rotation", Any::NewHolder(value));
}

Euler DManip_TransformTarget::GetRotationEuler() const
{
    // The angles are worked out anew from the quaternion, so they need not equal the ones last
    // set: a turn of 370 degrees about one axis gives the same matrix as 10 degrees.
    return Euler::FromMatrix(quat::ToMatrix(GetRotation()));
}

void DManip_TransformTarget::SetRotationEuler(const Euler& value)
{
    // The manipulated object is never asked for Euler angles. They are converted and sent as
    // "Rotation", so this setter and SetRotation overwrite the same value and the later call wins.
    Forward("Rotation", Any::NewHolder(Euler::ToQuat(value)));
}

vec3 DManip_TransformTarget::GetScale() const
{
    return HeldOr<vec3>(const_cast<DManip_TransformTarget*>(this)->GetAttributeValue(Name::Intern("Scale")));
}

void DManip_TransformTarget::SetScale(const vec3& value)
{
    Forward("Scale", Any::NewHolder(value));
}

void DManip_TransformTarget::DeclareAttributes(AttributeArray& list)
{
    using Self = DManip_TransformTarget;
    Attribute* position =
        new AccessorAttribute<vec3, Self>("Position", false, &Self::GetPosition, &Self::SetPosition);
    // DataStream::WriteObject hands kAttrWritten to WriteAll as its mask, so clearing that flag
    // keeps the position out of written objects, while the other three attributes keep the flags
    // they were built with.
    position->ClearFlags(kAttrWritten | 0x2);
    list.Add(position);
    list.Add(new AccessorAttribute<quat, Self>("Rotation", false, &Self::GetRotation, &Self::SetRotation));
    list.Add(new AccessorAttribute<Euler, Self>("RotationEuler", false, &Self::GetRotationEuler,
                                                &Self::SetRotationEuler));
    list.Add(new AccessorAttribute<vec3, Self>("Scale", false, &Self::GetScale, &Self::SetScale));
}
