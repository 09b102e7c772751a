#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "nav/ObstructionManager.h"
#include "sim/Component.h"

// Blocks (hard) or discourages (soft) passage through a polygon on the ground while active: the
// footprint of the entity's physics body, or the positions of marker entities in list order. The
// polygon is registered with the level's obstruction manager, which applies it to the navigation
// patches it overlaps at the end of the tick. Simulation thread.
class CoPathObstruction final : public Component
{
    QUILL_RTTI(CoPathObstruction)
public:
    static void DeclareAttributes(AttributeArray& list);
    // "SetDynamicPathObstructionActive" of the "game" library.
    static void RegisterScriptFunctions();

    void OnAttached() override;
    void OnDetached() override;
    void OnComponentAdded(Component* other) override;
    void OnEntityReady() override {}

    void SetActive(bool active);
    bool IsActive() const { return m_active != 0; }
    const ObstructionHandle& GetHandle() const { return m_handle; }

    bool StartActive = true;
    bool HardObstruction = true;
    bool UsePhysics = false;
    Array<Name> ObstructionPointNames{MemoryTag::Object};
    Array<EntityRef> ObstructionPoints{MemoryTag::Object};

private:
    // The polygon's points; none without a body (with UsePhysics) or without a marker found.
    void BuildPolygon(Array<vec3>& out);

    ObstructionHandle m_handle;
    u8 m_active = 0;
};
