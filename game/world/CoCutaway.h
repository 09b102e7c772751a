#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Shapes.h"
#include "game/world/TriggerVolumes.h"
#include "sim/Component.h"

// Scenery that fades out while a player stands in a nearby cutaway volume of its activation id,
// so that the player stays visible behind it, and fades back in when the player leaves. The fade
// reaches the render meshes and ability targets of the entity and of every entity below its
// transform. Simulation thread.
class CoCutaway final : public Component
{
    QUILL_RTTI(CoCutaway)
public:
    // Opacity change per second.
    static constexpr float kFadeRate = 1.5f;

    void OnAttached() override;
    void OnEntityReady() override;
    void Tick(float dt) override;

    u32 GetActivationId() const { return m_activationId; }
    void SetActivationId(u32 id) { m_activationId = id; }
    void SetActivatedOpacity(float opacity) { m_activatedOpacity = opacity; }
    float GetOpacity() const { return m_opacity; }
    s32 GetActivationCount() const { return m_activationCount; }
    void AddActivation() { ++m_activationCount; }
    // Never below 0.
    void RemoveActivation();

    static void DeclareAttributes(AttributeArray& list);

private:
    void ApplyOpacity();

    float m_activatedOpacity = 0.0f;
    u32 m_activationId = 0;
    u32 m_activationLayer = 0; // read by nothing; kept with the data
    float m_opacity = 1.0f;
    s32 m_activationCount = 0;
    bool m_lastActive = false;
    bool m_dirty = true;
};

// A player trigger volume that, when players enter, activates the cutaways of its activation id
// within ActivationRange of its world box, and releases every one it activated as soon as any
// player leaves. Simulation thread.
class CoCutawayVolume final : public CoPlayerTrigger
{
    QUILL_RTTI(CoCutawayVolume)
public:
    void NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left) override;

    // Offers every cutaway of the first world with this volume's id that it has not activated.
    void ActivateCutaways();
    // Activates the cutaway when the volume is occupied, the ids match and the cutaway lies within
    // range of the volume's world box (computed when box is null).
    void TryActivate(CoCutaway* cutaway, const Box3* box);
    // The shape's bounds moved into world space by the entity's world rotation and position.
    Box3 ComputeWorldBox();

    u32 GetActivationId() const { return m_activationId; }
    void SetActivationId(u32 id) { m_activationId = id; }
    void SetActivationRange(float range) { m_activationRange = range; }
    const Array<EntityRef>& GetActivatedCutaways() const { return m_activated; }

    static void DeclareAttributes(AttributeArray& list);

private:
    float m_activationRange = 5.0f;
    u32 m_activationId = 0;
    Array<EntityRef> m_activated{MemoryTag::Object};
};
