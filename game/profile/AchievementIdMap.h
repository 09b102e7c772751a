#pragma once

#include "core/HashTable.h"
#include "core/Name.h"
#include "core/Types.h"
#include "reflection/RTTIObject.h"

// The game's achievements by name to the platform's achievement ids ("Gameplay/Achievements"). A mapped
// achievement is known to the platform by its id; the others by their names.
class AchievementIdMap : public RTTIObject
{
    QUILL_RTTI(AchievementIdMap)
public:
    static constexpr const char* kResourceName = "Gameplay/Achievements";

    HashTable<Name, s32> Achievements{MemoryTag::Gameplay};

    static void DeclareAttributes(AttributeArray& list);
    // The type and the resource type's manager and text functions; once.
    static void RegisterTypes();
    // The platform id of the achievement in the data's map; false when the data has no map or the map does not
    // name it.
    static bool FindPlatformId(const Name& achievement, s32& id);
};
