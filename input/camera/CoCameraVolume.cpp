/*
 * Registers the component with the reflection system and binds its box, kind and switch to named
 * attributes by member position, so data can fill the private fields without setters.
 */
#include "input/camera/CoCameraVolume.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

QUILL_RTTI_DEFINE(CoCameraVolume, Component, MemoryTag::Object, RTTICreate<CoCameraVolume>,
                  &CoCameraVolume::DeclareAttributes, nullptr)

CoCameraVolume::CoCameraVolume()
{
    // Half of each side, so 0.5 gives an edge of 1.
    m_box.halfExtents = vec3(0.5f, 0.5f, 0.5f);
}

void CoCameraVolume::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<OrientedBox3>("OBB", false, QUILL_MEMBER_POSITION(CoCameraVolume, m_box)));
    list.Add(
        new ReferenceAttribute<CameraVolumeType>("VolumeType", false, QUILL_MEMBER_POSITION(CoCameraVolume, m_kind)));
    list.Add(new ReferenceAttribute<bool>("Active", false, QUILL_MEMBER_POSITION(CoCameraVolume, m_active)));
}
