#include "input/camera/CameraTarget.h"

#include "core/MathUtil.h"
#include "core/Quat.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoGameCameraController.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <algorithm>
#include <cmath>

namespace
{

float LargestMagnitude(const vec3& v)
{
    return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
}

// The signed angle in degrees about the world up axis that turns `from` into `to`; 0 when either
// has no horizontal length.
float YawChange(const vec3& from, const vec3& to)
{
    const float fromLength = std::sqrt(from.x * from.x + from.z * from.z);
    const float toLength = std::sqrt(to.x * to.x + to.z * to.z);
    if (fromLength <= 0.00001f || toLength <= 0.00001f)
        return 0.0f;
    const float cross = from.z * to.x - from.x * to.z;
    const float dot = from.x * to.x + from.z * to.z;
    return std::atan2(cross, dot) * kCameraDegreesPerRadian;
}

CoCamera* CameraOf(EntityRef& camera)
{
    Entity* entity = camera.Get();
    return entity ? entity->GetComponent<CoCamera>() : nullptr;
}
} // namespace

void CameraTarget::SetCamera(Entity* camera, const CoGameCameraController* controller)
{
    EntityRef::FromObject(camera, m_camera);
    m_controller = controller;
}

void CameraTarget::ApplySettings(const CameraSettings& settings, s32 index)
{
    m_offset = settings.TargetOffsets[index];
    m_maxScreenOffset = settings.MaxTargetWorldOffsets[index];
    m_worldOriented = settings.TargetOffsetsWorldOriented[index];
    m_screenSpace = settings.TargetScreenSpaceOffsets[index];
    m_facingThreshold = settings.ScreenSpaceOffsetFacingThresholds[index];
    m_offsetStiffness = settings.TargetOffsetSpringKs[index];
    m_pan.stiffness = settings.TargetPanningSpringKs[index];
    m_springEnabled = settings.EnableTargetSpring;
    m_verticalOnly = settings.VerticalOnlyTargetSpring;
    m_spring.stiffness = settings.TargetSpringK;
}

void CameraTarget::ClearPan()
{
    m_pan.value = 0.0f;
    m_pan.target = 0.0f;
    m_pan.velocity = 0.0f;
}

void CameraTarget::SetTargetPosition(const vec3& point, bool snap)
{
    const vec3 oldFinal = m_final;
    m_entity.Release();
    m_position = point;
    m_facing = vec3();
    m_desiredOffset = vec3();
    Settle(oldFinal, snap);
}

void CameraTarget::SetTargetEntity(Entity* entity, bool snap)
{
    CoTransform* transform = entity ? entity->GetTransform() : nullptr;
    if (!transform)
    {
        SetTargetPosition(m_final, snap);
        return;
    }
    const vec3 oldFinal = m_final;
    m_position = transform->GetWorldPosition();
    m_facing = quat::Rotate(transform->GetWorldRotation(), vec3(0.0f, 0.0f, 1.0f));
    EntityRef::FromObject(entity, m_entity);
    Settle(oldFinal, snap);
}

void CameraTarget::Settle(const vec3& oldFinal, bool snap)
{
    m_previousPosition = oldFinal;
    m_previousFacing = vec3();
    m_spring.position = m_position;
    m_spring.target = m_position;
    m_spring.velocity = vec3();
    ClearPan();
    if (snap)
        Update(0.0f, false, false, true);
    else
        m_currentOffset = oldFinal - m_position;
    if (Entity* camera = m_camera.Get())
        if (CoTransform* transform = camera->GetTransform())
            m_previousCameraForward = -transform->GetWorldZAxis();
}

void CameraTarget::Update(float dt, bool looking, bool frozen, bool snap)
{
    m_previousPosition = m_position;
    m_previousFacing = m_facing;
    if (Entity* entity = m_entity.Get())
        if (CoTransform* transform = entity->GetTransform())
        {
            m_position = transform->GetWorldPosition();
            m_facing = quat::Rotate(transform->GetWorldRotation(), vec3(0.0f, 0.0f, 1.0f));
        }
    if (m_springEnabled && !snap)
    {
        m_spring.target = m_position;
        if (m_verticalOnly)
        {
            // Only the height is smoothed: x and z follow the target exactly, so only y is stepped
            // (the components of the spring do not affect one another).
            Spring height{m_spring.position.y, m_position.y, m_spring.velocity.y, m_spring.stiffness,
                          m_spring.damping};
            if (height.value != height.target || height.velocity != 0.0f)
                for (int i = 0; i < 8; ++i)
                    Spring::Step(height, dt / 8.0f);
            m_spring.position = vec3(m_position.x, height.value, m_position.z);
            m_spring.velocity = vec3(0.0f, height.velocity, 0.0f);
        }
        else if (m_spring.position != m_spring.target || m_spring.velocity != vec3())
            for (int i = 0; i < 8; ++i)
                Spring3::Step(m_spring, dt / 8.0f);
    }
    else
    {
        m_spring.position = m_position;
        m_spring.target = m_position;
        m_spring.velocity = vec3();
    }
    UpdateOffset(dt, looking, frozen, snap);
    m_final = m_spring.position + m_currentOffset;
}

float CameraTarget::MaxScreenOffset() const
{
    Entity* entity = const_cast<EntityRef&>(m_camera).Get();
    const CoCamera* camera = entity ? entity->GetComponent<CoCamera>() : nullptr;
    if (!camera || !m_controller)
        return 0.0f;
    const float idealRadius = m_controller->GetCurrentSettings().NaturalIdealSettings[kCAMAXIS_Radius].Ideal;
    const float half = camera->GetFieldOfView() * 0.5f * kCameraRadiansPerDegree;
    return std::min(m_maxScreenOffset, std::fabs(std::tan(half) * idealRadius * m_offset.x));
}

void CameraTarget::UpdateOffset(float dt, bool looking, bool frozen, bool snap)
{
    Entity* entity = m_entity.Get();
    CoTransform* transform = entity ? entity->GetTransform() : nullptr;
    CoCamera* camera = CameraOf(m_camera);
    if (!transform)
        ClearPan();
    else if (!m_screenSpace || !camera)
    {
        const quat rotation = transform->GetWorldRotation();
        vec3 forward = quat::Rotate(rotation, vec3(0.0f, 0.0f, 1.0f));
        vec3 up = quat::Rotate(rotation, vec3(0.0f, 1.0f, 0.0f));
        vec3 side = quat::Rotate(rotation, vec3(-1.0f, 0.0f, 0.0f));
        if (m_worldOriented)
        {
            const vec3 facing = forward;
            forward = vec3::GetNormalized(vec3(facing.x, 0.0f, facing.z));
            up = vec3(0.0f, 1.0f, 0.0f);
            side = vec3::GetNormalized(vec3(-facing.z, 0.0f, facing.x));
        }
        m_desiredOffset = forward * m_offset.z + up * m_offset.y + side * m_offset.x;
        ClearPan();
    }
    else
    {
        const quat rotation = camera->GetWorldRotation();
        const vec3 f = quat::Rotate(rotation, vec3(0.0f, 0.0f, -1.0f));
        const vec3 r = quat::Rotate(rotation, vec3(1.0f, 0.0f, 0.0f));
        const vec3 c = camera->GetWorldPosition();
        const vec3 p = m_spring.position + vec3(0.0f, m_offset.y, 0.0f);
        if (Dot(f, p - c) < 0.0f)
        {
            ClearPan();
            m_desiredOffset = vec3(0.0f, m_offset.y, 0.0f);
            m_previousCameraForward = f;
        }
        else
        {
            const float depth = Dot(f, p - c);
            const vec3 q = p - f * depth;
            switch (m_panning)
            {
            case kCTP_Default:
            {
                const float side = Dot(m_facing, r);
                if (Dot(m_facing, m_previousFacing) > 0.95f && std::fabs(side) > m_facingThreshold && !looking)
                    m_panSide = Sign(side);
                m_pan.target = m_panSide;
                if (!frozen)
                {
                    Spring::Step(m_pan, dt);
                    if (snap || std::fabs(Clamp(m_pan.value, -1.0f, 1.0f) - m_pan.target) < 0.00001f)
                    {
                        m_pan.value = m_pan.target;
                        m_pan.velocity = 0.0f;
                    }
                }
                break;
            }
            case kCTP_Left:
                m_pan = Spring{-1.0f, -1.0f, 0.0f, m_pan.stiffness, m_pan.damping};
                break;
            case kCTP_Right:
                m_pan = Spring{1.0f, 1.0f, 0.0f, m_pan.stiffness, m_pan.damping};
                break;
            case kCTP_None:
                ClearPan();
                break;
            default:
                break;
            }
            const vec3 panned = q + r * (m_pan.value * MaxScreenOffset()) + f * depth;
            m_desiredOffset = panned - m_spring.position;
            // The camera's turn since the last update carries the current offset with it, so the
            // framed point does not swing across the screen while the camera yaws.
            const vec3 rotated = vec3::RotateY(m_desiredOffset, YawChange(m_previousCameraForward, f));
            const vec3 carried = rotated - m_desiredOffset;
            if (LargestMagnitude(carried) >= 0.005f)
                m_currentOffset += carried;
            m_previousCameraForward = f;
        }
    }

    if (!frozen && (m_currentOffset != m_desiredOffset || m_offsetVelocity != vec3() || snap))
    {
        m_offsetVelocity += DampedSpringStep3(m_offsetVelocity, m_currentOffset - m_desiredOffset, dt,
                                              m_offsetStiffness, 1.0f);
        if (snap || LargestMagnitude(m_offsetVelocity) < 0.005f)
            m_offsetVelocity = vec3();
        if (snap)
            m_currentOffset = m_desiredOffset;
        else
            m_currentOffset += m_offsetVelocity * dt;
    }

    if (camera)
    {
        const float s = Dot(m_position - camera->GetWorldPosition(),
                            quat::Rotate(camera->GetWorldRotation(), vec3(1.0f, 0.0f, 0.0f)));
        if (std::fabs(s) > 0.1f && (m_pan.velocity == 0.0f || Sign(m_pan.velocity) != Sign(s)))
            m_panSide = s > 0.0f ? -1.0f : 1.0f;
    }
}
