/*
 * Builds battle animation markers from text through the reflection system and checks that they are
 * found by name, read their fields and clone completely. Registration has to run first, since both
 * the lookup by name and the reading from text rely on the registered types. ReadEvent then turns
 * each text into an object that the test owns, and the checks are made on its clone.
 */
#include "game/battle/BattleAnimEvents.h"

#include "game/battle/BattleRegistration.h"
#include "reflection/RTTIType.h"
#include "reflection/TextInputDataStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// The caller owns the result. The pointer starts as null, so a read that creates nothing yields an
// empty result, which the callers assert on before using it.
std::unique_ptr<AnimEvent> ReadEvent(const char* text)
{
    TextInputDataStream stream(text, int(std::strlen(text)));
    RTTIObject* object = nullptr;
    EXPECT_TRUE(RTTIObject::CreateFromStream(stream, object, AnimEvent::StaticType())) << text;
    EXPECT_FALSE(stream.HasErrors()) << text;
    return std::unique_ptr<AnimEvent>(static_cast<AnimEvent*>(object));
}

TEST(BattleAnimEventsTest, MarkersAreFoundByNameReadTheirDurationAndCloneWhole)
{
    BattleRegistration::Register();
    for (const char* name : {"AnimEvent_PrepareQTE", "AnimEvent_ActivateQTE", "AnimEvent_BattleTrigger"})
    {
        const RTTIType* type = RTTIType::FindByName(Name::Intern(name));
        ASSERT_NE(type, nullptr) << name;
        EXPECT_TRUE(RTTIType::IsKindOf(type, AnimEvent::StaticType())) << name;
    }
    struct DurationCase
    {
        const char* text;
        float duration;
    };
    // The first text leaves Duration out and so shows its default, 0.4; the last shows that a
    // negative value is kept as it is, not clamped.
    const DurationCase cases[] = {
        {"AnimEvent_ActivateQTE { JointName = Hand; }", 0.4f},
        {"AnimEvent_ActivateQTE { Duration = 0.75; JointName = Hand; }", 0.75f},
        {"AnimEvent_ActivateQTE { Duration = -2; JointName = Hand; }", -2.0f},
    };
    for (const DurationCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        const std::unique_ptr<AnimEvent> event = ReadEvent(c.text);
        ASSERT_NE(event, nullptr);
        const std::unique_ptr<AnimEvent> copy(event->Clone());
        // The exact type is asserted first because the static_cast below depends on it.
        ASSERT_EQ(copy->GetType(), AnimEvent_ActivateQTE::StaticType());
        EXPECT_EQ(static_cast<AnimEvent_ActivateQTE*>(copy.get())->Duration, c.duration);
        EXPECT_EQ(copy->JointName, Name::Intern("Hand"));
    }
    for (const char* text : {"AnimEvent_PrepareQTE { JointName = Root; }", "AnimEvent_BattleTrigger { JointName = Root; }"})
    {
        SCOPED_TRACE(text);
        const std::unique_ptr<AnimEvent> event = ReadEvent(text);
        ASSERT_NE(event, nullptr);
        const std::unique_ptr<AnimEvent> copy(event->Clone());
        EXPECT_EQ(copy->GetType(), event->GetType());
        EXPECT_EQ(copy->JointName, Name::Intern("Root"));
        // Markers only: firing touches nothing (no skeleton, no entity needed).
        copy->Start(nullptr, nullptr);
        copy->Stop(nullptr);
    }
}
} // namespace
