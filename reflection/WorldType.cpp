/*
 * Registers the four WorldType enumerators by name, pairing each text with its numeric value, from
 * 0 to 3.
 */
#include "reflection/WorldType.h"

#include "core/Enum.h"

void RegisterWorldTypeEnum()
{
    Enum::AddValue(typeid(WorldType), "WORLD_Game", s32(WorldType::WORLD_Game));
    Enum::AddValue(typeid(WorldType), "WORLD_FX", s32(WorldType::WORLD_FX));
    Enum::AddValue(typeid(WorldType), "WORLD_Debug", s32(WorldType::WORLD_Debug));
    Enum::AddValue(typeid(WorldType), "WORLD_Cindermill", s32(WorldType::WORLD_Cindermill));
}
