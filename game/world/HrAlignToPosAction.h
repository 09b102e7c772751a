#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "sim/Action.h"

struct AnimResource;

// A place where a character stands: a position and Euler angles in degrees, relative to the
// object that owns the slot or already in world space.
struct AlignSlotInfo : Object
{
    QUILL_RECORD(AlignSlotInfo)

    vec3 OffsetPos;
    vec3 OffsetOri;
    bool IsRelative = false;

    static void DeclareAttributes(AttributeArray& list);
};

// Walks the party (the first player and the companions, or the entities it is given) to a list of
// slots in world space: entity i to slot i, or to the last slot when there are fewer. Each entity
// walks on an action queue of its own, at 4.5 units a second, playing the walk animation when one
// is set; the action succeeds once every queue is idle and removes the queues when it ends.
class HrAlignToPosAction final : public Action
{
    QUILL_RTTI(HrAlignToPosAction)
public:
    static constexpr float kWalkSpeed = 4.5f;
    static constexpr s32 kWalkLayer = 7; // kAP_AIAnim

    HrAlignToPosAction() = default;
    HrAlignToPosAction(const Array<AlignSlotInfo>& slots, RsRef<AnimResource> animation);

    // An entity of the walk; once one is given the party is not gathered.
    void AddEntity(Entity* entity);

    void OnActivated() override;
    s32 Tick(float dt) override;
    s32 Think(float dt) override;
    void OnDeactivated() override;

private:
    void Gather();
    void StartWalking(Entity* entity, const AlignSlotInfo& slot);

    Array<AlignSlotInfo> m_slots{MemoryTag::Container};
    Array<EntityRef> m_entities{MemoryTag::Container};
    RsRef<AnimResource> m_animation;
    bool m_gathered = false;
};
