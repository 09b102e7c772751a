#pragma once

#include "sim/Action.h"

// Waits a time, a number of steps, or whichever ends first; -1 in both waits for ever.
class SleepAction final : public Action
{
    QUILL_RTTI(SleepAction)
public:
    SleepAction() = default;
    explicit SleepAction(float time) : m_time(time) {}

    s32 Think(float dt) override;

    float GetTime() const { return m_time; }
    s32 GetFrames() const { return m_frames; }
    void SetFrames(s32 frames) { m_frames = frames; }

    static void DeclareAttributes(AttributeArray& list);

private:
    float m_time = -1.0f;
    s32 m_frames = -1;
};
