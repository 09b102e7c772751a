/*
 * Registers the weather enumerators with the reflection enum table by name and value.
 */
#include "world/environment/TypesOfWeather.h"

#include "core/Enum.h"

#include <typeinfo>

void RegisterTypesOfWeather()
{
    // The enum's type identity is the key for each name, so a lookup has to use this same type.
    const std::type_info& type = typeid(TypesOfWeather);
    Enum::AddValue(type, "kWEATHER_Invalid", kWEATHER_Invalid);
    Enum::AddValue(type, "kWEATHER_Default", kWEATHER_Default);
    Enum::AddValue(type, "kWEATHER_Rain", kWEATHER_Rain);
    Enum::AddValue(type, "kWEATHER_RainStorm", kWEATHER_RainStorm);
    Enum::AddValue(type, "kWEATHER_Snow", kWEATHER_Snow);
    Enum::AddValue(type, "kWEATHER_SnowStorm", kWEATHER_SnowStorm);
    Enum::AddValue(type, "kWEATHER_IntroVista", kWEATHER_IntroVista);
    Enum::AddValue(type, "kWEATHER_Vortex", kWEATHER_Vortex);
}
