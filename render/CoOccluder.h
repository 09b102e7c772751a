#pragma once

#include "core/Shapes.h"
#include "sim/Component.h"

// Marks its entity as an occluder: a box in the entity's space that hides what lies behind it from
// the camera, or shadow casters from the sun. The scene graph lists it while it is attached.
class CoOccluder final : public Component
{
    QUILL_RTTI(CoOccluder)
public:
    CoOccluder();
    // An occluder destroyed while attached leaves the scene graph's list here.
    ~CoOccluder() override;

    void OnAttached() override;
    void OnDetached() override;

    OrientedBox3 OBB;
    bool ObjectOccluder = true;
    bool ShadowOccluder = false;

private:
    static void DeclareAttributes(AttributeArray& list);

    bool m_listed = false;
};
