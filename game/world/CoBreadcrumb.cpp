/*
 * Samples the entity's world position on each tick into a fixed ring and hands it out as a list.
 * The array keeps its full size from construction on, and the head and tail indices alone say
 * which slots are live.
 */
#include "game/world/CoBreadcrumb.h"

#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <limits>

QUILL_RTTI_DEFINE(CoBreadcrumb, Component, MemoryTag::Object, RTTICreate<CoBreadcrumb>, nullptr, nullptr)

namespace
{
constexpr float kFar = std::numeric_limits<float>::max();
} // namespace

CoBreadcrumb::CoBreadcrumb() : m_trail(MemoryTag::Object), m_lastRecorded(kFar, kFar, kFar)
{
    m_trail.SetExternalStorage(m_trailInline, kMaxPoints);
    // Filled up front so that the indexed writes in Tick always hit an existing element.
    for (u32 i = 0; i < kMaxPoints; ++i)
        m_trail.Add(vec3(kFar, kFar, kFar));
}

CoBreadcrumb::~CoBreadcrumb()
{
    m_trail.Free();
}

void CoBreadcrumb::Tick(float dt)
{
    (void)dt;
    Entity* owner = GetOwner();
    CoTransform* transform = owner != nullptr ? owner->GetTransform() : nullptr;
    if (transform == nullptr)
        return;
    if (transform->IsDirty())
        transform->UpdateWorldTransform();
    const vec3 position = transform->GetWorldPosition();
    // The first tick only sets the reference, so the step is 0 and nothing is stored until the
    // entity has moved on.
    if (m_lastRecorded.x == kFar)
        m_lastRecorded = position;
    const vec3 step = position - m_lastRecorded;
    const float distanceSquared = step.x * step.x + step.y * step.y + step.z * step.z;
    if (distanceSquared <= kRecordDistance * kRecordDistance)
        return;
    if (distanceSquared > kJumpDistance * kJumpDistance)
    {
        m_head = 0;
        m_tail = 0;
    }
    m_lastRecorded = position;
    const s32 count = s32(kMaxPoints);
    // With head 0 and tail 31 the ring is full, so head moves to 1 before slot 31 is written and
    // tail wraps to 0. Equal indices can then only mean empty.
    if (m_head == (m_tail + 1) % count)
        m_head = (m_head + 1) % count;
    m_trail[u32(m_tail)] = position;
    m_tail = (m_tail + 1) % count;
}

void CoBreadcrumb::ResetTrail()
{
    m_head = 0;
    m_tail = 0;
    Tick(0.0f);
}

void CoBreadcrumb::GetTrail(Array<vec3>& out) const
{
    out.Resize(0);
    out.Reserve(kMaxPoints);
    for (s32 i = m_head; i != m_tail; i = (i + 1) % s32(kMaxPoints))
        out.Add(m_trail[u32(i)]);
}
