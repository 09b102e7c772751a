#pragma once

#include "core/Name.h"
#include "game/world/TriggerVolumes.h"
#include "reflection/RsRef.h"
#include "sim/Component.h"

class InventoryItemResource;

// One map area of a world: a player who enters lists it among the rules' map areas, the first
// of which is the current one (so an area entered later becomes current once the earlier ones
// are left), unlocks the area's map item and rewrites that item's lists of the
// secrets inside the area. Simulation thread.
class CoMapVolume final : public CoPlayerTrigger
{
    QUILL_RTTI(CoMapVolume)
public:
    CoMapVolume() = default;

    void NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left) override;

    void SetMapItem(const RsRef<InventoryItemResource>& item)
    {
        m_mapItem = item;
        m_aliasResolved = false;
    }
    // The map item's alias, resolved on first use (empty without a loaded item).
    const Name& GetMapAlias();
    void ResolveMapAlias();
    // Whether this is the first of the rules' map volumes whose shape holds the entity's position;
    // an area that overlaps another owns the overlap only when it comes first.
    bool AreaContains(Entity* entity);
    // Fills the map item's ordinary secrets, or (costume pieces) the chests of costume items.
    void UpdateMapSecrets();
    void UpdateMapCostumePieces();

    static void RegisterScriptFunctions();
    static void DeclareAttributes(AttributeArray& list);

private:
    void CollectSecrets(bool costumePieces, Array<Name>& out);

    RsRef<InventoryItemResource> m_mapItem;
    Name m_mapAlias;
    bool m_aliasResolved = false;
};

// Marks its entity as a secret of the map area that contains it.
class CoMapSecret final : public Component
{
    QUILL_RTTI(CoMapSecret)
};
