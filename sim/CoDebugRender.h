#pragma once

#include "core/Shapes.h"
#include "core/Vector.h"
#include "sim/Component.h"

// The shapes a debug render component describes.
enum RenderType : s32
{
    RT_Sphere = 0,
    RT_Cylinder = 1,
    RT_Box = 2,
    RT_Cone = 3,
    RT_DirectedCone = 4,
    RT_Camera = 5,
    RT_Line = 6,
};

// One debug shape attached to an entity, with its colour and debug group. Pure data: it has no
// tick; the effect spawn functions fill it for debug lines and spheres, and the debug script
// functions keep the mask of enabled groups that the group refers to. Shapes are in the entity's
// frame. Main thread.
class CoDebugRender final : public Component
{
    QUILL_RTTI(CoDebugRender)
public:
    // The RenderType names; once.
    static void RegisterEnums();

    RenderType GetRenderType() const { return m_type; }
    void SetRenderType(const RenderType& type) { m_type = type; }
    s32 GetTypeIndex() const { return s32(m_type); }
    void SetTypeIndex(const s32& type) { m_type = RenderType(type); }
    // The index of the lowest set bit of the group mask; 31 when none is set.
    s32 GetGroup() const;
    // Only the low five bits of the group count.
    void SetGroup(const s32& group);
    u32 GetGroupMask() const { return m_groupMask; }
    float GetNearZ() const { return m_nearZ; }
    void SetNearZ(const float& z) { m_nearZ = z; }
    float GetFarZ() const { return m_farZ; }
    void SetFarZ(const float& z) { m_farZ = z; }
    const Sphere& GetSphere() const { return m_sphere; }
    void SetSphere(const Sphere& sphere) { m_sphere = sphere; }
    float GetRadius() const { return m_sphere.radius; }
    void SetRadius(const float& radius) { m_sphere.radius = radius; }
    // The box's size, max - min per axis.
    vec3 GetBoxSize() const;
    // Makes the shape a box of that size centred on the entity; the second and third values are
    // the sizes along z and y.
    void SetBoxSize(const vec3& size);
    const vec4& GetBoxMin() const { return m_boxMin; }
    const vec4& GetBoxMax() const { return m_boxMax; }
    const vec4& GetColour() const { return m_colour; }
    void SetColour(const vec4& colour) { m_colour = colour; }
    vec3 GetColor() const { return vec3(m_colour.x, m_colour.y, m_colour.z); }
    // Keeps the alpha.
    void SetColor(const vec3& colour);
    float GetAlpha() const { return m_colour.w; }
    void SetAlpha(const float& alpha) { m_colour.w = alpha; }
    vec3 GetLineStart() const { return m_lineStart; }
    void SetLineStart(const vec3& start) { m_lineStart = start; }
    vec3 GetLineEnd() const { return m_lineEnd; }
    void SetLineEnd(const vec3& end) { m_lineEnd = end; }
    vec3 GetOffset() const { return m_offset; }
    void SetOffset(const vec3& offset) { m_offset = offset; }

private:
    static void DeclareAttributes(AttributeArray& list);

    u32 m_groupMask = 2;
    RenderType m_type = RT_Sphere;
    vec4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    Sphere m_sphere{vec3(0.0f, 0.0f, 0.0f), 1.0f};
    vec4 m_boxMin{-1.0f, -1.0f, -1.0f, 0.0f};
    vec4 m_boxMax{1.0f, 1.0f, 1.0f, 0.0f};
    float m_nearZ = 0.0f;
    float m_farZ = 0.85f;
    vec3 m_lineStart;
    vec3 m_lineEnd;
    vec3 m_offset;
};
