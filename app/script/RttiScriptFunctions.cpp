#include "app/script/ScriptRegistration.h"

#include "app/script/ScriptFunctionTable.h"

void Script_RegisterRttiFunctions()
{
}
