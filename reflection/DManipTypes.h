#pragma once

#include "core/Quat.h"
#include "core/Vector.h"
#include "reflection/Any.h"
#include "reflection/RTTIObject.h"

// The direct-manipulation family: targets that stand for manipulated objects, widgets and the
// commands of a command stack. Only their registrations belong here (so their names resolve in
// data and create nothing) and the transform target's attributes, which forward to the
// manipulated object's attributes of fixed names. None of the types has a factory.
//
// Registered names with a double colon ("DManip_XaStack::XaCommand") keep it as part of the name.
#define QUILL_DMANIP_CLASS(Class, Parent)                                                                              \
    class Class : public Parent                                                                                        \
    {                                                                                                                  \
        QUILL_RTTI(Class)                                                                                              \
    };

QUILL_DMANIP_CLASS(DManip_XaCommand, RTTIObject)
QUILL_DMANIP_CLASS(DManip_XaGroup, DManip_XaCommand)
QUILL_DMANIP_CLASS(DManip_XaSetPickCommand, DManip_XaCommand)
QUILL_DMANIP_CLASS(DManip_XaSetPickMode, DManip_XaCommand)
QUILL_DMANIP_CLASS(DManip_XaSetAttributeCommand, DManip_XaCommand)
QUILL_DMANIP_CLASS(DManip_Widget, RTTIObject)
QUILL_DMANIP_CLASS(DManip_TranslateWidget, DManip_Widget)
QUILL_DMANIP_CLASS(DManip_BoundsWidget, DManip_Widget)
QUILL_DMANIP_CLASS(DManip_RotateWidget, DManip_Widget)
QUILL_DMANIP_CLASS(DManip_Target, RTTIObject)

// A target that sets and gets named attributes of the manipulated object. The last value set is
// kept so the object may read it after the call returns.
class DManip_AttributeTarget : public DManip_Target
{
    QUILL_RTTI(DManip_AttributeTarget)
public:
    virtual void SetAttributeValue(const Name& name, const Any& value);
    virtual Any GetAttributeValue(const Name& name);

protected:
    // Keeps the holder, then passes it on.
    void Forward(const char* name, Any value);

    Any m_lastValue;
};

class DManip_TransformTarget : public DManip_AttributeTarget
{
    QUILL_RTTI(DManip_TransformTarget)
public:
    vec3 GetPosition() const;
    void SetPosition(const vec3& value);
    quat GetRotation() const;
    void SetRotation(const quat& value);
    // The rotation as Euler angles in degrees.
    Euler GetRotationEuler() const;
    void SetRotationEuler(const Euler& value);
    vec3 GetScale() const;
    void SetScale(const vec3& value);

    static void DeclareAttributes(AttributeArray& list);
};

QUILL_DMANIP_CLASS(DManip_OBBTarget, DManip_TransformTarget)
QUILL_DMANIP_CLASS(DManip_CoTransformTarget, DManip_TransformTarget)
QUILL_DMANIP_CLASS(DManip_StaticMeshTarget, DManip_TransformTarget)
QUILL_DMANIP_CLASS(DManip_CoPointLightTarget, DManip_CoTransformTarget)
QUILL_DMANIP_CLASS(DManip_CoOccluderTarget, DManip_OBBTarget)
QUILL_DMANIP_CLASS(DManip_CoIncluderTarget, DManip_OBBTarget)
QUILL_DMANIP_CLASS(DManip_CoTriggerVolumeTarget, DManip_OBBTarget)

#undef QUILL_DMANIP_CLASS

// Registers every type of the family (start-up).
void RegisterDManipTypes();
