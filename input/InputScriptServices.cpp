/*
 * Adds the type_info of six input id types to the script services. The record is read, changed and
 * written back, so its other fields keep their values.
 */
#include "input/InputLayer.h"

#include "app/script/ScriptServices.h"
#include "input/InputIds.h"

#include <typeinfo>

void InstallInputScriptServices()
{
    ScriptServices services = GetScriptServices();
    services.stickInputs = &typeid(StickInputs);
    services.buttonInputs = &typeid(ButtonInputs);
    services.analogInputs = &typeid(AnalogInputs);
    services.axisDirections = &typeid(AxisDirections);
    services.physicalInputs = &typeid(PhysicalInputIds);
    services.deviceTypes = &typeid(InputDeviceTypes);
    SetScriptServices(services);
}
