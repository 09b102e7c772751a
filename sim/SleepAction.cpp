/*
 * Counts down a time and a step count on each Think and succeeds once either drops below zero; a
 * countdown that starts negative is skipped.
 */
#include "sim/SleepAction.h"

#include "reflection/TypedAttribute.h"

QUILL_RTTI_DEFINE(SleepAction, Action, MemoryTag::Entity, RTTICreate<SleepAction>, &SleepAction::DeclareAttributes,
                  nullptr)

void SleepAction::DeclareAttributes(AttributeArray& list)
{
    Attribute* time = new ReferenceAttribute<float>("Time", false, QUILL_MEMBER_POSITION(SleepAction, m_time));
    time->SetDescription("Amount of time to sleep, in seconds.  -1 for infinite");
    list.Add(time);
    Attribute* frames = new ReferenceAttribute<s32>("Frames", false, QUILL_MEMBER_POSITION(SleepAction, m_frames));
    frames->SetDescription("Amount of time to sleep, in frames.  -1 for infinite");
    list.Add(frames);
}

s32 SleepAction::Think(float dt)
{
    if (m_time >= 0.0f)
    {
        m_time -= dt;
        if (m_time < 0.0f)
            return kActionSucceeded;
    }
    if (m_frames >= 0)
    {
        // The test follows the decrement, so 0 ends on the first Think and 2 on the third (1, 0,
        // -1).
        --m_frames;
        if (m_frames < 0)
            return kActionSucceeded;
    }
    return kActionInProgress;
}
