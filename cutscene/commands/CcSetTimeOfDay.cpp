/*
 * Converts a vector of hours, minutes and seconds into a clock value and gives it to the climate
 * runtime. Without a runtime, Start does nothing.
 */
#include "cutscene/commands/CcSetTimeOfDay.h"

#include "core/CalendarTime.h"
#include "cutscene/commands/CommandMeta.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "world/environment/ClimateRuntime.h"

#include <cmath>

namespace
{
// Truncated toward zero; values no clock holds (beyond 32 bits, not a number) read as 0.
u32 WholeClockUnits(float value)
{
    // The negated comparison also catches not-a-number, for which each ordered comparison is
    // false. The bound keeps the cast to s32 defined. Fractions are dropped, not carried: 13.5
    // hours becomes 13, not 13:30.
    if (!(std::fabs(value) < 2147483648.0f))
        return 0;
    return u32(s32(value));
}
} // namespace

void CcSetTimeOfDay::Start()
{
    ClimateRuntime* runtime = ClimateRuntime::Get();
    if (runtime == nullptr)
        return;
    float seconds = TimeOfDay.z;
    if (!(std::fabs(seconds) < 5.0e20f))
        seconds = 0.0f; // beyond what the clock carries through whole minutes
    ::TimeOfDay clock;
    // Minutes (y) come before hours (x) in this call. The type is written ::TimeOfDay because the
    // member of the same name hides it.
    GameTime::ToClock(WholeClockUnits(TimeOfDay.y), WholeClockUnits(TimeOfDay.x), clock, seconds);
    runtime->SetTimeOfDay(clock);
}

void CcSetTimeOfDay::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Time Of Day", "Sets the time of day", "Group");
    DeclareControllingActorMeta(list);
    auto* time = new ReferenceAttribute<vec3>("TimeOfDay", false, QUILL_MEMBER_POSITION(CcSetTimeOfDay, TimeOfDay));
    time->SetDescription("Time of day to apply (hours, minutes, seconds)");
    time->AppendMetadata("Vector3:vec3:vec3(0.f,0.f,0.f)");
    list.Add(time);
}

QUILL_RTTI_DEFINE(CcSetTimeOfDay, CutsceneCommand, MemoryTag::Object, RTTICreate<CcSetTimeOfDay>,
                  &CcSetTimeOfDay::DeclareAttributes, nullptr)
