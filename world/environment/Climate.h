#pragma once

#include "core/Array.h"
#include "core/CalendarTime.h"
#include "core/SortedArray.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "world/environment/TypesOfWeather.h"

class RandomGenerator;
struct Weather;

// One period of a climate's day: the weather of each kind, alternatives with weights, the
// chance of each kind, and the times the period starts and ends (a period whose start is not
// before its end runs past midnight). Per-kind arrays are indexed by TypesOfWeather.
struct TimePeriod : Object
{
    QUILL_RECORD(TimePeriod)
public:
    using Variation = Tuple<RsRef<Weather>, float>;

    RsRef<Weather> PossibleWeather[kWeatherTypeCount];
    Array<Variation> PossibleWeatherVariations[kWeatherTypeCount];
    float WeatherChances[kWeatherTypeCount] = {};
    TimeOfDay StartTime;
    TimeOfDay EndTime;

    // A weather of the kind: r = the generator's next word × 2^-32 falls in the running sums of
    // the variations' weights (the first interval [sum, sum + weight) that holds it wins), else
    // the kind's PossibleWeather, which may be none. A kind outside 0..6 has none.
    RsRef<Weather> PickWeather(s32 kind, RandomGenerator& random) const;

    static void DeclareAttributes(AttributeArray& list);
};

// Which weather a place has at which time of day: its periods, in the order the climate
// runtime walks them.
class Climate : public Object
{
    QUILL_RECORD(Climate)
public:
    Array<TimePeriod> TimesOfDay;

    static void DeclareAttributes(AttributeArray& list);
    // The "Climate" resource type and the weather kinds it names, before the resource system starts.
    static void RegisterResourceType();
};

// Seconds since midnight: hours × 3600 + minutes × 60 + seconds, in single precision.
float SecondsOfDay(const TimeOfDay& time);
