/*
 * Keeps local transforms in a parent/child tree and derives world transforms from them on demand.
 * A setter writes m_local, calls Changed to dirty the subtree and then reports through
 * OnTransformChanged; world-space setters first convert their input into the parent's frame.
 * Readers go through GetWorldTransform, which refreshes dirty ancestors before the node itself.
 * Re-parenting edits the sibling lists and either keeps the world transform or takes a given local
 * one.
 */
#include "sim/CoTransform.h"

#include "sim/Entity.h"

#include "core/Log.h"

namespace
{
quat Normalized(quat q)
{
    quat::Normalize(q);
    return q;
}
} // namespace

QUILL_RTTI_DEFINE(CoTransform, Component, MemoryTag::Object, RTTICreate<CoTransform>, nullptr, nullptr)

CoTransform::~CoTransform()
{
    // Detaching from the parent first bakes this node's world transform into m_local, which the
    // children then read while they detach. Each child unlinks itself from m_firstChild, so the
    // loop ends when the list is empty.
    SetParent(nullptr, nullptr);
    while (m_firstChild != nullptr)
        m_firstChild->SetParent(nullptr, nullptr);
}

CoTransform* CoTransform::Cast(Component* component)
{
    return DynamicCast<CoTransform>(component);
}

CoTransform* CoTransform::Find(const Entity* entity)
{
    return entity != nullptr ? entity->GetTransform() : nullptr;
}

void CoTransform::MarkDirty()
{
    // Stopping at a dirty node keeps repeated moves cheap. Moving a root twice between reads walks
    // its children once: the second move raises just the root's own stamp, which an observer still
    // sees because it sums along the parent chain.
    const bool wasDirty = m_dirty.load(std::memory_order_relaxed);
    m_dirty.store(true, std::memory_order_relaxed);
    ++m_changeStamp;
    if (wasDirty)
        return;
    for (CoTransform* child = m_firstChild; child != nullptr; child = child->m_nextSibling)
        child->MarkDirty();
}

void CoTransform::UpdateWorldTransform()
{
    if (m_parent != nullptr)
    {
        if (m_parent->IsDirty())
            m_parent->UpdateWorldTransform();
        // Both rotations are unit, so their product is near unit: the composition's fast
        // renormalisation is exact enough, and every peer computes the same bits.
        m_world = Transform::Multiply(m_parent->GetCleanWorldTransform(), m_local);
    }
    // The flag clears last, so a reader that sees it clear also sees the finished m_world. A root
    // leaves m_world alone, because its clean world transform is m_local.
    m_dirty.store(false, std::memory_order_release);
}

Transform CoTransform::GetWorldTransform()
{
    if (IsDirty())
        UpdateWorldTransform();
    return GetCleanWorldTransform();
}

vec3 CoTransform::GetWorldPosition()
{
    return GetWorldTransform().position;
}

quat CoTransform::GetWorldRotation()
{
    return GetWorldTransform().rotation;
}

vec3 CoTransform::GetForward()
{
    return quat::Rotate(GetWorldRotation(), vec3(0.0f, 0.0f, -1.0f));
}

vec3 CoTransform::GetWorldZAxis()
{
    return quat::Rotate(GetWorldRotation(), vec3(0.0f, 0.0f, 1.0f));
}

void CoTransform::SetLocalTransform(const vec3& position, const quat& rotation)
{
    m_local.position = position;
    m_local.rotation = rotation;
    Changed();
    OnTransformChanged(true, true);
}

void CoTransform::SetLocalPosition(const vec3& position)
{
    m_local.position = position;
    Changed();
    OnTransformChanged(true, false);
}

void CoTransform::SetLocalRotation(const quat& rotation)
{
    if (rotation == m_local.rotation)
        return;
    m_local.rotation = Normalized(rotation);
    Changed();
    OnTransformChanged(false, true);
}

void CoTransform::StoreWorldTransform(const vec3& position, const quat& rotation)
{
    if (m_parent != nullptr)
    {
        const Transform parent = m_parent->GetWorldTransform();
        // The conjugate undoes the parent's rotation as long as that is of unit length. With an
        // unrotated parent at (10, 0, 0), a world position of (12, 0, 0) is stored as (2, 0, 0).
        const quat inverse = parent.rotation.Conjugate();
        m_local.position = quat::Rotate(inverse, position - parent.position);
        m_local.rotation = Normalized(inverse * rotation);
    }
    else
    {
        m_local.position = position;
        m_local.rotation = rotation;
    }
    Changed();
}

void CoTransform::SetWorldTransform(const vec3& position, const quat& rotation)
{
    StoreWorldTransform(position, rotation);
    OnTransformChanged(true, true);
}

void CoTransform::SetWorldTransformSilently(const quat& rotation, const vec3& position)
{
    StoreWorldTransform(position, rotation);
}

void CoTransform::SetWorldMatrix(const mat4& matrix)
{
    SetWorldTransform(matrix.Row(3), Normalized(quat::FromMatrix(matrix)));
}

void CoTransform::SetWorldPosition(const vec3& position)
{
    if (m_parent != nullptr)
        m_local.position = Transform::InverseTransformPoint(m_parent->GetWorldTransform(), position);
    else
        m_local.position = position;
    Changed();
    OnTransformChanged(true, false);
}

void CoTransform::SetWorldRotation(const quat& rotation)
{
    // Going through SetLocalRotation means that an unchanged rotation neither dirties the subtree
    // nor notifies.
    if (m_parent != nullptr)
        SetLocalRotation(Normalized(m_parent->GetWorldRotation().Conjugate() * rotation));
    else
        SetLocalRotation(rotation);
}

void CoTransform::MoveBy(const vec3& positionDelta, const quat& rotationDelta, u32 flags)
{
    if ((flags & kMoveAndRotate) != 0)
    {
        // The move uses the rotation from before the turn, so it has to be saved first. After a
        // half turn about Y, a delta of (0, 0, -2) adds (0, 0, 2) to the local position. If both
        // flags are set, this branch wins.
        const quat old = m_local.rotation;
        m_local.rotation = Normalized(old * rotationDelta);
        m_local.position += quat::Rotate(old, positionDelta);
        Changed();
        OnTransformChanged(true, true);
    }
    else if ((flags & kMoveOnly) != 0)
    {
        m_local.position += quat::Rotate(m_local.rotation, positionDelta);
        Changed();
        OnTransformChanged(true, false);
    }
}

void CoTransform::OnParentChanged(CoTransform* newParent, const Transform* local)
{
    (void)newParent;
    (void)local;
    OnTransformChanged(true, true);
}

void CoTransform::Unlink()
{
    if (m_parent == nullptr)
        return;
    // Walking the address of each link, not the node, lets the first child be removed the same way
    // as a later one.
    CoTransform** link = &m_parent->m_firstChild;
    while (*link != nullptr && *link != this)
        link = &(*link)->m_nextSibling;
    if (*link == this)
        *link = m_nextSibling;
    m_nextSibling = nullptr;
    m_parent = nullptr;
}

void CoTransform::SetParent(CoTransform* newParent, const Transform* local)
{
    // The same parent keeps the node's place among its siblings, and neither hook is called.
    if (newParent == m_parent)
    {
        if (local != nullptr)
        {
            m_local = *local;
            Changed();
        }
        return;
    }
    // A node cannot hang below itself: the hierarchy would become a loop that every walk follows forever.
    for (const CoTransform* above = newParent; above != nullptr; above = above->m_parent)
    {
        if (above == this)
        {
            Log::Get().Printf(kLogSim, kLogError, "Transform: a node cannot become a child of itself or of its own descendant");
            return;
        }
    }
    // The world transform must be read while the old parent is still linked; after Unlink the
    // local values would be taken relative to nothing.
    const Transform world = GetWorldTransform();
    Unlink();
    m_parent = newParent;
    if (newParent != nullptr)
    {
        m_nextSibling = newParent->m_firstChild;
        newParent->m_firstChild = this;
    }
    if (local != nullptr)
    {
        m_local = *local;
        Changed();
        OnParentChanged(newParent, local);
    }
    else
    {
        SetWorldTransform(world.position, world.rotation);
        OnParentChanged(newParent, nullptr);
    }
}

void CoTransform::GetDescendants(Array<CoTransform*>& out) const
{
    for (CoTransform* child = m_firstChild; child != nullptr; child = child->m_nextSibling)
    {
        // Results are appended to what the array already holds, each node before its own children.
        out.Add(child);
        child->GetDescendants(out);
    }
}
