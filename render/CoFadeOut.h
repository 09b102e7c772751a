#pragma once

#include "sim/Component.h"

// Fades its entity out after a delay (render mesh opacity, lights, effects) and then destroys the
// entity. Data-made instances take the defaults; code gives its own delay and duration (seconds).
class CoFadeOut final : public Component
{
    QUILL_RTTI(CoFadeOut)
public:
    CoFadeOut() = default;
    CoFadeOut(float delay, float duration);

    void Tick(float dt) override;

    float GetElapsed() const { return m_elapsed; }

private:
    float m_delay = 10.0f;
    float m_duration = 2.0f;
    float m_elapsed = 0.0f;
};
