#pragma once

#include "sim/Component.h"

// The component that draws an entity's mesh. This holds the least the prototype system needs:
// the uniform scale with its reciprocal and the unit-scale flag; the renderer completes it.
class CoRenderMesh : public Component
{
    QUILL_RTTI(CoRenderMesh)
public:
    // Sets the scale, its reciprocal and whether it is exactly 1.
    void SetUniformScale(float scale);
    float GetUniformScale() const { return m_scale; }
    float GetInverseScale() const { return m_inverseScale; }
    bool IsUnitScale() const { return m_unitScale; }

    // Lets prototypes scale render meshes (start-up).
    static void RegisterPrototypeScaling();

private:
    float m_scale = 1.0f;
    float m_inverseScale = 1.0f;
    bool m_unitScale = true;
};
