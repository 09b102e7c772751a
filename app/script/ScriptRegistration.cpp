/*
 * Runs the three registration parts in turn, behind a flag set before the first.
 */
#include "app/script/ScriptRegistration.h"

void Script_RegisterFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    Script_RegisterConstantFunctions();
    Script_RegisterRttiFunctions();
    Script_RegisterServiceFunctions();
}
