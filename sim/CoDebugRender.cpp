/*
 * Exposes the settings of a debug shape as attributes that go through getters and setters rather
 * than straight to members. Some setters do more than store: the group number becomes a bit mask,
 * and giving a box size also selects the box shape.
 */
#include "sim/CoDebugRender.h"

#include "core/Enum.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

QUILL_RTTI_DEFINE(CoDebugRender, Component, MemoryTag::Object, RTTICreate<CoDebugRender>,
                  &CoDebugRender::DeclareAttributes, nullptr)

namespace
{
// Getters return by value and setters take a const reference, even for plain numbers, because both
// must match these member pointer types.
template <class T>
void AddAccessor(AttributeArray& list, const char* name, T (CoDebugRender::*getter)() const,
                 void (CoDebugRender::*setter)(const T&))
{
    list.Add(new AccessorAttribute<T, CoDebugRender>(name, false, getter, setter));
}
} // namespace

void CoDebugRender::RegisterEnums()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    const std::type_info& type = typeid(RenderType);
    Enum::AddValue(type, "RT_Sphere", RT_Sphere);
    Enum::AddValue(type, "RT_Cylinder", RT_Cylinder);
    Enum::AddValue(type, "RT_Box", RT_Box);
    Enum::AddValue(type, "RT_Cone", RT_Cone);
    Enum::AddValue(type, "RT_DirectedCone", RT_DirectedCone);
    Enum::AddValue(type, "RT_Camera", RT_Camera);
    Enum::AddValue(type, "RT_Line", RT_Line);
}

void CoDebugRender::DeclareAttributes(AttributeArray& list)
{
    // The RenderType names are registered before the Type attribute that uses the enum.
    RegisterEnums();
    using C = CoDebugRender;
    AddAccessor<RenderType>(list, "Type", &C::GetRenderType, &C::SetRenderType);
    AddAccessor<s32>(list, "TypeI", &C::GetTypeIndex, &C::SetTypeIndex);
    AddAccessor<s32>(list, "Group", &C::GetGroup, &C::SetGroup);
    AddAccessor<float>(list, "NearZ", &C::GetNearZ, &C::SetNearZ);
    AddAccessor<float>(list, "FarZ", &C::GetFarZ, &C::SetFarZ);
    AddAccessor<float>(list, "Radius", &C::GetRadius, &C::SetRadius);
    AddAccessor<vec3>(list, "Box", &C::GetBoxSize, &C::SetBoxSize);
    AddAccessor<vec3>(list, "Color", &C::GetColor, &C::SetColor);
    AddAccessor<float>(list, "Alpha", &C::GetAlpha, &C::SetAlpha);
    AddAccessor<vec3>(list, "LineStart", &C::GetLineStart, &C::SetLineStart);
    AddAccessor<vec3>(list, "LineEnd", &C::GetLineEnd, &C::SetLineEnd);
    AddAccessor<vec3>(list, "Offset", &C::GetOffset, &C::SetOffset);
}

s32 CoDebugRender::GetGroup() const
{
    // The count of trailing zeros is undefined for 0, so an empty mask reports 31. With several
    // bits set the lowest wins: a mask of 12 gives group 2.
    return m_groupMask == 0 ? 31 : s32(__builtin_ctz(m_groupMask));
}

void CoDebugRender::SetGroup(const s32& group)
{
    // The whole mask is replaced by one bit. Masking the number keeps the shift below 32, so 33
    // becomes group 1 and -1 becomes group 31.
    m_groupMask = 1u << (u32(group) & 31u);
}

vec3 CoDebugRender::GetBoxSize() const
{
    return vec3(m_boxMax.x - m_boxMin.x, m_boxMax.y - m_boxMin.y, m_boxMax.z - m_boxMin.z);
}

void CoDebugRender::SetBoxSize(const vec3& size)
{
    // Setting a size overrides any shape chosen earlier, so a different type has to be set after
    // the box size.
    m_type = RT_Box;
    const vec3 half(size.x * 0.5f, size.z * 0.5f, size.y * 0.5f);
    // The corners lie evenly around the origin, so an x size of 4 runs from -2 to 2. Each corner
    // keeps its old w.
    m_boxMin = vec4(-half.x, -half.y, -half.z, m_boxMin.w);
    m_boxMax = vec4(half.x, half.y, half.z, m_boxMax.w);
}

void CoDebugRender::SetColor(const vec3& colour)
{
    // Only the first three components change; w is carried over from the old colour.
    m_colour = vec4(colour, m_colour.w);
}
