#pragma once

#include "core/Array.h"
#include "core/Vector.h"
#include "sim/Component.h"

// Records the last points of the path its entity walked, so that companions can walk the same
// way: a ring of 32 slots held inside the component, of which at most 31 are live. A step longer
// than kJumpDistance is a jump and starts the trail afresh. Simulation thread.
class CoBreadcrumb final : public Component
{
    QUILL_RTTI(CoBreadcrumb)
public:
    static constexpr u32 kMaxPoints = 32;
    static constexpr float kRecordDistance = 0.4f; // compared squared
    static constexpr float kJumpDistance = 2.0f;   // compared squared

    CoBreadcrumb();
    ~CoBreadcrumb() override;
    CoBreadcrumb(const CoBreadcrumb&) = delete;
    CoBreadcrumb& operator=(const CoBreadcrumb&) = delete;

    void Tick(float dt) override;

    // Empties the trail, then records the current position when it is far enough from the last one.
    void ResetTrail();
    // The live points, oldest first.
    void GetTrail(Array<vec3>& out) const;

private:
    vec3 m_trailInline[kMaxPoints];
    Array<vec3> m_trail;
    s32 m_head = 0; // the oldest point
    s32 m_tail = 0; // where the next point goes
    vec3 m_lastRecorded;
};
