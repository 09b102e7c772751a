#pragma once

#include "core/Name.h"
#include "game/world/TriggerVolumes.h"

// A region the player may only be in with the power of one costume switched on. The volume does
// nothing itself: the player's controller and inventory ask AllowsPowerRelease before the power
// goes off or the costume changes while the power runs. Simulation thread.
class CoCostumePowerRequiredVolume final : public CoPlayerTrigger
{
    QUILL_RTTI(CoCostumePowerRequiredVolume)
public:
    CoCostumePowerRequiredVolume() = default;

    void SetCostumeAlias(const Name& alias) { m_costumeAlias = alias; }
    const Name& GetCostumeAlias() const { return m_costumeAlias; }

    // False while the player's power runs with a costume whose volume (in the first world) holds
    // the player or contains a party companion's position; true otherwise.
    static bool AllowsPowerRelease(Entity* player);
    static void DeclareAttributes(AttributeArray& list);

private:
    Name m_costumeAlias;
};
