#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Shapes.h"
#include "sim/CoTransform.h"

class CoTriggerVolume;

// Told which entities entered and left a volume; owned by whoever registers it.
class ITriggerVolumeListener
{
public:
    virtual ~ITriggerVolumeListener() = default;
    virtual void OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<EntityRef>& entered,
                                        const Array<EntityRef>& left) = 0;
};

// A volume of an entity (a box or a sphere in the component's frame) that reports the entities
// entering and leaving it to its listeners. What is inside is decided by the subclasses.
// Simulation thread.
class CoTriggerVolume : public CoTransform
{
    QUILL_RTTI(CoTriggerVolume)
public:
    static constexpr s32 kShapeSphere = 2;
    static constexpr s32 kShapeBox = 6;

    CoTriggerVolume();
    // The default shape, a box of half extents 1, when none was given.
    void OnAttached() override;
    void OnDetached() override;

    void AddListener(ITriggerVolumeListener* listener) { m_listeners.Add(listener); }
    void RemoveListener(ITriggerVolumeListener* listener) { (void)m_listeners.Remove(listener); }
    // Whether a world point lies inside (a point on the surface is inside).
    bool ContainsPoint(const vec3& point);
    // Negative inside: the largest per-axis excess for the box, the distance less the radius for
    // the sphere, 10000 without a shape.
    float SignedDistance(const vec3& local) const;
    bool IsActive() const { return m_active; }
    void SetActive(bool active);
    void SetBox(const Box3& box);
    void SetSphere(const Sphere& sphere);
    // kShapeBox, kShapeSphere, or 0 before a shape is given.
    s32 GetShapeKind() const { return m_shape; }
    const vec3& GetBoxCentre() const { return m_boxCentre; }
    const vec3& GetHalfExtents() const { return m_halfExtents; }
    const Sphere& GetSphere() const { return m_sphere; }

    virtual bool IsOccupied() const = 0;
    virtual void OnActiveChanged() {}
    // The box or sphere was set.
    virtual void OnShapeChanged() {}
    // Reports to every listener, over a copy of the list so that listeners may change it.
    virtual void NotifyListeners(const Array<EntityRef>& entered, const Array<EntityRef>& left);

    static void DeclareAttributes(AttributeArray& list);

private:
    Box3 GetAABBValue() const { return Box3(); }
    void SetAABBValue(const Box3& box) { SetBox(box); }
    Sphere GetSphereValue() const { return m_sphere; }
    void SetSphereValue(const Sphere& sphere) { SetSphere(sphere); }
    bool GetActiveValue() const { return m_active; }
    void SetActiveValue(const bool& active) { SetActive(active); }

    s32 m_shape = 0;
    vec3 m_boxCentre;
    vec3 m_halfExtents;
    Sphere m_sphere;
    bool m_active = true;
    Array<ITriggerVolumeListener*> m_listeners;
};

// A trigger volume whose occupants are the players (every player slot of the rules, or only the
// local player): their positions are tested every tick while the volume is active.
class CoPlayerTrigger : public CoTriggerVolume
{
    QUILL_RTTI(CoPlayerTrigger)
public:
    explicit CoPlayerTrigger(bool localPlayerOnly = false) : m_localOnly(localPlayerOnly) {}

    void Tick(float dt) override;
    bool IsOccupied() const override { return !m_inside.IsEmpty(); }
    bool ContainsEntity(Entity* entity);
    // Recomputes which players are inside and reports the changes.
    void UpdateContents();
    // Forgets who was inside, without reporting anyone as leaving.
    void ClearContents() { m_inside.Free(); }

private:
    Array<EntityRef> m_inside;
    bool m_localOnly;
};
