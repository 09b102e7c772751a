#pragma once

#include "core/Array.h"
#include "core/Shapes.h"
#include "sim/Component.h"

// Marks an oriented box around its entity for the renderer: while attached it is listed, and the
// scene graph copies the world bounds of every listed includer into each frame. Active is data
// for the renderer's users; the list ignores it. The list holds plain pointers and owns nothing.
// Simulation thread (the scene graph gathers on the same thread).
class CoIncluder final : public Component
{
    QUILL_RTTI(CoIncluder)
public:
    CoIncluder();
    // Leaves the list also when deleted without being detached.
    ~CoIncluder() override;

    void OnAttached() override;
    void OnDetached() override;

    const OrientedBox3& GetBox() const { return m_box; }
    void SetBox(const OrientedBox3& box) { m_box = box; }
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }

    // The box moved by the entity's world pose (brought up to date first), as an axis-aligned
    // box; the box in the entity's frame without a transform.
    Box3 GetWorldBounds() const;

    static const Array<CoIncluder*>& GetIncluders();
    // Replaces out with the world bounds of every listed includer, padded to a multiple of four
    // boxes by repeating the first; empty without includers.
    static void GatherWorldBounds(Array<Box3>& out);

    // The "game" library's EnableIncluder.
    static void RegisterScriptFunctions();

private:
    static void DeclareAttributes(AttributeArray& list);
    void Unlist();

    OrientedBox3 m_box;
    bool m_active = true;
};
