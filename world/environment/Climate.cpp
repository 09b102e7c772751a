/*
 * Registers the climate and its periods with the reflection and resource systems, and holds the
 * two calculations the climate runtime builds on: turning a clock time into seconds and drawing a
 * weather of a given kind from a period. The caller supplies the random generator, so the draw
 * itself keeps no state.
 */
#include "world/environment/Climate.h"

#include "core/Random.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TupleAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "world/WorldAttributes.h"
#include "world/environment/Weather.h"

#include <typeinfo>

float SecondsOfDay(const TimeOfDay& time)
{
    // 06:30:15 gives 21600 + 1800 + 15 = 23415.
    return float(time.hours) * 3600.0f + float(time.minutes) * 60.0f + time.seconds;
}

RsRef<Weather> TimePeriod::PickWeather(s32 kind, RandomGenerator& random) const
{
    if (kind < 0 || u32(kind) >= kWeatherTypeCount)
        return RsRef<Weather>();
    // Drawn for each kind in range, even one without variations, so the generator moves on by one
    // number per such call.
    const float r = float(random.NextUInt32()) * kRandomScale;
    float sum = 0.0f;
    for (const Variation& variation : PossibleWeatherVariations[kind])
    {
        // With weights 0.3 and 0.5, r = 0.6 misses [0, 0.3) and takes the second variation in
        // [0.3, 0.8). r = 0.9 lies past both and falls through to PossibleWeather, so weights that
        // sum to less than 1 leave the rest to it.
        if (sum <= r && r < sum + variation.second)
            return variation.first;
        sum += variation.second;
    }
    return PossibleWeather[kind];
}

void TimePeriod::DeclareAttributes(AttributeArray& list)
{
    // Shared by the three per-kind arrays below, so their elements are all matched to
    // TypesOfWeather.
    const std::type_info* kinds = &typeid(TypesOfWeather);
    list.Add(new ArrayAttribute<RsRef<Weather>>("PossibleWeather", false,
                                                QUILL_MEMBER_POSITION(TimePeriod, PossibleWeather), kWeatherTypeCount,
                                                kinds));
    list.Add(new ArrayAttribute<Array<Variation>>("PossibleWeatherVariations", false,
                                                  QUILL_MEMBER_POSITION(TimePeriod, PossibleWeatherVariations),
                                                  kWeatherTypeCount, kinds));
    list.Add(new ArrayAttribute<float>("WeatherChances", false, QUILL_MEMBER_POSITION(TimePeriod, WeatherChances),
                                       kWeatherTypeCount, kinds));
    AddWorldAttribute<TimeOfDay>(list, "StartTime", QUILL_MEMBER_POSITION(TimePeriod, StartTime));
    AddWorldAttribute<TimeOfDay>(list, "EndTime", QUILL_MEMBER_POSITION(TimePeriod, EndTime));
}
QUILL_RECORD_DEFINE(TimePeriod, &TimePeriod::DeclareAttributes)

void Climate::DeclareAttributes(AttributeArray& list)
{
    using Periods = Array<TimePeriod>;
    AddWorldAttribute<Periods>(list, "TimesOfDay", QUILL_MEMBER_POSITION(Climate, TimesOfDay));
}
QUILL_RECORD_DEFINE(Climate, &Climate::DeclareAttributes)

namespace
{
RsObjectManager<Climate> s_climateManager(MemoryTag::GameRsrc);
} // namespace

void Climate::RegisterResourceType()
{
    RegisterTypesOfWeather();
    // A climate's periods refer to weathers, so the Weather type is registered here too.
    Weather::RegisterResourceType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::Climate);
    descriptor.manager = &s_climateManager;
    descriptor.instanceSize = u32(sizeof(Climate));
    RsHandleWord::BindHandleTypes<Climate>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &Climate::GetAttributes, &RsWriteRecord<Climate>,
                                    &RsReadRecord<Climate>);
}
