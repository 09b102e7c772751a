#include "game/world/TriggerVolumes.h"

#include "game/rules/QuillRules.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"

#include <cmath>

QUILL_RTTI_DEFINE(CoTriggerVolume, CoTransform, MemoryTag::Object, nullptr, &CoTriggerVolume::DeclareAttributes,
                  nullptr)
QUILL_RTTI_DEFINE(CoPlayerTrigger, CoTriggerVolume, MemoryTag::Object, nullptr, nullptr, nullptr)

CoTriggerVolume::CoTriggerVolume() : m_listeners(MemoryTag::Object)
{
}

void CoTriggerVolume::DeclareAttributes(AttributeArray& list)
{
    list.Add(new AccessorAttribute<Box3, CoTriggerVolume>("AABB", false, &CoTriggerVolume::GetAABBValue,
                                                          &CoTriggerVolume::SetAABBValue));
    list.Add(new AccessorAttribute<Sphere, CoTriggerVolume>("Sphere", false, &CoTriggerVolume::GetSphereValue,
                                                            &CoTriggerVolume::SetSphereValue));
    list.Add(new AccessorAttribute<bool, CoTriggerVolume>("Active", false, &CoTriggerVolume::GetActiveValue,
                                                          &CoTriggerVolume::SetActiveValue));
}

void CoTriggerVolume::OnAttached()
{
    CoTransform::OnAttached();
    if (m_shape != kShapeBox && m_shape != kShapeSphere)
        SetBox(Box3(vec3(-1.0f, -1.0f, -1.0f), vec3(1.0f, 1.0f, 1.0f)));
}

void CoTriggerVolume::OnDetached()
{
    SetActive(false);
    m_listeners.Free();
    CoTransform::OnDetached();
}

void CoTriggerVolume::SetActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    OnActiveChanged();
}

void CoTriggerVolume::SetBox(const Box3& box)
{
    m_boxCentre = (box.min + box.max) * 0.5f;
    m_halfExtents = (box.max - box.min) * 0.5f;
    m_shape = kShapeBox;
    OnShapeChanged();
}

void CoTriggerVolume::SetSphere(const Sphere& sphere)
{
    m_sphere = sphere;
    m_shape = kShapeSphere;
    OnShapeChanged();
}

float CoTriggerVolume::SignedDistance(const vec3& local) const
{
    if (m_shape == kShapeBox)
    {
        const vec3 d = local - m_boxCentre;
        const float ex = std::fabs(d.x) - m_halfExtents.x;
        const float ey = std::fabs(d.y) - m_halfExtents.y;
        const float ez = std::fabs(d.z) - m_halfExtents.z;
        return std::fmax(ex, std::fmax(ey, ez));
    }
    if (m_shape == kShapeSphere)
    {
        const vec3 d = local - m_sphere.centre;
        return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) - m_sphere.radius;
    }
    return 10000.0f;
}

bool CoTriggerVolume::ContainsPoint(const vec3& point)
{
    vec3 q = point - GetWorldPosition();
    if (m_shape == kShapeBox)
        q = quat::InverseRotate(GetWorldRotation(), q);
    return SignedDistance(q) <= 0.0f;
}

void CoTriggerVolume::NotifyListeners(const Array<EntityRef>& entered, const Array<EntityRef>& left)
{
    Array<ITriggerVolumeListener*> copy(MemoryTag::Object);
    copy.Assign(m_listeners);
    for (ITriggerVolumeListener* listener : copy)
        listener->OnTriggerVolumeChanged(this, entered, left);
}

bool CoPlayerTrigger::ContainsEntity(Entity* entity)
{
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    return transform != nullptr && ContainsPoint(transform->GetWorldPosition());
}

void CoPlayerTrigger::Tick(float dt)
{
    CoTransform::Tick(dt);
    if (IsActive())
        UpdateContents();
}

void CoPlayerTrigger::UpdateContents()
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    Array<EntityRef> inside(MemoryTag::Object);
    if (rules != nullptr)
    {
        if (m_localOnly)
        {
            Entity* player = rules->GetLocalPlayer();
            if (ContainsEntity(player))
                EntityRef::FromObject(player, inside[inside.AddDefault()]);
        }
        else
            for (u32 slot = 0; slot < rules->GetPlayerSlotCount(); ++slot)
            {
                Entity* player = rules->GetPlayerEntity(s32(slot));
                if (ContainsEntity(player))
                    EntityRef::FromObject(player, inside[inside.AddDefault()]);
            }
    }
    Array<EntityRef> entered(MemoryTag::Object);
    Array<EntityRef> left(MemoryTag::Object);
    for (const EntityRef& now : inside)
        if (m_inside.Find(now) < 0)
            entered.Add(now);
    for (const EntityRef& before : m_inside)
        if (inside.Find(before) < 0)
            left.Add(before);
    if (entered.IsEmpty() && left.IsEmpty())
        return;
    m_inside.Assign(inside);
    NotifyListeners(entered, left);
}
