#pragma once

#include "core/Matrix.h"
#include "core/Quat.h"
#include "sim/Component.h"

#include <atomic>

// Position and rotation of an entity as a node of a parent/child hierarchy. The local transform is
// relative to the parent (for a root it is the world transform); a parented node caches its world
// transform and recomputes it lazily when read while dirty. A dirty node has only dirty
// descendants. The change stamp counts every change of the node and every dirtying by an
// ancestor, so observers notice movement by summing stamps along the parent chain.
//
// Written on the simulation thread. Worker tasks of a tick may read transforms while that thread
// waits, but only clean ones: the tick brings dirty transforms up to date before it hands work
// out (UpdateWorldTransform is not safe to run on two threads over a shared parent chain). The
// cached transform is published before the dirty flag clears (release), and readers load the
// flag first (acquire).
class CoTransform : public Component
{
    QUILL_RTTI(CoTransform)
public:
    enum MoveFlags : u32
    {
        kMoveAndRotate = 1,
        kMoveOnly = 2,
    };

    CoTransform() = default;
    // Detaches from the parent and detaches every child; all keep their world transforms.
    ~CoTransform() override;

    // Flag 1 rotates by the delta in the node's own frame and moves by the delta rotated by the
    // old rotation; flag 2 (without 1) only moves; neither does nothing.
    virtual void MoveBy(const vec3& positionDelta, const quat& rotationDelta, u32 flags);
    virtual void ResetMotion() {}
    virtual void OnTransformChanged(bool moved, bool rotated)
    {
        (void)moved;
        (void)rotated;
    }
    virtual void OnParentChanged(CoTransform* newParent, const Transform* local);

    // The component when its class derives from CoTransform, else null.
    static CoTransform* Cast(Component* component);
    // The entity's transform (its cached slot); null without one.
    static CoTransform* Find(const Entity* entity);

    void SetLocalTransform(const vec3& position, const quat& rotation);
    void SetLocalPosition(const vec3& position);
    // Nothing at all when all four components equal the current rotation.
    void SetLocalRotation(const quat& rotation);
    void SetWorldTransform(const vec3& position, const quat& rotation);
    void SetWorldPositionRotation(const vec3& position, const quat& rotation) { SetWorldTransform(position, rotation); }
    void SetWorldMatrix(const mat4& matrix);
    void SetWorldPosition(const vec3& position);
    void SetWorldRotation(const quat& rotation);
    // As SetWorldTransform, without the notification.
    void SetWorldTransformSilently(const quat& rotation, const vec3& position);
    // Re-parents; with a local transform it is stored as given, without one the world transform is
    // kept. The node becomes the first child of its new parent.
    void SetParent(CoTransform* newParent, const Transform* local);

    // Brings the cached world transform up to date along the dirty part of the parent chain.
    void UpdateWorldTransform();
    // Each node of the subtree in depth-first order.
    void GetDescendants(Array<CoTransform*>& out) const;

    vec3 GetWorldPosition();
    quat GetWorldRotation();
    Transform GetWorldTransform();
    vec3 GetForward();
    // (0, 0, 1) turned by the world rotation, brought up to date first.
    vec3 GetWorldZAxis();
    // The world transform of a node that is known to be clean (worker tasks of a tick).
    const Transform& GetCleanWorldTransform() const { return m_parent != nullptr ? m_world : m_local; }

    const vec3& GetLocalPosition() const { return m_local.position; }
    const quat& GetLocalRotation() const { return m_local.rotation; }
    const Transform& GetLocalTransform() const { return m_local; }
    CoTransform* GetParent() const { return m_parent; }
    CoTransform* GetFirstChild() const { return m_firstChild; }
    CoTransform* GetNextSibling() const { return m_nextSibling; }
    u64 GetChangeStamp() const { return m_changeStamp; }
    bool IsDirty() const { return m_dirty.load(std::memory_order_acquire); }

protected:
    // Sets the dirty flag; a node that was clean marks its children too. Every node visited has
    // its stamp incremented.
    void MarkDirty();
    // MarkDirty and one more increment of the node's own stamp: the end of every setter.
    void Changed()
    {
        MarkDirty();
        ++m_changeStamp;
    }

private:
    void StoreWorldTransform(const vec3& position, const quat& rotation);
    void Unlink();

    CoTransform* m_parent = nullptr;
    CoTransform* m_nextSibling = nullptr;
    CoTransform* m_firstChild = nullptr;
    u64 m_changeStamp = 0;
    Transform m_local;
    Transform m_world;
    std::atomic<bool> m_dirty{false};
};
