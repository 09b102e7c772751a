#pragma once

#include "core/Shapes.h"
#include "reflection/AttributeValue.h"
#include "reflection/DataStream.h"
#include "sim/Component.h"

// The kind of a camera volume. It has no named values, so text carries the number itself.
enum CameraVolumeType : s32
{
};

template <>
struct AttributeValue<CameraVolumeType> : PlainAttributeValue<CameraVolumeType>
{
    static void Write(OutputDataStream& stream, const CameraVolumeType& value) { stream.WriteInt32(s32(value)); }
    static void Read(InputDataStream& stream, CameraVolumeType& value)
    {
        s32 number = 0;
        stream.ReadInt32(number);
        value = CameraVolumeType(number);
    }
    static bool Equal(const CameraVolumeType& a, const CameraVolumeType& b) { return a == b; }
};

// Data that marks a region of a world as a camera volume: an oriented box, a kind and a switch,
// set from prototypes and levels. Nothing in the engine reads it; scripts reach it through the
// generic attribute functions.
class CoCameraVolume final : public Component
{
    QUILL_RTTI(CoCameraVolume)
public:
    // A unit cube at the origin, kind 0, active.
    CoCameraVolume();

    const OrientedBox3& GetBox() const { return m_box; }
    CameraVolumeType GetVolumeType() const { return m_kind; }
    bool IsActive() const { return m_active; }

private:
    static void DeclareAttributes(AttributeArray& list);

    OrientedBox3 m_box;
    CameraVolumeType m_kind = CameraVolumeType(0);
    bool m_active = true;
};
