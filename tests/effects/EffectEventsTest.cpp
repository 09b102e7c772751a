#include "tests/effects/EffectWorldFixture.h"

namespace
{
class EffectEventsTest : public EffectWorldFixture
{
};

TEST_F(EffectEventsTest, EventInstancesFindTheirTimelineEntry)
{
    const RsHandle effect = AddEffect(
        1, "Effect { SortedTimeline = [ HoldEvent { Duration = 1; }, HoldEvent { StartTime = 2; Duration = 3; } ]; }");
    const EffectHandle handle = Spawn(effect);
    EffectInstance* instance = InstanceOf(handle);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->events.Count(), 2u);
    for (u32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(instance->events[i]->effect, effect);
        EXPECT_EQ(instance->events[i]->GetEvent(), m_effects[1]->events[i]);
    }
}
} // namespace
