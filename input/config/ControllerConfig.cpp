#include "input/config/ControllerConfig.h"

bool ControllerConfig::Equals(const ControllerConfig& a, const ControllerConfig& b)
{
    if (a.Version != b.Version || a.AnalogInputs[0] != b.AnalogInputs[0])
        return false;
    for (s32 i = 0; i < kBI_Num; ++i)
        if (a.ButtonInputs[i] != b.ButtonInputs[i])
            return false;
    for (s32 i = 0; i < kSI_Num; ++i)
        if (!(a.StickInputs[i] == b.StickInputs[i]))
            return false;
    return true;
}
