/*
 * Searches the first world's volumes afresh on every query and refuses the release at the first
 * one that matches the worn costume and has someone inside. It keeps no state between queries. A
 * missing controller, inventory or world counts as permission, so incomplete setup does not hold
 * the player to a power.
 */
#include "game/world/CoCostumePowerRequiredVolume.h"

#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/rules/QuillRules.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

QUILL_RTTI_DEFINE(CoCostumePowerRequiredVolume, CoPlayerTrigger, MemoryTag::Object,
                  RTTICreate<CoCostumePowerRequiredVolume>, &CoCostumePowerRequiredVolume::DeclareAttributes, nullptr)

void CoCostumePowerRequiredVolume::DeclareAttributes(AttributeArray& list)
{
    PhysicsAttributes::AddMember<Name>(list, "CostumeAlias",
                                       QUILL_MEMBER_POSITION(CoCostumePowerRequiredVolume, m_costumeAlias),
                                       "Players must activate the power of this costume to enter");
}

bool CoCostumePowerRequiredVolume::AllowsPowerRelease(Entity* player)
{
    const CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player);
    CoInventory* inventory = player != nullptr ? CoInventory::Find(player) : nullptr;
    if (controller == nullptr || !controller->IsCostumePowerActive() || inventory == nullptr)
        return true;
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    if (world == nullptr)
        return true;
    Array<Component*> volumes(MemoryTag::Temp1);
    world->GetComponentsOfClass(StaticType(), volumes);
    QuillRules* rules = QuillRules::GetCurrentQuill();
    for (Component* component : volumes)
    {
        // The cast holds because the query asked for components of this very class.
        CoCostumePowerRequiredVolume* volume = static_cast<CoCostumePowerRequiredVolume*>(component);
        // Volumes that ask for another costume have no say: the worn one does not satisfy them
        // anyway.
        if (inventory->GetEquippedCostume() != volume->m_costumeAlias)
            continue;
        if (volume->IsOccupied())
            return false;
        // Companions are tested one by one with Contains, in addition to the volume's own
        // occupancy, and one of them inside is enough to refuse.
        if (rules != nullptr)
            for (u32 member = 0; member < rules->GetCompanionCount(); ++member)
                if (volume->Contains(rules->FindCompanionEntity(s32(member))))
                    return false;
    }
    return true;
}
