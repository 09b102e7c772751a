#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Shapes.h"
#include "physics/PhysicsWorld.h"
#include "sim/CoTransform.h"

class CoTriggerVolume;
class QuillRules;

// Whether one of the records holds the entity (never for null).
bool HitsHold(const Array<OverlapHit>& hits, const Entity* entity);

// Told which entities entered and left a volume; owned by whoever registers it.
class ITriggerVolumeListener
{
public:
    virtual ~ITriggerVolumeListener() = default;
    virtual void OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<OverlapHit>& entered,
                                        const Array<OverlapHit>& left) = 0;
};

// A volume of an entity (an oriented box or a sphere in the component's frame) that reports the
// entities entering and leaving it to its listeners. What is inside is decided by the subclasses.
// Simulation thread.
class CoTriggerVolume : public CoTransform
{
    QUILL_RTTI(CoTriggerVolume)
public:
    static constexpr s32 kShapeNone = 0;
    static constexpr s32 kShapeSphere = 2;
    static constexpr s32 kShapeBox = 6;
    // The distance of a point from a volume without a shape: never inside.
    static constexpr float kNoShapeDistance = 10000.0f;

    CoTriggerVolume();
    // The default shape, a box of half extents 1 with identity axes, when none was given.
    void OnAttached() override;
    // Clears Active and drops every listener: a volume attached again starts inactive and unheard.
    void OnDetached() override;

    void AddListener(ITriggerVolumeListener* listener) { (void)m_listeners.Add(listener); }
    // The last listener takes the place of the removed one; one not registered is left alone.
    void RemoveListener(ITriggerVolumeListener* listener);
    bool HasListener(const ITriggerVolumeListener* listener) const;
    // Whether a world point lies inside (a point on the surface is inside). A box is tested in the
    // entity's frame; a sphere only relative to the entity's position, so its centre keeps its
    // offset in world axes.
    bool ContainsPoint(const vec3& point);
    // Of a point relative to the volume's world position, negative inside: the largest per-axis
    // excess for the box, the distance less the radius for the sphere, 10000 without a shape.
    float SignedDistance(const vec3& local) const;
    // The shape's extent in the component's frame (0 and the zero box without a shape).
    float GetBoundingRadius() const;
    Box3 GetLocalBounds() const;

    bool IsActive() const { return m_active; }
    // Calls OnActiveChanged only when the flag changes.
    void SetActive(bool active);
    // The box as an oriented box with identity axes.
    void SetBox(const Box3& box);
    void SetOrientedBox(const OrientedBox3& box);
    void SetSphere(const Sphere& sphere);
    // Moves the shape's centre (a volume without a shape keeps none), then OnShapeChanged.
    void SetPosition(const vec3& centre);
    // The sphere's or the box's centre; zero without a shape.
    vec3 GetPosition() const;
    // kShapeBox, kShapeSphere, or kShapeNone before a shape is given.
    s32 GetShapeKind() const { return m_shape; }
    const OrientedBox3& GetOrientedBox() const { return m_box; }
    vec3 GetBoxCentre() const { return m_box.frame.Row(3); }
    const vec3& GetHalfExtents() const { return m_box.halfExtents; }
    const Sphere& GetSphere() const { return m_sphere; }

    virtual bool IsOccupied() const = 0;
    virtual const Array<OverlapHit>& GetOccupants() const = 0;
    // Whether the entity's handle is among the occupants.
    virtual bool Contains(const Entity* entity);
    // After every change of the shape.
    virtual void OnShapeChanged() = 0;
    // After Active changed.
    virtual void OnActiveChanged() = 0;
    // Reports to the listeners, in list order; with more than one, over a copy of the list, each
    // called only while it is still registered, so that one removed by an earlier listener (and
    // perhaps freed) is never called.
    virtual void NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left);

    static void DeclareAttributes(AttributeArray& list);

protected:
    // ContainsPoint for a world pose read once by a caller testing many points.
    bool ContainsPointFrom(const vec3& point, const vec3& origin, const quat& rotation) const;

private:
    Box3 GetAABBValue() const { return m_aabb; }
    void SetAABBValue(const Box3& box) { SetBox(box); }
    OrientedBox3 GetOBBValue() const { return m_box; }
    void SetOBBValue(const OrientedBox3& box) { SetOrientedBox(box); }
    Sphere GetSphereValue() const { return m_sphere; }
    void SetSphereValue(const Sphere& sphere) { SetSphere(sphere); }
    vec3 GetPositionValue() const { return GetPosition(); }
    void SetPositionValue(const vec3& centre) { SetPosition(centre); }
    bool GetActiveValue() const { return m_active; }
    void SetActiveValue(const bool& active) { SetActive(active); }

    s32 m_shape = kShapeNone;
    // What "AABB" reads back: nothing writes it, a box written through it becomes the oriented box.
    Box3 m_aabb;
    OrientedBox3 m_box;
    // The box's axes are exactly the frame's (every box given as an axis-aligned one).
    bool m_identityAxes = true;
    Sphere m_sphere;
    bool m_active = true;
    Array<ITriggerVolumeListener*> m_listeners;
};

// A trigger volume whose occupants are the players (every player slot of the rules, or only the
// local player) and the entities it was asked to watch: their positions are tested every tick
// while the volume is active and the world is past its second step, and only while the mission
// gate is open (every prerequisite mission completed, no postrequisite one). Subclasses call
// UpdateContents from their own ticks and override NotifyListeners.
class CoPlayerTrigger : public CoTriggerVolume
{
    QUILL_RTTI(CoPlayerTrigger)
public:
    explicit CoPlayerTrigger(bool localPlayerOnly = false);

    // Both empty the occupants without reporting them.
    void OnAttached() override;
    void OnDetached() override;
    void Tick(float dt) override;
    bool IsOccupied() const override { return !m_occupants.IsEmpty(); }
    const Array<OverlapHit>& GetOccupants() const override { return m_occupants; }
    // Geometric: whether the entity's world position is inside; the occupants are not consulted.
    bool Contains(const Entity* entity) override;
    void OnShapeChanged() override {}
    // Empties the occupants without reporting them: switched on again, the players inside enter
    // again at the next update and never left.
    void OnActiveChanged() override;

    // Recomputes the occupants and reports who entered and left.
    void UpdateContents();
    // Follows a non-player entity as well, until it is gone; a player or one followed already is
    // not added.
    void AddWatchedEntity(Entity* entity);
    u32 GetWatchedCount() const { return m_watched.Count(); }
    // Forgets who was inside, without reporting anyone as leaving.
    void ClearContents() { m_occupants.Free(); }
    // Appends an occupant without a report (what the scope trigger's forced entry records).
    void AddOccupant(Entity* entity);
    // Removes every occupant with that entity; the last occupant takes the place of a removed one.
    void RemoveOccupant(const EntityRef& entity);

    bool IsLocalPlayerOnly() const { return m_localOnly; }
    void SetLocalPlayerOnly(bool localOnly) { m_localOnly = localOnly; }
    Array<Name>& GetMissionPrereqs() { return m_prereqs; }
    Array<Name>& GetMissionPostreqs() { return m_postreqs; }

    // The record of an entity as point-testing triggers report it: the entity, every other word 0.
    static void MakeHit(Entity* entity, OverlapHit& out);

    static void DeclareAttributes(AttributeArray& list);

private:
    bool MissionGateOpen(QuillRules& rules) const;

    bool m_localOnly;
    Array<EntityRef> m_watched;
    Array<OverlapHit> m_occupants;
    // Stored and streamed; nothing in the trigger reads it.
    s32 m_unlockId = 0;
    Array<Name> m_prereqs;
    Array<Name> m_postreqs;
};
